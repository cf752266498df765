// The list interface of the normalisation unit: reads the input list into an array, runs the
// operation over it and appends the result to the output list.
#include "callmem/callmem.h"
#include "nlist/nlist.h"
#include "unorm/unorm-core.h"
#include "unorm/unorm.h"

namespace {

int32_t run_on_lists(unorm_operation operation, uint32_t output, uint32_t input) {
  if (nlist_int32_is_empty(output) != 1) return 0;  // a live, empty output
  const int32_t count = nlist_int32_get_count(input);
  if (count <= 0) return 0;  // a live, non-empty input
  auto* values = static_cast<int32_t*>(
      callmem_allocate_func(static_cast<uint32_t>(count), sizeof(int32_t), "UNKNOWN", 0));
  if (values == nullptr) return 0;
  for (int32_t i = 0; i < count; ++i) nlist_int32_get_item(input, static_cast<uint32_t>(i), &values[i]);
  unorm_result result;
  int32_t done = unorm_run(operation, values, static_cast<uint32_t>(count), &result);
  callmem_deallocate_func(values, "UNKNOWN", nullptr);
  for (uint32_t i = 0; i < result.count && done == 1; ++i) {
    if (nlist_int32_add(output, result.items[i]) < 0) done = 0;
  }
  unorm_result_release(&result);
  if (done == 0) nlist_int32_clear(output);
  return done;
}

}  // namespace

int32_t unorm_normalize_nfd(uint32_t output, uint32_t input) {
  return run_on_lists(unorm_operation::nfd, output, input);
}

int32_t unorm_normalize_nfc(uint32_t output, uint32_t input) {
  return run_on_lists(unorm_operation::nfc, output, input);
}

int32_t unorm_normalize_nfkc(uint32_t output, uint32_t input) {
  return run_on_lists(unorm_operation::nfkc, output, input);
}

int32_t unorm_canonical_decompose(uint32_t output, uint32_t input) {
  return run_on_lists(unorm_operation::canonical_decompose, output, input);
}

int32_t unorm_compatibility_decompose(uint32_t output, uint32_t input) {
  return run_on_lists(unorm_operation::compatibility_decompose, output, input);
}

int32_t unorm_canonical_order(uint32_t output, uint32_t input) {
  return run_on_lists(unorm_operation::canonical_order, output, input);
}

int32_t unorm_canonical_compose(uint32_t output, uint32_t input) {
  return run_on_lists(unorm_operation::canonical_compose, output, input);
}
