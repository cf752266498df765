#include "wnd/wnd-scintilla.h"

#include <Qsci/qsciscintillabase.h>

#include <QFrame>

namespace wnd {

namespace {

class cScintillaWidget : public QsciScintillaBase {
 public:
  using QsciScintillaBase::QsciScintillaBase;
};

}  // namespace

cScintilla::~cScintilla() {
  // The widget may wait for deletion after the object goes: its signals reach nothing more.
  if (widget_ != nullptr) QObject::disconnect(widget_, nullptr, nullptr, nullptr);
}

bool cScintilla::Create(cWndObject* parent_object) {
  if (handle != nullptr) return false;
  auto* widget = new cScintillaWidget;
  widget->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  if (!Attach(parent_object, widget, kId)) return false;
  QObject::connect(widget, &QsciScintillaBase::SCN_ZOOM, widget,
                   [this] { Notify(kScnZoom); });
  QObject::connect(widget, &QsciScintillaBase::SCN_UPDATEUI, widget,
                   [this](int) { Notify(kScnUpdateUi); });
  return true;
}

QsciScintillaBase* cScintilla::Editor() const { return static_cast<QsciScintillaBase*>(handle); }

intptr_t cScintilla::Send(unsigned int message, uintptr_t wparam, intptr_t lparam) const {
  if (handle == nullptr) return 0;
  return static_cast<intptr_t>(Editor()->SendScintilla(message, static_cast<unsigned long>(wparam),
                                                       static_cast<long>(lparam)));
}

int32_t cScintilla::CaretLine() const {
  const intptr_t position = Send(QsciScintillaBase::SCI_GETCURRENTPOS);
  return static_cast<int32_t>(Send(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<uintptr_t>(position))) + 1;
}

int32_t cScintilla::CaretColumn() const {
  const intptr_t position = Send(QsciScintillaBase::SCI_GETCURRENTPOS);
  return static_cast<int32_t>(Send(QsciScintillaBase::SCI_GETCOLUMN, static_cast<uintptr_t>(position))) + 1;
}

void cScintilla::Notify(int32_t code) const {
  QWidget* top = TopLevel();
  if (top == nullptr) return;
  cNotifyHeader header;
  header.from = handle;
  header.id = id_;
  header.code = code;
  plat::Msg msg;
  msg.kind = plat::MsgKind::kNotify;
  msg.wparam = id_;
  msg.lparam = reinterpret_cast<intptr_t>(&header);
  WindowProc(top, msg);
}

}  // namespace wnd
