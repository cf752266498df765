// A dialog's place across a change of window manager, read from the server's events on the dialog.
#include "plat/plat-place.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <map>
#include <optional>

#include "plat/plat-wm.h"
#include "plat/plat-x11.h"

namespace plat {

namespace {

// Where a followed dialog stands in the hands of the window managers.
enum class eHold {
  kHeld,       // held by the window manager that runs, or on a bare server
  kMovedAway,  // put on the root, still mapped, elsewhere than it was held, by one that ended
  kTakenAnew,  // moved away, then taken into a frame again
};

struct cFollowed {
  QPointer<QWidget> dialog;
  // The client area's corner on the root, as last reported while the window was held; kept as it
  // was once the window moved away, until it is put back.
  std::optional<QPoint> place;
  eHold hold = eHold::kHeld;
  bool on_root = true;  // its parent is the root
  // Where the last event of the window, its reparent onto the root, put it; none after any other.
  std::optional<QPoint> put_on_root_at;
  bool change_heard = false;  // the window manager changed since it was last held
};

// Reads the dialogs' structure events (Qt selects them on its windows). A reparent of a mapped
// window unmaps it, reparents it and maps it again, in one go: a map that comes right after a
// reparent onto the root is the let-go of a window manager that ended (its own, or the server's as
// its connection closed), while a window manager's withdraw of a window that its client unmapped
// brings no map. The window manager's configure notes (sent events) give the client area's place
// on the root; the server's own notes give it while the window's parent is the root. A let-go
// where the window was held moves nothing (openbox, kwin_x11, and the server's): the next window
// manager keeps a window of static gravity where it stands, and nothing is asked.
class cPlaceFilter : public QAbstractNativeEventFilter {
 public:
  cPlaceFilter() {
    bound_.setSingleShot(true);
    bound_.setInterval(kPlaceAnswerBoundMs);
    QObject::connect(&bound_, &QTimer::timeout, [this] { EndWaits(); });
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
      case XCB_CONFIGURE_NOTIFY: {
        const auto* configure = static_cast<const xcb_configure_notify_event_t*>(message);
        cFollowed* followed = Find(configure->window, configure->event);
        if (followed == nullptr) break;
        followed->put_on_root_at.reset();
        const bool sent = (event->response_type & 0x80) != 0;
        if (followed->hold == eHold::kHeld && (sent || followed->on_root)) {
          followed->place = QPoint(configure->x, configure->y);
        }
        break;
      }
      case XCB_REPARENT_NOTIFY: {
        const auto* reparent = static_cast<const xcb_reparent_notify_event_t*>(message);
        cFollowed* followed = Find(reparent->window, reparent->event);
        if (followed == nullptr) break;
        followed->on_root = reparent->parent == x11::RootOf(connection);
        followed->put_on_root_at.reset();
        if (followed->on_root) followed->put_on_root_at = QPoint(reparent->x, reparent->y);
        if (!followed->on_root && followed->hold == eHold::kMovedAway) {
          followed->hold = eHold::kTakenAnew;
          DecideLater(reparent->window);
        }
        break;
      }
      case XCB_MAP_NOTIFY: {
        const auto* map = static_cast<const xcb_map_notify_event_t*>(message);
        cFollowed* followed = Find(map->window, map->event);
        if (followed == nullptr) break;
        if (followed->put_on_root_at && followed->place && *followed->put_on_root_at != *followed->place) {
          followed->hold = eHold::kMovedAway;
          bound_.start();
          DecideLater(map->window);
        }
        followed->put_on_root_at.reset();
        break;
      }
      case XCB_UNMAP_NOTIFY: {
        const auto* unmap = static_cast<const xcb_unmap_notify_event_t*>(message);
        if (cFollowed* followed = Find(unmap->window, unmap->event)) followed->put_on_root_at.reset();
        break;
      }
      case XCB_DESTROY_NOTIFY:
        followed_.erase(static_cast<const xcb_destroy_notify_event_t*>(message)->window);
        break;
      default:
        break;
    }
    return false;
  }

  void Follow(QWidget* dialog) {
    // Made just now: a child of the root.
    cFollowed& followed = followed_[static_cast<xcb_window_t>(dialog->winId())];
    followed = cFollowed{};
    followed.dialog = dialog;
  }

  // Every followed dialog hears of the change; those moved away already are decided now.
  void ChangeHeard() {
    if (followed_.empty()) return;
    bound_.start();
    for (auto& [window, followed] : followed_) {
      followed.change_heard = true;
      Decide(window);
    }
  }

  xcb_connection_t* connection = nullptr;

 private:
  // The followed window of an event that the window itself received (a window manager's root sees
  // the same events as its parent); null for any other.
  cFollowed* Find(xcb_window_t window, xcb_window_t received_by = 0) {
    if (received_by != 0 && received_by != window) return nullptr;
    const auto found = followed_.find(window);
    return found != followed_.end() ? &found->second : nullptr;
  }

  // Once the event is handled, and the others that came with it.
  void DecideLater(xcb_window_t window) {
    QMetaObject::invokeMethod(qApp, [this, window] { Decide(window); }, Qt::QueuedConnection);
  }

  // A dialog that a change moved away is put back once the next window manager took it (the request
  // reaches it after it handled its taking), or at once where none runs now.
  void Decide(xcb_window_t window) {
    cFollowed* followed = Find(window);
    if (followed == nullptr || !followed->change_heard) return;
    if (followed->hold == eHold::kTakenAnew || (followed->hold == eHold::kMovedAway && !WindowManagerFacts().runs)) {
      PutBack(*followed);
    }
  }

  void PutBack(cFollowed& followed) {
    if (followed.place && followed.dialog != nullptr && followed.dialog->isVisible()) {
      PutClientAt(followed.dialog, *followed.place);
    }
    followed.hold = eHold::kHeld;
    followed.change_heard = false;
  }

  // The bound passed: a dialog moved away around a change that no window manager took is put back
  // all the same; a move with no change, and the news of a change that moved nothing, are forgotten.
  void EndWaits() {
    for (auto& [window, followed] : followed_) {
      if (followed.change_heard && followed.hold != eHold::kHeld) PutBack(followed);
      followed.hold = eHold::kHeld;
      followed.change_heard = false;
    }
  }

  std::map<xcb_window_t, cFollowed> followed_;
  QTimer bound_;
};

cPlaceFilter* PlaceFilter() {
  xcb_connection_t* connection = x11::Connection();
  if (connection == nullptr) return nullptr;
  static cPlaceFilter* filter = nullptr;
  if (filter == nullptr) filter = new cPlaceFilter;
  filter->connection = connection;
  return x11::Listen(filter) ? filter : nullptr;
}

}  // namespace

void FollowPlace(Handle dialog) {
  if (dialog == nullptr) return;
  if (cPlaceFilter* filter = PlaceFilter()) filter->Follow(dialog);
}

void PutBackAfterChange() {
  if (cPlaceFilter* filter = PlaceFilter()) filter->ChangeHeard();
}

}  // namespace plat
