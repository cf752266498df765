// A window brought back from the window manager's minimised state: X11 through Qt's own connection
// to the server, the window's state alone elsewhere.
#include "plat/plat-restore.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "plat/plat-keyboard.h"
#include "plat/plat-wm.h"
#include "plat/plat-x11.h"

namespace plat {

namespace {

// A window withdrawn to be mapped anew: where its frame stood, and whether it was mapped again.
struct cWithdrawn {
  xcb_window_t window = 0;
  QPointer<QWidget> widget;
  QPoint corner;
  uint64_t serial = 0;  // tells this withdraw's bound from an earlier one's of the same window
  bool mapped_again = false;
};

// A window that waits for the window manager: a minimised window on another desktop, asked onto the
// desktop shown, until the window manager notes it there; or a window asked to map again, until the
// window manager maps it.
struct cAwaiting {
  xcb_window_t window = 0;
  QPointer<QWidget> widget;
  bool with_keyboard = false;
  uint64_t serial = 0;  // tells this wait's bound from an earlier one's of the same window
};

void RestoreAsViewed(QWidget* widget, bool with_keyboard, const x11::cWindowView& view);

// Takes the entry of that wait out of the list; none when the wait ended before (answered, or
// another show waits anew).
std::optional<cAwaiting> TakeWait(std::vector<cAwaiting>& waits, xcb_window_t window, uint64_t serial) {
  const auto found = std::find_if(waits.begin(), waits.end(), [window, serial](const cAwaiting& entry) {
    return entry.window == window && entry.serial == serial;
  });
  if (found == waits.end()) return std::nullopt;
  const cAwaiting entry = *found;
  waits.erase(found);
  return entry;
}

// Restores a minimised window asked onto the desktop shown once the window manager notes it there
// (its _NET_WM_DESKTOP, or the desktop shown, changed) or once the bound passed. Maps a withdrawn
// window once the window manager let it go (its note on WM_STATE, made after it forgot the window's
// states) or once the bound passed, and once mapped gives it its place and states back.
class cRestoreFilter : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
      case XCB_PROPERTY_NOTIFY: {
        const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
        if (property->atom == x11::Atom(connection, "_NET_WM_DESKTOP") ||
            property->atom == x11::Atom(connection, "_NET_CURRENT_DESKTOP")) {
          ResumeArrived(property->window);
          break;
        }
        cWithdrawn* entry = Find(property->window);
        if (entry != nullptr && !entry->mapped_again && property->atom == x11::Atom(connection, "WM_STATE") &&
            x11::WmState(connection, property->window) == 0) {
          MapAgain(*entry);
        }
        break;
      }
      case XCB_MAP_NOTIFY: {
        const xcb_window_t window = static_cast<const xcb_map_notify_event_t*>(message)->window;
        std::erase_if(awaiting_map_, [window](const cAwaiting& entry) { return entry.window == window; });
        cWithdrawn* entry = Find(window);
        // A map before the new one (the window manager's, as it carries out an earlier request) is
        // followed by the withdraw, still to be answered.
        if (entry == nullptr || !entry->mapped_again) break;
        Restore(*entry);
        Forget(window);
        break;
      }
      default:
        break;
    }
    return false;
  }

  // Withdraws the window as Qt's hide does, without Qt's hearing of it: the window stays shown for
  // the player. The map waits for the window manager's answer: a map request before it would find
  // the window's states still to be cleared. The note to the window manager goes as many times as
  // asked.
  void Withdraw(QWidget* widget, int notes) {
    const auto window = static_cast<xcb_window_t>(widget->winId());
    Forget(window);
    // Read while the window still stands on the server, mapped.
    withdrawn.push_back({window, widget, FrameOnScreen(widget).topLeft(), ++serial_});
    xcb_unmap_window(connection, window);
    // An event sent is 32 bytes long.
    union {
      xcb_unmap_notify_event_t event;
      char bytes[32];
    } note{};
    note.event.response_type = XCB_UNMAP_NOTIFY;
    note.event.event = x11::RootOf(connection);
    note.event.window = window;
    for (int sent = 0; sent < notes; ++sent) {
      xcb_send_event(connection, 0, note.event.event,
                     XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT, note.bytes);
    }
    xcb_flush(connection);
    const uint64_t serial = serial_;
    QTimer::singleShot(kWithdrawAnswerBoundMs, qApp, [this, window, serial] {
      cWithdrawn* entry = Find(window);
      if (entry != nullptr && entry->serial == serial && !entry->mapped_again) MapAgain(*entry);
    });
    // A window manager that noted no state on the window changes none: nothing would answer.
    if (cWithdrawn* entry = Find(window); entry != nullptr && x11::WmState(connection, window) == 0) {
      MapAgain(*entry);
    }
  }

  // Waits for the window manager to note the window on the desktop shown, within the bound; the
  // root's changes of the desktop shown count too (a window manager may show the window's desktop
  // instead of moving it).
  void AwaitDesktopShown(QWidget* widget, bool with_keyboard) {
    const auto window = static_cast<xcb_window_t>(widget->winId());
    std::erase_if(awaiting_, [window](const cAwaiting& entry) { return entry.window == window; });
    if (!root_watched_) {
      x11::SelectEvents(connection, x11::RootOf(connection), XCB_EVENT_MASK_PROPERTY_CHANGE);
      root_watched_ = true;
    }
    awaiting_.push_back({window, widget, with_keyboard, ++serial_});
    const uint64_t serial = serial_;
    QTimer::singleShot(kWithdrawAnswerBoundMs, qApp, [this, window, serial] { Resume(window, serial); });
  }

  // Waits, within the bound, for the window manager to map a window asked to map again; one that it
  // leaves unmapped (fluxbox, for a window it once restored where it stood on another desktop) is
  // withdrawn and mapped anew.
  void AwaitMap(QWidget* widget) {
    const auto window = static_cast<xcb_window_t>(widget->winId());
    std::erase_if(awaiting_map_, [window](const cAwaiting& entry) { return entry.window == window; });
    awaiting_map_.push_back({window, widget, false, ++serial_});
    const uint64_t serial = serial_;
    QTimer::singleShot(kWithdrawAnswerBoundMs, qApp, [this, window, serial] {
      const std::optional<cAwaiting> entry = TakeWait(awaiting_map_, window, serial);
      if (!entry || entry->widget == nullptr || !entry->widget->isVisible()) return;
      if (!x11::Viewable(connection, window)) Withdraw(entry->widget, 1);
    });
  }

  xcb_connection_t* connection = nullptr;
  std::vector<cWithdrawn> withdrawn;

 private:
  // The windows waiting for the desktop shown that now stand there (all of them after a change of the
  // root's), restored in turn.
  void ResumeArrived(xcb_window_t changed) {
    const bool root = changed == x11::RootOf(connection);
    std::vector<std::pair<xcb_window_t, uint64_t>> arrived;
    for (const cAwaiting& entry : awaiting_) {
      if ((root || entry.window == changed) && x11::OnDesktopShown(connection, entry.window)) {
        arrived.emplace_back(entry.window, entry.serial);
      }
    }
    for (const auto& [window, serial] : arrived) Resume(window, serial);
  }
  // Restores the window of that wait, unless it ended before (answered, or another show waits
  // anew). A window hidden or destroyed meanwhile stays as it is.
  void Resume(xcb_window_t window, uint64_t serial) {
    const std::optional<cAwaiting> entry = TakeWait(awaiting_, window, serial);
    if (!entry || entry->widget == nullptr || !entry->widget->isVisible()) return;
    RestoreAsViewed(entry->widget, entry->with_keyboard, x11::ViewsOf(connection, {window}).front());
  }

  cWithdrawn* Find(xcb_window_t window) {
    const auto found = std::find_if(withdrawn.begin(), withdrawn.end(),
                                    [window](const cWithdrawn& entry) { return entry.window == window; });
    return found != withdrawn.end() ? &*found : nullptr;
  }
  void Forget(xcb_window_t window) {
    std::erase_if(withdrawn, [window](const cWithdrawn& entry) { return entry.window == window; });
  }
  void MapAgain(cWithdrawn& entry) {
    // A window hidden or destroyed while it waited stays unmapped; one that another show mapped
    // meanwhile (Qt's, after a hide and a show) needs nothing.
    if (entry.widget == nullptr || !entry.widget->isVisible() || x11::Viewable(connection, entry.window)) {
      Forget(entry.window);
      return;
    }
    entry.mapped_again = true;
    AskForStatesAgain(entry.widget);
    xcb_map_window(connection, entry.window);
    xcb_flush(connection);
  }
  void Restore(const cWithdrawn& entry) {
    if (entry.widget == nullptr) return;
    AskForStatesAgain(entry.widget);
    PutFrameAt(entry.widget, entry.corner);
    // A window manager may map it on the desktop of the window it is transient for (mutter), where
    // the player's show asked for the one shown while it was withdrawn.
    BringToCurrentDesktop(entry.widget);
  }

  std::vector<cAwaiting> awaiting_;
  std::vector<cAwaiting> awaiting_map_;
  bool root_watched_ = false;
  uint64_t serial_ = 0;
};

cRestoreFilter* RestoreFilter(xcb_connection_t* connection) {
  static cRestoreFilter* filter = nullptr;
  if (filter == nullptr) filter = new cRestoreFilter;
  filter->connection = connection;
  return x11::Listen(filter) ? filter : nullptr;
}

// Restores a window as its view read it: one that stands on the desktop shown, or one still on another
// desktop once the wait for the desktop shown passed its bound.
void RestoreAsViewed(QWidget* widget, bool with_keyboard, const x11::cWindowView& view) {
  xcb_connection_t* connection = x11::Connection();
  const auto window = static_cast<xcb_window_t>(widget->winId());
  // Kept mapped while minimised: viewable, and still Iconic (a window manager may have restored it
  // since, with the window it belongs to). Never withdrawn while it stands on another desktop: the
  // window manager may still be moving it.
  const bool kept_mapped =
      !with_keyboard && view.viewable && view.wm_state == x11::kIconicState && view.on_desktop_shown;
  // Unmapped and Iconic on the desktop shown: minimised there, or, not HIDDEN, a window that the
  // window manager lost (fluxbox, at a workspace switch) and maps at no request or activation: that
  // one is withdrawn and mapped anew, its withdraw noted twice, since fluxbox takes the first note
  // for an unmap of its own that it still awaits.
  const bool iconic_here = !view.viewable && view.wm_state == x11::kIconicState && view.on_desktop_shown;
  const bool lost = iconic_here && !view.hidden;
  if (!with_keyboard) {
    MapWithoutFocus(widget);
    x11::SetUserTime(connection, window, 0);
  }
  if (!lost) widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
  // Still on another desktop once the bound passed (fluxbox left a minimised window there at times):
  // the window manager is asked again, after the map request that restores the window where it stands.
  if (!view.on_desktop_shown) BringToCurrentDesktop(widget);
  cRestoreFilter* filter = RestoreFilter(connection);
  if (filter == nullptr) return;
  if (kept_mapped || lost) {
    filter->Withdraw(widget, lost ? 2 : 1);
  } else if (iconic_here && WindowManagerFacts().quirks.loses_window_restored_after_move) {
    // A window manager that loses a window restored once moved may leave every later map request
    // of a window it restored where it stood unanswered (fluxbox).
    filter->AwaitMap(widget);
  }
}

}  // namespace

void Unminimize(Handle handle, bool with_keyboard) {
  if (handle == nullptr) return;
  xcb_connection_t* connection = x11::Connection();
  if (connection == nullptr) {
    handle->setWindowState(handle->windowState() & ~Qt::WindowMinimized);
    return;
  }
  const auto window = static_cast<xcb_window_t>(handle->winId());
  const x11::cWindowView view = x11::ViewsOf(connection, {window}).front();
  cRestoreFilter* filter = RestoreFilter(connection);
  // Away on another desktop too: asked onto the desktop shown first, restored once it stands there.
  // A window manager that would lose a window restored in that order has it restored where it
  // stands, then asked onto the desktop shown (RestoreAsViewed).
  if (!view.on_desktop_shown && filter != nullptr && !WindowManagerFacts().quirks.loses_window_restored_after_move) {
    BringToCurrentDesktop(handle);
    filter->AwaitDesktopShown(handle, with_keyboard);
    return;
  }
  RestoreAsViewed(handle, with_keyboard, view);
}

}  // namespace plat
