/*
 * Builds the knslerr unit from the shared validation-error class and macro.
 */
#include "knslerr/knslerr.h"

#include "ksdlerr/ksdlerr-record.h"

namespace {

constinit validation_error_class own_class(knslerr_code_none);

}  // namespace

KPRT_VALIDATION_ERROR_DEFINITIONS(knslerr)
