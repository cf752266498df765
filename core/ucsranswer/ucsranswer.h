// The answer builder: reads a question block that a network raised during a fetch and writes the
// player's answer block in canonical text. It knows the folder path that "." stands for (given by
// the caller), the user-agent text and the proxy setting (a direct connection).
//
// Component ids: 3 "TCP", 5 "HTTP", 6 "FS". Subject ids: 1 "folder_path" (FS), 2 "proxy_info"
// (TCP), 3 "proxy_auth_socks4_cleartext" (TCP), 4 "proxy_auth_socks5_cleartext" (TCP), 5
// "user_agent" (HTTP), 6 "proxy_auth_basic" (HTTP). Subjects 3, 4 and 6 are understood but have no
// answer: building one fails. Results: 1 success, 0 failure. One builder is used by one thread at a
// time.
#pragma once

#include <cstdint>

#include "ustring/ustring.h"

using ucsranswer = uint32_t;

constexpr uint32_t ucsranswer_max_objects = 1024;

enum ucsranswer_component : uint32_t {
  ucsranswer_component_tcp = 3,
  ucsranswer_component_http = 5,
  ucsranswer_component_fs = 6,
};

enum ucsranswer_subject : uint32_t {
  ucsranswer_subject_folder_path = 1,
  ucsranswer_subject_proxy_info = 2,
  ucsranswer_subject_proxy_auth_socks4_cleartext = 3,
  ucsranswer_subject_proxy_auth_socks5_cleartext = 4,
  ucsranswer_subject_user_agent = 5,
  ucsranswer_subject_proxy_auth_basic = 6,
};

int32_t ucsranswer_unit_takeoff();
int32_t ucsranswer_unit_landing();
int32_t ucsranswer_unit_is_cruising();

ucsranswer ucsranswer_object_create();
int32_t ucsranswer_object_destroy(ucsranswer handle);
int32_t ucsranswer_object_is(ucsranswer handle);
// Not initialised, ids 0, strings emptied.
int32_t ucsranswer_clear(ucsranswer handle);

// Resets the builder and reads the question block; 0 for a bad handle, a question that is not a
// valid question block, or a component and subject outside the table. Fields are ignored.
int32_t ucsranswer_init(ucsranswer handle, ustring question);
// The ids of the question read; 0 for a bad handle or before init.
uint32_t ucsranswer_get_component_id(ucsranswer handle);
uint32_t ucsranswer_get_subject_id(ucsranswer handle);
// The folder that "." stands for, as zero-terminated UTF-8. Codes: 200 bad handle, 201 path null,
// 202 the question is not a folder-path question, 251 malformed UTF-8 or a control byte other than
// TAB, LF and CR.
int32_t ucsranswer_set_folder_path(ucsranswer handle, const char* path, uint32_t* code);
// out := the answer block in canonical text; 0 before init, for subjects without an answer, and for
// a folder-path question without a folder path.
int32_t ucsranswer_build_answer(ucsranswer handle, ustring out);
