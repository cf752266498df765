// The site slots and the site menu in the manager.
#include "mankprt/mankprt.h"

#include "callmem/callmem.h"

// Creates, clears and destroys the site models and the menu model, and looks them up by manager
// handle for the menu's text calls and the getters. Create must succeed before clear, start or
// run, which pass the stored handles on without testing them for 0.
int32_t internal_mankprt_sites_create(mankprt_site_models* sites) {
  *sites = {};
  for (mankprt_site_slot& slot : sites->slots) {
    slot.model = vuiksite_object_create();
    if (slot.model == 0) {
      // The zeroing above leaves 0 in handles not yet made, so a failure at slot 3 destroys slots
      // 0 to 2 and skips the rest.
      internal_mankprt_sites_destroy(sites);
      return 0;
    }
  }
  sites->menu = vuiksite_menu_object_create();
  if (sites->menu == 0) {
    internal_mankprt_sites_destroy(sites);
    return 0;
  }
  return 1;
}

// Ends with all fields zeroed, so a second call finds nothing to destroy.
void internal_mankprt_sites_destroy(mankprt_site_models* sites) {
  for (mankprt_site_slot& slot : sites->slots) {
    if (slot.model != 0) vuiksite_object_destroy(slot.model);
  }
  if (sites->menu != 0) vuiksite_menu_object_destroy(sites->menu);
  *sites = {};
}

int32_t internal_mankprt_sites_clear(mankprt_site_models* sites) {
  sites->open_count = 0;
  int32_t ok = 1;
  for (mankprt_site_slot& slot : sites->slots) {
    slot.handle_site = 0;
    // A failure is only noted, so the remaining slots and the menu are still cleared.
    if (vuiksite_clear(slot.model) == 0) ok = 0;
  }
  if (vuiksite_menu_clear(sites->menu) == 0) ok = 0;
  return ok;
}

void internal_mankprt_sites_release_slot(mankprt_site_models* sites, uint32_t slot) {
  sites->slots[slot].handle_site = 0;
  // Without this test a count of 0 would wrap to 4294967295 at the decrement.
  if (sites->open_count == 0) return;
  if (--sites->open_count == 0) callmem_give_back_kept();
}

int32_t internal_mankprt_sites_start(mankprt manager) {
  const mankprt_site_models* sites = internal_mankprt_sites_of(manager);
  if (sites == nullptr) return 0;
  if (vuiksite_menu_init(sites->menu, mankprt_get_uit(manager)) == 0) {
    mankprtinterr_raise_error(mankprt_get_error_holder(manager), mankprt_cause_site_menu_init);
    return 0;
  }
  return 1;
}

int32_t internal_mankprt_sites_run(mankprt manager) {
  const mankprt_site_models* sites = internal_mankprt_sites_of(manager);
  // A bad handle returns 0 with no cause raised, unlike a failed language update.
  if (sites == nullptr) return 0;
  if (vuiksite_menu_update_language(sites->menu) == 0) {
    mankprtinterr_raise_error(mankprt_get_error_holder(manager), mankprt_cause_site_menu_language);
    return 0;
  }
  return 1;
}

vuiksite mankprt_get_site_model(mankprt manager, uint32_t slot) {
  const mankprt_site_models* sites = internal_mankprt_sites_of(manager);
  // Slot 15 is the last accepted; 16 gives 0.
  if (sites == nullptr || slot >= mankprt_site_slot_count) return 0;
  return sites->slots[slot].model;
}

vuiksite_menu mankprt_get_site_menu(mankprt manager) {
  const mankprt_site_models* sites = internal_mankprt_sites_of(manager);
  return sites != nullptr ? sites->menu : 0;
}
