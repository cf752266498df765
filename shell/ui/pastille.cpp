/*
 * Runs the player's floating badge: a window that can be dragged, its popup menu, and the calls
 * that tie both to the library. Commands enter through Dispatch, are matched in a table of
 * handlers, popped into a record and then applied to the window or the menu. What the user does
 * goes the other way: the window raises an event code, and that code's row in the same table fills
 * a record and reports it. Opening places the window and prepares a glide, which waits for the
 * next show. Closing is a round trip: the window raises the exit event, and the message loop ends
 * when the close command arrives.
 */
#include "ui/pastille.h"

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QScreen>
#include <algorithm>
#include <cstdlib>

#include "application.h"
#include "controller.h"
#include "plat/plat-stack.h"
#include "plat/plat.h"
#include "ui/site-window.h"
#include "ui/ui-calls.h"
#include "utils.h"
#include "wnd/wnd-layers.h"

namespace KP {

namespace {

constexpr char kPastilleTitle[] = "Kestrin Player";

// The menu's items and what choosing each reports.
struct cMenuEvent {
  int32_t item_id;
  kprt_event_id event_id;
};
// OnCommand looks a chosen item up here and ignores an id without a row, so a new item needs a row
// in this table as well as one in Build's layout.
constexpr cMenuEvent kMenuEvents[] = {
    {kPastilleItemOpen, KPRT_EVENT_PASTILLE_SELECT_OPEN_KESTRIN_SITE},
    {kPastilleItemRecents, KPRT_EVENT_PASTILLE_SELECT_RECENTLY_VISITED},
    {kPastilleItemFavorites, KPRT_EVENT_PASTILLE_SELECT_FAVORITES},
    {kPastilleItemSettings, KPRT_EVENT_PASTILLE_SELECT_OPTIONS},
    {kPastilleItemExit, KPRT_EVENT_PASTILLE_SELECT_EXIT},
};

// ---- Handlers ----

bool OpenPastille(cUIPastille* object) {
  kprt_pastille_open_record record{};
  record.command_id = KPRT_COMMAND_PASTILLE_OPEN;
  // Nothing is applied until the pop succeeds: a failed one returns false and leaves the window's
  // place and any prepared glide as they were.
  if (!PopCommand(object, kprt_table.kprt_ui_pastille_command_open_pop, &record)) return false;
  object->window->Open(record);
  return true;
}

bool ClosePastille(cUIPastille* object) {
  kprt_command_record record{KPRT_COMMAND_PASTILLE_CLOSE};
  if (!PopCommand(object, kprt_table.kprt_ui_pastille_command_close_pop, &record)) return false;
  // The message loop ends; the shutdown follows.
  plat::PostQuit(0);
  return true;
}

bool UpdateLanguage(cUIPastille* object) {
  kprt_pastille_update_language_record record{};
  record.command_id = KPRT_COMMAND_PASTILLE_UPDATE_LANGUAGE;
  // Declared outside the call so that it outlives Build, which still reads the record's texts
  // after the pop has returned.
  cArgumentsHolder holder;
  if (!PopCommand(object, kprt_table.kprt_ui_pastille_command_update_language_pop, &record, &holder)) {
    return false;
  }
  object->window->menu.Build(record);
  return true;
}

bool UpdateImage(cUIPastille* object) {
  kprt_command_bitmap_record record{};
  record.command_id = KPRT_COMMAND_PASTILLE_UPDATE_IMAGE;
  // Must stay in scope until the picture argument has been turned into a bitmap below.
  cArgumentsHolder holder;
  if (!PopCommand(object, kprt_table.kprt_ui_pastille_command_update_image_pop, &record, &holder)) {
    return false;
  }
  object->window->SetPictureFromArgument(record.picture);
  return true;
}

bool ShowPastille(cUIPastille* object) {
  kprt_command_record record{KPRT_COMMAND_PASTILLE_SHOW};
  if (!PopCommand(object, kprt_table.kprt_ui_pastille_command_show_pop, &record)) return false;
  object->window->Show(wnd::kShowNormal);
  // Comes after the show, because the delay before the glide counts from the moment the pastille
  // appears. Later shows find nothing prepared and leave the pastille where it is.
  object->window->StartOpeningGlide();
  return true;
}

bool HidePastille(cUIPastille* object) {
  kprt_command_record record{KPRT_COMMAND_PASTILLE_HIDE};
  if (!PopCommand(object, kprt_table.kprt_ui_pastille_command_hide_pop, &record)) return false;
  object->window->Hide();
  return true;
}

// One body for both place events. The event id and the table member are template arguments, so
// each instance is a plain function whose address fits a table row. The position is read when the
// event is reported, not when the drag began.
template <kprt_event_id Event, auto Member>
bool ReportPlace(cUIPastille* object) {
  const cScreenPosition position = object->window->AnchorPosition();
  const kprt_event_place_record record{Event, position.screen, 0, position.x, position.y};
  return ReportEvent(object, kprt_table.*Member, record);
}

// The choices carry no data beyond their event id, so one template serves them all.
template <kprt_event_id Event, auto Member>
bool ReportSelect(cUIPastille* object) {
  const kprt_event_record record{Event};
  return ReportEvent(object, kprt_table.*Member, record);
}

// The code is used twice, as the row's key and as the id written into the record, so the two
// cannot drift apart.
#define KP_SELECT(code, name) {code, nullptr, &ReportSelect<code, &cKprtTable::name>}

// A command row fills the second column with its handler, an event row the third with its
// reporter; the other column stays null. Codes raised by the window must have an event row here to
// have a reporter.
constexpr UIHandlerRow<cUIPastille> kPastilleRows[] = {
    {KPRT_COMMAND_PASTILLE_OPEN, &OpenPastille, nullptr},
    {KPRT_COMMAND_PASTILLE_CLOSE, &ClosePastille, nullptr},
    {KPRT_COMMAND_PASTILLE_UPDATE_LANGUAGE, &UpdateLanguage, nullptr},
    {KPRT_COMMAND_PASTILLE_UPDATE_IMAGE, &UpdateImage, nullptr},
    {KPRT_COMMAND_PASTILLE_SHOW, &ShowPastille, nullptr},
    {KPRT_COMMAND_PASTILLE_HIDE, &HidePastille, nullptr},
    {KPRT_EVENT_PASTILLE_REPOSED, nullptr,
     &ReportPlace<KPRT_EVENT_PASTILLE_REPOSED, &cKprtTable::kprt_ui_pastille_event_reposed_report>},
    KP_SELECT(KPRT_EVENT_PASTILLE_SELECT_OPEN_KESTRIN_SITE, kprt_ui_pastille_event_select_open_kestrin_site_report),
    KP_SELECT(KPRT_EVENT_PASTILLE_SELECT_RECENTLY_VISITED, kprt_ui_pastille_event_select_recently_visited_report),
    KP_SELECT(KPRT_EVENT_PASTILLE_SELECT_FAVORITES, kprt_ui_pastille_event_select_favorites_report),
    KP_SELECT(KPRT_EVENT_PASTILLE_SELECT_SHOW_ALL, kprt_ui_pastille_event_select_show_all_report),
    KP_SELECT(KPRT_EVENT_PASTILLE_SELECT_HIDE_ALL, kprt_ui_pastille_event_select_hide_all_report),
    KP_SELECT(KPRT_EVENT_PASTILLE_SELECT_CLOSE_ALL, kprt_ui_pastille_event_select_close_all_report),
    KP_SELECT(KPRT_EVENT_PASTILLE_SELECT_OPTIONS, kprt_ui_pastille_event_select_options_report),
    KP_SELECT(KPRT_EVENT_PASTILLE_SELECT_HELP, kprt_ui_pastille_event_select_help_report),
    KP_SELECT(KPRT_EVENT_PASTILLE_SELECT_EXIT, kprt_ui_pastille_event_select_exit_report),
    {KPRT_EVENT_PASTILLE_MOVED, nullptr,
     &ReportPlace<KPRT_EVENT_PASTILLE_MOVED, &cKprtTable::kprt_ui_pastille_event_moved_report>},
};

#undef KP_SELECT

}  // namespace

int32_t PastilleGlideMs(const QPoint& start, const QPoint& target) {
  // The subtraction and the product are done in 64 bits, since two far-apart 32-bit coordinates
  // could overflow an int. From (0, 0) to (1000, 200) the larger distance is 1000, which gives 800
  // ms; a distance of 100 gives 80 and is raised to 300. The minimum stops mattering at 375
  // pixels, and the result is capped at INT32_MAX before it is narrowed.
  const int64_t d = std::max(std::llabs(int64_t{target.x()} - start.x()), std::llabs(int64_t{target.y()} - start.y()));
  if (d == 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(300, d * 400 / 500), INT32_MAX));
}

QPoint PastilleOpenTarget(const kprt_pastille_open_record& record, const QPoint& start) {
  const cScreenModel& model = cScreenModel::Instance();
  switch (record.position_mode) {
    case KPRT_POSITION_POINTER:
      return model.FromScreenPosition(model.ToScreenPosition(plat::CursorPos()));
    case KPRT_POSITION_GIVEN:
      return model.FromScreenPosition(
          cScreenPosition{record.screen_id, record.virtual_desktop_id, record.x, record.y});
    default:
      // Returning the start makes the glide's length 0, so Open places the pastille and prepares
      // no animation.
      return start;
  }
}

QString ColourDepthWarning(int32_t depth) {
  return FormatWString(
      "Kestrin Player does not support %d bit color depth: it requires at least 16 bit colors.\n\n"
      "The application will terminate.\n",
      depth);
}

// ---- cUIPastilleMenu --------------------------------------------------------------------------------

cUIPastilleMenu::cUIPastilleMenu() {
  // Listening brings the favourites and recently visited broadcasts to this menu. Without an
  // application there is nothing to join, and both flags keep their initial false.
  if (cApplication* application = cApplication::Instance()) application->AddListener(this);
}

cUIPastilleMenu::~cUIPastilleMenu() {
  // Undoes the constructor's registration, so that no broadcast reaches a destroyed menu. The
  // application is looked up again because it may no longer exist.
  if (cApplication* application = cApplication::Instance()) application->RemoveListener(this);
}

// Makes a whole new popup for each language record instead of relabelling the old one. Item states
// are lost with the old popup and are set again from the two flags at the end.
void cUIPastilleMenu::Build(const kprt_pastille_update_language_record& record) {
  DestroyPopupMenu();
  CreatePopupMenu();
  for (QString& text : texts) text.clear();
  // Item id, then the index of its text in the record; -1 a separator.
  constexpr int32_t kLayout[][2] = {{kPastilleItemOpen, 0},     {-1, -1},
                                    {kPastilleItemRecents, 1},  {kPastilleItemFavorites, 2},
                                    {-1, -1},                   {kPastilleItemSettings, 6},
                                    {-1, -1},                   {kPastilleItemExit, 8}};
  for (const auto& item : kLayout) {
    // Separators must be caught before the indexing below, where their -1 would reach outside both
    // arrays.
    if (item[0] < 0) {
      Handle()->addSeparator();
      continue;
    }
    // The two indexes differ: the record's texts go by the layout's second column, the kept texts
    // by item id. Exit takes record text 8 and keeps it in texts[10], which is why the kept array
    // has eleven places for nine texts.
    AppendTextItem(item[0], record.texts[item[1]], &texts[item[0]]);
  }
  EnableItem(kPastilleItemRecents, recents_active);
  EnableItem(kPastilleItemFavorites, favorites_active);
}

void cUIPastilleMenu::EnableItem(int32_t id, bool enable) {
  if (Handle() == nullptr) return;
  for (QAction* action : Handle()->actions()) {
    // Separators are skipped because they carry no data, and an empty value converts to 0, which
    // is the id of the open item.
    if (!action->isSeparator() && action->data().toInt() == id) action->setEnabled(enable);
  }
}

bool cUIPastilleMenu::IsItemEnabled(int32_t id) const {
  if (Handle() == nullptr) return false;
  for (QAction* action : Handle()->actions()) {
    if (!action->isSeparator() && action->data().toInt() == id) return action->isEnabled();
  }
  // A missing item counts as disabled, just as a missing popup does.
  return false;
}

void cUIPastilleMenu::Show(wnd::cBaseWnd* owner, int32_t screen_x, int32_t screen_y) {
  if (Handle() == nullptr) return;
  EnableItem(kPastilleItemRecents, recents_active);
  EnableItem(kPastilleItemFavorites, favorites_active);
  Track(owner, screen_x, screen_y);
}

void cUIPastilleMenu::OnFavoritesMenuChanged(void* argument) {
  if (argument == nullptr) return;
  // The flag is kept even when there is no popup yet; EnableItem then does nothing, and Build
  // applies the flag later.
  favorites_active = *static_cast<const bool*>(argument);
  EnableItem(kPastilleItemFavorites, favorites_active);
}

void cUIPastilleMenu::OnRecentsMenuChanged(void* argument) {
  if (argument == nullptr) return;
  recents_active = *static_cast<const bool*>(argument);
  EnableItem(kPastilleItemRecents, recents_active);
}

// ---- cUIPastilleWnd ---------------------------------------------------------------------------------

cUIPastilleWnd::cUIPastilleWnd(cUIPastille* owner_object)
    : sprt::cSprite(plat::WndKind::kPastille),
      object(owner_object),
      moving_ctrl(this),
      anim_ctrl(this, sprt::kCurveEaseOut) {}

cUIPastilleWnd::~cUIPastilleWnd() {
  // Clears the shared pointer only while it still names this window, so that a pastille registered
  // since then keeps its place as the dialogs' owner.
  if (wnd::PastilleWindow() == this) wnd::SetPastilleWindow(nullptr);
}

bool cUIPastilleWnd::OnCreate() {
  sprt::cSprite::OnCreate();
  // The owner of the shell's dialogs and message boxes.
  wnd::SetPastilleWindow(this);
  JoinLayer(wnd::kLayerPastille);
  width = 0;
  height = 0;
  return true;
}

void cUIPastilleWnd::Open(const kprt_pastille_open_record& record) {
  const cScreenModel& model = cScreenModel::Instance();
  // The opening place is the centre of the screen the cursor is on, whatever the position mode;
  // the mode decides only where the glide ends. With a start of (960, 540) and a target of (1460,
  // 540) the glide lasts 400 ms.
  const QPoint start = model.FromScreenPosition(model.CentreOfCursorScreen());
  SetAnchor(anim::cPoint{double(start.x()), double(start.y())}, true);
  const QPoint target = PastilleOpenTarget(record, start);
  const int32_t ms = PastilleGlideMs(start, target);
  if (ms == 0) return;
  // Prepared only: the first show starts it.
  anim_ctrl.MoveTo(1, anim::cPoint{double(start.x()), double(start.y())},
                   anim::cPoint{double(target.x()), double(target.y())}, ms);
  opening_glide_prepared = true;
}

void cUIPastilleWnd::StartOpeningGlide() {
  // The flag makes the glide happen once: it is cleared before the restart, so a hide and a second
  // show do not replay it.
  if (!opening_glide_prepared) return;
  opening_glide_prepared = false;
  // As the site windows do: the glide starts once the pastille has been seen where it opened.
  anim_ctrl.Restart(1, sprt::kSpriteAnimMs);
}

void cUIPastilleWnd::SetPictureFromArgument(const kprt_bitmap_argument& argument) {
  auto bitmap = std::make_shared<wnd::cBitmap>();
  // A picture that cannot be made leaves the one shown.
  if (!bitmap->FromBitmapArgument(argument) || bitmap->IsEmpty()) return;
  // The picture's middle goes with it, in whole pixels: a picture of 65 by 40 gives 32 and 20.
  SetPictureBitmap(bitmap, bitmap->Width() / 2, bitmap->Height() / 2);
}

void cUIPastilleWnd::HoldInsideScreen() {
  if (IsInsideScreen()) return;
  const cScreenModel& model = cScreenModel::Instance();
  const sprt::cRectD content = drawn.ContentRect(anchor.x, anchor.y);
  const cRect before{sprt::RoundToInt(content.x), sprt::RoundToInt(content.y), sprt::RoundToInt(content.width),
                     sprt::RoundToInt(content.height)};
  // The copy is what KeepInside may move; the original stays for working out the shift.
  cRect rect = before;
  const int32_t screen =
      model.ScreenAt(QPoint(sprt::RoundToInt(anchor.x), sprt::RoundToInt(anchor.y)), screen_index);
  if (model.Screen(screen) == nullptr || model.KeepInside(screen, &rect)) return;
  // The anchor is not the rectangle's corner, so it moves by the shift and not to the new corner.
  // If the rectangle's x goes from 1900 to 1820, an anchor at 1950 goes to 1870. The id 2 keeps
  // this move apart from the opening glide, which has id 1.
  anim_ctrl.AnimateMove(2, anim::cPoint{anchor.x + (rect.x - before.x), anchor.y + (rect.y - before.y)}, 0);
}

cScreenPosition cUIPastilleWnd::AnchorPosition() const {
  // Fractions left by an animation are cut off, not rounded: 10.9 is reported as 10.
  cScreenPosition position = cScreenModel::Instance().ToScreenPosition(
      QPoint(sprt::TruncateToInt(anchor.x), sprt::TruncateToInt(anchor.y)));
  position.virtual_desktop = 0;
  return position;
}

// The drag takes each point from its event's place on the screen: the window's own place moves
// with the drag, and motions still queued were reported against the place it had before.
void cUIPastilleWnd::OnButtonDown(int32_t, int32_t, int32_t keys) {
  // Noted before the left-button test, so that presses of the other buttons are remembered too.
  buttons_held = keys & plat::kMkButtons;
  if ((keys & plat::kMkLeft) == 0) return;
  const QPoint point = message_point;
  MoveStart(point.x(), point.y());
  moving_ctrl.Start(point.x(), point.y());
  // To the top of its layer: above the site windows, below any visible dialog.
  wnd::AfterRaise(handle, wnd::kPosNoMove | wnd::kPosNoSize);
}

void cUIPastilleWnd::OnMouseMove(int32_t, int32_t, int32_t keys) {
  // The button alone is not enough: the state test turns away motions made with the left button
  // down while no drag is going on here.
  if ((keys & plat::kMkLeft) == 0 || state != sprt::kStateMoving) return;
  moving_ctrl.Step(message_point.x(), message_point.y());
}

void cUIPastilleWnd::OnButtonUp(int32_t, int32_t, int32_t button) {
  // Removes only the released button: with left and right down, letting go of the right one keeps
  // the left bit, and OnContextMenu still refuses the menu.
  buttons_held &= ~button;
  if (button != plat::kMkLeft) return;
  MoveEnd(message_point.x(), message_point.y());
  moving_ctrl.End();
  HoldInsideScreen();
  // Raised last, after the drag has ended and the place has been checked against the screen. A
  // plain click without any motion takes the same path, so it reports a place as well.
  object->Raise(KPRT_EVENT_PASTILLE_REPOSED);
}

void cUIPastilleWnd::OnMouseLeave() {
  sprt::cSprite::OnMouseLeave();
  buttons_held = 0;
}

void cUIPastilleWnd::OnLeftDoubleClick(int32_t, int32_t, int32_t) {
  // Hides every site when one is visible, shows them all otherwise; without any site window (or
  // without the site container) nothing is raised.
  const cUIKcontainer* container = FindSiteContainer(object->Controller());
  if (container == nullptr || container->sites.empty()) return;
  object->Raise(container->AnyVisible() ? KPRT_EVENT_PASTILLE_SELECT_HIDE_ALL
                                        : KPRT_EVENT_PASTILLE_SELECT_SHOW_ALL);
}

bool cUIPastilleWnd::OnContextMenu(int32_t screen_x, int32_t screen_y) {
  // No menu while a left press or drag goes on: it would take the left release that ends the drag.
  if ((buttons_held & plat::kMkLeft) != 0) return true;
  // The menu takes the pointer: the release of the press that opened it never comes here.
  buttons_held = 0;
  menu.Show(this, screen_x, screen_y);
  return true;
}

bool cUIPastilleWnd::OnCommand(int32_t id, intptr_t, intptr_t) {
  for (const cMenuEvent& item : kMenuEvents) {
    if (item.item_id == id) {
      object->Raise(item.event_id);
      break;
    }
  }
  // An id without a row raises nothing but still counts as handled.
  return true;
}

bool cUIPastilleWnd::OnClose() {
  // The same event as the menu's exit item. Nothing is closed here; ClosePastille ends the loop
  // when the library answers with its close command.
  object->Raise(KPRT_EVENT_PASTILLE_SELECT_EXIT);
  return true;
}

void cUIPastilleWnd::OnShowWindow(int32_t shown) {
  // Only the shows the shell asked for arrive here: a waiting address is then reported.
  if (shown == 1) object->Controller()->OnReady();
}

bool cUIPastilleWnd::OnCopyData(const void* data) {
  const auto* copy = static_cast<const cCopyData*>(data);
  // The limit is in bytes: 512 are 256 UTF-16 units, so an address of 257 units (514 bytes) is
  // refused whole, not cut.
  if (copy == nullptr || copy->id != kHandOverDataId || copy->data == nullptr || copy->size > kHandOverMaxBytes) {
    return false;
  }
  // The link comes from the desktop the user is on: a pastille the user does not see there (the
  // window manager took it to another desktop or minimised it) comes back to it first, without the
  // keyboard, as the dialogs the link shows do.
  if (handle != nullptr && handle->isVisible() && !plat::ShownByServer(handle)) Show(wnd::kShowNoActivate);
  // The string copies the units, so the sender's buffer is needed only during this call. The size
  // is halved because QString counts units: 60 bytes make 30.
  object->Controller()->SetPendingAddress(QString(static_cast<const QChar*>(copy->data), copy->size / 2));
  return true;
}

void cUIPastilleWnd::OnDisplayChange(intptr_t wparam, intptr_t lparam) {
  const auto depth = static_cast<int32_t>(wparam);
  // A repeated depth ends here, before the base handling and the screen check. OnScreensChanged
  // does its own placing afterwards, so it does not depend on getting past this line.
  if (depth == colour_depth) return;
  sprt::cSprite::OnDisplayChange(wparam, lparam);
  // 16 is the lowest depth accepted; 15 or 8 shows the warning and ends the message loop directly,
  // without asking the library to exit.
  if (depth >= 16) {
    cScreenModel::Instance().CheckDisplayChange();
    return;
  }
  plat::SystemWarning(QString::fromLatin1(kPastilleTitle), ColourDepthWarning(depth));
  plat::PostQuit(0);
}

void cUIPastilleWnd::OnScreensChanged() {
  // The screens changed: their colour depth comes to the pastille as a display change.
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen != nullptr) OnDisplayChange(screen->depth(), 0);
  Replace();
  // Follows Replace, so that the check is made on the place the pastille has after it.
  HoldInsideScreen();
}

bool HandOverToPastille(cController* controller, const QString& address) {
  auto* pastille = static_cast<cUIPastille*>(controller->Registry().Pastille());
  if (pastille == nullptr || pastille->window == nullptr || pastille->window->handle == nullptr) return false;
  // The message points at this local and at the address's own buffer. That works because the
  // window procedure is called directly and returns before either goes away; a queued message
  // would need its own copy.
  const cCopyData copy{kHandOverDataId, static_cast<uint32_t>(address.size()) * 2, address.utf16()};
  plat::Msg msg;
  msg.kind = plat::MsgKind::kCopyData;
  msg.data = &copy;
  // The answer is OnCopyData's own, so an address that is too long comes back as false.
  return wnd::WindowProc(pastille->window->handle, msg).handled;
}

// ---- cUIPastille ------------------------------------------------------------------------------------

cUIPastille::cUIPastille(cController* controller) : cUIObject(controller, kUIKindPastille) {
  window = std::make_unique<cUIPastilleWnd>(this);
  // Comes before the title and the icon, which go to the created window. If no handle results, the
  // icon is skipped and the object still exists, so HandOverToPastille tests the handle again.
  window->Create();
  window->SetText(QString::fromLatin1(kPastilleTitle));
  // The icon of its task-bar entry.
  if (window->handle != nullptr) window->handle->setWindowIcon(ApplicationIcon());
}

cUIPastille::~cUIPastille() = default;

bool cUIPastille::Dispatch(int32_t code) { return DispatchRows<cUIPastille>(kPastilleRows, this, code); }

}  // namespace KP
