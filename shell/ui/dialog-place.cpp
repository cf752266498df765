/*
 * Works out the corner for a small dialog and moves the dialog there. KeepCorner stores the corner
 * of a live window; PutBackAtSavedPlace later accepts it only if it still lies on a screen, and
 * its false result tells the caller to place the dialog another way, such as PlaceCaptionOnCursor.
 */
#include "ui/dialog-place.h"

#include <climits>

#include "plat/plat.h"
#include "screens.h"
#include "wnd/wnd-dialog.h"

namespace KP {

QPoint PlaceNearCursor(const QPoint& cursor, int32_t width, int32_t height, int32_t rise) {
  int32_t x = cursor.x() - width / 2;
  int32_t y = cursor.y() - rise;
  const cScreenModel& model = cScreenModel::Instance();
  const int32_t screen = model.ScreenAt(cursor, model.HintScreen());
  if (model.Screen(screen) == nullptr) return QPoint(x, y);
  const cRect work = model.WorkArea(screen);
  if (x < work.x) {
    x = work.x;
  } else if (x > work.x + work.width - width) {
    // With a work area from 0 to 1920, a cursor at x 1900 and a width of 400, x starts at 1700 and
    // is lowered to 1520.
    x = work.x + work.width - width;
  }
  if (y < work.y) {
    y = work.y;
  } else if (y > work.y + work.height - height) {
    y = work.y + work.height - height;
  }
  return QPoint(x, y);
}

bool SavedPlaceOnScreen(int32_t x, int32_t y, int32_t width) {
  const cScreenModel& model = cScreenModel::Instance();
  int32_t index = -1;
  // Either top corner is enough: a dialog hanging off the left edge still counts through its right
  // one.
  return model.ScreenContaining(QPoint(x, y), -1, &index) ||
         model.ScreenContaining(QPoint(x + width, y), -1, &index);
}

void PlaceCaptionOnCursor(wnd::cDialogWnd* window) {
  if (window->handle == nullptr) return;
  const QRect frame = plat::FrameRect(window->handle);
  const int32_t caption = plat::ClientRect(window->handle).y() - frame.y();
  const QPoint corner = PlaceNearCursor(plat::CursorPos(), frame.width(), frame.height(), caption / 2);
  window->SetPosition(corner.x(), corner.y(), true);
}

bool PutBackAtSavedPlace(wnd::cDialogWnd* window, int32_t x, int32_t y) {
  // INT_MAX is ruled out first, because SavedPlaceOnScreen adds the width to x and that sum would
  // overflow.
  if (x == INT_MAX || y == INT_MAX || window->handle == nullptr ||
      !SavedPlaceOnScreen(x, y, plat::FrameRect(window->handle).width())) {
    return false;
  }
  window->SetPosition(x, y, true);
  return true;
}

void KeepCorner(const wnd::cDialogWnd* window, int32_t* x, int32_t* y) {
  if (window->handle == nullptr) return;
  const QPoint corner = plat::FrameRect(window->handle).topLeft();
  *x = corner.x();
  *y = corner.y();
}

QSize FrameExtra(plat::Handle handle) {
  const QRect frame = plat::FrameRect(handle);
  const QRect client = plat::ClientRect(handle);
  return QSize(frame.width() - client.width(), frame.height() - client.height());
}

}  // namespace KP
