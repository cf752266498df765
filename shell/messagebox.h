// The shell's own modeless notice: one text and an "OK" button in the GUI font, sized to the
// text and placed at the cursor. The message loop and the controller pump go on while it is open.
// GUI thread only.
#pragma once

#include <QString>
#include <cstdint>

#include "wnd/wnd-controls.h"
#include "wnd/wnd-dialog.h"

inline constexpr int32_t kMessageBoxTextId = 1;
inline constexpr int32_t kMessageBoxButtonId = 2;
inline constexpr char kMessageBoxTitle[] = "Kestrin Player";

class cMessageBox : public wnd::cDialogWnd {
 public:
  cMessageBox() = default;
  // Destroys the window when it still exists.
  ~cMessageBox() override = default;

  // Takes the text, makes the window and shows it; false when the window cannot be made.
  bool Open(const QString& text);

  bool OnCreate() override;
  // The button closes the box (a close posted to its window); other commands are not taken.
  bool OnCommand(int32_t id, intptr_t wparam, intptr_t lparam) override;
  // Not refused: the window is destroyed; the object stays until its owner deletes it.
  bool OnClose() override { return false; }

  const QString& Text() const { return text_; }
  const wnd::cTextCtrl& TextCtrl() const { return text_ctrl_; }
  const wnd::cButton& Button() const { return button_; }

 private:
  // Sizes the window to the text and places the text and the button.
  void Layout();

  QString text_;
  wnd::cTextCtrl text_ctrl_;
  wnd::cButton button_;
};
