// The entry window, the source viewer and the external link in the manager: their models and what
// the manager keeps beside them (the site and button the entry form is bound to, the site whose
// source the viewer shows), the events and command pops of the two windows, the launch pop of the
// external link, and the operations through which the site events bind the form, fill the viewer,
// store a way out, and hide the two windows when their site goes. Included by mankprt.h; every
// operation answers 1/0 and writes a code G EEE NNN (G 8 entry, 9 source viewer, 10 external link;
// EEE the operation's index below).
#pragma once

#include <cstdint>

#include "ustring/ustring.h"
#include "vacextlink/vacextlink.h"
#include "vuientry/vuientry.h"
#include "vuiviewsource/vuiviewsource.h"

using mankprt = uint32_t;

// The three models and the manager's bookkeeping beside them, kept in the manager record.
struct mankprt_form_models {
  vuientry entry;
  uint32_t entry_site;    // handle_site of the bound site, 0 while unbound
  int32_t entry_button;   // index of the bound button in its site's list, -1 while unbound
  vuiviewsource viewsource;
  uint32_t viewsource_site;  // handle_site of the site whose source was put in last, 0 none
  vacextlink extlink;
};

// Manager numbering of the events and commands.
constexpr uint32_t mankprt_event_entry_submit = 1101037;
constexpr uint32_t mankprt_event_entry_cancel = 1101038;
constexpr uint32_t mankprt_event_viewsource_close = 1101039;

constexpr uint32_t mankprt_command_entry_update_language = 2201032;
constexpr uint32_t mankprt_command_entry_update_entry = 2201033;
constexpr uint32_t mankprt_command_entry_reset = 2201034;
constexpr uint32_t mankprt_command_entry_show = 2201035;
constexpr uint32_t mankprt_command_entry_hide = 2201036;
constexpr uint32_t mankprt_command_viewsource_update_language = 2201048;
constexpr uint32_t mankprt_command_viewsource_update_viewsource = 2201049;
constexpr uint32_t mankprt_command_viewsource_show = 2201050;
constexpr uint32_t mankprt_command_viewsource_hide = 2201051;
constexpr uint32_t mankprt_command_extlink_launch_way_out = 2201052;

// Groups (G) and operation indexes (EEE): events first, then the commands in the order of their
// ids. Events check 001 record, 002 id, 003 phase below 2, 004 phase above 2, 005 their own check
// (the submit's site is not the bound one; cancel and close: the window is not shown); pops 001
// record, 002 phase below 2, 003 phase 2, 004 phase 3, 005 not the announced command. The base is
// 006: base + n for a local failure n, base + cause for an internal cause.
constexpr uint32_t mankprt_group_entry = 8;
constexpr uint32_t mankprt_group_viewsource = 9;
constexpr uint32_t mankprt_group_extlink = 10;
constexpr uint32_t mankprt_form_check_own = 5;
constexpr uint32_t mankprt_form_base_nnn = 6;

constexpr uint32_t mankprt_op_entry_submit = 1;
constexpr uint32_t mankprt_op_entry_cancel = 2;
constexpr uint32_t mankprt_op_entry_update_language = 3;
constexpr uint32_t mankprt_op_entry_update_entry = 4;
constexpr uint32_t mankprt_op_entry_reset = 5;
constexpr uint32_t mankprt_op_entry_show = 6;
constexpr uint32_t mankprt_op_entry_hide = 7;
constexpr uint32_t mankprt_op_viewsource_close = 1;
constexpr uint32_t mankprt_op_viewsource_update_language = 2;
constexpr uint32_t mankprt_op_viewsource_update_viewsource = 3;
constexpr uint32_t mankprt_op_viewsource_show = 4;
constexpr uint32_t mankprt_op_viewsource_hide = 5;
constexpr uint32_t mankprt_op_extlink_launch_way_out = 1;

// Internal causes.
constexpr uint32_t mankprt_cause_extlink_way_out = 303;
constexpr uint32_t mankprt_cause_entry_init = 323;
constexpr uint32_t mankprt_cause_entry_language = 324;
constexpr uint32_t mankprt_cause_entry_no_address = 329;
constexpr uint32_t mankprt_cause_entry_title = 330;
constexpr uint32_t mankprt_cause_entry_no_entry = 331;
constexpr uint32_t mankprt_cause_entry_copy = 332;
constexpr uint32_t mankprt_cause_entry_file_info = 333;
constexpr uint32_t mankprt_cause_entry_bind = 500;
constexpr uint32_t mankprt_cause_viewsource_init = 513;
constexpr uint32_t mankprt_cause_viewsource_language = 514;
constexpr uint32_t mankprt_cause_viewsource_address = 515;
constexpr uint32_t mankprt_cause_viewsource_file_name = 516;
constexpr uint32_t mankprt_cause_viewsource_position = 517;
constexpr uint32_t mankprt_cause_viewsource_content = 518;
constexpr uint32_t mankprt_cause_viewsource_status = 519;
constexpr uint32_t mankprt_cause_viewsource_message = 520;

// The submit event in manager form: the export has converted the first submitted value's key and
// value into two texts (owned by the export).
struct mankprt_entry_submit_event {
  uint32_t event_id;
  uint32_t handle_site;
  ustring key;
  ustring value;
};

// What the update_entry pop hands out: the model's own title, the entry's own key and preset (0
// for a concealed entry), and the values of the one field.
struct mankprt_entry_field_out {
  uint32_t handle_site;
  ustring title;
  ustring key;
  ustring preset;
  int32_t concealed;
  int32_t maximum_length;
};

// What the update_viewsource pop hands out: the model's own texts and values.
struct mankprt_viewsource_out {
  ustring address;
  ustring file_name;
  ustring content;
  int32_t status;
  ustring status_message;
  int32_t line;
  int32_t column;
};

// The source of a site's current slide, as the site model holds it, for filling the viewer: the
// site's texts (status 1 to 6; anything else has no valid status).
struct mankprt_viewsource_source {
  ustring address;
  ustring file_name;
  ustring content;
  int32_t status;
  ustring status_message;
  int32_t line;
  int32_t column;
};

// ---- Models in the manager's life ----------------------------------------------------------------

// Create the three models (0 when one fails; what was made is destroyed), destroy and clear them
// (the form unbound, no shown site).
int32_t internal_mankprt_forms_create(mankprt_form_models* models);
void internal_mankprt_forms_destroy(mankprt_form_models* models);
int32_t internal_mankprt_forms_clear(mankprt_form_models* models);
// The controller start's share: the entry model initialised with the UI texts (cause 323), then the
// source viewer (513).
int32_t internal_mankprt_forms_start(mankprt manager);
// The run event's share: the entry's labels again and its update_language queued (324), then the
// viewer's (514).
int32_t internal_mankprt_forms_run(mankprt manager);

// The models and the bookkeeping of a live manager (null or 0 for a bad handle).
mankprt_form_models* internal_mankprt_forms_of(mankprt manager);
vuientry mankprt_get_entry(mankprt manager);
vuiviewsource mankprt_get_viewsource(mankprt manager);
vacextlink mankprt_get_extlink(mankprt manager);
// The bound site (0) and button (-1), the shown site (0).
uint32_t mankprt_get_entry_site(mankprt manager);
int32_t mankprt_get_entry_button(mankprt manager);
uint32_t mankprt_get_viewsource_site(mankprt manager);

// ---- Entry window ----------------------------------------------------------------------------------

int32_t mankprt_ui_entry_event_submit_report(mankprt manager,
                                             const mankprt_entry_submit_event* record,
                                             uint32_t* code);
int32_t mankprt_ui_entry_event_cancel_report(mankprt manager, const uint32_t* event_id,
                                             uint32_t* code);
// The pops write the command id into record and hand out the model's own objects.
int32_t mankprt_ui_entry_command_update_language_pop(mankprt manager, uint32_t* record,
                                                     ustring labels[vuientry_label_count],
                                                     uint32_t* code);
int32_t mankprt_ui_entry_command_update_entry_pop(mankprt manager, uint32_t* record,
                                                  mankprt_entry_field_out* out, uint32_t* code);
int32_t mankprt_ui_entry_command_reset_pop(mankprt manager, uint32_t* record, uint32_t* code);
int32_t mankprt_ui_entry_command_show_pop(mankprt manager, uint32_t* record, uint32_t* code);
int32_t mankprt_ui_entry_command_hide_pop(mankprt manager, uint32_t* record, uint32_t* code);

// Binding the form, for the activate-button event of a displayed site on an ordinary slide, once
// that event has cancelled the site's pending slide tasks: the same site and button again queue
// show only; otherwise the form is bound, the title becomes the site's preferred form (not a live
// text: 329; not stored: 330), the button's entry is copied in (none: 331; copy failed: 332), its
// file information stored (nature 201..203 as 401..403, else 400; no data set: an empty one; 333),
// and update_entry and show are queued. A failure raises its cause, then 500, and answers 0.
int32_t internal_mankprt_ui_entry_bind(mankprt manager, uint32_t handle_site, int32_t button_index,
                                       ustring preferred_form, uint32_t button);
// Every path that leaves the form's slide (a goto-slide button without entry, a reload, a site
// closing): hide when the window is shown, then reset, whichever site the form is bound to.
int32_t internal_mankprt_ui_entry_hide_and_reset(mankprt manager);
// Show all: show when the form is bound and hidden. Hide all: hide when bound and shown.
int32_t internal_mankprt_ui_entry_show_all(mankprt manager);
int32_t internal_mankprt_ui_entry_hide_all(mankprt manager);
// The submit's slide request for the bound site (task type 3, request kind 2) with the model's
// entry and file information; a closing site takes none. A failure answers base + its cause.
int32_t internal_mankprt_ui_entry_request_slide(mankprt manager, uint32_t handle_site,
                                                uint32_t base, uint32_t* code);

// ---- Source viewer ---------------------------------------------------------------------------------

int32_t mankprt_ui_viewsource_event_close_report(mankprt manager, const uint32_t* event_id,
                                                 uint32_t* code);
int32_t mankprt_ui_viewsource_command_update_language_pop(
    mankprt manager, uint32_t* record, ustring labels[vuiviewsource_label_count], uint32_t* code);
int32_t mankprt_ui_viewsource_command_update_viewsource_pop(mankprt manager, uint32_t* record,
                                                            mankprt_viewsource_out* out,
                                                            uint32_t* code);
int32_t mankprt_ui_viewsource_command_show_pop(mankprt manager, uint32_t* record, uint32_t* code);
int32_t mankprt_ui_viewsource_command_hide_pop(mankprt manager, uint32_t* record, uint32_t* code);

// Filling the viewer with a site's source, for the site's slide-source event: hide first when the
// viewer is shown; then address (515), file name (516), line and column (517), content (518), the
// status as 101..106 (a status outside 1..6 is refused: 519) and its message (520); the site
// becomes the shown one and update_viewsource and show are queued, every command keyed by the
// site. A failure raises its cause and answers 0 (the caller empties the queues).
int32_t internal_mankprt_ui_viewsource_fill(mankprt manager, uint32_t handle_site,
                                            const mankprt_viewsource_source* source);
// A displayed site that is being closed: hide when it is the shown site and the viewer is shown.
int32_t internal_mankprt_ui_viewsource_site_closing(mankprt manager, uint32_t handle_site);

// ---- External link ---------------------------------------------------------------------------------

// The launch pop hands out the model's own URI and the scheme in the interface's numbering (4001
// http, 4002 https, 4003 mailto, 4000 none).
int32_t mankprt_ac_extlink_command_launch_way_out_pop(mankprt manager, uint32_t* record,
                                                      ustring* uri, int32_t* scheme,
                                                      uint32_t* code);
// A way-out button's URI and scheme stored, and the launch queued (second queue, no site); a way
// out the model refuses raises cause 303 and answers 0.
int32_t internal_mankprt_ac_extlink_set_way_out(mankprt manager, ustring uri, int32_t scheme);

// ---- Closing operations ----------------------------------------------------------------------------

// The shutdown sequence's steps for the two windows: hide when shown.
int32_t internal_mankprt_ui_entry_hide(mankprt manager);
int32_t internal_mankprt_ui_viewsource_hide(mankprt manager);
