// The site windows: every open site is a per-pixel-alpha slide sprite that shows the slide the
// library rendered, highlights the button under the pointer, shows pointer and progress images
// under the cursor, and turns gestures into site events (activate a button, drag, wheel resize,
// context menu). One UI object, the site container, pops the site commands, owns the windows, the
// context menu, the resource images and the favourite confirmation, runs the hover timer while a
// site window under the pointer shows a load's progress, follows Shift's changes while the pointer
// is over a site window, launches the way out, and gives the heap's free memory back once the last
// window has closed. GUI thread only.
#pragma once

#include <QPoint>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "kprt/kprt.h"
#include "messagebox.h"
#include "sprt/sprt-ctrl.h"
#include "sprt/sprt.h"
#include "tooltip.h"
#include "ui/site-drawing.h"
#include "ui/title-item.h"
#include "uiobject.h"
#include "wnd/wnd-dialog.h"

class cUIKcontainer;
class cUIKsite;
class cUIFavoriteConfirmWnd;

// Mouse states of a site window (2 is never entered).
inline constexpr int32_t kSiteMouseIdle = 0;
inline constexpr int32_t kSiteMouseHovering = 1;
inline constexpr int32_t kSiteMouseDragging = 3;
inline constexpr int32_t kSiteMousePressed = 4;

// The pointer's travel from the press point (larger of the two axes) beyond which a press is no
// longer a click, and beyond which a press on a button becomes a drag.
inline constexpr int32_t kClickSlop = 2;
inline constexpr int32_t kDragSlop = 5;

// The container's thread timers (requested ids) and their periods. The heap's one-shot runs once
// the closing work of the last window is done.
inline constexpr uint32_t kHoverTimerId = 2;
inline constexpr int32_t kHoverTimerMs = 100;
inline constexpr uint32_t kWayOutTimerId = 3;
inline constexpr int32_t kWayOutTimerMs = 10;
inline constexpr uint32_t kHeapTrimTimerId = 4;
inline constexpr int32_t kHeapTrimTimerMs = 0;

// The site menu's command ids.
inline constexpr int32_t kSiteMenuTitle = 0;
inline constexpr int32_t kSiteMenuFavoriteAdd = 5;
inline constexpr int32_t kSiteMenuFavoriteRemove = 6;
inline constexpr int32_t kSiteMenuShare = 7;
inline constexpr int32_t kSiteMenuClose = 16;
inline constexpr int kSiteMenuTextCount = 17;

// The animation ids of a site window's glides.
inline constexpr int32_t kKeepInsideGlide = 1;
inline constexpr int32_t kOpeningGlide = 2;
inline constexpr int32_t kOpeningGlideDelayMs = 300;

inline constexpr char kNoMailerText[] = "No mailer available for this device.";
inline constexpr char kShareText[] = "Share...";

// The user size the library speaks of: per mille of the maximum scale, 250 to 1000. A tiny bias
// keeps a scale set from a user size reporting that same size.
int32_t UserSizeOfScale(double scale, double maximum_scale);

// Where a site window's pointer is in its gesture, and which buttons (indices in the shown
// rendition, -1 none) it concerns.
class cSiteMouseState {
 public:
  explicit cSiteMouseState(cUIKsite* site_window) : window(site_window) {}

  cUIKsite* window;
  int32_t state = kSiteMouseIdle;
  int32_t pressed = -1;
  int32_t hovered = -1;
  int32_t image = kSiteImageNone;
};

class cUIKsiteMenu : public wnd::cMenu {
 public:
  // Takes the language record's texts; the menu is rebuilt at its next showing.
  void SetTexts(const kprt_ksites_update_language_record& record);
  // Builds the menu for the window and runs it at the screen point. The window may be gone when
  // this returns.
  void ShowMenu(cUIKsite* window, int32_t screen_x, int32_t screen_y);
  // Item 0 is the title; the others are the plain owner-drawn items.
  bool Measure(wnd::cMeasureItem* item) const;
  bool Draw(const wnd::cDrawItem& item);
  // The ids of the menu's items in order, -1 for a separator (what the last ShowMenu built).
  std::vector<int32_t> ItemIds() const;

  QString texts[kSiteMenuTextCount];
  cSiteTitleItem title;
};

class cUIKsite : public sprt::cSlideSprite {
 public:
  cUIKsite(cUIKcontainer* owner, kprt_handle_site site);
  ~cUIKsite() override;

  bool OnCreate() override;
  bool OnCommand(int32_t id, intptr_t wparam, intptr_t lparam) override;
  void OnButtonDown(int32_t x, int32_t y, int32_t keys) override;
  void OnButtonUp(int32_t x, int32_t y, int32_t button) override;
  void OnMouseMove(int32_t x, int32_t y, int32_t keys) override;
  void OnMouseLeave() override;
  void OnLeftDoubleClick(int32_t x, int32_t y, int32_t keys) override;
  bool OnMouseWheel(int32_t screen_x, int32_t screen_y, int32_t delta, int32_t keys) override;
  void OnWheelCaptureEnd() override;
  bool OnContextMenu(int32_t screen_x, int32_t screen_y) override;
  bool OnMeasureItem(const void* item) override;
  bool OnDrawItem(const void* item) override;
  void OnScreensChanged() override;
  void OnShowWindow(int32_t shown) override;
  void MoveStart(int32_t x, int32_t y) override;
  void MoveStep(int32_t x, int32_t y) override;
  void MoveEnd(int32_t x, int32_t y) override;
  void ScaleStart() override;
  void ScaleStep(int32_t wheel_delta) override;
  void ScaleEnd() override;
  void OnAnimEvent(int32_t animation_id) override;
  void OnHover(int32_t x, int32_t y, int32_t keys) override;
  void OnPictureChanged() override;

  void Open(const kprt_ksites_site_open_record& record);
  void UpdateSlide(const kprt_ksites_site_update_slide_record& record);
  void SetUserSize(int32_t user_size);
  int32_t UserSize() const { return UserSizeOfScale(scale, maximum_scale); }
  void EnsureVisible(int32_t delay_ms);
  // The lead with the rollovers of the hovered button (-1 none) and the vignette become the
  // sprite's renditions.
  void Compose(int32_t hovered);
  void ShowPointerImage(int32_t id);
  void ShowProgress();

  void HoverUpdate(const QPoint& point, int32_t flags);
  void ResetMouse();
  void ClearButtons();
  // The rendition on show: the vignette below the threshold scale, else the lead.
  const cSiteSlide& Shown() const { return threshold_scale > scale ? vignette : lead; }
  bool VignetteShown() const { return threshold_scale > scale; }
  // A desktop point in pixels of the shown rendition.
  QPoint ToPixels(const QPoint& point) const;
  // What the menu's title shows of this window.
  cTitleSite TitleSite() const;
  // A glide is prepared by the open and waits for the first show.
  bool OpeningGlidePrepared() const { return opening_prepared_; }

  cUIKcontainer* container;
  kprt_handle_site handle_site;
  std::unique_ptr<cSiteMouseState> mouse;
  cSiteSlide lead{kSlideLead};
  cSiteSlide vignette{kSlideVignette};
  wnd::cBitmapPtr composed = std::make_shared<wnd::cBitmap>();
  QString address;
  int32_t foreground[3] = {};
  int32_t background[3] = {};
  wnd::cBitmapPtr address_picture;
  bool favourite = false;
  bool secure = false;
  bool adult = false;
  int32_t lc = 0;
  bool click_pending = false;
  QPoint press_point;
  int32_t mouse_down = 0;
  // The mouse buttons down (key bits) as the presses and releases on this window tell.
  int32_t buttons_held = 0;
  int32_t activated_index = 0;
  QPoint last_cursor;
  std::unique_ptr<cUIToolTip> tool_tip;
  int32_t progress = -1;
  bool tool_tip_free = true;
  sprt::cSlideMovingCtrl moving_ctrl;
  sprt::cSpriteScaleCtrl wheel_ctrl;
  std::unique_ptr<sprt::cSpriteAnimCtrl> anim_ctrl;

 private:
  // The mouse state's part of a slide update: the buttons of the old slide are let go.
  void ForgetOldButtons();
  // The left press and release of a gesture.
  void Press(const QPoint& point, int32_t flags);
  void Release(const QPoint& point, int32_t flags);
  // Makes the window current and reports the event; false when the report's cycle deleted this
  // window (nothing of it may be touched then).
  bool RaiseForThis(kprt_event_id event_id);

  bool opening_prepared_ = false;
  bool destroying_ = false;
  // Expires with the window, so a caller can tell whether a report deleted it.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

class cUIKcontainer : public KP::cUIObject {
 public:
  explicit cUIKcontainer(cController* controller);
  ~cUIKcontainer() override;
  bool Dispatch(int32_t code) override;

  // The window of the site; with create, a new one when none.
  cUIKsite* FindSite(kprt_handle_site site, bool create);
  // Deletes the site's window; after the last one the heap's free memory is given back, once the
  // event loop is free again.
  bool CloseSite(kprt_handle_site site);
  // Starts the hover timer while a site window that has the pointer (between the first move the
  // server reports over it and its leave) shows a load's progress, whose frames the timer animates,
  // and stops it otherwise: a pointer resting on a loaded site wakes nothing. While a site window has
  // the pointer, Shift's changes are followed (plat::WatchShift).
  void FollowPointer();
  void SetCurrentSite(cUIKsite* window);
  // The confirmation dialog's answers: Confirm reports the favourite for its site, Cancel or a
  // close only removes the dialog. Both delete the dialog.
  void ConfirmFavourite(cUIKsite* window);
  void CancelFavourite();
  // Makes the confirmation for the window when none exists, places and shows it.
  void OpenFavouriteConfirm(cUIKsite* window);
  bool AnyVisible() const;
  void OnThreadTimer(uint32_t id);
  // The procedure of the container's thread timers.
  static void TimerProc(uint32_t id);

  // Whether Shift is down; a seam for tests (null restores the keyboard's state as the server's
  // events left it, plat::ShiftDown).
  using ShiftFunction = bool (*)();
  static void SetShiftSeam(ShiftFunction function);
  // Shift went down or up: the hovered current site of every container shows its buttons' rollover
  // and pointer image again, or takes them away while Shift is down.
  static void ShiftChanged();
  // Whether a mail program exists; a seam for tests (null restores the desktop's answer).
  using MailClientFunction = bool (*)();
  static void SetMailClientSeam(MailClientFunction function);

  std::vector<std::unique_ptr<cUIKsite>> sites;
  uint32_t hover_timer = 0;
  cUIKsite* current_site = nullptr;
  // Shift (plat::kMkShift) as last followed.
  int32_t shift_state = 0;
  cUIKsiteMenu menu;
  cResourceImages images;
  std::unique_ptr<cUIFavoriteConfirmWnd> confirmation;
  uint32_t way_out_timer = 0;
  uint32_t heap_trim_timer = 0;
  QString way_out_uri;
  int32_t way_out_scheme = 0;
  std::unique_ptr<cMessageBox> message_box;

 private:
  // Shift's state (the seam's answer) on the hovered current site.
  void FollowShift();
};

// The site container of the controller's registry; null when none exists.
cUIKcontainer* FindSiteContainer(cController* controller);
