// The dialogs' controls as Qt widgets with a little behaviour of their own (buttons, texts,
// edits, flat buttons, images, links, lists, the status bar), the edit's reading-order detection,
// the text measures, and cGuiStyle, the one holder of the shell's fonts, colours and arrow-cursor
// metrics. A control's handle is its widget, a child of its parent's widget. Commands reach the
// top-level window that holds the control through the window procedure. GUI thread only.
#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPalette>
#include <QPointer>
#include <QSize>
#include <QString>
#include <cstdint>
#include <vector>

#include "wnd/wnd.h"

class QPainter;

namespace wnd {

// Notification codes in the high word of a command's wparam.
inline constexpr int32_t kBnClicked = 0;
inline constexpr int32_t kStnClicked = 0;
inline constexpr int32_t kLbnDblClk = 2;
inline constexpr int32_t kEnChange = 0x0300;
// The fixed ids of the controls that have one.
inline constexpr int32_t kImageCtrlId = 1;
inline constexpr int32_t kListCtrlId = 1;
inline constexpr int32_t kStatusbarId = 6;

// ---- Reading order ------------------------------------------------------------------------------

inline constexpr int kDirectionNone = 0;  // no strong direction
inline constexpr int kDirectionLtr = 1;
inline constexpr int kDirectionRtl = 2;

struct cDirectionRange {
  char32_t first;
  char32_t last;
  int klass;
};
inline constexpr int kDirectionRangeCount = 64;
// The sorted ranges of code points whose class is not left-to-right.
const cDirectionRange* DirectionTable();
// The class of a code point: the range that holds it (bisection), left-to-right when none, and
// left-to-right above U+1EFFF.
int DirectionOfCodePoint(char32_t code_point);
// The class of a UTF-16 unit with the unit before it (-1 when none): a high surrogate has none, a
// low surrogate after a high one classifies the pair's code point, a lone one has none.
int DirectionOfUnit(char16_t unit, int32_t previous);

// ---- Text measures ------------------------------------------------------------------------------

// The size of the text in the font (the object's own font when null), lines as the text breaks
// them, '&' as a mnemonic marker. False without a handle or for no text.
bool MeasureText(const cWndObject& object, const QFont* font, const QString& text, QSize* size);
// The height of the text wrapped at word breaks within the width.
bool MeasureWrappedHeight(const cWndObject& object, const QFont* font, const QString& text,
                          int32_t width, int32_t* height);
// size->width() not 0: the wrapped measure at that width, writing back width and height; 0: the
// plain measure.
bool MeasureTextBox(const cWndObject& object, const QFont* font, const QString& text, QSize* size);

// ---- Controls -----------------------------------------------------------------------------------

// What the controls share: the widget (the handle) and the way back from the widget to the
// object, cut when the object goes so that a widget still waiting for deletion calls nothing.
class cControl : public cWndObject {
 public:
  ~cControl() override;
  int32_t Id() const { return id_; }

 protected:
  // Makes the widget a child of the parent's widget at the stored rectangle and shows it. False
  // without a parent window or when the object already has a handle.
  bool Attach(cWndObject* parent_object, QWidget* widget, int32_t id);
  // The command (id, code) sent, or posted, to the top-level window that holds the control.
  void SendCommand(int32_t code) const;
  void PostCommand(int32_t code) const;
  // A key posted to the top-level window that holds the control.
  void PostKey(int32_t key) const;
  QWidget* TopLevel() const;

  QPointer<QWidget> widget_;
  int32_t id_ = 0;
};

class cButton : public cControl {
 public:
  bool Create(cWndObject* parent_object, int32_t id);
  // Sets the text and stores the text's measured size as the object's width and height.
  bool SetText(const QString& text) override;
};

class cTextCtrl : public cControl {
 public:
  bool Create(cWndObject* parent_object, int32_t id);
  // The text the control shows.
  bool SetText(const QString& text) override;
  // A bold or italic copy of the present font; nothing when it already is. False without a handle.
  bool SetBold();
  bool SetItalic();
};

class cEditCtrl : public cControl {
 public:
  bool Create(cWndObject* parent_object, int32_t id, bool multi_line);
  // The grey text shown while the edit is empty.
  bool SetCueBanner(const QString& text);
  // Sets the text, puts the caret at its end and detects its reading order.
  bool SetText(const QString& text) override;
  bool GetText(QString* text) const;
  QString Text() const;
  void RefreshDirection();
  void ShowVScroll(bool show);
  // Shows '*' for each character, or the text again.
  void SetPassword(bool password);
  // The most UTF-16 units the edit holds; 0 or below: no limit.
  void SetLimit(int32_t limit);

  // Keeps the reading order right-to-left once the first strongly directed character of the text
  // is right-to-left; only an emptied text lets it change again.
  void DetectDirection(const QString& text);
  // 2 right-to-left (and right-aligned), anything else left-to-right.
  void ApplyDirection(int direction);

  bool IsMultiLine() const { return multi_line_; }
  bool IsVScrollShown() const { return scroll_bar_shown_; }
  int Direction() const { return direction_; }
  const QString& ScannedPrefix() const { return prefix_; }

  // The widgets' hooks: true when the event was taken.
  bool OnKey(int key, Qt::KeyboardModifiers modifiers);
  bool OnLeftPress();
  void OnLeftDoubleClick();
  void OnTextChanged();

 private:
  bool multi_line_ = false;
  bool scroll_bar_shown_ = true;
  int direction_ = kDirectionNone;
  QString prefix_;
  int32_t limit_ = 0;
};

class cFlatButton : public cControl {
 public:
  bool Create(cWndObject* parent_object, int32_t id);
  // A selected button is disabled and drawn in the highlight colours.
  void SetSelected(bool selected);
  bool IsSelected() const { return selected_; }

  struct cColours {
    QColor fill;
    QColor text;
  };
  // The colours of a state, first that applies: selected, disabled, pressed, hovered, normal.
  static cColours Colours(const QPalette& palette, bool selected, bool disabled, bool pressed,
                          bool hovered);
  // The at most 14 UTF-16 units of the text that the button shows, never half of a pair.
  static QString ShownText(const QString& text);
  // Paints the button into the rectangle.
  void Paint(QPainter& painter, const QRect& rect) const;

 private:
  bool selected_ = false;
};

class cImageCtrl : public cControl {
 public:
  bool Create(cWndObject* parent_object);
  // A premultiplied picture; false for a null one. An owner-drawn control takes its size.
  bool SetImage(const QImage& image);
  // Draws the picture at (0, 0) over what the painter holds.
  void Draw(QPainter& painter) const;
  const QImage& Image() const { return image_; }

 private:
  QImage image_;
  bool owner_drawn_ = false;
};

class cLinkCtrl : public cControl {
 public:
  // An underlined text in the link colour with the hand cursor; a click sends its command.
  bool Create(cWndObject* parent_object, int32_t id);
  // The font the link shows underlined.
  bool SetFont(const QFont& font);
  const QFont& OriginalFont() const { return original_font_; }

 private:
  QFont original_font_;
};

class cListCtrl : public cControl {
 public:
  // Enter and a double click post one LBN_DBLCLK command each.
  bool Create(cWndObject* parent_object);
  // Empties the list, then adds every text that is not null, in order.
  void SetItems(const std::vector<const QString*>& items);
  bool SelectFirst();
  void InitStorage();
  int32_t GetCurSel() const;
  int32_t GetCount() const;
  bool DeleteString(int32_t index);
  void ResetContent();
  // False for a null text.
  bool AddString(const QString& text);
};

class cStatusbar : public cControl {
 public:
  bool Create(cWndObject* parent_object);
  // Lays the bar out at the bottom of its parent and answers its height; 0 without a handle.
  int32_t Height();
};

// ---- GUI style ----------------------------------------------------------------------------------

inline constexpr uint32_t kGuiStyleTimerId = 11;
inline constexpr int32_t kGuiStyleRefreshMs = 5000;

class cGuiStyle {
 public:
  cGuiStyle();
  ~cGuiStyle();
  cGuiStyle(const cGuiStyle&) = delete;
  cGuiStyle& operator=(const cGuiStyle&) = delete;

  // The style the refresh timer and the windows' defaults use: the last one made, or null.
  static cGuiStyle* Current();
  // The refresh timer's id; 0 when none runs.
  static uint32_t RefreshTimer();
  // The refresh: nothing while a screen saver runs; otherwise the cursor is measured again when the
  // desktop's settings changed since it was last measured, and the z-order layers re-assert
  // themselves.
  static void Refresh();
  // What the desktop tells of a change of its settings: the next refresh measures the cursor.
  static void DesktopSettingsChanged();

  // The background of static controls: the colours are read again when the window colour
  // changed; the painter, when given, takes the text colour and the background.
  QBrush CtlColorStatic(QPainter* painter = nullptr);
  // The menu font; the colours are read again when the grey text colour changed.
  const QFont& MenuFont();
  bool MeasureCursor();
  void ResetCursorMetrics();

  QFont gui_font;
  QFont small_gui_font;
  QFont menu_font;
  QColor highlight_text_colour;
  QColor highlight_colour;
  QColor grey_text_colour;
  QColor window_text_colour;
  QColor window_colour;
  QBrush window_brush;
  int32_t cursor_width = 32;
  int32_t cursor_height = 32;
  int32_t cursor_hot_x = 0;
  int32_t cursor_hot_y = 0;

 private:
  void CreateFonts();
  void ReadColours();
};

// The face of the shell's interface font when the system names none.
inline constexpr char kFallbackFontFace[] = "DejaVu Sans";

}  // namespace wnd
