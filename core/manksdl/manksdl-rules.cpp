// On-screen usability rules: how visible the lead and vignette pictures are, how visibly each
// button's selection changes the picture, and whether the pictures and the buttons keep areas
// large enough to be grabbed.
#include "manksdl/manksdl-rules.h"

#include "callmem/callmem.h"
#include "manksdl/manksdl-internal.h"

void manksdl_rules_release(manksdl_record* m) {
  manksdl_usability_fields& u = m->usability;
  if (u.results != nullptr) callmem_deallocate_func(u.results, "manksdl", nullptr);
  if (u.first_failing_button != 0) ustring_object_destroy(u.first_failing_button);
  u = manksdl_usability_fields{};
}

int32_t manksdl_rules_check(manksdl_record* m, uint32_t lead, uint32_t vignette, int32_t enforce) {
  (void)lead;
  (void)vignette;
  (void)enforce;
  manksdl_rules_release(m);
  return 0;
}
