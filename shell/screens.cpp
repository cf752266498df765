/*
 * Turns the desktop's screens, or those of a replacement source, into a list of rectangles and
 * DPIs with a parallel table of scales, and answers point and rectangle lookups against that list.
 * Data flows from the source through the limit of KeepScreens into Rebuild, which fills both
 * vectors in the same order, so one index means the same screen in both. A scale comes from the
 * settings' override when one is set, else from the screen's DPI. Qt's screen signals start a
 * zero-delay timer, whose check rebuilds, compares with the former screens and reports a
 * difference. A new source or override reaches the table only with the next rebuild.
 */
#include "screens.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "application.h"
#include "plat/plat-window.h"
#include "wnd/wnd.h"

// ---- Scale rules ------------------------------------------------------------------------------

int32_t ScaleFromDpi(int32_t dpi) {
  if (dpi <= 72) return 500;
  if (dpi <= 96) return 625;
  if (dpi <= 120) return 750;
  if (dpi <= 167) return 1000;
  if (dpi <= 192) return 1250;
  return 1500;
}

// A scale of 625 has no case of its own and takes the default, 96. ScaleFromDpi stops at 1500, so
// 2000 arises only from an override.
int32_t DensityClassFromScale(int32_t scale) {
  switch (scale) {
    case 500:
      return 72;
    case 750:
      return 144;
    case 1000:
      return 192;
    case 1250:
    case 1500:
    case 2000:
      return 200;
    default:
      return 96;
  }
}

int32_t ScalingNumber(std::string_view text) {
  // Far beyond the clamp, so that saturating changes no outcome.
  constexpr int32_t kSaturation = 1000000;
  size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  int32_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    // The value is at most 1000000 before each step, so the product plus a digit is at most
    // 10000009 and fits in 32 bits.
    value = std::min(kSaturation, value * 10 + (text[at] - '0'));
  }
  return negative ? -value : value;
}

int32_t ScaleFromScalingNumber(int32_t number) {
  static constexpr int32_t kScales[] = {500, 625, 750, 1000, 1250, 1500, 2000};
  // A line without a number gives 0 and so the smallest scale, 500; a number of 9 is clamped to 7,
  // index 6, and gives 2000.
  return kScales[std::clamp(number, 1, 7) - 1];
}

double FactorFromScale(int32_t scale) {
  switch (scale) {
    case 500:
      return 0.5;
    case 625:
      return 0.625;
    case 750:
      return 0.75;
    case 1250:
      return 1.25;
    case 1500:
      return 1.5;
    case 2000:
      return 2.0;
    default:
      return 1.0;
  }
}

// ---- Settings ---------------------------------------------------------------------------------

void cScreenSettings::ReadScalingFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;
  static constexpr std::string_view kKey = "scaling_factor=";
  while (!file.atEnd()) {
    const QByteArray raw = file.readLine();
    if (raw.isEmpty()) break;  // a failed read ends the file
    std::string line;
    line.reserve(static_cast<size_t>(raw.size()));
    for (const char c : raw) {
      // This also drops the line ending. The cast matters because isspace is undefined for a
      // negative char, which a byte above 127 can be.
      if (!std::isspace(static_cast<unsigned char>(c))) line.push_back(c);
    }
    if (line.empty() || line.rfind("//", 0) == 0) continue;
    // The key is compared in lower case, so the line must be lowered first.
    for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (line.size() < kKey.size() || line.compare(0, kKey.size(), kKey) != 0) continue;
    scale_override = true;
    // Text after the digits is ignored: "Scaling_Factor = 5 x" has become "scaling_factor=5x",
    // reads as 5 and sets 1250.
    override_scale = ScaleFromScalingNumber(ScalingNumber(std::string_view(line).substr(kKey.size())));
    return;  // the first matching line wins
  }
}

// ---- The screens of the desktop ---------------------------------------------------------------

namespace {

// Shared by every model, not held per object. Setting it rebuilds nothing by itself.
cScreenModel::SourceFunction screen_source = nullptr;

cRect RectOf(const QRect& rect) { return cRect{rect.x(), rect.y(), rect.width(), rect.height()}; }

bool SameRect(const cRect& a, const cRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace

std::vector<cScreenDescription> QtScreens() {
  std::vector<cScreenDescription> out;
  const QScreen* primary = QGuiApplication::primaryScreen();
  for (const QScreen* screen : QGuiApplication::screens()) {
    cScreenDescription d;
    d.monitor = RectOf(screen->geometry());
    d.work = RectOf(screen->availableGeometry());
    d.primary = screen == primary;
    // The mean of both axes is cut to a whole number, which can decide the scale: 96 and 97 give
    // 96, hence 625, where 97 would give 750.
    d.dpi = static_cast<int32_t>((screen->logicalDotsPerInchX() + screen->logicalDotsPerInchY()) / 2);
    out.push_back(d);
  }
  return out;
}

std::vector<cScreenDescription> KeepScreens(const std::vector<cScreenDescription>& all) {
  if (all.size() <= static_cast<size_t>(kMaxScreens)) return all;
  const auto primary = std::find_if(all.begin(), all.end(), [](const cScreenDescription& d) { return d.primary; });
  // One place is held back for the primary, so it is kept even when it comes late in the list.
  // With a limit of 4 and the primary sixth, the first three and the sixth remain, in that order.
  int others = primary != all.end() ? kMaxScreens - 1 : kMaxScreens;
  std::vector<cScreenDescription> kept;
  for (auto it = all.begin(); it != all.end(); ++it) {
    if (it == primary) {
      kept.push_back(*it);
    } else if (others > 0) {
      kept.push_back(*it);
      --others;
    }
  }
  return kept;
}

// ---- Model ------------------------------------------------------------------------------------

cScreenModel& cScreenModel::Instance() {
  static cScreenModel model;
  static bool built = false;
  if (!built) {
    // Set before the rebuild, so that a source which itself asks for the instance gets the model
    // as it stands instead of starting a second rebuild.
    built = true;
    model.Rebuild();
  }
  return model;
}

cScreenModel::~cScreenModel() {
  // The timer belongs to the Qt application, which may already be gone at process exit.
  if (check_timer_ != nullptr) delete check_timer_.data();
}

void cScreenModel::SetSource(SourceFunction source) { screen_source = source; }

// The pointer leads into the model's own vector, so it must not be kept across a Rebuild or Clear.
const cScreen* cScreenModel::Screen(int32_t index) const {
  return index >= 0 && index < Count() ? &screens_[static_cast<size_t>(index)] : nullptr;
}

cRect cScreenModel::WorkArea(int32_t index) const {
  const cScreen* screen = Screen(index);
  return screen != nullptr ? screen->work : cRect{};
}

cRect cScreenModel::InnerArea(int32_t index) const {
  const cScreen* screen = Screen(index);
  return screen != nullptr ? screen->inner : cRect{};
}

void cScreenModel::Clear() {
  screens_.clear();
  scale_table_.clear();
  hint_screen_ = 0;
  virtual_desktop_count_ = 0;
}

int32_t cScreenModel::ScaleOf(const cScreen& screen) const {
  if (settings_ != nullptr && settings_->scale_override) return settings_->override_scale;
  return ScaleFromDpi(screen.dpi);
}

void cScreenModel::Rebuild() {
  const std::vector<cScreenDescription> found =
      KeepScreens(screen_source != nullptr ? screen_source() : QtScreens());
  screens_.clear();
  for (const cScreenDescription& d : found) {
    cScreen screen;
    screen.monitor = d.monitor;
    screen.primary = d.primary;
    screen.work = d.work;
    // A work area of 1920 by 1040 at 0,0 gives an inner area of 1900 by 1020 at 10,10.
    screen.inner = cRect{d.work.x + 10, d.work.y + 10, d.work.width - 20, d.work.height - 20};
    screen.dpi = d.dpi;
    screens_.push_back(screen);
  }
  scale_table_.clear();
  for (const cScreen& screen : screens_) {
    const int32_t scale = ScaleOf(screen);
    scale_table_.push_back(kprt_screen{screen.monitor.width, screen.monitor.height, DensityClassFromScale(scale), scale});
  }
  virtual_desktop_count_ = 1;
}

bool cScreenModel::CheckDisplayChange() {
  // The former screens are moved aside for the comparison; the clear then gives the moved-from
  // vector a defined, empty state.
  const std::vector<cScreen> old = std::move(screens_);
  screens_.clear();
  Rebuild();
  bool changed = old.size() != screens_.size();
  // The test of changed comes first because, with differing counts, the index could run past the
  // end of the new list.
  for (size_t i = 0; !changed && i < old.size(); ++i) {
    changed = !SameRect(old[i].monitor, screens_[i].monitor) || !SameRect(old[i].work, screens_[i].work) ||
              old[i].dpi != screens_[i].dpi;
  }
  if (!changed) return false;
  // Raised after the rebuild, so a receiver that reads the model finds the new screens. The result
  // is not used: the windows are told either way.
  if (raise_) raise_(KPRT_EVENT_CONTROLLER_GUI_INFORMATION_CHANGE);
  // Every visible window of ours places itself again.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible()) {
      // Posting hands the event to Qt, which deletes it, and lets each window react later from the
      // event loop, not in the middle of this walk.
      QCoreApplication::postEvent(window, new QEvent(static_cast<QEvent::Type>(plat::kScreensChangedEvent)));
    }
  }
  return true;
}

// The application owns the timer as its parent, and the QPointer becomes null when the application
// deletes it, which keeps the destructor from deleting it twice.
void cScreenModel::EnsureCheckTimer() {
  if (check_timer_ == nullptr) {
    check_timer_ = new QTimer(QCoreApplication::instance());
    check_timer_->setSingleShot(true);
    check_timer_->setInterval(0);
    QObject::connect(check_timer_.data(), &QTimer::timeout, [this] {
      ++scheduled_checks_run_;
      CheckDisplayChange();
    });
  }
}

void cScreenModel::ScheduleCheck() {
  EnsureCheckTimer();
  // Starting an active timer would restart it; leaving it alone lets all signals of one burst
  // share the pending check.
  if (!check_timer_->isActive()) check_timer_->start();
}

// Call this once the QGuiApplication exists: watching_ is set before the application is looked up,
// so a later call returns at once.
void cScreenModel::Watch() {
  if (watching_) return;
  watching_ = true;
  EnsureCheckTimer();  // the timer is the context of every connection
  QTimer* context = check_timer_.data();
  const auto follow = [this, context](QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, context, [this] { ScheduleCheck(); });
    QObject::connect(screen, &QScreen::availableGeometryChanged, context, [this] { ScheduleCheck(); });
    QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, context, [this] { ScheduleCheck(); });
  };
  for (QScreen* screen : QGuiApplication::screens()) follow(screen);
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (app == nullptr) return;
  // The lambda holds its own copy of follow, since it outlives this call; a screen plugged in
  // later gets the same three connections as the first ones.
  QObject::connect(app, &QGuiApplication::screenAdded, context, [this, follow](QScreen* screen) {
    follow(screen);
    ScheduleCheck();
  });
  QObject::connect(app, &QGuiApplication::screenRemoved, context, [this] { ScheduleCheck(); });
  QObject::connect(app, &QGuiApplication::primaryScreenChanged, context, [this] { ScheduleCheck(); });
}

// A point in a gap between monitors stays with a valid hint, even if another screen is nearer.
// With no screens the answer is still 0, so callers must check or clamp the index.
int32_t cScreenModel::ScreenAt(const QPoint& point, int32_t hint) const {
  if (hint < 0 || hint >= Count()) return NearestScreen(point);
  if (wnd::ContainsPoint(screens_[static_cast<size_t>(hint)].monitor, point.x(), point.y())) return hint;
  for (int32_t i = 0; i < Count(); ++i) {
    if (i != hint && wnd::ContainsPoint(screens_[static_cast<size_t>(i)].monitor, point.x(), point.y())) return i;
  }
  return hint;
}

int32_t cScreenModel::NearestScreen(const QPoint& point) const {
  int32_t best = 0;
  // Wider than the distances, so the first screen is always taken as the best so far; the strict
  // comparison below then keeps the earlier one on ties.
  int64_t best_distance = INT64_MAX;
  for (int32_t i = 0; i < Count(); ++i) {
    const int32_t distance = wnd::DistanceToPoint(screens_[static_cast<size_t>(i)].monitor, point.x(), point.y());
    if (distance == 0) return i;
    if (distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

int32_t cScreenModel::ScreenUnderCursor() const { return ScreenAt(plat::CursorPos(), hint_screen_); }

// Tests work areas, not monitors, so a point on a desktop panel outside the work area belongs to
// no screen here. The index is left untouched on false and may be null.
bool cScreenModel::ScreenContaining(const QPoint& point, int32_t preferred, int32_t* index) const {
  const auto holds = [&](int32_t i) {
    return wnd::ContainsPoint(screens_[static_cast<size_t>(i)].work, point.x(), point.y());
  };
  if (preferred >= 0 && preferred < Count() && holds(preferred)) {
    if (index != nullptr) *index = preferred;
    return true;
  }
  for (int32_t i = 0; i < Count(); ++i) {
    if (i != preferred && holds(i)) {
      if (index != nullptr) *index = i;
      return true;
    }
  }
  return false;
}

// With a second monitor at 1920,0 the point 2000,50 becomes screen 1 at 80,50. A point outside
// every monitor is measured from screen 0 and may have negative offsets, which FromScreenPosition
// turns back into the same point.
cScreenPosition cScreenModel::ToScreenPosition(const QPoint& point) const {
  if (screens_.empty()) return cScreenPosition{0, 0, point.x(), point.y()};
  const int32_t index = std::clamp(ScreenAt(point, 0), 0, Count() - 1);
  const cRect& monitor = screens_[static_cast<size_t>(index)].monitor;
  return cScreenPosition{index, 0, point.x() - monitor.x, point.y() - monitor.y};
}

QPoint cScreenModel::FromScreenPosition(const cScreenPosition& position) const {
  if (screens_.empty()) return QPoint(position.x, position.y);
  // A position saved for a screen that is gone lands on the nearest valid index, with the same
  // offset.
  const int32_t index = std::clamp(position.screen, 0, Count() - 1);
  const cRect& monitor = screens_[static_cast<size_t>(index)].monitor;
  return QPoint(monitor.x + position.x, monitor.y + position.y);
}

cScreenPosition cScreenModel::CentreOfCursorScreen() const {
  const int32_t index = ScreenUnderCursor();
  const cScreen* screen = Screen(index);
  if (screen == nullptr) return cScreenPosition{index, 0, 0, 0};
  // Half the monitor's size, without its origin, because the position is relative to the screen.
  return cScreenPosition{index, 0, screen->monitor.width / 2, screen->monitor.height / 2};
}

bool cScreenModel::KeepInside(int32_t index, cRect* rect) const {
  const cScreen* screen = Screen(index);
  if (screen == nullptr || rect == nullptr) return false;
  const cRect& area = screen->inner;
  if (wnd::ContainsRect(area, *rect)) return true;
  // In an area from 10 to 1910, a rectangle 300 wide at 1800 moves to 1610. One 2000 wide moves to
  // -90: the right limit is applied last, so the right edges meet and the left side sticks out.
  rect->x = std::min(std::max(rect->x, area.x), area.x + area.width - rect->width);
  rect->y = std::min(std::max(rect->y, area.y), area.y + area.height - rect->height);
  return false;
}

double cScreenModel::DisplayScale() const {
  if (settings_ != nullptr && settings_->scale_override) return FactorFromScale(settings_->override_scale);
  const cScreen* screen = Screen(hint_screen_);
  // The 750 is a scale, not a DPI, and yields a factor of 0.75.
  return FactorFromScale(screen != nullptr ? ScaleFromDpi(screen->dpi) : 750);
}

void cScreenModel::FillGuiInformation(kprt_gui_information* record, kprt_event_id event_id) const {
  if (record == nullptr) return;
  std::memset(static_cast<void*>(record), 0, sizeof(*record));
  record->event_id = event_id;
  record->gui_mode = KPRT_GUI_MODE_0;
  record->screen_count = ScaleTableCount();
  // The record borrows the model's table instead of copying it, so it must be used before the next
  // Rebuild or Clear. An empty table gives a count of 0 and a null pointer.
  record->screens = ScaleTable();
  record->virtual_desktop_count = 1;
  record->bitmap_format = KPRT_BITMAP_FORMAT_BGRA_PREMULTIPLIED;
  record->representation_bitmap_format = KPRT_BITMAP_FORMAT_BGRA_PREMULTIPLIED;
  record->mask_format = KPRT_MASK_FORMAT_2;
  record->string_encoding = KPRT_STRING_ENCODING_UTF16LE;
  record->second_mode = KPRT_SECOND_MODE_0;
  record->placement_mode_count = std::size(kPlacementModes);
  record->placement_modes = kPlacementModes;
  record->default_placement_mode = KPRT_PLACEMENT_DEFAULT;
  record->last_value = 1;
}
