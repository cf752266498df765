// What every window test over a scripted library behind the binding table shares: the library's text
// arguments and the controller cycle of a library whose calls always succeed.
#pragma once

#include <QChar>
#include <QPoint>
#include <QString>
#include <deque>
#include <vector>

#include "binding.h"
#include "plat/plat.h"
#include "screens.h"
#include "wnd/wnd.h"

namespace window_test {

// The library's texts carry a leading U+FEFF.
inline kprt_text_argument Argument(QString* text) {
  if (text->isEmpty()) return kprt_text_argument{0, nullptr};
  if (!text->startsWith(QChar(0xFEFF))) text->prepend(QChar(0xFEFF));
  return kprt_text_argument{static_cast<uint32_t>(text->size() * 2), text->utf16()};
}

inline int* freed_pools = nullptr;
inline std::deque<kprt_command_id>* pending_commands = nullptr;

// Empties the binding table and fills in the controller's cycle: every freed argument pool counts in
// *pools_freed (when given) and the next command comes from the front of *commands (none pending when
// no queue is given). The fixture fills in its own window's calls after this.
inline void FillCycleTable(int* pools_freed, std::deque<kprt_command_id>* commands) {
  freed_pools = pools_freed;
  pending_commands = commands;
  kprt_table = cKprtTable();
  kprt_table.kprt_library_free_allocated_arguments = [](kprt_argument_pool) -> int32_t {
    if (freed_pools != nullptr) ++*freed_pools;
    return 1;
  };
  kprt_table.kprt_controller_sync_enter = [](kprt_controller_handle, int32_t, kprt_result_code*) -> int32_t {
    return 1;
  };
  kprt_table.kprt_controller_get_next_command = [](kprt_controller_handle, int32_t* has, kprt_command_id* id,
                                                   kprt_result_code*) -> int32_t {
    *has = pending_commands == nullptr || pending_commands->empty() ? 0 : 1;
    if (*has != 0) {
      *id = pending_commands->front();
      pending_commands->pop_front();
    }
    return 1;
  };
  kprt_table.kprt_controller_sync_leave = [](kprt_controller_handle, int32_t* delay, kprt_result_code*) -> int32_t {
    *delay = -1;
    return 1;
  };
}

// One screen of 1000 by 800 whose work area leaves 30 pixels at the top and at the bottom.
inline std::vector<cScreenDescription> OneScreen() {
  cScreenDescription first;
  first.monitor = cRect{0, 0, 1000, 800};
  first.work = cRect{0, 30, 1000, 740};
  first.primary = true;
  return {first};
}

// Where the scripted cursor stands; the fixture sets it before each test.
inline QPoint cursor(500, 400);
inline QPoint Cursor() { return cursor; }

// The windows see the given screens and the scripted cursor.
inline void UseScriptedScreens(std::vector<cScreenDescription> (*screens)()) {
  plat::SetCursorSeam(&Cursor);
  cScreenModel::SetSource(screens);
  cScreenModel::Instance().Rebuild();
}

// The real screens and cursor back.
inline void StopScriptedScreens() {
  cScreenModel::SetSource(nullptr);
  cScreenModel::Instance().Rebuild();
  plat::SetCursorSeam(nullptr);
}

// A mouse message at a desktop point, through the window's procedure, its client point taken
// against the given origin of the window's client area (where the window stood when the server
// sent it: a message that waited in the queue while the window moved keeps the old origin).
inline void SendMouseFrom(plat::Handle window, const QPoint& origin, plat::MsgKind kind, const QPoint& desktop,
                          int32_t keys) {
  plat::Msg msg;
  msg.kind = kind;
  msg.x = desktop.x() - origin.x();
  msg.y = desktop.y() - origin.y();
  msg.screen = desktop;
  msg.keys = keys;
  wnd::WindowProc(window, msg);
}

// A mouse message at a desktop point, through the window's procedure.
inline void SendMouse(plat::Handle window, plat::MsgKind kind, const QPoint& desktop, int32_t keys) {
  SendMouseFrom(window, window->mapToGlobal(QPoint(0, 0)), kind, desktop, keys);
}

// The context menu asked for at a desktop point, through the window's procedure.
inline void SendContextMenu(plat::Handle window, const QPoint& desktop) {
  plat::Msg msg;
  msg.kind = plat::MsgKind::kContextMenu;
  msg.x = desktop.x();
  msg.y = desktop.y();
  wnd::WindowProc(window, msg);
}

}  // namespace window_test
