// The external-link model: the URI of the last way out that a slide button asked for, and its
// scheme. The site's activate-button event stores the way out here and queues the launch command;
// the shell pops it and hands the URI to the desktop. The model opens nothing itself. It holds no
// texts of the UI, no visibility and no events. Main thread only.
#pragma once

#include <cstdint>

#include "ustring/ustring.h"

using vacextlink = uint32_t;

// One model for each manager (the manager class allows 1024).
constexpr uint32_t vacextlink_max_objects = 1024;

// Schemes in the model's numbering.
constexpr int32_t vacextlink_scheme_none = 300;
constexpr int32_t vacextlink_scheme_http = 301;
constexpr int32_t vacextlink_scheme_https = 302;
constexpr int32_t vacextlink_scheme_mailto = 303;

int32_t vacextlink_unit_takeoff();
int32_t vacextlink_unit_landing();
int32_t vacextlink_unit_is_cruising();

// A new model with an empty URI and scheme 300; 0 on failure.
vacextlink vacextlink_object_create();
// Empties the URI, then frees it and the model.
int32_t vacextlink_object_destroy(vacextlink model);
int32_t vacextlink_object_is(vacextlink handle);
// Scheme 300 and an empty URI.
int32_t vacextlink_clear(vacextlink model);
// The text must be live and not empty, the scheme 301, 302 or 303, and the text must begin with
// that scheme's name and its colon ("http:", "https:", "mailto:", letters in any case): the URI
// becomes a copy of the text and the scheme is stored. Otherwise 0 and the model keeps the way out
// it had.
int32_t vacextlink_set_way_out(vacextlink model, ustring uri, int32_t scheme);
// The model's own URI (0 for a handle that is not live); the caller never destroys it.
ustring vacextlink_get_uri(vacextlink model);
// The scheme; 300 for a handle that is not live.
int32_t vacextlink_get_uri_scheme(vacextlink model);
