// Records, kinds and statuses that the requester's path manager, its networks and the tasks that
// fetch through them exchange. Every field is 32 bits, in the order given.
#pragma once

#include <cstdint>

// Largest value of either fetch limit.
constexpr uint32_t ucsr_fetch_max_limit = 262144;

// What the caller allows a fetch to bring: the block size is kept with the fetch, the content size
// bounds the whole content.
struct ucsr_fetch_limits {
  uint32_t maximum_block_size;
  uint32_t maximum_content_size;
};

// How far a fetch has come: -1 in a size field means none or unknown.
struct ucsr_fetch_progress {
  int32_t request_size;
  int32_t request_sent;
  int32_t content_size;
  int32_t content_received;
};

// The part of a network that failed a fetch, and the issue within it.
struct ucsr_fetch_error {
  uint32_t component;
  uint32_t component_version;
  uint32_t component_issue;
};

// Components of ucsr_fetch_error.
enum ucsr_fetch_component : uint32_t {
  ucsr_component_ip = 1,
  ucsr_component_dns = 2,
  ucsr_component_tcp = 3,
  ucsr_component_tls = 4,
  ucsr_component_http = 5,
  ucsr_component_fs = 6,
};

// A failure of the generic check of a block; line and column only for an XML syntax failure.
struct ucsr_block_error {
  uint32_t code;
  int32_t line;
  int32_t column;
};

// A failure of a network's own check of a path; the caller sets {0, -1} first.
struct ucsr_fields_error {
  uint32_t code;
  int32_t field_index;
};

// Fetch kinds.
enum ucsr_fetch_kind : uint32_t {
  ucsr_fetch_kind_get = 201,
  ucsr_fetch_kind_post = 202,
  ucsr_fetch_kind_get_other = 203,
  ucsr_fetch_kind_post_other = 204,
  ucsr_fetch_kind_post_optional = 205,
};

// Fetch statuses.
enum ucsr_fetch_status : uint32_t {
  ucsr_status_idle = 100,
  ucsr_status_working = 101,
  ucsr_status_body_wanted = 102,
  ucsr_status_block_ready = 103,
  ucsr_status_question_ready = 104,
  ucsr_status_answer_wanted = 105,
  ucsr_status_body_declined = 106,
  ucsr_status_completed = 107,
  ucsr_status_cancel_requested = 108,
  ucsr_status_cancelled = 109,
  ucsr_status_failed = 110,
};

// Failure classes, the first result of a fetch's get_error.
enum ucsr_failure_class : uint32_t {
  ucsr_failure_host_unreachable = 1,
  ucsr_failure_proxy = 2,
  ucsr_failure_location = 3,
  ucsr_failure_target_missing = 4,
  ucsr_failure_content_too_large = 5,
  ucsr_failure_content_unreadable = 6,
};
