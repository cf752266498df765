// The controls, the reading-order detection, the text measures and the GUI style.
#include "wnd/wnd-controls.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>
#include <algorithm>
#include <array>
#include <functional>
#include <limits>

#include "plat/plat-settings.h"
#include "wnd/wnd-bitmap.h"
#include "wnd/wnd-layers.h"

namespace wnd {

// ---- Reading order ------------------------------------------------------------------------------

namespace {

// The ranges are ascending and do not overlap, which the binary search in DirectionOfCodePoint
// relies on; a new range must go in at its sorted place. Code points between the ranges count as
// left-to-right: 0x41 lies after 0x0040 and before 0x005B, so it is in no range, while 0x05D0
// falls in 0x0590 to 0x08FF with class 2.
constexpr cDirectionRange kDirectionTable[kDirectionRangeCount] = {
    {0x0000, 0x0040, 0},   {0x005B, 0x0060, 0},   {0x007B, 0x00BF, 0},   {0x00D7, 0x00D7, 0},
    {0x00F7, 0x00F7, 0},   {0x02B0, 0x036F, 0},   {0x0374, 0x0375, 0},   {0x037E, 0x037E, 0},
    {0x0483, 0x0487, 0},   {0x0559, 0x055F, 0},   {0x0589, 0x058F, 0},   {0x0590, 0x08FF, 2},
    {0x2000, 0x2BFF, 0},   {0xFB00, 0xFDFF, 2},   {0xFE00, 0xFE6F, 0},   {0xFE70, 0xFEFF, 2},
    {0xFF00, 0xFF20, 0},   {0xFF3B, 0xFF40, 0},   {0xFF5B, 0xFF65, 0},   {0xFFE0, 0xFFFF, 0},
    {0x10376, 0x1037A, 0}, {0x10800, 0x10FFF, 2}, {0x11001, 0x11001, 0}, {0x11038, 0x11046, 0},
    {0x1107F, 0x11081, 0}, {0x110B3, 0x110B6, 0}, {0x110B9, 0x110BA, 0}, {0x11100, 0x11102, 0},
    {0x11127, 0x1112B, 0}, {0x1112D, 0x11134, 0}, {0x11173, 0x11173, 0}, {0x11180, 0x11181, 0},
    {0x111B6, 0x111BE, 0}, {0x1122F, 0x11231, 0}, {0x11234, 0x11234, 0}, {0x11236, 0x11237, 0},
    {0x112DF, 0x112DF, 0}, {0x112E3, 0x112EA, 0}, {0x11301, 0x11301, 0}, {0x1133C, 0x1133C, 0},
    {0x11340, 0x11340, 0}, {0x11366, 0x1136C, 0}, {0x11370, 0x11374, 0}, {0x114B3, 0x114B8, 0},
    {0x114BA, 0x114BA, 0}, {0x114BF, 0x114C0, 0}, {0x114C2, 0x114C3, 0}, {0x115B2, 0x115B5, 0},
    {0x115BC, 0x115BD, 0}, {0x115BF, 0x115C0, 0}, {0x11633, 0x1163A, 0}, {0x1163D, 0x1163D, 0},
    {0x1163F, 0x11640, 0}, {0x116AB, 0x116AB, 0}, {0x116AD, 0x116AD, 0}, {0x116B0, 0x116B5, 0},
    {0x116B7, 0x116B7, 0}, {0x16AF0, 0x16AF4, 0}, {0x16B30, 0x16B36, 0}, {0x16F8F, 0x16F92, 0},
    {0x1BC9D, 0x1BC9E, 0}, {0x1E800, 0x1EDFF, 2}, {0x1EE00, 0x1EEFF, 2}, {0x1EF00, 0x1EFFF, 2},
};

// The classes of the first 256 code points, from the table, so that Latin text needs no search.
constexpr std::array<uint8_t, 256> LatinClasses() {
  std::array<uint8_t, 256> classes{};
  for (char32_t c = 0; c < 256; ++c) {
    // Left-to-right is the default for what no range covers; a range that holds c then overwrites
    // it.
    classes[c] = kDirectionLtr;
    for (const cDirectionRange& range : kDirectionTable) {
      if (range.first <= c && c <= range.last) classes[c] = static_cast<uint8_t>(range.klass);
    }
  }
  return classes;
}
// Built at compile time, so a change to the table reaches this copy without further work.
constexpr std::array<uint8_t, 256> kLatinClasses = LatinClasses();

}  // namespace

const cDirectionRange* DirectionTable() { return kDirectionTable; }

// Code points below 256 come from the ready array and those past the table's last end, 0x1EFFF,
// are left-to-right at once; the rest are searched by halving. If the last range is ever extended,
// the bound here must move with it.
int DirectionOfCodePoint(char32_t code_point) {
  if (code_point < 256) return kLatinClasses[code_point];
  if (code_point > 0x1EFFF) return kDirectionLtr;
  int low = 0;
  int high = kDirectionRangeCount - 1;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const cDirectionRange& range = kDirectionTable[middle];
    if (code_point < range.first) {
      high = middle - 1;
    } else if (code_point > range.last) {
      low = middle + 1;
    } else {
      return range.klass;
    }
  }
  // The search ran out between two ranges.
  return kDirectionLtr;
}

// Classifies one UTF-16 unit, with previous the unit before it or -1 at the start. A high
// surrogate has no direction yet, since its low half decides; a low surrogate without a high one
// before it has none either. For example 0xD83A then 0xDD00 gives 0x10000 + 0xE800 + 0x100 =
// 0x1E900, which the table holds with class 2.
int DirectionOfUnit(char16_t unit, int32_t previous) {
  if (unit >= 0xD800 && unit <= 0xDBFF) return kDirectionNone;
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    if (previous < 0xD800 || previous > 0xDBFF) return kDirectionNone;
    const char32_t code_point = 0x10000 + ((static_cast<char32_t>(previous) - 0xD800) << 10) +
                                (static_cast<char32_t>(unit) - 0xDC00);
    return DirectionOfCodePoint(code_point);
  }
  return DirectionOfCodePoint(unit);
}

// ---- Text measures ------------------------------------------------------------------------------

namespace {

// With the mnemonic flag an '&' that marks a shortcut letter takes no room in the measured size,
// and tabs count with their expanded width.
constexpr int kMeasureFlags = Qt::TextShowMnemonic | Qt::TextExpandTabs;

}  // namespace

// Measures without wrapping, so only line breaks in the text start new lines. A null font means
// the widget's own font. On false *size keeps its old value.
bool MeasureText(const cWndObject& object, const QFont* font, const QString& text, QSize* size) {
  if (object.handle == nullptr || text.isEmpty() || size == nullptr) return false;
  const QFontMetrics metrics(font != nullptr ? *font : object.handle->font());
  *size = metrics.boundingRect(QRect(), kMeasureFlags, text).size();
  return true;
}

// The rectangle's width is where lines wrap; its height of 0 does not limit the result, which
// grows with the number of lines.
bool MeasureWrappedHeight(const cWndObject& object, const QFont* font, const QString& text,
                          int32_t width, int32_t* height) {
  if (object.handle == nullptr || text.isEmpty() || height == nullptr) return false;
  const QFontMetrics metrics(font != nullptr ? *font : object.handle->font());
  *height = metrics.boundingRect(QRect(0, 0, width, 0), kMeasureFlags | Qt::TextWordWrap, text)
                .height();
  return true;
}

// Here size is both input and output: a width of 0 asks for the unwrapped size, another width is
// the one to wrap at, and the height passed in is ignored. The width that comes back is that of
// the laid-out text, so it can differ from the one asked for.
bool MeasureTextBox(const cWndObject& object, const QFont* font, const QString& text, QSize* size) {
  if (size == nullptr) return false;
  if (size->width() == 0) return MeasureText(object, font, text, size);
  if (object.handle == nullptr || text.isEmpty()) return false;
  const QFontMetrics metrics(font != nullptr ? *font : object.handle->font());
  *size = metrics.boundingRect(QRect(0, 0, size->width(), 0), kMeasureFlags | Qt::TextWordWrap, text)
              .size();
  return true;
}

// ---- The widgets behind the controls ------------------------------------------------------------

namespace {

// The way back from a widget to its control object; null once the object went.
struct cControlLink {
  // Set by cControl::Attach and cleared by ~cControl, so the widget's handlers must test it before
  // each use.
  cControl* control = nullptr;
};

cControlLink* LinkOf(QWidget* widget);

class cButtonWidget : public QPushButton, public cControlLink {
 public:
  using QPushButton::QPushButton;

 protected:
  // Return or Enter clicks the focused button, as Space does, and stays with it: the window that
  // holds the button never takes it for a Return of its own. A held key clicks once.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
      QPushButton::keyPressEvent(event);
      return;
    }
    // Accepted for repeats too, or a held key would travel on to the parent widget.
    event->accept();
    if (!event->isAutoRepeat()) click();
  }
};

class cTextWidget : public QLabel, public cControlLink {
 public:
  using QLabel::QLabel;
};

// Shows '*' for each character of a password.
class cPasswordStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    // The hint's value is the character code that the line edit draws for each character.
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

// Gives the single-line and the multi-line edit the same hooks: each event is offered to the
// cEditCtrl first and goes to the Qt class when that does not consume it.
template <class Base>
class cEditWidget : public Base, public cControlLink {
 public:
  using Base::Base;

 protected:
  // The downcast holds because cEditCtrl::Create is where these widgets are made and attached.
  cEditCtrl* Edit() const { return static_cast<cEditCtrl*>(control); }
  void keyPressEvent(QKeyEvent* event) override {
    if (Edit() != nullptr && Edit()->OnKey(event->key(), event->modifiers())) {
      event->accept();
      return;
    }
    Base::keyPressEvent(event);
    // Keys typed into an edit stay there: the window that holds it hears only what the edit
    // forwards.
    event->accept();
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && Edit() != nullptr && Edit()->OnLeftPress()) {
      // The press completed a triple click that has selected the whole text; the base handler
      // would set the caret and drop that selection.
      event->accept();
      return;
    }
    Base::mousePressEvent(event);
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    // Just notes the time; the base class still handles the double click.
    if (event->button() == Qt::LeftButton && Edit() != nullptr) Edit()->OnLeftDoubleClick();
    Base::mouseDoubleClickEvent(event);
  }
};
using cLineEditWidget = cEditWidget<QLineEdit>;
using cPlainEditWidget = cEditWidget<QPlainTextEdit>;

class cFlatButtonWidget : public QPushButton, public cControlLink {
 public:
  using QPushButton::QPushButton;
  // Read by cFlatButton::Paint to choose the hover colours; each change calls update() so that the
  // new state is drawn.
  bool hovered = false;

 protected:
  void enterEvent(QEnterEvent* event) override {
    hovered = true;
    update();
    QPushButton::enterEvent(event);
  }
  void leaveEvent(QEvent* event) override {
    hovered = false;
    update();
    QPushButton::leaveEvent(event);
  }
  // The base class is not called, so the style's own button look is not drawn; cFlatButton::Paint
  // fills the whole face instead.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (auto* button = static_cast<cFlatButton*>(control)) button->Paint(painter, rect());
  }
};

class cImageWidget : public QWidget, public cControlLink {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (auto* image = static_cast<cImageCtrl*>(control)) image->Draw(painter);
  }
};

class cLinkWidget : public QLabel, public cControlLink {
 public:
  using QLabel::QLabel;
  std::function<void()> on_click;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && control != nullptr && on_click) {
      // Accepted before the call, and nothing touches the widget after it, because on_click runs
      // the window's handler directly.
      event->accept();
      on_click();
      return;
    }
    QLabel::mousePressEvent(event);
  }
};

class cListWidget : public QListWidget, public cControlLink {
 public:
  using QListWidget::QListWidget;
  std::function<void()> on_enter;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // Enter acts as a double click and stays with the list.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && on_enter) {
      event->accept();
      on_enter();
      return;
    }
    QListWidget::keyPressEvent(event);
    // Keys that the list leaves unused end here too and do not reach the window that holds it.
    event->accept();
  }
};

class cStatusWidget : public QStatusBar, public cControlLink {
 public:
  using QStatusBar::QStatusBar;
};

// cControlLink is not derived from QWidget but stands beside it as a second base, so the step
// across needs a dynamic_cast. It gives null for a widget without a link.
cControlLink* LinkOf(QWidget* widget) { return dynamic_cast<cControlLink*>(widget); }

}  // namespace

// ---- cControl -----------------------------------------------------------------------------------

cControl::~cControl() {
  // The widget is not deleted here, as it belongs to its Qt parent since Attach. Clearing the link
  // makes its later clicks, keys and paints find null instead of a dead object.
  if (widget_ != nullptr) {
    if (cControlLink* link = LinkOf(widget_)) link->control = nullptr;
  }
}

// Takes over the widget: on success the parent widget owns it, on failure it is deleted here, so a
// caller must not touch its pointer after false. Fails for a missing parent, a parent without a
// widget, or a control that already has one.
bool cControl::Attach(cWndObject* parent_object, QWidget* widget, int32_t id) {
  if (parent_object == nullptr || parent_object->handle == nullptr || handle != nullptr) {
    delete widget;
    return false;
  }
  parent = parent_object;
  id_ = id;
  widget->setParent(parent_object->handle);
  widget->setGeometry(x, y, width, height);
  // Linked before show(), so that events which showing brings already find their control.
  if (cControlLink* link = LinkOf(widget)) link->control = this;
  widget_ = widget;
  handle = widget;
  // Needed because setParent leaves a widget hidden.
  widget->show();
  return true;
}

QWidget* cControl::TopLevel() const { return handle != nullptr ? handle->window() : nullptr; }

// Calls the top window's WindowProc directly, so the window has handled the command when this
// returns. The control must still have its widget, else nothing is sent.
void cControl::SendCommand(int32_t code) const {
  QWidget* top = TopLevel();
  if (top == nullptr) return;
  plat::Msg msg;
  msg.kind = plat::MsgKind::kCommand;
  // The id goes in the low 16 bits and the code in the high 16: id 0x12 with code 3 gives
  // 0x00030012. The mask keeps a negative or large id from spilling into the code.
  msg.wparam = static_cast<intptr_t>((static_cast<uint32_t>(id_) & 0xffff) |
                                     (static_cast<uint32_t>(code) << 16));
  msg.lparam = reinterpret_cast<intptr_t>(handle);
  WindowProc(top, msg);
}

// The same message as SendCommand's, but handled later from the event loop, after the widget's
// current event handler has returned.
void cControl::PostCommand(int32_t code) const {
  QWidget* top = TopLevel();
  if (top == nullptr) return;
  plat::Msg msg;
  msg.kind = plat::MsgKind::kCommand;
  msg.wparam = static_cast<intptr_t>((static_cast<uint32_t>(id_) & 0xffff) |
                                     (static_cast<uint32_t>(code) << 16));
  msg.lparam = reinterpret_cast<intptr_t>(handle);
  // The top window is the context of the queued call, so Qt drops the call if that window is
  // destroyed first.
  QMetaObject::invokeMethod(top, [top, msg] { WindowProc(top, msg); }, Qt::QueuedConnection);
}

// Queued like PostCommand, so an edit's key handler has returned before the window reacts, which
// may be by closing. The key travels in msg.keys, and the message does not tell which control it
// came from.
void cControl::PostKey(int32_t key) const {
  QWidget* top = TopLevel();
  if (top == nullptr) return;
  plat::Msg msg;
  msg.kind = plat::MsgKind::kKeyDown;
  msg.keys = key;
  QMetaObject::invokeMethod(top, [top, msg] { WindowProc(top, msg); }, Qt::QueuedConnection);
}

// ---- cButton and cTextCtrl ----------------------------------------------------------------------

bool cButton::Create(cWndObject* parent_object, int32_t id) {
  if (handle != nullptr) return false;
  auto* widget = new cButtonWidget;
  widget->setFocusPolicy(Qt::StrongFocus);
  if (!Attach(parent_object, widget, id)) return false;
  // The control is looked up at the time of the click, not captured, so a click after the control
  // object went does nothing. The connection ends with the widget.
  QObject::connect(widget, &QPushButton::clicked, widget, [widget] {
    if (auto* button = static_cast<cButton*>(widget->control)) button->SendCommand(kBnClicked);
  });
  return true;
}

bool cButton::SetText(const QString& text) {
  if (handle == nullptr) return false;
  static_cast<QPushButton*>(handle)->setText(text);
  // Puts the bare text size, without frame or padding, in width and height. The widget itself is
  // not resized here.
  const QSize size = QFontMetrics(handle->font()).boundingRect(QRect(), kMeasureFlags, text).size();
  width = size.width();
  height = size.height();
  return true;
}

bool cTextCtrl::Create(cWndObject* parent_object, int32_t id) {
  if (handle != nullptr) return false;
  return Attach(parent_object, new cTextWidget, id);
}

bool cTextCtrl::SetText(const QString& text) {
  if (handle == nullptr) return false;
  static_cast<QLabel*>(handle)->setText(text);
  return true;
}

bool cTextCtrl::SetBold() {
  if (handle == nullptr) return false;
  QFont font = handle->font();
  // A font that is already bold or heavier stays as it is, so a heavier weight is not brought down
  // to bold.
  if (font.weight() >= QFont::Bold) return true;
  font.setWeight(QFont::Bold);
  handle->setFont(font);
  return true;
}

bool cTextCtrl::SetItalic() {
  if (handle == nullptr) return false;
  QFont font = handle->font();
  if (font.italic()) return true;
  font.setItalic(true);
  handle->setFont(font);
  return true;
}

// ---- cEditCtrl ----------------------------------------------------------------------------------

namespace {

// The time of the last double click in any edit; a press soon after it is a triple click.
cTimeStamp g_edit_double_click;
// True from a double click until a third press uses it up, so that a fourth press is an ordinary
// one again. While it is false the stamp means nothing.
bool g_edit_double_click_set = false;

}  // namespace

bool cEditCtrl::Create(cWndObject* parent_object, int32_t id, bool multi_line) {
  if (handle != nullptr) return false;
  // Direction detection starts afresh with the new, empty widget.
  direction_ = kDirectionNone;
  prefix_.clear();
  // The other methods cast handle to QPlainTextEdit or QLineEdit by this flag, so it must match
  // the widget made below.
  multi_line_ = multi_line;
  QWidget* widget = nullptr;
  if (multi_line) {
    auto* edit = new cPlainEditWidget;
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Must agree with the policy set above, because ShowVScroll skips a call that matches this
    // flag.
    scroll_bar_shown_ = false;
    widget = edit;
  } else {
    widget = new cLineEditWidget;
  }
  widget->setFocusPolicy(Qt::StrongFocus);
  if (!Attach(parent_object, widget, id)) return false;
  // Takes the widget as a plain QWidget so that both kinds of edit can share it, and finds the
  // control anew at each change.
  auto changed = [widget] {
    if (auto* edit = static_cast<cEditCtrl*>(LinkOf(widget)->control)) edit->OnTextChanged();
  };
  // Both signals also fire when the program sets the text, so SetText leads to kEnChange just as
  // typing does.
  if (multi_line) {
    QObject::connect(static_cast<QPlainTextEdit*>(widget), &QPlainTextEdit::textChanged, widget,
                     changed);
  } else {
    QObject::connect(static_cast<QLineEdit*>(widget), &QLineEdit::textChanged, widget, changed);
  }
  return true;
}

bool cEditCtrl::SetCueBanner(const QString& text) {
  if (handle == nullptr) return false;
  if (multi_line_) {
    static_cast<QPlainTextEdit*>(handle)->setPlaceholderText(text);
  } else {
    static_cast<QLineEdit*>(handle)->setPlaceholderText(text);
  }
  return true;
}

// OnTextChanged runs inside the set call, before the caret is moved to the end; in a multi-line
// edit it may already have cut the text to the limit by then.
bool cEditCtrl::SetText(const QString& text) {
  if (handle == nullptr) return false;
  if (multi_line_) {
    auto* edit = static_cast<QPlainTextEdit*>(handle);
    edit->setPlainText(text);
    edit->moveCursor(QTextCursor::End);
  } else {
    auto* edit = static_cast<QLineEdit*>(handle);
    edit->setText(text);
    edit->end(false);
  }
  DetectDirection(text);
  return true;
}

QString cEditCtrl::Text() const {
  if (handle == nullptr) return QString();
  if (multi_line_) return static_cast<QPlainTextEdit*>(handle)->toPlainText();
  return static_cast<QLineEdit*>(handle)->text();
}

bool cEditCtrl::GetText(QString* text) const {
  if (handle == nullptr || text == nullptr) return false;
  *text = Text();
  return true;
}

// Cheap to call after each change: a direction already found is kept, and otherwise just the units
// after the scanned prefix are looked at.
void cEditCtrl::RefreshDirection() {
  const QString text = Text();
  DetectDirection(text.isEmpty() ? QString() : text);
}

// The wish is remembered even when there is no multi-line widget to apply it to; creating a
// multi-line edit sets it back to hidden.
void cEditCtrl::ShowVScroll(bool show) {
  if (show == scroll_bar_shown_) return;
  if (handle != nullptr && multi_line_) {
    static_cast<QPlainTextEdit*>(handle)->setVerticalScrollBarPolicy(show ? Qt::ScrollBarAlwaysOn
                                                                          : Qt::ScrollBarAlwaysOff);
  }
  scroll_bar_shown_ = show;
}

void cEditCtrl::SetPassword(bool password) {
  if (handle == nullptr || multi_line_) return;
  auto* edit = static_cast<QLineEdit*>(handle);
  if (password) {
    // The style is installed once and stays when the password mode is switched off, since it
    // changes nothing but the password character. setStyle does not take ownership, so the edit is
    // made the style's parent to free it.
    if (dynamic_cast<cPasswordStyle*>(edit->style()) == nullptr) {
      auto* style = new cPasswordStyle;
      style->setParent(edit);
      edit->setStyle(style);
    }
    edit->setEchoMode(QLineEdit::Password);
  } else {
    edit->setEchoMode(QLineEdit::Normal);
  }
}

// Counts UTF-16 units; 0 or less means no limit. A line edit enforces the limit itself, while
// QPlainTextEdit has no such setting and relies on OnTextChanged.
void cEditCtrl::SetLimit(int32_t limit) {
  limit_ = limit;
  if (handle == nullptr) return;
  if (!multi_line_) {
    static_cast<QLineEdit*>(handle)->setMaxLength(limit > 0 ? limit
                                                            : std::numeric_limits<int>::max());
  } else {
    // Cuts text that is already too long. It also sends kEnChange when nothing had to be cut.
    OnTextChanged();
  }
}

// The first unit with a direction decides for the whole text. prefix_ holds the units already
// scanned, so typing looks at new ones alone: after "12" nothing is decided and the prefix is
// "12"; with "12a" the scan starts at index 2, finds 'a' and sets left-to-right. Emptying the text
// forgets both prefix and direction.
void cEditCtrl::DetectDirection(const QString& text) {
  if (text.isEmpty()) {
    prefix_.clear();
    direction_ = kDirectionNone;
    if (handle != nullptr) ApplyDirection(kDirectionNone);
    return;
  }
  // A direction once found stays until the text is emptied, so deleting the first letter does not
  // turn the edit round.
  if (direction_ != kDirectionNone) return;
  // The scanned part itself was edited, so what the prefix says no longer holds and the scan
  // starts again at 0.
  if (!prefix_.isEmpty() && (text.size() < prefix_.size() || !text.startsWith(prefix_))) {
    prefix_.clear();
  }
  int klass = kDirectionNone;
  const qsizetype from = prefix_.size();
  const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
  qsizetype i = from;
  for (; i < text.size(); ++i) {
    // Looks back into the prefix too, so a low surrogate at the start of the new part still finds
    // its high half.
    const int32_t previous = i > 0 ? units[i - 1] : -1;
    klass = DirectionOfUnit(units[i], previous);
    if (klass != kDirectionNone) {
      ++i;
      break;
    }
  }
  // Every unit looked at, the deciding one included, joins the scanned prefix.
  prefix_.append(QStringView(text).mid(from, i - from));
  // direction_ is still kDirectionNone here, so this means that no unit decided and the layout can
  // stay.
  if (klass == direction_) return;
  direction_ = klass;
  if (handle != nullptr) ApplyDirection(klass);
}

// An undecided text is laid out left-to-right, so kDirectionNone also undoes an earlier
// right-to-left layout.
void cEditCtrl::ApplyDirection(int direction) {
  if (handle == nullptr) return;
  const bool rtl = direction == kDirectionRtl;
  const Qt::LayoutDirection layout = rtl ? Qt::RightToLeft : Qt::LeftToRight;
  const Qt::Alignment alignment = rtl ? Qt::AlignRight : Qt::AlignLeft;
  handle->setLayoutDirection(layout);
  if (multi_line_) {
    QTextDocument* document = static_cast<QPlainTextEdit*>(handle)->document();
    // Changes a copy of the present option, so that its other settings survive.
    QTextOption option = document->defaultTextOption();
    option.setAlignment(alignment);
    option.setTextDirection(layout);
    document->setDefaultTextOption(option);
  } else {
    // setAlignment replaces the vertical part as well, so the centring has to be given again.
    static_cast<QLineEdit*>(handle)->setAlignment(alignment | Qt::AlignVCenter);
  }
  handle->update();
}

// True means that the key is used up and the edit must not process it. Return and Escape are
// handed on to the top window through PostKey.
bool cEditCtrl::OnKey(int key, Qt::KeyboardModifiers modifiers) {
  const bool control = (modifiers & Qt::ControlModifier) != 0;
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (!control && !Text().isEmpty()) PostKey(plat::kKeyReturn);
      // Ctrl+Enter breaks the line of a multi-line edit; a carriage return is never typed.
      return !(multi_line_ && control);
    case Qt::Key_Escape:
      if (!control) PostKey(plat::kKeyEscape);
      return true;
    case Qt::Key_A:
      // With no text to select, Ctrl+A is left to the Qt class.
      if (control && !Text().isEmpty()) {
        if (multi_line_) {
          static_cast<QPlainTextEdit*>(handle)->selectAll();
        } else {
          static_cast<QLineEdit*>(handle)->selectAll();
        }
        return true;
      }
      return false;
    default:
      return false;
  }
}

// Qt reports the third click of a triple click as an ordinary press, so it is recognised by the
// time since the last double click. True tells the widget to skip its own press handling.
bool cEditCtrl::OnLeftPress() {
  if (!g_edit_double_click_set ||
      cTimeStamp::ElapsedMs(g_edit_double_click) >= QApplication::doubleClickInterval() ||
      Text().isEmpty()) {
    return false;
  }
  g_edit_double_click_set = false;
  if (multi_line_) {
    static_cast<QPlainTextEdit*>(handle)->selectAll();
  } else {
    static_cast<QLineEdit*>(handle)->selectAll();
  }
  return true;
}

void cEditCtrl::OnLeftDoubleClick() {
  cTimeStamp::Start(g_edit_double_click);
  g_edit_double_click_set = true;
}

// Runs on each text change. It brings a multi-line text back to limit_ units, or reports the
// change with kEnChange.
void cEditCtrl::OnTextChanged() {
  if (handle == nullptr) return;
  if (multi_line_ && limit_ > 0) {
    auto* edit = static_cast<QPlainTextEdit*>(handle);
    const QString text = edit->toPlainText();
    const qsizetype excess = text.size() - limit_;
    if (excess > 0) {
      // What was just typed or pasted ends at the caret: only the part that fits stays, and a
      // pair is kept or dropped whole.
      QTextCursor cursor = edit->textCursor();
      qsizetype end = cursor.position();
      // Removes the excess just before the caret. With a limit of 10, a text of 12 units and the
      // caret at 7, the excess is 2 and units 5 and 6 go.
      qsizetype start = end - excess;
      // Fewer units than the excess stand before the caret, so the tail is cut instead. With the
      // same 12 units and the caret at 0, start would be -2, and units 10 and 11 go.
      if (start < 0) {
        start = limit_;
        end = text.size();
      }
      // The cut would begin between the two halves of a pair, so it takes the high half too; the
      // text may then end up shorter than the limit.
      if (start > 0 && text.at(start).isLowSurrogate() && text.at(start - 1).isHighSurrogate()) {
        --start;
      }
      cursor.setPosition(static_cast<int>(start));
      cursor.setPosition(static_cast<int>(end), QTextCursor::KeepAnchor);
      cursor.removeSelectedText();  // changes the text again: that change is reported
      edit->setTextCursor(cursor);
      // The removal has called this method again, and that inner call sent kEnChange for the
      // shortened text; sending here would report it twice.
      return;
    }
  }
  SendCommand(kEnChange);
}

// ---- cFlatButton --------------------------------------------------------------------------------

namespace {

// Mixes two colour channels by weights in tenths that add up to 10: 200 with weight 6 and 100 with
// weight 4 give 1600 / 10 = 160.
int Blend(int a, int weight_a, int b, int weight_b) { return (a * weight_a + b * weight_b) / 10; }
// Rounds each share down by itself, so the result can be one lower than Blend's: 201 with 4 and
// 101 with 6 give 80 + 60 = 140, where Blend gives 141.
int BlendApart(int a, int weight_a, int b, int weight_b) {
  return (a * weight_a) / 10 + (b * weight_b) / 10;
}

}  // namespace

bool cFlatButton::Create(cWndObject* parent_object, int32_t id) {
  if (handle != nullptr) return false;
  auto* widget = new cFlatButtonWidget;
  widget->setFocusPolicy(Qt::StrongFocus);
  if (!Attach(parent_object, widget, id)) return false;
  QObject::connect(widget, &QPushButton::clicked, widget, [widget] {
    if (auto* button = static_cast<cFlatButton*>(widget->control)) button->SendCommand(kBnClicked);
  });
  return true;
}

// The selected button is disabled, so it cannot be clicked again until another call deselects it.
void cFlatButton::SetSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  if (handle == nullptr) return;
  handle->setEnabled(!selected);
  handle->update();
}

// The states are tested in order of precedence. Selected must come before disabled, because
// SetSelected also disables the button and it would otherwise be drawn greyed.
cFlatButton::cColours cFlatButton::Colours(const QPalette& palette, bool selected, bool disabled,
                                           bool pressed, bool hovered) {
  // The active group is used throughout, so the colours stay the same when the window loses the
  // focus or the button is disabled.
  const auto colour = [&palette](QPalette::ColorRole role) {
    return palette.color(QPalette::Active, role);
  };
  const QColor face = colour(QPalette::Button);
  const QColor window = colour(QPalette::Window);
  const QColor highlight = colour(QPalette::Highlight);
  if (selected) return {highlight, colour(QPalette::HighlightedText)};
  if (disabled) {
    return {QColor(BlendApart(face.red(), 4, window.red(), 6),
                   BlendApart(face.green(), 4, window.green(), 6),
                   BlendApart(face.blue(), 4, window.blue(), 6)),
            colour(QPalette::PlaceholderText)};
  }
  // Pressed takes six tenths of the highlight and hovered four: over a window channel of 100, a
  // highlight of 200 gives 160 when pressed and 140 when hovered.
  if (pressed) {
    return {QColor(Blend(highlight.red(), 6, window.red(), 4),
                   Blend(highlight.green(), 6, window.green(), 4),
                   Blend(highlight.blue(), 6, window.blue(), 4)),
            colour(QPalette::ButtonText)};
  }
  if (hovered) {
    return {QColor(Blend(highlight.red(), 4, window.red(), 6),
                   Blend(highlight.green(), 4, window.green(), 6),
                   Blend(highlight.blue(), 4, window.blue(), 6)),
            colour(QPalette::ButtonText)};
  }
  return {face, colour(QPalette::ButtonText)};
}

// Cuts to 14 UTF-16 units, or to 13 when the 14th is the first half of a surrogate pair, which
// would otherwise be left without its second half.
QString cFlatButton::ShownText(const QString& text) {
  constexpr qsizetype kMaxUnits = 14;
  if (text.size() <= kMaxUnits) return text;
  qsizetype length = kMaxUnits;
  if (text.at(length - 1).isHighSurrogate()) --length;
  return text.left(length);
}

void cFlatButton::Paint(QPainter& painter, const QRect& rect) const {
  if (handle == nullptr) return;
  const auto* widget = static_cast<const cFlatButtonWidget*>(handle);
  const cColours colours = Colours(widget->palette(), selected_, !widget->isEnabled(),
                                   widget->isDown(), widget->hovered);
  painter.fillRect(rect, colours.fill);
  painter.setPen(colours.text);
  painter.setFont(widget->font());
  // No mnemonic flag is given, so an '&' in the text is drawn as it stands.
  painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, ShownText(widget->text()));
}

// ---- cImageCtrl ---------------------------------------------------------------------------------

bool cImageCtrl::Create(cWndObject* parent_object) {
  if (handle != nullptr) return false;
  // Set before Attach shows the widget, because Draw paints nothing without it.
  owner_drawn_ = true;
  auto* widget = new cImageWidget;
  // The parent shows through where the picture is transparent or does not reach.
  widget->setAttribute(Qt::WA_TranslucentBackground);
  return Attach(parent_object, widget, kImageCtrlId);
}

// A null image is refused and the old picture stays. Without a widget the picture is just stored,
// and the result is still true.
bool cImageCtrl::SetImage(const QImage& image) {
  if (image.isNull()) return false;
  // A picture already in the right format is shared, not copied, as QImage copies its pixels on
  // the first write.
  image_ = image.format() == kPictureFormat ? image : image.convertToFormat(kPictureFormat);
  if (handle == nullptr) return true;
  if (owner_drawn_) {
    // The control takes the size of its picture, so a new picture can change the space it covers.
    width = image_.width();
    height = image_.height();
    ApplyRect(true);
  }
  handle->update();
  return true;
}

void cImageCtrl::Draw(QPainter& painter) const {
  if (image_.isNull() || !owner_drawn_) return;
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.drawImage(QPoint(0, 0), image_);
}

// ---- cLinkCtrl ----------------------------------------------------------------------------------

bool cLinkCtrl::Create(cWndObject* parent_object, int32_t id) {
  if (handle != nullptr) return false;
  auto* widget = new cLinkWidget;
  if (!Attach(parent_object, widget, id)) return false;
  widget->setForegroundRole(QPalette::Link);
  widget->setCursor(Qt::PointingHandCursor);
  widget->on_click = [widget] {
    if (auto* link = static_cast<cLinkCtrl*>(widget->control)) link->SendCommand(kStnClicked);
  };
  // Goes through SetFont so that the widget's font is kept as the original and the shown one is
  // underlined.
  return SetFont(widget->font());
}

bool cLinkCtrl::SetFont(const QFont& font) {
  if (handle == nullptr) return false;
  // Kept without the added underline, so the font as it was given stays known.
  original_font_ = font;
  QFont underlined(font);
  underlined.setUnderline(true);
  handle->setFont(underlined);
  return true;
}

// ---- cListCtrl ----------------------------------------------------------------------------------

bool cListCtrl::Create(cWndObject* parent_object) {
  if (handle != nullptr) return false;
  auto* widget = new cListWidget;
  widget->setFocusPolicy(Qt::StrongFocus);
  if (!Attach(parent_object, widget, kListCtrlId)) return false;
  // Enter and a double click share this path. The command is posted, so the list has finished its
  // own event handling before the window reacts and perhaps changes the items.
  const auto post = [widget] {
    if (auto* list = static_cast<cListCtrl*>(widget->control)) list->PostCommand(kLbnDblClk);
  };
  widget->on_enter = post;
  QObject::connect(widget, &QListWidget::itemDoubleClicked, widget, post);
  return true;
}

void cListCtrl::SetItems(const std::vector<const QString*>& items) {
  if (handle == nullptr) return;
  auto* list = static_cast<QListWidget*>(handle);
  list->clear();
  // Null entries are skipped, so after one the row numbers no longer match the positions in the
  // vector.
  for (const QString* item : items) {
    if (item != nullptr) list->addItem(*item);
  }
}

bool cListCtrl::SelectFirst() {
  if (handle == nullptr) return false;
  auto* list = static_cast<QListWidget*>(handle);
  if (list->count() == 0) return false;
  list->setCurrentRow(0);
  return true;
}

// Nothing to reserve: QListWidget makes room as items are added.
void cListCtrl::InitStorage() {}

int32_t cListCtrl::GetCurSel() const {
  if (handle == nullptr) return -1;
  // Also -1 when the list has no current row.
  return static_cast<QListWidget*>(handle)->currentRow();
}

int32_t cListCtrl::GetCount() const {
  return handle == nullptr ? 0 : static_cast<QListWidget*>(handle)->count();
}

bool cListCtrl::DeleteString(int32_t index) {
  if (handle == nullptr) return false;
  auto* list = static_cast<QListWidget*>(handle);
  if (index < 0 || index >= list->count()) return false;
  // takeItem hands the item over to the caller, so it must be deleted here. The rows after it move
  // up by one.
  delete list->takeItem(index);
  return true;
}

void cListCtrl::ResetContent() {
  if (handle != nullptr) static_cast<QListWidget*>(handle)->clear();
}

bool cListCtrl::AddString(const QString& text) {
  // A null string is refused, while an empty one is added as a blank row.
  if (handle == nullptr || text.isNull()) return false;
  static_cast<QListWidget*>(handle)->addItem(text);
  return true;
}

// ---- cStatusbar ---------------------------------------------------------------------------------

bool cStatusbar::Create(cWndObject* parent_object) {
  if (handle != nullptr) return false;
  auto* widget = new cStatusWidget;
  widget->setSizeGripEnabled(true);
  return Attach(parent_object, widget, kStatusbarId);
}

// Also moves the bar to the bottom edge of its parent at full width, so it should be called again
// after the parent was resized.
int32_t cStatusbar::Height() {
  if (handle == nullptr) return 0;
  QWidget* parent_widget = handle->parentWidget();
  const int bar_height = handle->sizeHint().height();
  if (parent_widget != nullptr) {
    // In a parent of 300 by 200 with a bar height of 22 the bar lands at (0, 178), 300 wide.
    handle->setGeometry(0, parent_widget->height() - bar_height, parent_widget->width(), bar_height);
  }
  return handle->height();
}

// ---- cGuiStyle ----------------------------------------------------------------------------------

namespace {

cGuiStyle* g_style = nullptr;
// 0 means that no timer runs.
uint32_t g_style_timer = 0;
// The cursor's theme or size may have changed since it was measured: reading the theme's files
// again waits for this.
bool g_settings_changed = false;

void GuiStyleTimerProc(uint32_t) { cGuiStyle::Refresh(); }

}  // namespace

cGuiStyle::cGuiStyle() {
  CreateFonts();
  ReadColours();
  // The defaults come first because MeasureCursor leaves the fields alone when it fails.
  ResetCursorMetrics();
  MeasureCursor();
  g_style = this;
  // The callback is static and does no more than set a flag, so it does not depend on a living
  // style object.
  plat::WatchDesktopSettings(&cGuiStyle::DesktopSettingsChanged);
  // A timer that already runs is kept, since its callback works on whichever style is current.
  if (g_style_timer == 0) {
    g_style_timer = plat::SetTimer(kGuiStyleTimerId, kGuiStyleRefreshMs, GuiStyleTimerProc);
  }
}

cGuiStyle::~cGuiStyle() {
  if (g_style_timer != 0) plat::KillTimer(g_style_timer);
  // Back to 0 so that the next style object starts a timer again.
  g_style_timer = 0;
  // A newer style object may have taken over as the current one and must stay so.
  if (g_style == this) g_style = nullptr;
}

cGuiStyle* cGuiStyle::Current() { return g_style; }

uint32_t cGuiStyle::RefreshTimer() { return g_style_timer; }

// Runs at each tick of the style timer. While the screen saver runs it does nothing, and a noted
// settings change waits for a later tick.
void cGuiStyle::Refresh() {
  if (plat::ScreenSaverRunning()) return;
  if (g_style != nullptr && g_settings_changed) {
    // Cleared before measuring, so a change reported in the meantime leads to another measurement.
    g_settings_changed = false;
    g_style->ResetCursorMetrics();
    g_style->MeasureCursor();
  }
  // Done at each tick, whether or not the settings changed.
  cZOrderManager::Instance().Reassert();
}

void cGuiStyle::DesktopSettingsChanged() { g_settings_changed = true; }

void cGuiStyle::CreateFonts() {
  gui_font = QApplication::font();
  menu_font = QApplication::font("QMenu");
  // Without a usable application font both fonts take the fallback face, at 18 pixels.
  if (gui_font.family().isEmpty()) {
    gui_font = QFont(QString::fromLatin1(kFallbackFontFace));
    gui_font.setPixelSize(18);
    menu_font = gui_font;
  }
  small_gui_font = gui_font;
  // A QFont has its size either in pixels or in points, and pixelSize() is -1 for the latter, so
  // the four fifths are taken in the unit in use: 18 pixels give 144 / 10 = 14, and 9 points give
  // 7.2, cut to 7. The lower bound of 1 keeps the size valid.
  if (gui_font.pixelSize() > 0) {
    small_gui_font.setPixelSize(std::max(1, gui_font.pixelSize() * 8 / 10));
  } else {
    small_gui_font.setPointSize(std::max(1, static_cast<int>(gui_font.pointSizeF() * 0.8)));
  }
}

void cGuiStyle::ReadColours() {
  const QPalette palette = QApplication::palette();
  highlight_text_colour = palette.color(QPalette::Active, QPalette::HighlightedText);
  highlight_colour = palette.color(QPalette::Active, QPalette::Highlight);
  grey_text_colour = palette.color(QPalette::Active, QPalette::PlaceholderText);
  window_text_colour = palette.color(QPalette::Active, QPalette::WindowText);
  window_colour = palette.color(QPalette::Active, QPalette::Window);
  window_brush = QBrush(window_colour);
}

QBrush cGuiStyle::CtlColorStatic(QPainter* painter) {
  // A palette change is noticed here, on use: a window colour that differs from the stored one has
  // all the colours read again before the brush is handed out.
  if (QApplication::palette().color(QPalette::Active, QPalette::Window) != window_colour) {
    ReadColours();
  }
  // A null painter is allowed when just the brush is wanted.
  if (painter != nullptr) {
    painter->setPen(window_text_colour);
    painter->setBackground(window_brush);
  }
  return window_brush;
}

const QFont& cGuiStyle::MenuFont() {
  // The same check on use as in CtlColorStatic, with the grey text colour as the sign; the font
  // returned is the one CreateFonts chose.
  if (QApplication::palette().color(QPalette::Active, QPalette::PlaceholderText) !=
      grey_text_colour) {
    ReadColours();
  }
  return menu_font;
}

// Measures into locals first, so a failure leaves the four fields as they were.
bool cGuiStyle::MeasureCursor() {
  int32_t cursor_w = 0;
  int32_t cursor_h = 0;
  int32_t hot_x = 0;
  int32_t hot_y = 0;
  if (!plat::ArrowCursorMetrics(&cursor_w, &cursor_h, &hot_x, &hot_y)) return false;
  cursor_width = cursor_w;
  cursor_height = cursor_h;
  cursor_hot_x = hot_x;
  cursor_hot_y = hot_y;
  return true;
}

// Stands in until a measurement succeeds: a 32 by 32 cursor with its hot spot in the top left
// corner.
void cGuiStyle::ResetCursorMetrics() {
  cursor_width = 32;
  cursor_height = 32;
  cursor_hot_x = 0;
  cursor_hot_y = 0;
}

}  // namespace wnd
