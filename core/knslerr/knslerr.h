// The error record of one lookup-answer (KNSL) validation: a code, the document positions, and the
// names, values and counts that a message needs. The validator fills it at the first fault of an
// answer and raises it; once raised, it refuses every setter and a second raise until it is
// cleared, so the first error raised decides the error of the whole answer. Records are reached by
// handles of the class "knslerr"; a record belongs to the one thread that validates the document.
//
// Results: 1 success, 0 failure. A setter fails and changes nothing for a handle that is not a live
// record, a raised record, a name or value that is not a live string, or a null text. The "_str"
// setters take zero-terminated texts of TAB, LF, CR and U+0020..U+007F only.
#pragma once

#include <cstdint>

#include "ksdlerr/ksdlerr-functions.h"

using knslerr = uint32_t;

constexpr uint32_t knslerr_max_objects = 1024;
// The code of a record that holds no error.
constexpr int32_t knslerr_code_none = 300000;

// The unit's functions `knslerr_...`, each documented in ksdlerr/ksdlerr-functions.h.
KPRT_VALIDATION_ERROR_DECLARATIONS(knslerr)
