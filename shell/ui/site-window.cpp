/*
 * Runs the site windows for the library. Commands are popped through the kprt table and routed by
 * kContainerRows to handlers that find a window by its site handle and open, show, refill or close
 * it. Input on a window drives a mouse state that moves between idle, hovering, pressed and
 * dragging, and ends in events reported through the same rows. The reports read the container's
 * current_site, so a window makes itself current before it raises an event. A raise may delete
 * that window, so code that goes on using its members asks RaiseForThis first whether it still
 * exists.
 */
#include "ui/site-window.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QWidget>
#include <QWidgetAction>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "application.h"
#include "controller.h"
#include "plat/plat-dialogsize.h"
#include "plat/plat-modifiers.h"
#include "plat/plat-window.h"
#include "plat/plat.h"
#include "screens.h"
#include "ui/favorite-confirm.h"
#include "ui/ui-calls.h"
#include "utils.h"

namespace {

// ---- Seams and the live containers ----

bool KeyboardShift() { return plat::ShiftDown(); }
bool DesktopMailClient() { return plat::HasMailClient(); }

// These hold the real functions until SetShiftSeam or SetMailClientSeam puts others in; passing
// null there brings these defaults back.
cUIKcontainer::ShiftFunction g_shift = &KeyboardShift;
cUIKcontainer::MailClientFunction g_mail_client = &DesktopMailClient;

// The containers alive, for the timer procedure (a plain function with only the timer's id).
std::vector<cUIKcontainer*>& LiveContainers() {
  // A static inside the function is made on first use, so a container can register itself however
  // early it is created.
  static std::vector<cUIKcontainer*> containers;
  return containers;
}

// The longer of the two axis distances, not the diagonal: (10, 20) and (13, 60) give max(3, 40) =
// 40. The differences are taken in 64 bits and capped, so far-apart points cannot overflow.
int32_t Larger(const QPoint& a, const QPoint& b) {
  const int64_t dx = std::llabs(int64_t{a.x()} - b.x());
  const int64_t dy = std::llabs(int64_t{a.y()} - b.y());
  return static_cast<int32_t>(std::min<int64_t>(std::max(dx, dy), INT32_MAX));
}

anim::cPoint ToAnim(const QPoint& p) { return anim::cPoint{double(p.x()), double(p.y())}; }

// What the pointer's leave ends on a site window: its tool tip, its presses, its hover, and its
// part as the current site.
void EndHover(cUIKsite* site) {
  site->tool_tip->Show(nullptr, false);
  // An idle window has no hover or press to undo, so it is spared a new composition.
  if (site->mouse->state != kSiteMouseIdle) {
    site->mouse_down = 0;
    site->buttons_held = 0;
    site->ResetMouse();
  }
  cUIKcontainer* container = site->container;
  // Another window may have become current by now, and its state must stay untouched.
  if (container->current_site == site) {
    container->current_site = nullptr;
    container->shift_state = 0;
  }
}

// ---- Handlers ----

bool UpdateLanguage(cUIKcontainer* object) {
  kprt_ksites_update_language_record record{};
  record.command_id = KPRT_COMMAND_KSITES_UPDATE_LANGUAGE;
  KP::cArgumentsHolder holder;
  if (!KP::PopCommand(object, kprt_table.kprt_ui_ksites_command_update_language_pop, &record, &holder)) {
    return false;
  }
  object->menu.SetTexts(record);
  return true;
}

bool UpdateResourceImages(cUIKcontainer* object) {
  kprt_ksites_update_resource_images_record record{};
  record.command_id = KPRT_COMMAND_KSITES_UPDATE_RESOURCE_IMAGES;
  KP::cArgumentsHolder holder;
  if (!KP::PopCommand(object, kprt_table.kprt_ui_ksites_command_update_resource_images_pop, &record,
                      &holder)) {
    return false;
  }
  // A record that announces images but brings none leaves the list empty, and the command still
  // counts as handled.
  object->images.Load(record);
  return true;
}

bool UpdateProgress(cUIKcontainer* object) {
  kprt_ksites_update_progress_record record{};
  record.command_id = KPRT_COMMAND_KSITES_UPDATE_PROGRESS;
  KP::cArgumentsHolder holder;
  if (!KP::PopCommand(object, kprt_table.kprt_ui_ksites_command_update_progress_pop, &record, &holder)) {
    return false;
  }
  // The record states the progress of the sites that are loading now. Resetting each window to -1
  // first ends the progress of those no longer listed.
  for (const auto& site : object->sites) site->progress = -1;
  if (record.entries != nullptr) {
    for (uint32_t i = 0; i < record.count; ++i) {
      // A progress entry does not create a window; an unknown site is skipped.
      if (cUIKsite* site = object->FindSite(record.entries[i].site, false)) {
        site->progress = record.entries[i].progress;
      }
    }
  }
  if (object->current_site != nullptr) object->current_site->ShowProgress();
  // The new values may start or end a load under the pointer, and FollowPointer starts or stops
  // the animation timer to match.
  object->FollowPointer();
  return true;
}

bool OpenSite(cUIKcontainer* object) {
  kprt_ksites_site_open_record record{};
  record.command_id = KPRT_COMMAND_KSITES_SITE_OPEN;
  KP::cArgumentsHolder holder;
  if (!KP::PopCommand(object, kprt_table.kprt_ui_ksites_command_site_open_pop, &record, &holder)) {
    return false;
  }
  // Opening and updating a slide both create a missing window, so either command may come first
  // for a site. The other handlers leave a missing window missing.
  cUIKsite* site = object->FindSite(record.site, true);
  if (site == nullptr) {
    object->SetStatus(kStatusNoSiteMade);
    return false;
  }
  // A record without a picture leaves the previous address picture in place.
  if (record.address_picture.size != 0 && record.address_picture.pointer != nullptr) {
    auto picture = std::make_shared<wnd::cBitmap>();
    picture->FromBitmapArgument(record.address_picture);
    site->address_picture = picture;
  }
  site->Open(record);
  return true;
}

bool CloseSite(cUIKcontainer* object) {
  kprt_command_site_record record{KPRT_COMMAND_KSITES_SITE_CLOSE, 0};
  if (!KP::PopCommand(object, kprt_table.kprt_ui_ksites_command_site_close_pop, &record)) return false;
  return object->CloseSite(record.site);
}

bool ShowSite(cUIKcontainer* object) {
  kprt_command_site_record record{KPRT_COMMAND_KSITES_SITE_SHOW, 0};
  if (!KP::PopCommand(object, kprt_table.kprt_ui_ksites_command_site_show_pop, &record)) return false;
  cUIKsite* site = object->FindSite(record.site, false);
  if (site == nullptr) {
    object->SetStatus(kStatusNoSiteForShow);
    return false;
  }
  // The confirmation window goes with its site: shown again here, hidden in HideSite and destroyed
  // in CloseSite.
  if (object->confirmation != nullptr && object->confirmation->site == site) {
    object->confirmation->Show(wnd::kShowNormal);
  }
  // The library shows a site again when its address is opened again: a site that the window
  // manager minimised comes back, without the keyboard.
  site->Show(wnd::kShowNoActivate);
  return true;
}

bool HideSite(cUIKcontainer* object) {
  kprt_command_site_record record{KPRT_COMMAND_KSITES_SITE_HIDE, 0};
  if (!KP::PopCommand(object, kprt_table.kprt_ui_ksites_command_site_hide_pop, &record)) return false;
  cUIKsite* site = object->FindSite(record.site, false);
  // Hiding a site that has no window is already done, so it counts as success, whereas showing one
  // sets an error status.
  if (site == nullptr) return true;
  if (object->confirmation != nullptr && object->confirmation->site == site) object->confirmation->Hide();
  site->Hide();
  object->message_box.reset();
  return true;
}

bool UpdateSlide(cUIKcontainer* object) {
  kprt_ksites_site_update_slide_record record{};
  record.command_id = KPRT_COMMAND_KSITES_SITE_UPDATE_SLIDE;
  KP::cArgumentsHolder holder;
  if (!KP::PopCommand(object, kprt_table.kprt_ui_ksites_command_site_update_slide_pop, &record, &holder)) {
    return false;
  }
  cUIKsite* site = object->FindSite(record.site, true);
  if (site == nullptr) {
    object->SetStatus(kStatusNoSiteForSlide);
    return false;
  }
  site->UpdateSlide(record);
  return true;
}

bool UpdateProperties(cUIKcontainer* object) {
  kprt_ksites_site_update_properties_record record{};
  record.command_id = KPRT_COMMAND_KSITES_SITE_UPDATE_PROPERTIES;
  KP::cArgumentsHolder holder;
  if (!KP::PopCommand(object, kprt_table.kprt_ui_ksites_command_site_update_properties_pop, &record,
                      &holder)) {
    return false;
  }
  cUIKsite* site = object->FindSite(record.site, false);
  if (site == nullptr) {
    object->SetStatus(kStatusNoSiteForProperties);
    return false;
  }
  // Just the value 1 turns a flag on; any other number reads as off.
  site->favourite = record.favorite == 1;
  site->secure = record.secure == 1;
  site->adult = record.adult == 1;
  site->lc = record.lc;
  return true;
}

bool LaunchWayOut(cUIKcontainer* object) {
  kprt_extlink_launch_way_out_record record{};
  record.command_id = KPRT_COMMAND_EXTLINK_LAUNCH_WAY_OUT;
  KP::cArgumentsHolder holder;
  if (!KP::PopCommand(object, kprt_table.kprt_ac_extlink_command_launch_way_out_pop, &record, &holder)) {
    return false;
  }
  const QString uri = ReadTextUnits(record.uri.size, record.uri.pointer);
  // The schemes are taken as one run of numbers from kWayOutHttp to kWayOutMailto, and anything
  // outside it is refused before a timer is set.
  if (record.scheme < plat::kWayOutHttp || record.scheme > plat::kWayOutMailto) {
    object->SetStatus(kStatusBadWayOut);
    return false;
  }
  // One launch at a time: a way out that arrives while another waits is dropped.
  if (object->way_out_timer == 0) {
    // The link is stored and opened later by the timer, in OnThreadTimer. A nonzero way_out_timer
    // marks one as waiting, so it must be cleared when the launch is over or later links would be
    // dropped.
    object->way_out_uri = uri;
    object->way_out_scheme = record.scheme;
    object->way_out_timer = plat::SetTimer(kWayOutTimerId, kWayOutTimerMs, &cUIKcontainer::TimerProc);
  }
  return true;
}

// The events report for the current site; with none (it closed after the event was raised) there
// is no site to report for, and nothing is reported.
template <kprt_event_id Event, auto Member>
bool ReportSite(cUIKcontainer* object) {
  if (object->current_site == nullptr) return true;
  // The event id and the report function are template parameters, so each event gets its own plain
  // function for the table; Member is a pointer to the table's field.
  const kprt_event_site_record record{Event, object->current_site->handle_site};
  return KP::ReportEvent(object, kprt_table.*Member, record);
}

bool ReportActivate(cUIKcontainer* object) {
  if (object->current_site == nullptr) return true;
  // The index was stored by Release just before it raised the event; the event itself carries no
  // data, so it has to travel through the window.
  const kprt_event_site_value_record record{KPRT_EVENT_KSITES_ACTIVATE_BUTTON,
                                            object->current_site->handle_site,
                                            object->current_site->activated_index};
  return KP::ReportEvent(object, kprt_table.kprt_ui_ksites_event_activate_button_report, record);
}

bool ReportMoved(cUIKcontainer* object) {
  cUIKsite* site = object->current_site;
  if (site == nullptr) return true;
  // The anchor is held in fractions of a pixel; it is cut to whole pixels and then expressed
  // relative to its screen, the form in which Open receives a given position.
  const cScreenPosition position = cScreenModel::Instance().ToScreenPosition(
      QPoint(sprt::TruncateToInt(site->anchor.x), sprt::TruncateToInt(site->anchor.y)));
  const kprt_event_site_moved_record record{KPRT_EVENT_KSITES_MOVED, site->handle_site, position.screen, 0,
                                            position.x, position.y};
  return KP::ReportEvent(object, kprt_table.kprt_ui_ksites_event_moved_report, record);
}

bool ReportResized(cUIKcontainer* object) {
  cUIKsite* site = object->current_site;
  if (site == nullptr) return true;
  const kprt_event_site_value_record record{KPRT_EVENT_KSITES_RESIZED, site->handle_site, site->UserSize()};
  return KP::ReportEvent(object, kprt_table.kprt_ui_ksites_event_resized_report, record);
}

// An event row has no command handler, just the report function made from ReportSite for that
// event.
#define KP_SITE_EVENT(code, name) {code, nullptr, &ReportSite<code, &cKprtTable::name>}

// In each row the second field handles a command and the third reports an event; one of the two is
// null. A new code needs its row here to be dispatched.
constexpr KP::UIHandlerRow<cUIKcontainer> kContainerRows[] = {
    {KPRT_COMMAND_KSITES_UPDATE_LANGUAGE, &UpdateLanguage, nullptr},
    {KPRT_COMMAND_KSITES_UPDATE_RESOURCE_IMAGES, &UpdateResourceImages, nullptr},
    {KPRT_COMMAND_KSITES_UPDATE_PROGRESS, &UpdateProgress, nullptr},
    {KPRT_COMMAND_KSITES_SITE_OPEN, &OpenSite, nullptr},
    {KPRT_COMMAND_KSITES_SITE_CLOSE, &CloseSite, nullptr},
    {KPRT_COMMAND_KSITES_SITE_SHOW, &ShowSite, nullptr},
    {KPRT_COMMAND_KSITES_SITE_HIDE, &HideSite, nullptr},
    {KPRT_COMMAND_KSITES_SITE_UPDATE_SLIDE, &UpdateSlide, nullptr},
    {KPRT_COMMAND_KSITES_SITE_UPDATE_PROPERTIES, &UpdateProperties, nullptr},
    {KPRT_COMMAND_EXTLINK_LAUNCH_WAY_OUT, &LaunchWayOut, nullptr},
    {KPRT_EVENT_KSITES_ACTIVATE_BUTTON, nullptr, &ReportActivate},
    KP_SITE_EVENT(KPRT_EVENT_KSITES_SELECT_RELOAD, kprt_ui_ksites_event_select_reload_report),
    KP_SITE_EVENT(KPRT_EVENT_KSITES_SELECT_FAVORITE_ADD, kprt_ui_ksites_event_select_favorite_add_report),
    KP_SITE_EVENT(KPRT_EVENT_KSITES_SELECT_FAVORITE_REMOVE, kprt_ui_ksites_event_select_favorite_remove_report),
    KP_SITE_EVENT(KPRT_EVENT_KSITES_SELECT_SHORTCUT, kprt_ui_ksites_event_select_shortcut_report),
    KP_SITE_EVENT(KPRT_EVENT_KSITES_SELECT_COPY_ADDRESS, kprt_ui_ksites_event_select_copy_address_report),
    KP_SITE_EVENT(KPRT_EVENT_KSITES_SELECT_COPY_SLIDE, kprt_ui_ksites_event_select_copy_slide_report),
    KP_SITE_EVENT(KPRT_EVENT_KSITES_SELECT_SOURCE, kprt_ui_ksites_event_select_source_report),
    KP_SITE_EVENT(KPRT_EVENT_KSITES_SELECT_INFO, kprt_ui_ksites_event_select_info_report),
    KP_SITE_EVENT(KPRT_EVENT_KSITES_SELECT_CLOSE, kprt_ui_ksites_event_select_close_report),
    {KPRT_EVENT_KSITES_MOVED, nullptr, &ReportMoved},
    {KPRT_EVENT_KSITES_RESIZED, nullptr, &ReportResized},
};

#undef KP_SITE_EVENT

// The menu's title: a widget that measures and paints the site's title item.
class cTitleWidget : public QWidget {
 public:
  // The item is measured once, here, so it must be set up before the widget is made, as ShowMenu
  // does. The widget keeps a plain pointer and does not own the item.
  explicit cTitleWidget(cSiteTitleItem* item) : item_(item) {
    wnd::cMeasureItem measure;
    item_->Measure(&measure);
    // The band spans the menu's whole width; its height is the item's.
    hint_ = QSize(std::max(measure.item_width, 1), std::max(measure.item_height, 1));
    setMinimumSize(hint_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override { return hint_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    wnd::cDrawItem draw;
    draw.painter = &painter;
    draw.rect = rect();
    item_->Draw(draw);
  }

 private:
  cSiteTitleItem* item_;
  QSize hint_;
};

}  // namespace

int32_t UserSizeOfScale(double scale, double maximum_scale) {
  // Written as a negated comparison so that a NaN maximum is caught along with zero and negative
  // ones.
  if (!(maximum_scale > 0.0)) return 250;
  // Per mille of the maximum: a scale of 1.5 with a maximum of 2 gives 750. The tiny addition
  // keeps a quotient such as 749.9999999999999 from being cut to 749, and the bounds keep the
  // result within 250 to 1000.
  const double per_mille = std::min(1000.0, scale / maximum_scale * 1000.0 + 1e-9);
  return std::max(250, sprt::TruncateToInt(per_mille));
}

cUIKcontainer* FindSiteContainer(cController* controller) {
  if (controller == nullptr) return nullptr;
  return static_cast<cUIKcontainer*>(controller->Registry().FindSiteContainer());
}

// ---- cUIKsiteMenu -----------------------------------------------------------------------------------

void cUIKsiteMenu::SetTexts(const kprt_ksites_update_language_record& record) {
  // A menu already built carries the old texts, so it is dropped; ShowMenu builds a new one each
  // time.
  DestroyPopupMenu();
  texts[kSiteMenuFavoriteAdd] = ReadTextUnits(record.texts[4].size, record.texts[4].pointer);
  texts[kSiteMenuFavoriteRemove] = ReadTextUnits(record.texts[5].size, record.texts[5].pointer);
  texts[kSiteMenuShare] = QString::fromLatin1(kShareText);
  texts[kSiteMenuClose] = ReadTextUnits(record.texts[15].size, record.texts[15].pointer);
}

void cUIKsiteMenu::ShowMenu(cUIKsite* window, int32_t screen_x, int32_t screen_y) {
  DestroyPopupMenu();
  CreatePopupMenu();
  QMenu* menu = Handle();
  // Must come before the title widget is made, because its constructor measures this item.
  title.SetUp(window->TitleSite());
  // The title on top, drawn by its own widget, then a separator.
  auto* title_action = new QWidgetAction(menu);
  // QWidgetAction takes ownership of the widget, and the menu is the action's parent, so both go
  // away with the menu.
  title_action->setDefaultWidget(new cTitleWidget(&title));
  title_action->setData(kSiteMenuTitle);
  menu->addAction(title_action);
  menu->addSeparator();
  // Both favourite items are added and the unsuitable one is taken out below, which leaves the
  // remaining one in the same place.
  AppendItem(kSiteMenuFavoriteRemove, texts[kSiteMenuFavoriteRemove]);
  AppendItem(kSiteMenuFavoriteAdd, texts[kSiteMenuFavoriteAdd]);
  AppendItem(kSiteMenuShare, texts[kSiteMenuShare]);
  menu->addSeparator();
  AppendItem(kSiteMenuClose, texts[kSiteMenuClose]);
  // A favourite offers its removal, any other site its addition.
  const int32_t dropped = window->favourite ? kSiteMenuFavoriteAdd : kSiteMenuFavoriteRemove;
  for (QAction* action : menu->actions()) {
    // Separators carry no id of their own, so they are not compared.
    if (action->isSeparator()) continue;
    if (action->data().toInt() == dropped) {
      menu->removeAction(action);
      // QMenu::removeAction takes the action out without deleting it, so it is deleted here.
      delete action;
      break;
    }
  }
  // The window may be gone once the menu returns.
  Track(window, screen_x, screen_y);
}

bool cUIKsiteMenu::Measure(wnd::cMeasureItem* item) const {
  if (item == nullptr) return false;
  // The title is recognised by its id together with missing item data; anything else is measured
  // as an ordinary text item.
  if (item->item_id == kSiteMenuTitle && item->item_data == nullptr) return title.Measure(item);
  return MeasureMenuItem(item);
}

bool cUIKsiteMenu::Draw(const wnd::cDrawItem& item) {
  if (item.item_id == kSiteMenuTitle) return title.Draw(item);
  return DrawMenuItem(item);
}

std::vector<int32_t> cUIKsiteMenu::ItemIds() const {
  std::vector<int32_t> ids;
  if (Handle() == nullptr) return ids;
  // Separators are listed as -1. A favourite's menu reads title, -1, remove, share, -1, close.
  for (QAction* action : Handle()->actions()) ids.push_back(action->isSeparator() ? -1 : action->data().toInt());
  return ids;
}

// ---- cUIKsite ---------------------------------------------------------------------------------------

cUIKsite::cUIKsite(cUIKcontainer* owner, kprt_handle_site site)
    : container(owner),
      handle_site(site),
      mouse(std::make_unique<cSiteMouseState>(this)),
      moving_ctrl(this),
      wheel_ctrl(this),
      anim_ctrl(std::make_unique<sprt::cSpriteAnimCtrl>(this, sprt::kCurveEaseOut)) {
  tool_tip = std::make_unique<cUIToolTip>(this);
  const double s = cScreenModel::Instance().DisplayScale();
  // A window starts at full size, which is the display scale. The lower limit of a quarter matches
  // the smallest user size, since 250 per mille of the maximum is 0.25 of it.
  SetScale(s, false);
  minimum_scale = 0.25 * s;
  threshold_scale = 0.5 * s;
  maximum_scale = s;
  Create();
}

cUIKsite::~cUIKsite() {
  // Set before anything is released, because resetting the glide control below can still call
  // OnAnimEvent and EnsureVisible, which return at once when they see it.
  destroying_ = true;
  // Ends the token that RaiseForThis watches, so a raise still on the stack learns that its window
  // is gone.
  life_.reset();
  tool_tip.reset();
  mouse.reset();
  // A running glide jumps to its end; its end event finds the window being destroyed.
  anim_ctrl.reset();
  address_picture.reset();
  composed.reset();
}

bool cUIKsite::OnCreate() {
  cSlideSprite::OnCreate();
  // A provisional size, as no slide has arrived yet.
  width = 320;
  height = 240;
  ApplyRect(true);
  // Without a title bar it has no minimise button: a window manager that minimised it anyway would
  // keep it off the task bar and the pager, out of the user's reach.
  plat::LeaveOutFunctions(handle, plat::kMinimiseFunction);
  return true;
}

QPoint cUIKsite::ToPixels(const QPoint& point) const {
  // Button rectangles and masks are in pixels of the unscaled picture, while the window may be
  // drawn smaller, so a pointer position passes through here before any button is asked.
  const anim::cPoint p = ToPicture(point.x(), point.y());
  return QPoint(sprt::TruncateToInt(p.x), sprt::TruncateToInt(p.y));
}

cTitleSite cUIKsite::TitleSite() const {
  cTitleSite site;
  site.site = static_cast<int32_t>(handle_site);
  for (int i = 0; i < 3; ++i) {
    // The background goes to places 0 to 2 and the foreground to 3 to 5, the same layout as the
    // colours in the open record.
    site.colors[i] = background[i];
    site.colors[3 + i] = foreground[i];
  }
  site.address = address;
  site.secure = secure;
  site.adult = adult;
  site.favourite = favourite;
  return site;
}

bool cUIKsite::RaiseForThis(kprt_event_id event_id) {
  // The weak pointer is a local copy, so it can still be read after the raise has deleted this
  // window; no member may be touched then. Callers must return at once on false.
  const std::weak_ptr<int> alive = life_;
  cUIKcontainer* owner = container;
  // The report functions take the site from the container, so this window has to be current before
  // the event is raised.
  owner->SetCurrentSite(this);
  owner->Raise(event_id);
  return !alive.expired();
}

void cUIKsite::Open(const kprt_ksites_site_open_record& record) {
  address = ReadTextUnits(record.address.size, record.address.pointer);
  for (int i = 0; i < 3; ++i) {
    background[i] = record.colors[i];
    foreground[i] = record.colors[3 + i];
  }
  SetUserSize(record.user_size);
  const cScreenModel& model = cScreenModel::Instance();
  // The window starts at the centre of the cursor's screen and glides from there to its
  // destination.
  const QPoint start = model.FromScreenPosition(model.CentreOfCursorScreen());
  SetAnchor(ToAnim(start), true);
  cScreenPosition destination;
  switch (record.position_mode) {
    case KPRT_POSITION_POINTER:
      destination = model.ToScreenPosition(plat::CursorPos());
      break;
    case KPRT_POSITION_GIVEN:
      destination = cScreenPosition{record.screen_id, record.virtual_desktop_id, record.x, record.y};
      break;
    default:
      destination = model.CentreOfCursorScreen();
      break;
  }
  const QPoint target = model.FromScreenPosition(destination);
  // The distance sets the glide's length at 0.8 ms a pixel, but at least 300 ms: 1000 pixels take
  // 800 ms, while 200 pixels would take 160 and are raised to 300.
  const int32_t d = Larger(start, target);
  // At its destination already, the window needs no glide; the first show then goes straight to
  // EnsureVisible.
  if (d <= 0) return;
  // Prepared only: the first show starts it.
  anim_ctrl->MoveTo(kOpeningGlide, ToAnim(start), ToAnim(target),
                    static_cast<int32_t>(std::max<int64_t>(300, int64_t{d} * 400 / 500)));
  // OnShowWindow reads this flag and clears it, so the opening glide runs for the first show and
  // not for later ones.
  opening_prepared_ = true;
}

void cUIKsite::UpdateSlide(const kprt_ksites_site_update_slide_record& record) {
  if (!BuildRenditions(record, &lead, &vignette)) return;
  // The mouse state lets go of the old slide's buttons before the one composition, which then
  // shows the new lead without a rollover (composing it bare first would only push the same
  // picture twice).
  ForgetOldButtons();
  // The hovered index is -1 here, since each branch of ForgetOldButtons sets it so.
  Compose(mouse->hovered);
  // The pointer may be resting over a button of the new slide, and no motion would come to report
  // it. During a press this is left to the release, which runs the hover test again.
  if (mouse_down != 1) HoverUpdate(last_cursor, 0);
}

void cUIKsite::SetUserSize(int32_t user_size) {
  // Sizes outside the range are pulled to its ends, so 100 becomes 250 and 1200 becomes 1000; 400
  // then gives 0.4 of the maximum scale.
  const int32_t u = std::min(1000, std::max(250, user_size));
  SetScale(u / 1000.0 * maximum_scale, false);
}

void cUIKsite::EnsureVisible(int32_t delay_ms) {
  // A window that is being destroyed or is already inside its screen needs no glide.
  if (destroying_ || IsInsideScreen()) return;
  const sprt::cRectD content = drawn.ContentRect(anchor.x, anchor.y);
  const cRect before{sprt::TruncateToInt(content.x), sprt::TruncateToInt(content.y),
                     sprt::TruncateToInt(content.width), sprt::TruncateToInt(content.height)};
  const cScreenModel& model = cScreenModel::Instance();
  const int32_t screen =
      model.ScreenAt(QPoint(sprt::TruncateToInt(anchor.x), sprt::TruncateToInt(anchor.y)), UpdateScreen());
  cRect after = before;
  // KeepInside shifts the copy of the content rectangle; when it answers true, no glide is
  // started.
  if (model.KeepInside(screen, &after)) return;
  // The anchor moves by as much as the rectangle was shifted: a content edge at -40 brought to 0
  // moves the anchor 40 to the right. The end of this glide reports the move in OnAnimEvent.
  anim_ctrl->AnimateMove(kKeepInsideGlide,
                         anim::cPoint{anchor.x + (after.x - before.x), anchor.y + (after.y - before.y)}, delay_ms);
}

void cUIKsite::Compose(int32_t hovered) {
  // Before the first slide the lead has no size, and there is nothing to compose.
  if (lead.width <= 0 || lead.height <= 0) return;
  ComposeSite(*this, composed, lead, vignette, hovered);
}

void cUIKsite::ShowPointerImage(int32_t id) {
  if (id != kSiteImageNone) {
    const wnd::cBitmapPtr picture = container->images.Find(id);
    tool_tip->Show(picture.get(), true);
    // A picture for a button takes the tool tip from the progress display. If nothing became
    // visible, for instance because the image is missing, the tip stays free for progress.
    tool_tip_free = !tool_tip->visible;
    return;
  }
  tool_tip->Show(nullptr, false);
  tool_tip_free = true;
}

void cUIKsite::ShowProgress() {
  // While a button's pointer image occupies the tip, the progress waits; it comes back with the
  // next tick or update after the image goes.
  if (!tool_tip_free) return;
  if (progress < 0) {
    tool_tip->Show(nullptr, false);
    return;
  }
  // Each call takes the next animation frame, so calling this more often makes the animation run
  // faster.
  const wnd::cBitmapPtr picture = container->images.ProgressImage(progress);
  tool_tip->Show(picture.get(), true);
}

// ---- Mouse ----

void cUIKsite::HoverUpdate(const QPoint& point, int32_t flags) {
  // These start as nothing under the pointer; the mouse state then decides which button may change
  // that. Both are compared with the stored values at the end, so a motion within one button costs
  // no new composition.
  int32_t image = kSiteImageNone;
  int32_t q = -1;
  const cSiteSlide& shown = Shown();
  const QPoint pixel = ToPixels(point);
  if (mouse->state == kSiteMouseHovering) {
    // With Shift held a press moves the window instead of using a button, so no button is shown as
    // hovered.
    if ((flags & plat::kMkShift) == 0) {
      q = shown.ButtonAt(pixel.x(), pixel.y(), mouse->hovered);
      if (const cSiteButton* button = shown.Button(q)) image = button->PointerImage(false);
    }
  } else if (mouse->state == kSiteMousePressed) {
    const cSiteButton* pressed = shown.Button(mouse->pressed);
    if (pressed == nullptr) return;
    // A press stays with its own button. Sliding off it takes the rollover and image away, and
    // sliding back restores them; Release uses the same test to decide whether the button is
    // activated.
    if (pressed->Hit(pixel.x(), pixel.y(), true)) {
      q = mouse->pressed;
      image = pressed->PointerImage(true);
    }
  } else {
    // The motion that turns a press into a drag ends up here: the pressed button keeps its
    // rollover while its pointer image is dropped.
    q = mouse->pressed;
  }
  if (q != mouse->hovered) {
    mouse->hovered = q;
    Compose(q);
  }
  if (image != mouse->image) {
    mouse->image = image;
    ShowPointerImage(image);
  }
}

// This forgets the buttons without redrawing, so a caller that wants the rollover gone from the
// picture has to compose as well.
void cUIKsite::ClearButtons() {
  mouse->pressed = -1;
  mouse->hovered = -1;
  if (mouse->image != kSiteImageNone) {
    mouse->image = kSiteImageNone;
    ShowPointerImage(kSiteImageNone);
  }
}

void cUIKsite::ResetMouse() {
  // Has to come before ClearButtons, which sets hovered to -1 and would hide that a rollover is
  // still drawn.
  if (mouse->hovered >= 0) Compose(-1);
  ClearButtons();
  mouse->state = kSiteMouseIdle;
}

void cUIKsite::ForgetOldButtons() {
  switch (mouse->state) {
    case kSiteMouseIdle:
    case kSiteMouseHovering:
      ClearButtons();
      break;
    case kSiteMousePressed:
      // The press belonged to a button of the old slide, so it falls back to hovering, and the
      // release activates nothing.
      mouse->state = kSiteMouseHovering;
      ClearButtons();
      break;
    default:
      // A drag goes on over the new slide; the buttons it named belonged to the old one.
      mouse->pressed = -1;
      mouse->hovered = -1;
      break;
  }
}

void cUIKsite::OnHover(int32_t x, int32_t y, int32_t keys) {
  cSlideSprite::OnHover(x, y, keys);
  container->FollowPointer();
  // During a wheel resize the hover is left alone; OnWheelCaptureEnd restores it from the last
  // known position.
  if (state == sprt::kStateScaling) return;
  last_cursor = message_point;
  mouse->state = kSiteMouseHovering;
  HoverUpdate(last_cursor, keys);
  // Making this window current also ends the hover of the site that was current before.
  container->SetCurrentSite(this);
}

void cUIKsite::OnMouseMove(int32_t x, int32_t y, int32_t keys) {
  if (!hover_tracked) OnHover(x, y, keys);
  // The pointer as this motion left it: a motion still queued behind others is followed in turn.
  last_cursor = message_point;
  if (tool_tip->visible) tool_tip->Follow(last_cursor);
  const int32_t travel = Larger(last_cursor, press_point);
  // Once the pointer has gone further than the slop, the click is off for good: returning to the
  // press point does not bring it back.
  if (click_pending && travel > kClickSlop) click_pending = false;
  switch (mouse->state) {
    case 2:
      return;
    case kSiteMouseDragging:
      // The move starts from the press point rather than from here, so the window also makes up
      // the distance travelled before the drag began.
      if (state == sprt::kStateIdle) MoveStart(press_point.x(), press_point.y());
      MoveStep(last_cursor.x(), last_cursor.y());
      return;
    case kSiteMousePressed:
      // This motion just changes the state; the window starts to move with the next one.
      if (travel > kDragSlop) mouse->state = kSiteMouseDragging;
      break;
    default:
      break;
  }
  HoverUpdate(last_cursor, keys);
}

void cUIKsite::OnButtonDown(int32_t x, int32_t y, int32_t keys) {
  cSlideSprite::OnButtonDown(x, y, keys);
  // Updated before the early return below, so that OnButtonUp knows about a second button pressed
  // during the first press.
  buttons_held = keys & plat::kMkButtons;
  // A further press of any button also cancels a click that was waiting for its release.
  click_pending = false;
  // A second press waits for the release of the first.
  if (mouse_down == 1) return;
  const QPoint point = message_point;
  last_cursor = point;
  if ((keys & plat::kMkLeft) != 0) {
    click_pending = true;
    press_point = point;
  }
  mouse_down = 1;
  Press(point, keys);
}

// The second press of a double click is handled like any other press, so fast clicks on a button
// each count.
void cUIKsite::OnLeftDoubleClick(int32_t x, int32_t y, int32_t keys) { OnButtonDown(x, y, keys); }

void cUIKsite::Press(const QPoint& point, int32_t flags) {
  // A right or middle press counts as mouse_down but neither uses a button nor starts a drag.
  if ((flags & plat::kMkLeft) == 0) return;
  // With Shift the window itself is grabbed, even when the pointer is over a button.
  if ((flags & plat::kMkShift) != 0) {
    mouse->state = kSiteMouseDragging;
    return;
  }
  // The button under the press point decides, whatever moves the window missed (a popup menu
  // takes them), and becomes the hovered one.
  const QPoint pixel = ToPixels(point);
  const int32_t under = Shown().ButtonAt(pixel.x(), pixel.y(), mouse->hovered);
  if (under != mouse->hovered) {
    mouse->hovered = under;
    Compose(under);
  }
  int32_t image = kSiteImageNone;
  if (const cSiteButton* button = Shown().Button(under)) {
    mouse->pressed = under;
    mouse->state = kSiteMousePressed;
    image = button->PointerImage(true);
  } else {
    mouse->state = kSiteMouseDragging;
    // The vignette is drawn without rollovers, so the lead's buttons are asked as well. One that
    // is found becomes hovered in the lead's composition, but the press remains a drag.
    if (VignetteShown()) {
      const int32_t found = lead.ButtonAt(pixel.x(), pixel.y(), -1);
      if (found >= 0) {
        mouse->hovered = found;
        Compose(found);
      }
    }
  }
  if (image != mouse->image) {
    mouse->image = image;
    ShowPointerImage(image);
  }
}

void cUIKsite::OnButtonUp(int32_t x, int32_t y, int32_t button) {
  buttons_held &= ~button;
  if (button != plat::kMkLeft) {
    // A right or middle press ends with its own release, unless a left press goes on: then only
    // the left release ends it.
    if ((buttons_held & plat::kMkLeft) == 0) mouse_down = 0;
    return;
  }
  cSlideSprite::OnButtonUp(x, y, button);
  const QPoint point = message_point;
  mouse_down = 0;
  last_cursor = point;
  if (mouse->state == kSiteMouseDragging) {
    // Still pending here means a left press away from the buttons, or one with Shift, that stayed
    // within the slop: a click on the window itself and not a drag.
    if (click_pending) {
      if (cApplication* application = cApplication::Instance()) {
        application->Broadcast(kBroadcastSiteWindowClicked, this);
      }
    }
    MoveEnd(last_cursor.x(), last_cursor.y());
    // Handling the move may delete this window, and then Release must not run on it.
    if (!RaiseForThis(KPRT_EVENT_KSITES_MOVED)) return;
  }
  Release(point, plat::kMkLeft);
}

void cUIKsite::Release(const QPoint& point, int32_t flags) {
  if (mouse->state == kSiteMousePressed) {
    const cSiteButton* pressed = Shown().Button(mouse->pressed);
    const QPoint pixel = ToPixels(point);
    // Activated just when the release is still over the pressed button, its keep-hover areas
    // included; sliding off before letting go cancels the press.
    if (pressed != nullptr && pressed->Hit(pixel.x(), pixel.y(), true)) {
      activated_index = pressed->index;
      // The activation may close this very site, so the mouse state below is touched only if the
      // window survived.
      if (!RaiseForThis(KPRT_EVENT_KSITES_ACTIVATE_BUTTON)) return;
    }
  }
  mouse->pressed = -1;
  mouse->state = kSiteMouseHovering;
  // The state is hovering again, so this looks for whatever button lies under the release point.
  HoverUpdate(point, flags);
}

void cUIKsite::OnMouseLeave() {
  cSlideSprite::OnMouseLeave();
  container->FollowPointer();
  // A leave during a wheel resize is heard at the resize's end (hover tracking stays off until
  // the pointer comes back).
  if (state == sprt::kStateScaling) return;
  EndHover(this);
}

// ---- Wheel ----

bool cUIKsite::OnMouseWheel(int32_t, int32_t, int32_t delta, int32_t keys) {
  // The wheel is refused during a press or drag, and while the pointer is not hovering over the
  // window.
  if ((keys & plat::kMkLeft) != 0 || mouse_down == 1 || mouse->state == kSiteMouseIdle) return false;
  // The first notch starts the resize and takes the rollover off; later notches just add a step
  // until the capture ends.
  if (state != sprt::kStateScaling) {
    ClearButtons();
    Compose(-1);
    ScaleStart();
  }
  ScaleStep(delta);
  return true;
}

void cUIKsite::OnWheelCaptureEnd() {
  ScaleEnd();
  if (!RaiseForThis(KPRT_EVENT_KSITES_RESIZED)) return;
  // The pointer left during the resize: nothing stays hovered.
  if (!hover_tracked) {
    EndHover(this);
    return;
  }
  mouse->state = kSiteMouseHovering;
  HoverUpdate(last_cursor, 0);
}

// ---- Moves, scales and glides ----

void cUIKsite::MoveStart(int32_t x, int32_t y) {
  cSlideSprite::MoveStart(x, y);
  moving_ctrl.Start(x, y);
}

void cUIKsite::MoveStep(int32_t x, int32_t y) { moving_ctrl.Step(x, y); }

void cUIKsite::MoveEnd(int32_t x, int32_t y) {
  cSlideSprite::MoveEnd(x, y);
  moving_ctrl.End();
  // A drag may have left part of the window outside the screen; this brings it back with a glide.
  EnsureVisible(0);
}

void cUIKsite::ScaleStart() {
  cSlideSprite::ScaleStart();
  wheel_ctrl.Start();
}

void cUIKsite::ScaleStep(int32_t wheel_delta) { wheel_ctrl.Step(wheel_delta); }

void cUIKsite::ScaleEnd() {
  cSlideSprite::ScaleEnd();
  moving_ctrl.Cancel();
  EnsureVisible(0);
}

void cUIKsite::OnAnimEvent(int32_t animation_id) {
  // The end of a glide that the destruction cut short starts nothing.
  if (destroying_) return;
  if (animation_id == kKeepInsideGlide) {
    if (!RaiseForThis(KPRT_EVENT_KSITES_MOVED)) return;
    // The glide moved the window under a pointer that may be resting, so the button beneath it is
    // looked up again. A press or drag in progress is left alone.
    if (mouse->state == kSiteMouseIdle || mouse->state == kSiteMouseHovering) HoverUpdate(last_cursor, 0);
  } else if (animation_id == kOpeningGlide) {
    // Undoes the link that OnShowWindow made for the opening glide, so that later glides run
    // without it.
    anim_ctrl->moving_ctrl = nullptr;
    EnsureVisible(0);
  }
}

void cUIKsite::OnPictureChanged() {
  // During a drag or resize the position is left alone, since MoveEnd and ScaleEnd check it when
  // they finish.
  if (state == sprt::kStateIdle) EnsureVisible(0);
}

void cUIKsite::OnShowWindow(int32_t shown) {
  if (shown != 1) return;
  if (opening_prepared_) {
    opening_prepared_ = false;
    // Starts the glide that Open prepared: the control is linked, given the opening id that
    // OnAnimEvent will see at the end, and set off after a short delay.
    anim_ctrl->moving_ctrl = &moving_ctrl;
    anim_ctrl->animation_id = kOpeningGlide;
    anim_ctrl->timer->Start(kOpeningGlideDelayMs);
    return;
  }
  EnsureVisible(0);
}

void cUIKsite::OnScreensChanged() {
  const double d = cScreenModel::Instance().DisplayScale();
  // Compared with a tolerance, so a rounding difference in the display scale does not cause a
  // rescale.
  if (std::fabs(maximum_scale - d) > 1e-12) {
    const double old_maximum = maximum_scale;
    maximum_scale = d;
    threshold_scale = 0.5 * d;
    minimum_scale = 0.25 * d;
    // The user size is kept.
    SetScale(d * scale / old_maximum, true);
  }
  EnsureVisible(0);
}

// ---- Menu ----

bool cUIKsite::OnContextMenu(int32_t screen_x, int32_t screen_y) {
  // No menu while a left press or drag goes on; the left release ends it as usual.
  if ((buttons_held & plat::kMkLeft) != 0) return true;
  // The menu takes the pointer, so the release of the press that opened it never comes here. The
  // press is over before the menu runs: a command chosen in it may delete this window.
  mouse_down = 0;
  buttons_held = 0;
  cUIKcontainer* owner = container;
  owner->current_site = this;
  // The window may be deleted by a command chosen in the menu.
  owner->menu.ShowMenu(this, screen_x, screen_y);
  return true;
}

bool cUIKsite::OnMeasureItem(const void* item) {
  auto* measure = static_cast<wnd::cMeasureItem*>(const_cast<void*>(item));
  // Items of other controls are left to the default handling.
  if (measure == nullptr || measure->ctl_type != wnd::kOdtMenu) return false;
  container->current_site = this;
  return container->menu.Measure(measure);
}

bool cUIKsite::OnDrawItem(const void* item) {
  const auto* draw = static_cast<const wnd::cDrawItem*>(item);
  if (draw == nullptr || draw->ctl_type != wnd::kOdtMenu || address_picture == nullptr) return false;
  container->current_site = this;
  return container->menu.Draw(*draw);
}

bool cUIKsite::OnCommand(int32_t id, intptr_t, intptr_t) {
  switch (id) {
    case kSiteMenuFavoriteAdd:
      // Adding a favourite asks the user first; the event is raised later by ConfirmFavourite. The
      // other commands raise theirs at once.
      container->OpenFavouriteConfirm(this);
      break;
    case kSiteMenuFavoriteRemove:
      // The answer of RaiseForThis can be ignored in this switch, because nothing of the window is
      // touched after it.
      RaiseForThis(KPRT_EVENT_KSITES_SELECT_FAVORITE_REMOVE);
      break;
    case kSiteMenuShare:
      RaiseForThis(KPRT_EVENT_KSITES_SELECT_SHORTCUT);
      break;
    case kSiteMenuClose:
      RaiseForThis(KPRT_EVENT_KSITES_SELECT_CLOSE);
      break;
    default:
      break;
  }
  return true;
}

// ---- cUIKcontainer ----------------------------------------------------------------------------------

cUIKcontainer::cUIKcontainer(cController* controller) : cUIObject(controller, KP::kUIKindSiteContainer) {
  LiveContainers().push_back(this);
}

cUIKcontainer::~cUIKcontainer() {
  std::vector<cUIKcontainer*>& live = LiveContainers();
  // Taken off the list first, so a timer or Shift change can no longer reach a container that is
  // being taken apart.
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  confirmation.reset();
  message_box.reset();
  if (way_out_timer != 0) plat::KillTimer(way_out_timer);
  way_out_timer = 0;
  if (hover_timer != 0) plat::KillTimer(hover_timer);
  hover_timer = 0;
  if (heap_trim_timer != 0) plat::KillTimer(heap_trim_timer);
  heap_trim_timer = 0;
  // Cleared before the windows go, so nothing that runs during their destruction finds a pointer
  // to one already deleted.
  current_site = nullptr;
  while (!sites.empty()) {
    // Each window leaves the list before it is destroyed, so code reached from its destructor does
    // not meet it there half destroyed.
    std::unique_ptr<cUIKsite> last = std::move(sites.back());
    sites.pop_back();
    last.reset();
  }
}

bool cUIKcontainer::Dispatch(int32_t code) {
  return KP::DispatchRows<cUIKcontainer>(kContainerRows, this, code);
}

void cUIKcontainer::SetShiftSeam(ShiftFunction function) { g_shift = function != nullptr ? function : &KeyboardShift; }

void cUIKcontainer::SetMailClientSeam(MailClientFunction function) {
  g_mail_client = function != nullptr ? function : &DesktopMailClient;
}

cUIKsite* cUIKcontainer::FindSite(kprt_handle_site site, bool create) {
  for (const auto& window : sites) {
    if (window->handle_site == site) return window.get();
  }
  if (!create) return nullptr;
  // A new window gets this container as its owner and stays alive until CloseSite or the
  // container's destructor removes it.
  sites.push_back(std::make_unique<cUIKsite>(this, site));
  return sites.back().get();
}

bool cUIKcontainer::CloseSite(kprt_handle_site site) {
  // The confirmation holds a plain pointer to its site, so it has to go before the window does.
  if (confirmation != nullptr && confirmation->site != nullptr && confirmation->site->handle_site == site) {
    confirmation->Hide();
    confirmation.reset();
  }
  // Compared by handle and cleared before the deletion, so the event reports cannot use a deleted
  // window.
  if (current_site != nullptr && current_site->handle_site == site) current_site = nullptr;
  auto found = std::find_if(sites.begin(), sites.end(),
                            [site](const std::unique_ptr<cUIKsite>& window) { return window->handle_site == site; });
  if (found == sites.end()) return false;
  // Moved out of the list first and destroyed after, so a search during the destruction no longer
  // finds it.
  std::unique_ptr<cUIKsite> closing = std::move(*found);
  sites.erase(found);
  closing.reset();
  // The closed window may have been the hovered one that was loading, and then the progress timer
  // has no more work.
  FollowPointer();
  // The closed sites' pictures were freed into the heap, which keeps them for the next frame; with
  // no site left nothing will draw one soon.
  if (sites.empty() && heap_trim_timer == 0) {
    heap_trim_timer = plat::SetTimer(kHeapTrimTimerId, kHeapTrimTimerMs, &cUIKcontainer::TimerProc);
  }
  message_box.reset();
  return true;
}

void cUIKcontainer::FollowPointer() {
  const bool hovered = std::any_of(sites.begin(), sites.end(),
                                   [](const std::unique_ptr<cUIKsite>& window) { return window->hover_tracked; });
  // Shift's changes come as the server's events: nothing is asked while the pointer rests.
  if (hovered) plat::WatchShift([](bool) { ShiftChanged(); });
  // The timer is needed just for a hovered window with a load under way, as the progress image is
  // shown at the pointer.
  const bool loading = std::any_of(sites.begin(), sites.end(), [](const std::unique_ptr<cUIKsite>& window) {
    return window->hover_tracked && window->progress >= 0;
  });
  // A nonzero hover_timer marks the timer as running, so repeated calls neither start a second one
  // nor stop one twice.
  if (loading && hover_timer == 0) {
    hover_timer = plat::SetTimer(kHoverTimerId, kHoverTimerMs, &cUIKcontainer::TimerProc);
  } else if (!loading && hover_timer != 0) {
    plat::KillTimer(hover_timer);
    hover_timer = 0;
  }
}

void cUIKcontainer::SetCurrentSite(cUIKsite* window) {
  // A change to a different site ends the hover of the old one, since its leave may not have been
  // handled yet. Setting the same site again changes nothing.
  if (current_site != nullptr && window != nullptr && current_site->handle_site != window->handle_site) {
    if (current_site->mouse->state != kSiteMouseIdle) {
      current_site->tool_tip->Show(nullptr, false);
      current_site->ResetMouse();
    }
    shift_state = 0;
  }
  current_site = window;
}

void cUIKcontainer::OpenFavouriteConfirm(cUIKsite* window) {
  if (confirmation == nullptr) {
    confirmation = std::make_unique<cUIFavoriteConfirmWnd>(this);
    // The site is given before Create runs, and again below for a confirmation that already exists
    // and now serves another site.
    confirmation->site = window;
    confirmation->Create();
  }
  confirmation->site = window;
  confirmation->Place();
  confirmation->Show(wnd::kShowNormal);
}

void cUIKcontainer::ConfirmFavourite(cUIKsite* window) {
  confirmation.reset();
  // Without a site just the confirmation is closed, and no event is raised.
  if (window == nullptr) return;
  SetCurrentSite(window);
  Raise(KPRT_EVENT_KSITES_SELECT_FAVORITE_ADD);
}

void cUIKcontainer::CancelFavourite() { confirmation.reset(); }

bool cUIKcontainer::AnyVisible() const {
  return std::any_of(sites.begin(), sites.end(),
                     [](const std::unique_ptr<cUIKsite>& window) { return window->IsVisible(); });
}

void cUIKcontainer::TimerProc(uint32_t id) {
  for (cUIKcontainer* container : LiveContainers()) {
    // An id of 0 is refused because a timer that is not running is stored as 0 and would match it.
    if (id != 0 && (id == container->hover_timer || id == container->way_out_timer ||
                    id == container->heap_trim_timer)) {
      container->OnThreadTimer(id);
      return;
    }
  }
}

void cUIKcontainer::ShiftChanged() {
  for (cUIKcontainer* container : LiveContainers()) container->FollowShift();
}

void cUIKcontainer::FollowShift() {
  shift_state = g_shift() ? plat::kMkShift : 0;
  cUIKsite* site = current_site;
  // Shift matters just while hovering: a press or drag already under way goes on as it began.
  if (site == nullptr || !site->IsVisible() || site->mouse->state != kSiteMouseHovering) return;
  // Runs the hover test at the last pointer position, so pressing Shift hides the rollover and
  // releasing it brings it back without any motion.
  site->HoverUpdate(site->last_cursor, shift_state);
}

void cUIKcontainer::OnThreadTimer(uint32_t id) {
  if (id == hover_timer) {
    cUIKsite* site = current_site;
    // Each tick shows the next frame of the load's progress under the cursor.
    if (site != nullptr && site->IsVisible()) site->ShowProgress();
    return;
  }
  if (id == heap_trim_timer) {
    plat::KillTimer(heap_trim_timer);
    // Cleared at once, so that a later close of the last site, or the retry below, can set the
    // timer again.
    heap_trim_timer = 0;
    // A site opened since the close keeps its pictures warm.
    if (!sites.empty()) return;
    // While the library still works on a task, such as a site it is opening whose window has yet
    // to come, the trim looks again after its next cycle. A timed slide change being counted
    // down, even one a day away, is no such task.
    if (Controller()->LibraryBusy()) {
      // The retry waits for the controller's own delay, but at least kQueuedEventDelayMs, so a
      // very short delay does not turn it into a busy loop.
      heap_trim_timer = plat::SetTimer(kHeapTrimTimerId, std::max(Controller()->Delay(), kQueuedEventDelayMs),
                                       &cUIKcontainer::TimerProc);
      return;
    }
    plat::GiveBackFreeHeap();
    return;
  }
  // Anything that is not the way-out timer ends here, so a stale id cannot launch a link.
  if (id != way_out_timer) return;
  plat::KillTimer(way_out_timer);
  // The mail client is asked about for mailto links alone; web links go straight to the opening.
  // Without a client the user gets a message instead of a launch.
  if (way_out_scheme != plat::kWayOutMailto || g_mail_client()) {
    // Only a link of the declared scheme opens, never through a shell; a failure is not reported.
    plat::OpenExternalUrl(way_out_uri, way_out_scheme);
  } else {
    message_box.reset();
    message_box = std::make_unique<cMessageBox>();
    message_box->Open(QString::fromLatin1(kNoMailerText));
  }
  // Cleared after the launch or message, so a way out that arrives in the meantime still counts as
  // a second one and is dropped by LaunchWayOut.
  way_out_timer = 0;
}
