// The about, access and error windows in the manager: their models, the events and command pops of
// the three windows, the raising of the error window, the address check that the access window and
// the open-address-directly event share, and the closing operations that quit and the other ends
// of the player run. Included by mankprt.h; every operation answers 1/0 and writes a code
// G EEE NNN (G 3 about, 4 access, 6 error; EEE the operation's index below).
#pragma once

#include <cstdint>

#include "ustring/ustring.h"
#include "vuiabout/vuiabout.h"
#include "vuiaccess/vuiaccess.h"
#include "vuierror/vuierror.h"

using mankprt = uint32_t;

// The three models, created with the manager and kept in its record.
struct mankprt_dialog_models {
  vuiabout about;
  vuiaccess access;
  vuierror error;
};

// Manager numbering of the three windows' events and commands.
constexpr uint32_t mankprt_event_about_close = 1101008;
constexpr uint32_t mankprt_event_access_ok = 1101009;
constexpr uint32_t mankprt_event_access_cancel = 1101010;
constexpr uint32_t mankprt_event_access_input_text = 1101011;
constexpr uint32_t mankprt_event_error_close = 1101012;

constexpr uint32_t mankprt_command_about_update_language = 2201002;
constexpr uint32_t mankprt_command_about_update_image = 2201003;
constexpr uint32_t mankprt_command_about_show = 2201004;
constexpr uint32_t mankprt_command_about_hide = 2201005;
constexpr uint32_t mankprt_command_access_update_language = 2201006;
constexpr uint32_t mankprt_command_access_raise_error = 2201007;
constexpr uint32_t mankprt_command_access_reset_error = 2201008;
constexpr uint32_t mankprt_command_access_reset_address = 2201009;
constexpr uint32_t mankprt_command_access_show = 2201010;
constexpr uint32_t mankprt_command_access_hide = 2201011;
constexpr uint32_t mankprt_command_access_suggest = 2201012;
constexpr uint32_t mankprt_command_error_update_language = 2201013;
constexpr uint32_t mankprt_command_error_raise_error = 2201014;
constexpr uint32_t mankprt_command_error_show = 2201015;
constexpr uint32_t mankprt_command_error_hide = 2201016;

// Codes G EEE NNN of the window operations. Events: 001 record, 002 id, 003 phase below 2, 004
// phase above 2, 005 the window is not shown; pops: 001 record, 002 phase below 2, 003 phase 2,
// 004 phase 3, 005 the command is not the announced one. Each operation's base is its 006; a local
// failure n answers base + n, an internal cause base + cause.
constexpr uint32_t mankprt_code_of(uint32_t group, uint32_t operation, uint32_t nnn) {
  return group * 1000000 + operation * 1000 + nnn;
}
constexpr uint32_t mankprt_group_about = 3;
constexpr uint32_t mankprt_group_access = 4;
constexpr uint32_t mankprt_group_error = 6;
constexpr uint32_t mankprt_dialog_check_not_shown = 5;
constexpr uint32_t mankprt_dialog_base_nnn = 6;

// Operation indexes (EEE).
constexpr uint32_t mankprt_op_about_close = 1;
constexpr uint32_t mankprt_op_about_update_language = 2;
constexpr uint32_t mankprt_op_about_update_image = 3;
constexpr uint32_t mankprt_op_about_show = 4;
constexpr uint32_t mankprt_op_about_hide = 5;
constexpr uint32_t mankprt_op_access_ok = 1;
constexpr uint32_t mankprt_op_access_cancel = 2;
constexpr uint32_t mankprt_op_access_input_text = 3;
constexpr uint32_t mankprt_op_access_update_language = 4;
constexpr uint32_t mankprt_op_access_raise_error = 5;
constexpr uint32_t mankprt_op_access_reset_error = 6;
constexpr uint32_t mankprt_op_access_reset_address = 7;
constexpr uint32_t mankprt_op_access_show = 8;
constexpr uint32_t mankprt_op_access_hide = 9;
constexpr uint32_t mankprt_op_access_suggest = 10;
constexpr uint32_t mankprt_op_error_close = 1;
constexpr uint32_t mankprt_op_error_update_language = 2;
constexpr uint32_t mankprt_op_error_raise_error = 3;
constexpr uint32_t mankprt_op_error_show = 4;
constexpr uint32_t mankprt_op_error_hide = 5;

// Internal causes of the three windows.
constexpr uint32_t mankprt_cause_about_init = 317;
constexpr uint32_t mankprt_cause_access_init = 320;
constexpr uint32_t mankprt_cause_error_init = 334;
constexpr uint32_t mankprt_cause_error_close = 335;

// The event record of the access OK and input-text events: the text as code points (owned by the
// caller).
struct mankprt_access_text_event {
  uint32_t event_id;
  uint32_t code_points;
};

// ---- Models in the manager's life ----------------------------------------------------------------

// Create the three models (0 when one fails; what was made is destroyed), destroy and clear them.
int32_t internal_mankprt_dialogs_create(mankprt_dialog_models* models);
void internal_mankprt_dialogs_destroy(mankprt_dialog_models* models);
int32_t internal_mankprt_dialogs_clear(const mankprt_dialog_models* models);
// The models' share of the controller start: about (cause 317), access (320), the site menu (348)
// and error (334) initialised with the UI texts, the cause raised in the holder on failure.
int32_t internal_mankprt_dialogs_start(mankprt manager);

// The models of a live manager (null for a bad handle).
const mankprt_dialog_models* internal_mankprt_dialogs_of(mankprt manager);
vuiabout mankprt_get_about(mankprt manager);
vuiaccess mankprt_get_access(mankprt manager);
vuierror mankprt_get_error(mankprt manager);

// ---- About window ----------------------------------------------------------------------------------

int32_t mankprt_ui_about_event_close_report(mankprt manager, const uint32_t* event_id, uint32_t* code);
// The pops write the command id into record and hand out the model's own objects.
int32_t mankprt_ui_about_command_update_language_pop(mankprt manager, uint32_t* record,
                                                     ustring* title, ustring* information,
                                                     ustring* close_button, uint32_t* code);
int32_t mankprt_ui_about_command_update_image_pop(mankprt manager, uint32_t* record,
                                                  bmp_handle* emblem, uint32_t* code);
int32_t mankprt_ui_about_command_show_pop(mankprt manager, uint32_t* record, uint32_t* code);
int32_t mankprt_ui_about_command_hide_pop(mankprt manager, uint32_t* record, uint32_t* code);

// ---- Access window ---------------------------------------------------------------------------------

int32_t mankprt_ui_access_event_ok_report(mankprt manager, const mankprt_access_text_event* record,
                                          uint32_t* code);
int32_t mankprt_ui_access_event_cancel_report(mankprt manager, const uint32_t* event_id,
                                              uint32_t* code);
int32_t mankprt_ui_access_event_input_text_report(mankprt manager,
                                                  const mankprt_access_text_event* record,
                                                  uint32_t* code);
// texts: title, text information, placeholder, error information, OK, cancel.
int32_t mankprt_ui_access_command_update_language_pop(mankprt manager, uint32_t* record,
                                                      ustring texts[6], uint32_t* code);
int32_t mankprt_ui_access_command_raise_error_pop(mankprt manager, uint32_t* record, ustring* text,
                                                  uint32_t* code);
int32_t mankprt_ui_access_command_reset_error_pop(mankprt manager, uint32_t* record, ustring* text,
                                                  uint32_t* code);
// Writes the input address value into the caller's empty text.
int32_t mankprt_ui_access_command_reset_address_pop(mankprt manager, uint32_t* record, ustring out,
                                                    uint32_t* code);
int32_t mankprt_ui_access_command_show_pop(mankprt manager, uint32_t* record, uint32_t* code);
int32_t mankprt_ui_access_command_hide_pop(mankprt manager, uint32_t* record, uint32_t* code);
int32_t mankprt_ui_access_command_suggest_pop(mankprt manager, uint32_t* record, ustring* text,
                                              uint32_t* code);

// ---- Error window ----------------------------------------------------------------------------------

int32_t mankprt_ui_error_event_close_report(mankprt manager, const uint32_t* event_id, uint32_t* code);
// texts: title, text information, error link, close button.
int32_t mankprt_ui_error_command_update_language_pop(mankprt manager, uint32_t* record,
                                                     ustring texts[4], uint32_t* code);
int32_t mankprt_ui_error_command_raise_error_pop(mankprt manager, uint32_t* record,
                                                 ustring* information, ustring* link,
                                                 uint32_t* code);
int32_t mankprt_ui_error_command_show_pop(mankprt manager, uint32_t* record, uint32_t* code);
int32_t mankprt_ui_error_command_hide_pop(mankprt manager, uint32_t* record, uint32_t* code);

// ---- Raising the error window -------------------------------------------------------------------------

// The message with the link (label 501 when link is 1, else empty) and the shutdown flag; queues
// error raise_error and show. Causes 342, 343, 344.
int32_t internal_mankprt_ui_error_raise_text(mankprt manager, ustring text, int32_t link,
                                             int32_t shutdown_error);
// The label's text, without the shutdown flag. Causes 337, 338, 339, 340, 341.
int32_t internal_mankprt_ui_error_raise_label(mankprt manager, uint32_t label, int32_t link);
// A fixed English message, without link, as a shutdown error. Causes 345, 346, 347.
int32_t internal_mankprt_ui_error_raise_message(mankprt manager, const char* message);

// ---- Addresses --------------------------------------------------------------------------------------

// 1 when the code points are a compliant Kestrin address, with the address object parsed and the
// two forms (as entered, normalised) written into the empty texts; else 0 with the label that says
// why: 305 empty, 306 too long, the label of the compliance code, 304 any other refusal, and 0 when
// the check itself failed.
int32_t internal_mankprt_kestrin_address_is_valid(uint32_t code_points, uint32_t address,
                                                  ustring preferred, ustring reference,
                                                  int32_t* label);
// The label of a compliance code (304 for a code outside the table).
uint32_t internal_mankprt_compliance_label(int32_t compliance_code);
// The label a refused address shows: the check's own label, or 303 when the check itself failed.
uint32_t internal_mankprt_refusal_label(int32_t label);

// Opens or shows a site for a valid address: a site of that address already taken is shown again
// (site_update_slide and site_show once it was displayed; in GUI mode 0 every hidden displayed
// site shown too), else a new site opens, or the error window says too many sites are open. 0 with
// base + cause or base + 299 on failure.
int32_t internal_mankprt_kestrin_address_do_open(mankprt manager, uint32_t address,
                                                 ustring reference, ustring preferred,
                                                 uint32_t base, uint32_t* code);
// The closing sequence that quit, the exit choice and a shutdown error run (state 13, every window
// hidden and closed, every site closed, the lists saved); 0 with base + cause and the queues
// emptied.
int32_t internal_mankprt_closing_sequence(mankprt manager, uint32_t base, uint32_t* code);

// ---- Closing operations -----------------------------------------------------------------------------

// Queue the window's hide when it is visible, then close the model (error: cause 335).
int32_t internal_mankprt_ui_about_close(mankprt manager);
int32_t internal_mankprt_ui_access_close(mankprt manager);
int32_t internal_mankprt_ui_error_close(mankprt manager);
