/*
 * Runs the two address lists, favourites and recently visited sites, which differ in their texts,
 * layout and the extra Clear button but share their work through the templates below. A library
 * command goes from Dispatch() to a handler that pops its record and then updates the object or
 * its dialog. The object owns the addresses, labels and saved corner, so they outlive the dialog,
 * which copies them into its controls. User actions go the other way: the dialog raises an event
 * on its object, which reports it to the library, and the dialog itself stays until a hide or
 * close command arrives.
 */
#include "ui/list-windows.h"

#include <QIcon>
#include <algorithm>

#include "application.h"
#include "plat/plat.h"
#include "ui/dialog-place.h"
#include "ui/ui-calls.h"
#include "utils.h"

namespace KP {

namespace {

// A row has either a command handler or an event report, and null in the other place. A new
// command or event needs its row here to be reached through Dispatch().
constexpr UIHandlerRow<cUIFavorites> kFavoritesRows[] = {
    {KPRT_EVENT_FAVORITES_CANCEL, nullptr, [](cUIFavorites* o) { return o->ReportCancel(); }},
    {KPRT_COMMAND_FAVORITES_UPDATE_LANGUAGE, [](cUIFavorites* o) { return o->UpdateLanguage(); }, nullptr},
    {KPRT_COMMAND_FAVORITES_UPDATE_LIST, [](cUIFavorites* o) { return o->UpdateList(); }, nullptr},
    {KPRT_COMMAND_FAVORITES_UPDATE_MENU, [](cUIFavorites* o) { return o->UpdateMenu(); }, nullptr},
    {KPRT_COMMAND_FAVORITES_OPEN, [](cUIFavorites* o) { return o->OpenDialog(); }, nullptr},
    {KPRT_COMMAND_FAVORITES_CLOSE, [](cUIFavorites* o) { return o->CloseDialog(); }, nullptr},
    {KPRT_COMMAND_FAVORITES_SHOW, [](cUIFavorites* o) { return o->ShowDialog(); }, nullptr},
    {KPRT_COMMAND_FAVORITES_HIDE, [](cUIFavorites* o) { return o->HideDialog(); }, nullptr},
};

constexpr UIHandlerRow<cUIRecents> kRecentsRows[] = {
    {KPRT_EVENT_RECENTS_CANCEL, nullptr, [](cUIRecents* o) { return o->ReportCancel(); }},
    {KPRT_EVENT_RECENTS_CLEAR, nullptr, [](cUIRecents* o) { return o->ReportClear(); }},
    {KPRT_COMMAND_RECENTS_OPEN, [](cUIRecents* o) { return o->OpenDialog(); }, nullptr},
    {KPRT_COMMAND_RECENTS_UPDATE_LANGUAGE, [](cUIRecents* o) { return o->UpdateLanguage(); }, nullptr},
    {KPRT_COMMAND_RECENTS_UPDATE_LIST, [](cUIRecents* o) { return o->UpdateList(); }, nullptr},
    {KPRT_COMMAND_RECENTS_UPDATE_MENU, [](cUIRecents* o) { return o->UpdateMenu(); }, nullptr},
    {KPRT_COMMAND_RECENTS_CLOSE, [](cUIRecents* o) { return o->CloseDialog(); }, nullptr},
    {KPRT_COMMAND_RECENTS_SHOW, [](cUIRecents* o) { return o->ShowDialog(); }, nullptr},
    {KPRT_COMMAND_RECENTS_HIDE, [](cUIRecents* o) { return o->HideDialog(); }, nullptr},
};

// A failed measure counts as 0x0 and not as the -1x-1 of a default QSize, so the layouts fall back
// on their minimum button width of 80.
QSize Measured(const wnd::cWndObject& control, const QString& text) {
  QSize size;
  if (!wnd::MeasureText(control, nullptr, text, &size)) return QSize(0, 0);
  return size;
}

// The list's addresses: every text of the record that has both a size and a pointer, in order.
std::vector<QString> ReadAddresses(const kprt_command_text_list_record& record) {
  std::vector<QString> addresses;
  if (record.texts == nullptr) return addresses;
  // The count is only an upper bound, because entries without text are skipped below. The result
  // can be shorter than the record, so its indexes are not those of the record.
  addresses.reserve(record.count);
  for (uint32_t i = 0; i < record.count; ++i) {
    const kprt_text_argument& text = record.texts[i];
    if (text.size == 0 || text.pointer == nullptr) continue;
    addresses.push_back(ReadTextUnits(text.size, text.pointer));
  }
  return addresses;
}

// To be called before the labels are measured, since the measuring goes through these controls.
// Without a current style, or for a control without a widget, the font stays as it is.
void GiveGuiFont(std::initializer_list<wnd::cWndObject*> controls) {
  wnd::cGuiStyle* style = wnd::cGuiStyle::Current();
  if (style == nullptr) return;
  for (wnd::cWndObject* control : controls) {
    if (control->handle != nullptr) control->handle->setFont(style->gui_font);
  }
}

void PutControl(wnd::cWndObject& control, const QRect& r) { control.SetRect(r.x(), r.y(), r.width(), r.height()); }

// The dialog's outer size from the layout: the frame's width counted twice, its height once. Run
// at creation, before the window manager framed the window: no later placement takes this size.
void SizeDialog(wnd::cDialogWnd* window, const cListLayout& layout) {
  // A layout of 320x247 with a frame extra of 10x30 gives a window of 340x277.
  const QSize extra = FrameExtra(window->handle);
  window->SetRect(window->x, window->y, layout.width + 2 * extra.width(), layout.height + extra.height());
}

// A list dialog's button with its place and its label.
struct cPlacedButton {
  // Points at a button and a label owned by others, and is meant to live only for the call to
  // PutListControls().
  wnd::cButton* button;
  QRect rect;
  const QString* label;
};

// The dialog sized from the layout, then the list and the buttons put in place and labelled, in order.
// Setting a button's text stores its measure: the common size is the one that counts.
void PutListControls(wnd::cDialogWnd* window, wnd::cListCtrl& list, const cListLayout& layout,
                     std::initializer_list<cPlacedButton> buttons) {
  SizeDialog(window, layout);
  PutControl(list, layout.list);
  for (const cPlacedButton& placed : buttons) PutControl(*placed.button, placed.rect);
  for (const cPlacedButton& placed : buttons) placed.button->SetText(*placed.label);
  // This pass must come after the texts are set. Otherwise each button would keep the measure of
  // its own label, and the sizes would no longer agree with the layout.
  for (const cPlacedButton& placed : buttons) {
    placed.button->width = layout.button_width;
    placed.button->height = layout.button_height;
  }
}

// The show command's work, common to both list objects: the dialog made when there is none, then,
// made or hidden, put back where a hide left it while that place is on a screen, or else near the
// cursor. A dialog still open (the window manager may have minimised it, or taken it to another
// desktop) comes back as it stands, where the user left it.
template <typename Object, typename Window>
void ShowListDialog(Object* object) {
  // Has to be worked out before the next line, which makes the dialog when there is none:
  // afterwards a new dialog could not be told from one that was already open.
  const bool open = object->window != nullptr && !object->hidden;
  Window* window = MadeDialog<Window>(object);
  if (!open && window->handle != nullptr) {
    if (!PutBackAtSavedPlace(window, object->saved_x, object->saved_y)) PlaceCaptionOnCursor(window);
  }
  // Cleared on every show, so that a second show without a hide in between finds the dialog open
  // and does not move it.
  object->hidden = false;
  window->Show(wnd::kShowNormal);
}

// The hide command's work: the top-left corner kept for the next show; the dialog stays.
template <typename Object>
void HideListDialog(Object* object) {
  // Without a dialog nothing changes, not even the saved corner. Since the window object is kept,
  // a list update that arrives while it is hidden still refills it, and the next show needs no new
  // dialog.
  if (object->window == nullptr || object->window->handle == nullptr) return;
  KeepCorner(object->window.get(), &object->saved_x, &object->saved_y);
  object->window->Hide();
  object->hidden = true;
}

// The close command's work: the place forgotten and the dialog destroyed.
template <typename Object>
void CloseListDialog(Object* object) {
  // The place is forgotten even when there is no dialog, so a corner saved by an earlier hide
  // cannot affect the next show.
  object->ForgetPosition();
  if (object->window == nullptr) return;
  object->window->Hide();
  object->window.reset();
}

// The receivers get a pointer to this function's own parameter, which is valid only until
// Broadcast() returns; one that needs the flag later must copy it. Without an application object
// nobody is told.
void TellMenuChanged(int kind, bool active) {
  if (cApplication* application = cApplication::Instance()) application->Broadcast(kind, &active);
}

// The notification code sits in bits 16 to 31 of the parameter: 0x00020001 gives 2. The cast to
// unsigned keeps the shift from depending on the sign, and the mask drops the higher bits of a
// 64-bit value.
int32_t NotificationOf(intptr_t wparam) {
  return static_cast<int32_t>((static_cast<uintptr_t>(wparam) >> 16) & 0xffff);
}

// Fills the list from the addresses; the buttons given are enabled exactly when there is one.
void FillList(wnd::cListCtrl& list, const std::vector<QString>& addresses,
              std::initializer_list<wnd::cWndObject*> buttons) {
  std::vector<const QString*> items;
  items.reserve(addresses.size());
  // The rows are handed over as pointers to the object's own strings, in the same order as the
  // addresses. SelectedAddress() relies on that order when it uses a row number as an index.
  for (const QString& address : addresses) items.push_back(&address);
  list.SetItems(items);
  const bool any = list.GetCount() > 0;
  for (wnd::cWndObject* button : buttons) button->Enable(any);
  // The first row is selected after every refill, so Open has an address to work on at once; an
  // earlier selection is not restored.
  if (any) list.SelectFirst();
}

// The selected address, or a null text when none is selected.
QString SelectedAddress(const wnd::cListCtrl& list, const std::vector<QString>& addresses) {
  const int32_t index = list.GetCurSel();
  // The upper bound is checked as well as the negative index, so a row number that does not fit
  // the current addresses counts as no selection.
  if (index < 0 || static_cast<size_t>(index) >= addresses.size()) return QString();
  return addresses[static_cast<size_t>(index)];
}

using cTextListPop = int32_t (*)(kprt_controller_handle, kprt_command_text_list_record*, kprt_result_code*,
                                 kprt_argument_pool*);
using cFlagPop = int32_t (*)(kprt_controller_handle, kprt_command_flag_record*, kprt_result_code*);
using cPlainPop = int32_t (*)(kprt_controller_handle, kprt_command_record*, kprt_result_code*);

// The list command's work, common to both list objects: the addresses read and the open dialog refilled.
template <typename Object>
bool UpdateAddresses(Object* object, int32_t command, cTextListPop pop) {
  kprt_command_text_list_record record{};
  record.command_id = command;
  cArgumentsHolder holder;
  // The holder goes in with the record and stays in scope until the addresses have been read from
  // it. If the pop fails, the old addresses and the open list stay as they were.
  if (!PopCommand(object, pop, &record, &holder)) return false;
  object->addresses = ReadAddresses(record);
  // The addresses are replaced first because Fill() reads them from the object. Without a dialog
  // they simply wait there, and OnCreate() fills the list from them.
  if (object->window != nullptr) object->window->Fill();
  return true;
}

// The menu command's work: the flag kept and told to the application's windows.
template <typename Object>
bool UpdateMenuFlag(Object* object, int32_t command, cFlagPop pop, int broadcast) {
  kprt_command_flag_record record{};
  record.command_id = command;
  if (!PopCommand(object, pop, &record)) return false;
  // Only the value 1 turns the menu on; any other number counts as off. The flag is stored before
  // the broadcast, so a receiver that asks the object sees the new value.
  object->menu_active = record.active == 1;
  TellMenuChanged(broadcast, object->menu_active);
  return true;
}

// A command without arguments: popped, then its work done.
template <typename Object, typename Work>
bool PlainCommand(Object* object, int32_t command, cPlainPop pop, Work work) {
  // Work can be a lambda or one of the function templates above. It runs only after a successful
  // pop, and since its result is not looked at, the command counts as handled from then on.
  kprt_command_record record{command};
  if (!PopCommand(object, pop, &record)) return false;
  work(object);
  return true;
}

// Hands the selected address to the controller and raises the cancel event; nothing without a
// selection. The dialog may be gone once the library answered: only the object is used from there.
template <typename Object>
void OpenSelectedAddress(const wnd::cListCtrl& list, Object* object, int32_t cancel_event) {
  // A copy, not a reference into the object's list: it stays valid if the call below leads to the
  // addresses being replaced or the dialog being destroyed.
  const QString address = SelectedAddress(list, object->addresses);
  // The test is for null, the value SelectedAddress() returns when there is no selection; no event
  // is raised then, and the dialog stays open.
  if (address.isNull()) return;
  object->Controller()->OpenAddress(address);
  object->Raise(cancel_event);
}

}  // namespace

// The buttons share one size and stand centred as a pair. Labels of 30x15 and 45x15 give 80x25
// buttons in a 320x247 client area: the list is 316x200 at (2, 2), Open is at x 70 and Cancel at x
// 170, both at y 212, with 70 free on either side.
cListLayout LayOutFavorites(const QSize& open, const QSize& cancel) {
  cListLayout layout;
  layout.button_width = std::max({80, open.width() + 20, cancel.width() + 20});
  layout.button_height = std::max(open.height(), cancel.height()) + 10;
  // Two buttons of 80 would need only 210, so the lower limit of 320 applies; buttons of 150 need
  // 350 and set the width themselves.
  layout.width = std::clamp(2 * layout.button_width + 50, 320, 640);
  layout.height = std::max(240, layout.button_height + 222);
  const int32_t w = layout.width;
  const int32_t h = layout.height;
  const QSize button(layout.button_width, layout.button_height);
  // The 22 is made up of the 2 above the list, 10 between the list and the buttons, and 10 below
  // the buttons. It must change together with the y computed next.
  layout.list = QRect(2, 2, w - 4, h - layout.button_height - 22);
  const int32_t y = h - layout.button_height - 10;
  const int32_t open_x = (w - 2 * layout.button_width - 20) / 2;
  layout.open = QRect(QPoint(open_x, y), button);
  layout.cancel = QRect(QPoint(open_x + layout.button_width + 20, y), button);
  return layout;
}

// Clear stands alone at the left edge while Open and Cancel are counted from the right one. With
// 80x25 buttons the width is 320, and they start at x 10, 130 and 230, leaving 10 free at the
// right. When the width is above its lower limit, the gap after Clear is 20 like the other:
// buttons of 120 give a width of 420 and put Open at x 150.
cListLayout LayOutRecents(const QSize& open, const QSize& cancel, const QSize& clear) {
  cListLayout layout;
  layout.button_width = std::max({80, open.width() + 20, cancel.width() + 20, clear.width() + 20});
  layout.button_height = std::max({open.height(), cancel.height(), clear.height()}) + 10;
  // The 60 covers margins of 10 on both sides and two gaps of 20.
  layout.width = std::clamp(3 * layout.button_width + 60, 320, 640);
  layout.height = std::max(240, layout.button_height + 222);
  const int32_t w = layout.width;
  const int32_t h = layout.height;
  const QSize button(layout.button_width, layout.button_height);
  layout.list = QRect(2, 2, w - 4, h - layout.button_height - 22);
  const int32_t y = h - layout.button_height - 10;
  layout.clear = QRect(QPoint(10, y), button);
  const int32_t open_x = w - 2 * layout.button_width - 30;
  layout.open = QRect(QPoint(open_x, y), button);
  layout.cancel = QRect(QPoint(open_x + layout.button_width + 20, y), button);
  return layout;
}

// ---- cUIFavoritesWnd --------------------------------------------------------------------------------

bool cUIFavoritesWnd::OnCreate() {
  if (!cDialogWnd::OnCreate()) return false;
  JoinLayer(0);
  list.Create(this);
  list.InitStorage();
  open.Create(this, kFavoritesOpenId);
  cancel.Create(this, kFavoritesCancelId);
  GiveGuiFont({&list, &open, &cancel});
  SetText(object_->title);
  handle->setWindowIcon(ApplicationIcon());
  const cListLayout layout =
      LayOutFavorites(Measured(open, object_->open_label), Measured(cancel, object_->cancel_label));
  button_width = layout.button_width;
  button_height = layout.button_height;
  PutListControls(this, list, layout,
                  {{&open, layout.open, &object_->open_label}, {&cancel, layout.cancel, &object_->cancel_label}});
  Fill();
  // A first position for the new dialog; ShowListDialog() may still move it to the saved corner
  // before it is shown.
  PlaceCaptionOnCursor(this);
  list.SetFocus();
  return true;
}

// Cancel is left out of the buttons, so it keeps working when the list is empty.
void cUIFavoritesWnd::Fill() { FillList(list, object_->addresses, {&open}); }

void cUIFavoritesWnd::OpenSelected() { OpenSelectedAddress(list, object_, KPRT_EVENT_FAVORITES_CANCEL); }

// Both the control's id and the notification code must match, so other notifications from the same
// controls, such as a change of selection, do nothing. A double click on a row does the same as
// Open.
bool cUIFavoritesWnd::OnCommand(int32_t id, intptr_t wparam, intptr_t) {
  const int32_t code = NotificationOf(wparam);
  if (id == kFavoritesListId && code == wnd::kLbnDblClk) {
    OpenSelected();
  } else if (id == kFavoritesOpenId && code == wnd::kBnClicked) {
    OpenSelected();
  } else if (id == kFavoritesCancelId && code == wnd::kBnClicked) {
    object_->Raise(KPRT_EVENT_FAVORITES_CANCEL);
  }
  return true;
}

bool cUIFavoritesWnd::OnClose() {
  object_->Raise(KPRT_EVENT_FAVORITES_CANCEL);
  return true;
}

// Focus given to the dialog itself goes on to the list, so the keyboard works on the rows.
void cUIFavoritesWnd::OnSetFocus() { list.SetFocus(); }

// ---- cUIFavorites -----------------------------------------------------------------------------------

bool cUIFavorites::Dispatch(int32_t code) { return DispatchRows<cUIFavorites>(kFavoritesRows, this, code); }

bool cUIFavorites::UpdateLanguage() {
  kprt_favorites_update_language_record record{};
  record.command_id = KPRT_COMMAND_FAVORITES_UPDATE_LANGUAGE;
  cArgumentsHolder holder;
  // The command is popped although its texts are not used, and the labels are set only when that
  // succeeds. They reach the dialogs created from now on; one that already exists keeps its
  // labels.
  if (!PopCommand(this, kprt_table.kprt_ui_favorites_command_update_language_pop, &record, &holder)) {
    return false;
  }
  // The shell's own labels; the library's texts are not shown.
  title = QStringLiteral("Favorites");
  open_label = QStringLiteral("Open");
  cancel_label = QStringLiteral("Cancel");
  return true;
}

bool cUIFavorites::UpdateList() {
  return UpdateAddresses(this, KPRT_COMMAND_FAVORITES_UPDATE_LIST, kprt_table.kprt_ui_favorites_command_update_list_pop);
}

bool cUIFavorites::UpdateMenu() {
  return UpdateMenuFlag(this, KPRT_COMMAND_FAVORITES_UPDATE_MENU, kprt_table.kprt_ui_favorites_command_update_menu_pop,
                        kBroadcastFavoritesMenuChanged);
}

// Makes no window, whatever its name suggests: it only drops the saved corner, so that the next
// show command places the dialog at the cursor again unless it is already open.
bool cUIFavorites::OpenDialog() {
  return PlainCommand(this, KPRT_COMMAND_FAVORITES_OPEN, kprt_table.kprt_ui_favorites_command_open_pop,
                      [](cUIFavorites* o) { o->ForgetPosition(); });
}

bool cUIFavorites::CloseDialog() {
  return PlainCommand(this, KPRT_COMMAND_FAVORITES_CLOSE, kprt_table.kprt_ui_favorites_command_close_pop,
                      &CloseListDialog<cUIFavorites>);
}

bool cUIFavorites::ShowDialog() {
  return PlainCommand(this, KPRT_COMMAND_FAVORITES_SHOW, kprt_table.kprt_ui_favorites_command_show_pop,
                      &ShowListDialog<cUIFavorites, cUIFavoritesWnd>);
}

bool cUIFavorites::HideDialog() {
  return PlainCommand(this, KPRT_COMMAND_FAVORITES_HIDE, kprt_table.kprt_ui_favorites_command_hide_pop,
                      &HideListDialog<cUIFavorites>);
}

// Only tells the library that the user is done with the list; the dialog is neither hidden nor
// destroyed here.
bool cUIFavorites::ReportCancel() {
  const kprt_event_record record{KPRT_EVENT_FAVORITES_CANCEL};
  return ReportEvent(this, kprt_table.kprt_ui_favorites_event_cancel_report, record);
}

// ---- cUIRecentsWnd ----------------------------------------------------------------------------------

bool cUIRecentsWnd::OnCreate() {
  if (!cDialogWnd::OnCreate()) return false;
  JoinLayer(0);
  list.Create(this);
  list.InitStorage();
  open.Create(this, kRecentsOpenId);
  cancel.Create(this, kRecentsCancelId);
  clear.Create(this, kRecentsClearId);
  GiveGuiFont({&list, &open, &cancel, &clear});
  SetText(object_->title);
  handle->setWindowIcon(ApplicationIcon());
  const cListLayout layout =
      LayOutRecents(Measured(open, object_->open_label), Measured(cancel, object_->cancel_label),
                    Measured(clear, object_->clear_label));
  button_width = layout.button_width;
  button_height = layout.button_height;
  PutListControls(this, list, layout,
                  {{&clear, layout.clear, &object_->clear_label},
                   {&open, layout.open, &object_->open_label},
                   {&cancel, layout.cancel, &object_->cancel_label}});
  Fill();
  PlaceCaptionOnCursor(this);
  list.SetFocus();
  return true;
}

// With no addresses there is nothing to open or to clear, so both buttons are disabled and only
// Cancel is left.
void cUIRecentsWnd::Fill() { FillList(list, object_->addresses, {&clear, &open}); }

void cUIRecentsWnd::OpenSelected() { OpenSelectedAddress(list, object_, KPRT_EVENT_RECENTS_CANCEL); }

bool cUIRecentsWnd::OnCommand(int32_t id, intptr_t wparam, intptr_t) {
  const int32_t code = NotificationOf(wparam);
  if (id == kRecentsListId && code == wnd::kLbnDblClk) {
    OpenSelected();
  } else if (id == kRecentsOpenId && code == wnd::kBnClicked) {
    OpenSelected();
  } else if (id == kRecentsClearId && code == wnd::kBnClicked) {
    // Only raises the event: the rows and the object's addresses stay until an update list command
    // brings the new list.
    object_->Raise(KPRT_EVENT_RECENTS_CLEAR);
  } else if (id == kRecentsCancelId && code == wnd::kBnClicked) {
    object_->Raise(KPRT_EVENT_RECENTS_CANCEL);
  }
  return true;
}

bool cUIRecentsWnd::OnClose() {
  object_->Raise(KPRT_EVENT_RECENTS_CANCEL);
  return true;
}

void cUIRecentsWnd::OnSetFocus() { list.SetFocus(); }

// ---- cUIRecents -------------------------------------------------------------------------------------

bool cUIRecents::Dispatch(int32_t code) { return DispatchRows<cUIRecents>(kRecentsRows, this, code); }

bool cUIRecents::OpenDialog() {
  return PlainCommand(this, KPRT_COMMAND_RECENTS_OPEN, kprt_table.kprt_ui_recents_command_open_pop,
                      [](cUIRecents* o) { o->ForgetPosition(); });
}

bool cUIRecents::UpdateLanguage() {
  kprt_recents_update_language_record record{};
  record.command_id = KPRT_COMMAND_RECENTS_UPDATE_LANGUAGE;
  cArgumentsHolder holder;
  // As with the favourites, a failed pop leaves the old labels, and a dialog that already exists
  // is not relabelled.
  if (!PopCommand(this, kprt_table.kprt_ui_recents_command_update_language_pop, &record, &holder)) {
    return false;
  }
  title = QStringLiteral("Recently Visited");
  clear_label = QStringLiteral("Clear");
  open_label = QStringLiteral("Open");
  cancel_label = QStringLiteral("Cancel");
  return true;
}

bool cUIRecents::UpdateList() {
  return UpdateAddresses(this, KPRT_COMMAND_RECENTS_UPDATE_LIST, kprt_table.kprt_ui_recents_command_update_list_pop);
}

bool cUIRecents::UpdateMenu() {
  return UpdateMenuFlag(this, KPRT_COMMAND_RECENTS_UPDATE_MENU, kprt_table.kprt_ui_recents_command_update_menu_pop,
                        kBroadcastRecentsMenuChanged);
}

// Unlike the hide command, this destroys the dialog and forgets its corner; the addresses and
// labels stay in the object for the next one.
bool cUIRecents::CloseDialog() {
  return PlainCommand(this, KPRT_COMMAND_RECENTS_CLOSE, kprt_table.kprt_ui_recents_command_close_pop,
                      &CloseListDialog<cUIRecents>);
}

bool cUIRecents::ShowDialog() {
  return PlainCommand(this, KPRT_COMMAND_RECENTS_SHOW, kprt_table.kprt_ui_recents_command_show_pop,
                      &ShowListDialog<cUIRecents, cUIRecentsWnd>);
}

bool cUIRecents::HideDialog() {
  return PlainCommand(this, KPRT_COMMAND_RECENTS_HIDE, kprt_table.kprt_ui_recents_command_hide_pop,
                      &HideListDialog<cUIRecents>);
}

bool cUIRecents::ReportCancel() {
  const kprt_event_record record{KPRT_EVENT_RECENTS_CANCEL};
  return ReportEvent(this, kprt_table.kprt_ui_recents_event_cancel_report, record);
}

// Leaves the addresses untouched and does not raise the cancel event, so the dialog stays open
// after Clear.
bool cUIRecents::ReportClear() {
  const kprt_event_record record{KPRT_EVENT_RECENTS_CLEAR};
  return ReportEvent(this, kprt_table.kprt_ui_recents_event_clear_report, record);
}

}  // namespace KP
