// A library with the interface of the runtime library but one export short: it lacks
// kprt_ui_favorites_command_hide_pop, which is renamed before the header declares it. Every export
// aborts, so a test sees any call made into it.
#define kprt_ui_favorites_command_hide_pop kp_stub_favorites_command_hide_pop_renamed
#define KPRT_BUILDING_LIBRARY
#include <cstdlib>

#include "kprt/kprt.h"

#define KP_STUB_EXPORT(name, parameters) \
  KPRT_API int32_t name parameters { std::abort(); }
KPRT_EXPORT_TABLE(KP_STUB_EXPORT)
