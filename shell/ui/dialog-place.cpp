#include "ui/dialog-place.h"

#include "screens.h"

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
  return model.ScreenContaining(QPoint(x, y), -1, &index) ||
         model.ScreenContaining(QPoint(x + width, y), -1, &index);
}

}  // namespace KP
