// The error record of one KSDL document validation: a code, the document positions, and the names,
// values and counts that the message needs. The validators fill it at the first fault of a document
// and raise it; once raised, it refuses every setter and a second raise until it is cleared, so the
// first error raised decides the error of the whole document. Records are reached by handles of the
// class "ksdlerr"; a record belongs to the one thread that validates the document.
//
// Results: 1 success, 0 failure. A setter fails and changes nothing for a handle that is not a live
// record, a raised record, a name or value that is not a live string, or a null text. The "_str"
// setters take zero-terminated texts of TAB, LF, CR and U+0020..U+007F only.
#pragma once

#include <cstdint>

#include "ksdlerr/ksdlerr-functions.h"

using ksdlerr = uint32_t;

constexpr uint32_t ksdlerr_max_objects = 1024;
// The code of a record that holds no error.
constexpr int32_t ksdlerr_code_none = 200000;

// The unit's functions `ksdlerr_...`, each documented in ksdlerr/ksdlerr-functions.h.
KPRT_VALIDATION_ERROR_DECLARATIONS(ksdlerr)
