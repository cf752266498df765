// The text view's module: the Scintilla editor behind wnd::cScintilla, made and driven through
// the three names of wnd-scintilla-module.h.
#include "wnd/wnd-scintilla-module.h"

#include <Qsci/qsciscintillabase.h>

#include <QFrame>

#include "wnd/wnd-scintilla.h"

namespace {

class cScintillaWidget : public QsciScintillaBase {
 public:
  using QsciScintillaBase::QsciScintillaBase;
};

}  // namespace

extern "C" {

// The widget is made without a parent, so the caller owns it until it gives it one or deletes it.
// Default visibility keeps the name exported even in a build that hides symbols.
__attribute__((visibility("default"))) QWidget* kp_scintilla_create() {
  auto* widget = new cScintillaWidget;
  widget->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  return widget;
}

// The connections last as long as the editor, so context must outlive it; a second call adds a
// second pair, and each notification then arrives twice.
__attribute__((visibility("default"))) void kp_scintilla_connect(QWidget* editor, KpScintillaNotify notify,
                                                                 void* context) {
  auto* widget = static_cast<QsciScintillaBase*>(editor);
  QObject::connect(widget, &QsciScintillaBase::SCN_ZOOM, widget,
                   [notify, context] { notify(context, wnd::kScnZoom); });
  // The signal's flags of what changed are dropped; the receiver learns only that something did.
  QObject::connect(widget, &QsciScintillaBase::SCN_UPDATEUI, widget,
                   [notify, context](int) { notify(context, wnd::kScnUpdateUi); });
}

__attribute__((visibility("default"))) intptr_t kp_scintilla_send(QWidget* editor, unsigned int message,
                                                                  uintptr_t wparam, intptr_t lparam) {
  // The casts pick SendScintilla's overload for plain integers; a pointer passed in lparam
  // survives only where long is as wide as a pointer, as on 64-bit Linux.
  return static_cast<intptr_t>(static_cast<QsciScintillaBase*>(editor)->SendScintilla(
      message, static_cast<unsigned long>(wparam), static_cast<long>(lparam)));
}

}  // extern "C"
