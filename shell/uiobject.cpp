#include "uiobject.h"

#include <cstring>
#include <type_traits>

#include "binding.h"
#include "controller.h"
#include "plat/plat.h"
#include "ui/about-window.h"
#include "ui/access-window.h"
#include "ui/entry-window.h"
#include "ui/error-window.h"
#include "ui/list-windows.h"
#include "ui/pastille.h"
#include "ui/site-window.h"
#include "ui/viewsource-window.h"

namespace KP {

namespace {

struct cKindRange {
  int32_t first;
  int32_t last;
  int kind;
};

// The codes of each kind; a code in no range belongs to no kind.
constexpr cKindRange kKindRanges[] = {
    {KPRT_EVENT_ABOUT_CLOSE, KPRT_EVENT_ABOUT_CLOSE, kUIKindAbout},
    {KPRT_COMMAND_ABOUT_UPDATE_LANGUAGE, KPRT_COMMAND_ABOUT_HIDE, kUIKindAbout},
    {KPRT_EVENT_ACCESS_OK, KPRT_EVENT_ACCESS_INPUT_TEXT, kUIKindAccess},
    {KPRT_COMMAND_ACCESS_UPDATE_LANGUAGE, KPRT_COMMAND_ACCESS_SUGGEST, kUIKindAccess},
    {KPRT_EVENT_FAVORITES_CANCEL, KPRT_EVENT_FAVORITES_CANCEL, kUIKindFavorites},
    {KPRT_COMMAND_FAVORITES_UPDATE_LANGUAGE, KPRT_COMMAND_FAVORITES_HIDE, kUIKindFavorites},
    {KPRT_EVENT_RECENTS_CANCEL, KPRT_EVENT_RECENTS_CLEAR, kUIKindRecents},
    {KPRT_COMMAND_RECENTS_OPEN, KPRT_COMMAND_RECENTS_HIDE, kUIKindRecents},
    {KPRT_EVENT_ENTRY_SUBMIT, KPRT_EVENT_ENTRY_CANCEL, kUIKindEntry},
    {KPRT_COMMAND_ENTRY_UPDATE_LANGUAGE, KPRT_COMMAND_ENTRY_HIDE, kUIKindEntry},
    {KPRT_EVENT_ERROR_CLOSE, KPRT_EVENT_ERROR_CLOSE, kUIKindError},
    {KPRT_COMMAND_ERROR_UPDATE_LANGUAGE, KPRT_COMMAND_ERROR_HIDE, kUIKindError},
    {KPRT_EVENT_VIEWSOURCE_CLOSE, KPRT_EVENT_VIEWSOURCE_CLOSE, kUIKindViewSource},
    {KPRT_COMMAND_VIEWSOURCE_UPDATE_LANGUAGE, KPRT_COMMAND_VIEWSOURCE_HIDE, kUIKindViewSource},
    {KPRT_EVENT_KSITES_ACTIVATE_BUTTON, KPRT_EVENT_KSITES_SELECT_CLOSE, kUIKindSiteContainer},
    {KPRT_COMMAND_KSITES_UPDATE_LANGUAGE, KPRT_COMMAND_KSITES_SITE_UPDATE_PROPERTIES, kUIKindSiteContainer},
    {KPRT_COMMAND_EXTLINK_LAUNCH_WAY_OUT, KPRT_COMMAND_EXTLINK_LAUNCH_WAY_OUT, kUIKindSiteContainer},
    {KPRT_EVENT_PASTILLE_REPOSED, KPRT_EVENT_PASTILLE_MOVED, kUIKindPastille},
    {KPRT_COMMAND_PASTILLE_OPEN, KPRT_COMMAND_PASTILLE_HIDE, kUIKindPastille},
};

// ---- The stand-in objects ------------------------------------------------------------------------

// Room for any command or event record.
constexpr size_t kStubRecordSize = 512;
struct alignas(16) cStubRecord {
  unsigned char bytes[kStubRecordSize];
};

template <typename Record>
int32_t CallExport(int32_t (*pop)(kprt_controller_handle, Record*, kprt_result_code*),
                   kprt_controller_handle handle, cStubRecord* record, kprt_result_code* code,
                   kprt_argument_pool*) {
  static_assert(sizeof(Record) <= kStubRecordSize);
  return pop(handle, reinterpret_cast<Record*>(record->bytes), code);
}

template <typename Record>
int32_t CallExport(int32_t (*pop)(kprt_controller_handle, Record*, kprt_result_code*, kprt_argument_pool*),
                   kprt_controller_handle handle, cStubRecord* record, kprt_result_code* code,
                   kprt_argument_pool* pool) {
  static_assert(sizeof(Record) <= kStubRecordSize);
  return pop(handle, reinterpret_cast<Record*>(record->bytes), code, pool);
}

// Pops (or reports) the code through the export of the table's member: a zeroed record with the
// code in front, the result code preset to 200 and the pool held until the end.
template <int32_t Code, auto Member>
bool StubCall(cUIObject* object) {
  cController* controller = object->Controller();
  cStubRecord record;
  std::memset(record.bytes, 0, sizeof(record.bytes));
  const int32_t code_value = Code;
  std::memcpy(record.bytes, &code_value, sizeof(code_value));
  kprt_result_code code = KPRT_RESULT_SUCCESS;
  cArgumentsHolder holder;
  auto function = kprt_table.*Member;
  if (function == nullptr ||
      CallExport(function, controller->Handle(), &record, &code, holder.Pool()) == 0) {
    object->SetStatus(code);
    return false;
  }
  return true;
}

#define KP_STUB_COMMAND(code, name) {code, &StubCall<code, &cKprtTable::name>, nullptr}
#define KP_STUB_EVENT(code, name) {code, nullptr, &StubCall<code, &cKprtTable::name>}

constexpr UIHandlerRow<cUIObject> kStubRows[] = {
    KP_STUB_EVENT(KPRT_EVENT_ABOUT_CLOSE, kprt_ui_about_event_close_report),
    KP_STUB_COMMAND(KPRT_COMMAND_ABOUT_UPDATE_LANGUAGE, kprt_ui_about_command_update_language_pop),
    KP_STUB_COMMAND(KPRT_COMMAND_ABOUT_UPDATE_IMAGE, kprt_ui_about_command_update_image_pop),
    KP_STUB_COMMAND(KPRT_COMMAND_ABOUT_SHOW, kprt_ui_about_command_show_pop),
    KP_STUB_COMMAND(KPRT_COMMAND_ABOUT_HIDE, kprt_ui_about_command_hide_pop),

    KP_STUB_EVENT(KPRT_EVENT_KSITES_ACTIVATE_BUTTON, kprt_ui_ksites_event_activate_button_report),
    KP_STUB_EVENT(KPRT_EVENT_KSITES_MOVED, kprt_ui_ksites_event_moved_report),
    KP_STUB_EVENT(KPRT_EVENT_KSITES_RESIZED, kprt_ui_ksites_event_resized_report),
    KP_STUB_EVENT(KPRT_EVENT_KSITES_SELECT_RELOAD, kprt_ui_ksites_event_select_reload_report),
    KP_STUB_EVENT(KPRT_EVENT_KSITES_SELECT_FAVORITE_ADD, kprt_ui_ksites_event_select_favorite_add_report),
    KP_STUB_EVENT(KPRT_EVENT_KSITES_SELECT_FAVORITE_REMOVE, kprt_ui_ksites_event_select_favorite_remove_report),
    KP_STUB_EVENT(KPRT_EVENT_KSITES_SELECT_SHORTCUT, kprt_ui_ksites_event_select_shortcut_report),
    KP_STUB_EVENT(KPRT_EVENT_KSITES_SELECT_COPY_ADDRESS, kprt_ui_ksites_event_select_copy_address_report),
    KP_STUB_EVENT(KPRT_EVENT_KSITES_SELECT_COPY_SLIDE, kprt_ui_ksites_event_select_copy_slide_report),
    KP_STUB_EVENT(KPRT_EVENT_KSITES_SELECT_SOURCE, kprt_ui_ksites_event_select_source_report),
    KP_STUB_EVENT(KPRT_EVENT_KSITES_SELECT_INFO, kprt_ui_ksites_event_select_info_report),
    KP_STUB_EVENT(KPRT_EVENT_KSITES_SELECT_CLOSE, kprt_ui_ksites_event_select_close_report),
    KP_STUB_COMMAND(KPRT_COMMAND_KSITES_UPDATE_LANGUAGE, kprt_ui_ksites_command_update_language_pop),
    KP_STUB_COMMAND(KPRT_COMMAND_KSITES_UPDATE_RESOURCE_IMAGES, kprt_ui_ksites_command_update_resource_images_pop),
    KP_STUB_COMMAND(KPRT_COMMAND_KSITES_SITE_OPEN, kprt_ui_ksites_command_site_open_pop),
    KP_STUB_COMMAND(KPRT_COMMAND_KSITES_SITE_CLOSE, kprt_ui_ksites_command_site_close_pop),
    KP_STUB_COMMAND(KPRT_COMMAND_KSITES_SITE_SHOW, kprt_ui_ksites_command_site_show_pop),
    KP_STUB_COMMAND(KPRT_COMMAND_KSITES_SITE_HIDE, kprt_ui_ksites_command_site_hide_pop),
    KP_STUB_COMMAND(KPRT_COMMAND_KSITES_SITE_UPDATE_SLIDE, kprt_ui_ksites_command_site_update_slide_pop),
    KP_STUB_COMMAND(KPRT_COMMAND_KSITES_UPDATE_PROGRESS, kprt_ui_ksites_command_update_progress_pop),
    KP_STUB_COMMAND(KPRT_COMMAND_KSITES_SITE_UPDATE_PROPERTIES, kprt_ui_ksites_command_site_update_properties_pop),
    KP_STUB_COMMAND(KPRT_COMMAND_EXTLINK_LAUNCH_WAY_OUT, kprt_ac_extlink_command_launch_way_out_pop),

    KP_STUB_EVENT(KPRT_EVENT_ENTRY_SUBMIT, kprt_ui_entry_event_submit_report),
    KP_STUB_EVENT(KPRT_EVENT_ENTRY_CANCEL, kprt_ui_entry_event_cancel_report),
    KP_STUB_COMMAND(KPRT_COMMAND_ENTRY_UPDATE_LANGUAGE, kprt_ui_entry_command_update_language_pop),
    KP_STUB_COMMAND(KPRT_COMMAND_ENTRY_UPDATE_ENTRY, kprt_ui_entry_command_update_entry_pop),
    KP_STUB_COMMAND(KPRT_COMMAND_ENTRY_RESET, kprt_ui_entry_command_reset_pop),
    KP_STUB_COMMAND(KPRT_COMMAND_ENTRY_SHOW, kprt_ui_entry_command_show_pop),
    KP_STUB_COMMAND(KPRT_COMMAND_ENTRY_HIDE, kprt_ui_entry_command_hide_pop),

    // The source viewer's close event sits in the command column.
    KP_STUB_COMMAND(KPRT_EVENT_VIEWSOURCE_CLOSE, kprt_ui_viewsource_event_close_report),
    KP_STUB_COMMAND(KPRT_COMMAND_VIEWSOURCE_UPDATE_LANGUAGE, kprt_ui_viewsource_command_update_language_pop),
    KP_STUB_COMMAND(KPRT_COMMAND_VIEWSOURCE_UPDATE_VIEWSOURCE, kprt_ui_viewsource_command_update_viewsource_pop),
    KP_STUB_COMMAND(KPRT_COMMAND_VIEWSOURCE_SHOW, kprt_ui_viewsource_command_show_pop),
    KP_STUB_COMMAND(KPRT_COMMAND_VIEWSOURCE_HIDE, kprt_ui_viewsource_command_hide_pop),

    KP_STUB_EVENT(KPRT_EVENT_RECENTS_CANCEL, kprt_ui_recents_event_cancel_report),
    KP_STUB_EVENT(KPRT_EVENT_RECENTS_CLEAR, kprt_ui_recents_event_clear_report),
    KP_STUB_COMMAND(KPRT_COMMAND_RECENTS_OPEN, kprt_ui_recents_command_open_pop),
    KP_STUB_COMMAND(KPRT_COMMAND_RECENTS_UPDATE_LANGUAGE, kprt_ui_recents_command_update_language_pop),
    KP_STUB_COMMAND(KPRT_COMMAND_RECENTS_UPDATE_LIST, kprt_ui_recents_command_update_list_pop),
    KP_STUB_COMMAND(KPRT_COMMAND_RECENTS_UPDATE_MENU, kprt_ui_recents_command_update_menu_pop),
    KP_STUB_COMMAND(KPRT_COMMAND_RECENTS_CLOSE, kprt_ui_recents_command_close_pop),
    KP_STUB_COMMAND(KPRT_COMMAND_RECENTS_SHOW, kprt_ui_recents_command_show_pop),
    KP_STUB_COMMAND(KPRT_COMMAND_RECENTS_HIDE, kprt_ui_recents_command_hide_pop),

    KP_STUB_EVENT(KPRT_EVENT_FAVORITES_CANCEL, kprt_ui_favorites_event_cancel_report),
    KP_STUB_COMMAND(KPRT_COMMAND_FAVORITES_UPDATE_LANGUAGE, kprt_ui_favorites_command_update_language_pop),
    KP_STUB_COMMAND(KPRT_COMMAND_FAVORITES_UPDATE_LIST, kprt_ui_favorites_command_update_list_pop),
    KP_STUB_COMMAND(KPRT_COMMAND_FAVORITES_UPDATE_MENU, kprt_ui_favorites_command_update_menu_pop),
    KP_STUB_COMMAND(KPRT_COMMAND_FAVORITES_OPEN, kprt_ui_favorites_command_open_pop),
    KP_STUB_COMMAND(KPRT_COMMAND_FAVORITES_CLOSE, kprt_ui_favorites_command_close_pop),
    KP_STUB_COMMAND(KPRT_COMMAND_FAVORITES_SHOW, kprt_ui_favorites_command_show_pop),
    KP_STUB_COMMAND(KPRT_COMMAND_FAVORITES_HIDE, kprt_ui_favorites_command_hide_pop),
};

#undef KP_STUB_COMMAND
#undef KP_STUB_EVENT

}  // namespace

int UIKindOfCode(int32_t code) {
  for (const cKindRange& range : kKindRanges) {
    if (range.first <= code && code <= range.last) return range.kind;
  }
  return kUIKindNone;
}

// ---- cUIObject -------------------------------------------------------------------------------------

bool cUIObject::Dispatch(int32_t) { return true; }

bool cUIObject::Raise(kprt_event_id event_id) { return controller_->Raise(event_id); }

void cUIObject::SetStatus(int32_t code) { controller_->SetStatus(code); }

cArgumentsHolder::~cArgumentsHolder() {
  if (pool_ != 0 && kprt_table.kprt_library_free_allocated_arguments != nullptr) {
    kprt_table.kprt_library_free_allocated_arguments(pool_);
  }
}

bool cUIStub::Dispatch(int32_t code) {
  // Only the codes of its own kind reach a stand-in: the registry routes by kind.
  if (UIKindOfCode(code) != Kind()) return false;
  return DispatchRows<cUIObject>(kStubRows, this, code);
}

cUIObject* CreateUIObject(cController* controller, int kind) {
  if (kind == kUIKindNone) return nullptr;
  if (kind == kUIKindAccess) return new cUIAccess(controller);
  if (kind == kUIKindError) return new cUIError(controller);
  if (kind == kUIKindFavorites) return new cUIFavorites(controller);
  if (kind == kUIKindRecents) return new cUIRecents(controller);
  if (kind == kUIKindEntry) return new cUIEntry(controller);
  if (kind == kUIKindPastille) return new cUIPastille(controller);
  if (kind == kUIKindSiteContainer) return new cUIKcontainer(controller);
  if (kind == kUIKindAbout) return new cUIAbout(controller);
  if (kind == kUIKindViewSource) return new cUIViewSource(controller);
  return new cUIStub(controller, static_cast<uint8_t>(kind));
}

// ---- cUIRegistry -----------------------------------------------------------------------------------

cUIRegistry::~cUIRegistry() { Clear(); }

cUIObject* cUIRegistry::Find(int32_t code, bool create) {
  const int kind = UIKindOfCode(code);
  if (kind == kUIKindNone) return nullptr;
  for (cUIObject* object : objects_) {
    if (object->Kind() == kind) return object;
  }
  if (!create) return nullptr;
  cUIObject* object = CreateUIObject(controller_, kind);
  if (object == nullptr) return nullptr;
  if (kind == kUIKindPastille) pastille_ = object;
  objects_.push_back(object);
  return object;
}

bool cUIRegistry::DispatchEvent(int32_t code) {
  cUIObject* object = Find(code, false);
  return object != nullptr && object->Dispatch(code);
}

bool cUIRegistry::DispatchCommand(int32_t code) {
  cUIObject* object = Find(code, true);
  return object != nullptr && object->Dispatch(code);
}

cUIObject* cUIRegistry::FindSiteContainer() const {
  for (cUIObject* object : objects_) {
    if (object->Kind() == kUIKindSiteContainer) return object;
  }
  return nullptr;
}

void cUIRegistry::Clear() {
  pastille_ = nullptr;
  // An object's destructor may reach the registry: each leaves the vector before it is deleted.
  while (!objects_.empty()) {
    cUIObject* object = objects_.back();
    objects_.pop_back();
    delete object;
  }
}

}  // namespace KP
