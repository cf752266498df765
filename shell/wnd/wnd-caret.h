// The carets' rest: the edits' carets blink while the user acts and stand still, shown, once
// kCaretBlinkMs pass without a key, a click or the focus entering a window or control, as the
// desktops' own toolkits stop theirs; a player left with a focused edit then sleeps. The edits
// follow Qt's cursor flash time, which the rest sets to 0 and gives back at the next act; one
// filter of the application's events sees the acts. GUI thread only.
#pragma once

#include <QObject>
#include <QTimer>

namespace wnd {

// How long the carets blink after the last key, click or focus change.
inline constexpr int kCaretBlinkMs = 10000;

class cCaretRest : public QObject {
 public:
  // Watches the application's events; the carets blink for kCaretBlinkMs from now.
  cCaretRest();
  // Stops watching; the carets blink again.
  ~cCaretRest() override;
  cCaretRest(const cCaretRest&) = delete;
  cCaretRest& operator=(const cCaretRest&) = delete;

  // The carets stand still: kCaretBlinkMs passed without an act. The rest's timer (the one child
  // timer) runs only while they blink.
  bool Resting() const { return resting_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Wake();
  void Rest();

  QTimer timer_{this};
  int flash_ms_ = 0;  // the flash time the carets rest from
  bool resting_ = false;
};

}  // namespace wnd
