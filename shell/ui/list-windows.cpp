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

QSize Measured(const wnd::cWndObject& control, const QString& text) {
  QSize size;
  if (!wnd::MeasureText(control, nullptr, text, &size)) return QSize(0, 0);
  return size;
}

// The window's size less its client size.
QSize FrameExtra(plat::Handle handle) {
  const QRect frame = plat::FrameRect(handle);
  const QRect client = plat::ClientRect(handle);
  return QSize(frame.width() - client.width(), frame.height() - client.height());
}

// The list's addresses: every text of the record that has both a size and a pointer, in order.
std::vector<QString> ReadAddresses(const kprt_command_text_list_record& record) {
  std::vector<QString> addresses;
  if (record.texts == nullptr) return addresses;
  addresses.reserve(record.count);
  for (uint32_t i = 0; i < record.count; ++i) {
    const kprt_text_argument& text = record.texts[i];
    if (text.size == 0 || text.pointer == nullptr) continue;
    addresses.push_back(ReadTextUnits(text.size, text.pointer));
  }
  return addresses;
}

void GiveGuiFont(std::initializer_list<wnd::cWndObject*> controls) {
  wnd::cGuiStyle* style = wnd::cGuiStyle::Current();
  if (style == nullptr) return;
  for (wnd::cWndObject* control : controls) {
    if (control->handle != nullptr) control->handle->setFont(style->gui_font);
  }
}

void PutControl(wnd::cWndObject& control, const QRect& r) { control.SetRect(r.x(), r.y(), r.width(), r.height()); }

// The dialog's outer size from the layout: the frame's width counted twice, its height once.
void SizeDialog(wnd::cDialogWnd* window, const cListLayout& layout) {
  const QSize extra = FrameExtra(window->handle);
  window->SetRect(window->x, window->y, layout.width + 2 * extra.width(), layout.height + extra.height());
}

// The caption's middle on the cursor, clamped into the work area of the cursor's screen.
void PlaceNearTheCursor(wnd::cDialogWnd* window) {
  if (window->handle == nullptr) return;
  const int32_t caption = plat::ClientRect(window->handle).y() - plat::FrameRect(window->handle).y();
  const QPoint corner = PlaceNearCursor(plat::CursorPos(), window->width, window->height, caption / 2);
  window->SetPosition(corner.x(), corner.y(), true);
}

// The show command's work, common to both list objects: the dialog made when there is none, then
// put back where a hide left it while that place is on a screen, or else near the cursor.
template <typename Object, typename Window>
void ShowListDialog(Object* object) {
  if (object->window == nullptr) {
    object->window = std::make_unique<Window>(object);
    object->window->Create();
  }
  Window* window = object->window.get();
  if (window->handle != nullptr) {
    if (object->saved_x != INT_MAX && object->saved_y != INT_MAX &&
        SavedPlaceOnScreen(object->saved_x, object->saved_y, window->width)) {
      window->SetPosition(object->saved_x, object->saved_y, true);
    } else {
      PlaceNearTheCursor(window);
    }
  }
  window->Show(wnd::kShowNormal);
}

// The hide command's work: the top-left corner kept for the next show; the dialog stays.
template <typename Object>
void HideListDialog(Object* object) {
  if (object->window == nullptr || object->window->handle == nullptr) return;
  const QPoint corner = plat::FrameRect(object->window->handle).topLeft();
  object->saved_x = corner.x();
  object->saved_y = corner.y();
  object->window->Hide();
}

// The close command's work: the place forgotten and the dialog destroyed.
template <typename Object>
void CloseListDialog(Object* object) {
  object->ForgetPosition();
  if (object->window == nullptr) return;
  object->window->Hide();
  object->window.reset();
}

void TellMenuChanged(int kind, bool active) {
  if (cApplication* application = cApplication::Instance()) application->Broadcast(kind, &active);
}

int32_t NotificationOf(intptr_t wparam) {
  return static_cast<int32_t>((static_cast<uintptr_t>(wparam) >> 16) & 0xffff);
}

// Fills the list from the addresses; the buttons given are enabled exactly when there is one.
void FillList(wnd::cListCtrl& list, const std::vector<QString>& addresses,
              std::initializer_list<wnd::cWndObject*> buttons) {
  std::vector<const QString*> items;
  items.reserve(addresses.size());
  for (const QString& address : addresses) items.push_back(&address);
  list.SetItems(items);
  const bool any = list.GetCount() > 0;
  for (wnd::cWndObject* button : buttons) button->Enable(any);
  if (any) list.SelectFirst();
}

// The selected address, or a null text when none is selected.
QString SelectedAddress(const wnd::cListCtrl& list, const std::vector<QString>& addresses) {
  const int32_t index = list.GetCurSel();
  if (index < 0 || static_cast<size_t>(index) >= addresses.size()) return QString();
  return addresses[static_cast<size_t>(index)];
}

}  // namespace

cListLayout LayOutFavorites(const QSize& open, const QSize& cancel) {
  cListLayout layout;
  layout.button_width = std::max({80, open.width() + 20, cancel.width() + 20});
  layout.button_height = std::max(open.height(), cancel.height()) + 10;
  layout.width = std::clamp(2 * layout.button_width + 50, 320, 640);
  layout.height = std::max(240, layout.button_height + 222);
  const int32_t w = layout.width;
  const int32_t h = layout.height;
  const QSize button(layout.button_width, layout.button_height);
  layout.list = QRect(2, 2, w - 4, h - layout.button_height - 22);
  const int32_t y = h - layout.button_height - 10;
  const int32_t open_x = (w - 2 * layout.button_width - 20) / 2;
  layout.open = QRect(QPoint(open_x, y), button);
  layout.cancel = QRect(QPoint(open_x + layout.button_width + 20, y), button);
  return layout;
}

cListLayout LayOutRecents(const QSize& open, const QSize& cancel, const QSize& clear) {
  cListLayout layout;
  layout.button_width = std::max({80, open.width() + 20, cancel.width() + 20, clear.width() + 20});
  layout.button_height = std::max({open.height(), cancel.height(), clear.height()}) + 10;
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
  handle->setWindowIcon(QIcon(QString::fromLatin1(kApplicationIconResource)));
  const cListLayout layout =
      LayOutFavorites(Measured(open, object_->open_label), Measured(cancel, object_->cancel_label));
  button_width = layout.button_width;
  button_height = layout.button_height;
  SizeDialog(this, layout);
  PutControl(list, layout.list);
  PutControl(open, layout.open);
  PutControl(cancel, layout.cancel);
  open.SetText(object_->open_label);
  cancel.SetText(object_->cancel_label);
  // Setting a button's text stores its measure: the common size is the one that counts.
  open.width = cancel.width = button_width;
  open.height = cancel.height = button_height;
  Fill();
  PlaceNearTheCursor(this);
  list.SetFocus();
  return true;
}

void cUIFavoritesWnd::Fill() { FillList(list, object_->addresses, {&open}); }

void cUIFavoritesWnd::OpenSelected() {
  const QString address = SelectedAddress(list, object_->addresses);
  if (address.isNull()) return;
  cUIFavorites* object = object_;
  object->Controller()->OpenAddress(address);
  // The dialog may be gone once the library answered: only the object is used from here.
  object->Raise(KPRT_EVENT_FAVORITES_CANCEL);
}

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

void cUIFavoritesWnd::OnSetFocus() { list.SetFocus(); }

// ---- cUIFavorites -----------------------------------------------------------------------------------

bool cUIFavorites::Dispatch(int32_t code) { return DispatchRows<cUIFavorites>(kFavoritesRows, this, code); }

bool cUIFavorites::UpdateLanguage() {
  kprt_favorites_update_language_record record{};
  record.command_id = KPRT_COMMAND_FAVORITES_UPDATE_LANGUAGE;
  cArgumentsHolder holder;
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
  kprt_command_text_list_record record{};
  record.command_id = KPRT_COMMAND_FAVORITES_UPDATE_LIST;
  cArgumentsHolder holder;
  if (!PopCommand(this, kprt_table.kprt_ui_favorites_command_update_list_pop, &record, &holder)) return false;
  addresses = ReadAddresses(record);
  if (window != nullptr) window->Fill();
  return true;
}

bool cUIFavorites::UpdateMenu() {
  kprt_command_flag_record record{};
  record.command_id = KPRT_COMMAND_FAVORITES_UPDATE_MENU;
  if (!PopCommand(this, kprt_table.kprt_ui_favorites_command_update_menu_pop, &record)) return false;
  menu_active = record.active == 1;
  TellMenuChanged(kBroadcastFavoritesMenuChanged, menu_active);
  return true;
}

bool cUIFavorites::OpenDialog() {
  kprt_command_record record{KPRT_COMMAND_FAVORITES_OPEN};
  if (!PopCommand(this, kprt_table.kprt_ui_favorites_command_open_pop, &record)) return false;
  ForgetPosition();
  return true;
}

bool cUIFavorites::CloseDialog() {
  kprt_command_record record{KPRT_COMMAND_FAVORITES_CLOSE};
  if (!PopCommand(this, kprt_table.kprt_ui_favorites_command_close_pop, &record)) return false;
  CloseListDialog(this);
  return true;
}

bool cUIFavorites::ShowDialog() {
  kprt_command_record record{KPRT_COMMAND_FAVORITES_SHOW};
  if (!PopCommand(this, kprt_table.kprt_ui_favorites_command_show_pop, &record)) return false;
  ShowListDialog<cUIFavorites, cUIFavoritesWnd>(this);
  return true;
}

bool cUIFavorites::HideDialog() {
  kprt_command_record record{KPRT_COMMAND_FAVORITES_HIDE};
  if (!PopCommand(this, kprt_table.kprt_ui_favorites_command_hide_pop, &record)) return false;
  HideListDialog(this);
  return true;
}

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
  handle->setWindowIcon(QIcon(QString::fromLatin1(kApplicationIconResource)));
  const cListLayout layout =
      LayOutRecents(Measured(open, object_->open_label), Measured(cancel, object_->cancel_label),
                    Measured(clear, object_->clear_label));
  button_width = layout.button_width;
  button_height = layout.button_height;
  SizeDialog(this, layout);
  PutControl(list, layout.list);
  PutControl(clear, layout.clear);
  PutControl(open, layout.open);
  PutControl(cancel, layout.cancel);
  clear.SetText(object_->clear_label);
  open.SetText(object_->open_label);
  cancel.SetText(object_->cancel_label);
  clear.width = open.width = cancel.width = button_width;
  clear.height = open.height = cancel.height = button_height;
  Fill();
  PlaceNearTheCursor(this);
  list.SetFocus();
  return true;
}

void cUIRecentsWnd::Fill() { FillList(list, object_->addresses, {&clear, &open}); }

void cUIRecentsWnd::OpenSelected() {
  const QString address = SelectedAddress(list, object_->addresses);
  if (address.isNull()) return;
  cUIRecents* object = object_;
  object->Controller()->OpenAddress(address);
  object->Raise(KPRT_EVENT_RECENTS_CANCEL);
}

bool cUIRecentsWnd::OnCommand(int32_t id, intptr_t wparam, intptr_t) {
  const int32_t code = NotificationOf(wparam);
  if (id == kRecentsListId && code == wnd::kLbnDblClk) {
    OpenSelected();
  } else if (id == kRecentsOpenId && code == wnd::kBnClicked) {
    OpenSelected();
  } else if (id == kRecentsClearId && code == wnd::kBnClicked) {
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
  kprt_command_record record{KPRT_COMMAND_RECENTS_OPEN};
  if (!PopCommand(this, kprt_table.kprt_ui_recents_command_open_pop, &record)) return false;
  ForgetPosition();
  return true;
}

bool cUIRecents::UpdateLanguage() {
  kprt_recents_update_language_record record{};
  record.command_id = KPRT_COMMAND_RECENTS_UPDATE_LANGUAGE;
  cArgumentsHolder holder;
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
  kprt_command_text_list_record record{};
  record.command_id = KPRT_COMMAND_RECENTS_UPDATE_LIST;
  cArgumentsHolder holder;
  if (!PopCommand(this, kprt_table.kprt_ui_recents_command_update_list_pop, &record, &holder)) return false;
  addresses = ReadAddresses(record);
  if (window != nullptr) window->Fill();
  return true;
}

bool cUIRecents::UpdateMenu() {
  kprt_command_flag_record record{};
  record.command_id = KPRT_COMMAND_RECENTS_UPDATE_MENU;
  if (!PopCommand(this, kprt_table.kprt_ui_recents_command_update_menu_pop, &record)) return false;
  menu_active = record.active == 1;
  TellMenuChanged(kBroadcastRecentsMenuChanged, menu_active);
  return true;
}

bool cUIRecents::CloseDialog() {
  kprt_command_record record{KPRT_COMMAND_RECENTS_CLOSE};
  if (!PopCommand(this, kprt_table.kprt_ui_recents_command_close_pop, &record)) return false;
  CloseListDialog(this);
  return true;
}

bool cUIRecents::ShowDialog() {
  kprt_command_record record{KPRT_COMMAND_RECENTS_SHOW};
  if (!PopCommand(this, kprt_table.kprt_ui_recents_command_show_pop, &record)) return false;
  ShowListDialog<cUIRecents, cUIRecentsWnd>(this);
  return true;
}

bool cUIRecents::HideDialog() {
  kprt_command_record record{KPRT_COMMAND_RECENTS_HIDE};
  if (!PopCommand(this, kprt_table.kprt_ui_recents_command_hide_pop, &record)) return false;
  HideListDialog(this);
  return true;
}

bool cUIRecents::ReportCancel() {
  const kprt_event_record record{KPRT_EVENT_RECENTS_CANCEL};
  return ReportEvent(this, kprt_table.kprt_ui_recents_event_cancel_report, record);
}

bool cUIRecents::ReportClear() {
  const kprt_event_record record{KPRT_EVENT_RECENTS_CLEAR};
  return ReportEvent(this, kprt_table.kprt_ui_recents_event_clear_report, record);
}

}  // namespace KP
