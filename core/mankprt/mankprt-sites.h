// The site windows in the manager: the 16 site slots, each with the handle_site it was last given
// and its site model (with its own fetcher), the open-site count, and the site menu's model. The
// slots are created with the manager and cleared with it; the site events, the tick and the site
// tasks fill them. Included by mankprt.h.
#pragma once

#include <cstdint>

#include "vuiksite/vuiksite.h"

using mankprt = uint32_t;

constexpr uint32_t mankprt_site_slot_count = 16;

// Internal causes of the site menu.
constexpr uint32_t mankprt_cause_site_menu_init = 348;
constexpr uint32_t mankprt_cause_site_menu_language = 352;

struct mankprt_site_slot {
  uint32_t handle_site;  // the key the slot was last given, 0 before its first use
  vuiksite model;
};

struct mankprt_site_models {
  uint32_t open_count;
  mankprt_site_slot slots[mankprt_site_slot_count];
  vuiksite_menu menu;
};

// Create the 16 site models, one per slot, then the menu model (0 when one fails; what was made is
// destroyed); destroy them; clear them (every slot unused, the count 0, every model cleared).
int32_t internal_mankprt_sites_create(mankprt_site_models* sites);
void internal_mankprt_sites_destroy(mankprt_site_models* sites);
int32_t internal_mankprt_sites_clear(mankprt_site_models* sites);
// The controller start's share: the menu initialised with the UI texts (cause 348).
int32_t internal_mankprt_sites_start(mankprt manager);
// The run event's share: the menu's texts again (cause 352); nothing is queued.
int32_t internal_mankprt_sites_run(mankprt manager);

// The site models of a live manager (null for a bad handle).
mankprt_site_models* internal_mankprt_sites_of(mankprt manager);
// The site model of a slot 0..15 and the menu model; 0 for a bad handle or slot.
vuiksite mankprt_get_site_model(mankprt manager, uint32_t slot);
vuiksite_menu mankprt_get_site_menu(mankprt manager);
