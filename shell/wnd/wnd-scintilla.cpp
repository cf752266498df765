/*
 * Wraps an editor that a run-time module makes, so that calls go out and notifications come back
 * through three looked-up functions. Create fetches the module, attaches the new editor and then
 * connects its notifications. Caret queries go through Send, while a notification runs the other
 * way, through Notify into the top-level window's procedure.
 */
#include "wnd/wnd-scintilla.h"

#include <Qsci/qsciscintillabase.h>

#include <QAbstractScrollArea>
#include <QFileInfo>
#include <QObject>

#include "plat/plat.h"
#include "wnd/wnd-scintilla-module.h"

namespace wnd {

namespace {

// The module's functions; all null when it could not be loaded.
struct cModule {
  KpScintillaCreate create = nullptr;
  KpScintillaConnect connect = nullptr;
  KpScintillaSend send = nullptr;
};

// Empty means the default place beside the program; a path set after the first Module() call
// changes nothing.
QString module_path;

// Loaded on the first call and kept for the process: its editors' code lives in it.
const cModule& Module() {
  static const cModule module = [] {
    const QString path = !module_path.isEmpty()
                             ? module_path
                             : QFileInfo(plat::ProgramPath()).path() + QStringLiteral("/binaries/") +
                                   QLatin1String(kScintillaModuleFileName);
    cModule loaded;
    void* handle = plat::LoadModule(path);
    // The empty result is kept too: a failed load is not tried again in this process.
    if (handle == nullptr) return loaded;
    loaded.create = reinterpret_cast<KpScintillaCreate>(plat::Symbol(handle, kScintillaCreateName));
    loaded.connect = reinterpret_cast<KpScintillaConnect>(plat::Symbol(handle, kScintillaConnectName));
    loaded.send = reinterpret_cast<KpScintillaSend>(plat::Symbol(handle, kScintillaSendName));
    // All three or none, so Create's test of one pointer covers Send as well.
    if (loaded.create == nullptr || loaded.connect == nullptr || loaded.send == nullptr) loaded = cModule();
    return loaded;
  }();
  return module;
}

}  // namespace

void cScintilla::SetModulePath(const QString& path) { module_path = path; }

cScintilla::~cScintilla() {
  // The widget may wait for deletion after the object goes: its signals reach nothing more.
  if (widget_ != nullptr) QObject::disconnect(widget_, nullptr, nullptr, nullptr);
}

bool cScintilla::Create(cWndObject* parent_object) {
  if (handle != nullptr) return false;
  const cModule& module = Module();
  if (module.create == nullptr) return false;
  QWidget* widget = module.create();
  if (!Attach(parent_object, widget, kId)) return false;
  // The module keeps a bare pointer to this object, which the destructor's disconnect makes
  // harmless.
  module.connect(
      widget, [](void* context, int32_t code) { static_cast<const cScintilla*>(context)->Notify(code); }, this);
  return true;
}

QAbstractScrollArea* cScintilla::Editor() const { return qobject_cast<QAbstractScrollArea*>(handle); }

intptr_t cScintilla::Send(unsigned int message, uintptr_t wparam, intptr_t lparam) const {
  if (handle == nullptr) return 0;
  return Module().send(handle, message, wparam, lparam);
}

int32_t cScintilla::CaretLine() const {
  const intptr_t position = Send(QsciScintillaBase::SCI_GETCURRENTPOS);
  return static_cast<int32_t>(Send(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<uintptr_t>(position))) + 1;
}

int32_t cScintilla::CaretColumn() const {
  const intptr_t position = Send(QsciScintillaBase::SCI_GETCURRENTPOS);
  // Scintilla counts columns from 0 and expands tabs: after one leading tab of width 8 it gives 8,
  // returned as 9. Without an editor the result is 1.
  return static_cast<int32_t>(Send(QsciScintillaBase::SCI_GETCOLUMN, static_cast<uintptr_t>(position))) + 1;
}

// The header lives on this stack frame and WindowProc runs synchronously, so OnNotify must not
// keep the pointer.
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
