/*
 * Turns a numeric code into a live UI object and hands the code to it. Both dispatch calls go
 * through Find, which looks up the code's kind in a static range table and then scans the objects
 * made so far, so an object already in the list is reused. Commands may create a missing object,
 * events may not. The registry owns what CreateUIObject returns and deletes it in Clear, which its
 * destructor also runs. Raise and SetStatus go the other way, from an object to its controller.
 */
#include "uiobject.h"

#include "binding.h"
#include "controller.h"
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
  // Both ends belong to the range, so a row for a single code repeats it as first and last.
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

}  // namespace

int UIKindOfCode(int32_t code) {
  // A kind can have several rows, because its event codes and command codes lie in separate
  // ranges. The first row that contains the code decides.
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
  // The pool is still 0 when the pop handed out none, and then there is nothing to return. The
  // table entry is a function pointer, tested because a call through null would crash.
  if (pool_ != 0 && kprt_table.kprt_library_free_allocated_arguments != nullptr) {
    kprt_table.kprt_library_free_allocated_arguments(pool_);
  }
}

// The caller owns the result. A new kind needs a branch here as well as its rows in kKindRanges;
// with the rows alone, Find returns null and the dispatch fails.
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
  return nullptr;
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
  // A second, non-owning pointer that lets Pastille() answer without a search; the object is still
  // deleted through objects_.
  if (kind == kUIKindPastille) pastille_ = object;
  objects_.push_back(object);
  return object;
}

bool cUIRegistry::DispatchEvent(int32_t code) {
  // Without create, a code whose object was never made gives null, and so false, the same result
  // as a failed handler.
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
  // Reset before the deletions, so that a destructor asking for Pastille() gets null and not a
  // pointer to a deleted object.
  pastille_ = nullptr;
  // An object's destructor may reach the registry: each leaves the vector before it is deleted.
  while (!objects_.empty()) {
    // The vector is looked at afresh on every pass, so an object added while another is being
    // destroyed is deleted too.
    cUIObject* object = objects_.back();
    objects_.pop_back();
    delete object;
  }
}

}  // namespace KP
