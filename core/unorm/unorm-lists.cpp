// The list interface of the normalisation unit: reads the input list into an array in one call,
// runs the operation over it and writes the result to the output list in one call.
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
  const buffer_record in{static_cast<uint32_t>(count), values};
  uint32_t read = 0;
  unorm_result result{nullptr, 0, 0};
  int32_t done = nlist_int32_save_to_buffer(input, &in, &read);
  if (done == 1 && unorm_is_normal(operation, values, read) == 1) {
    // Already in the form: the input goes to the output as it stands.
    done = nlist_int32_load_from_buffer(output, &in, 0);
    callmem_deallocate_func(values, "UNKNOWN", nullptr);
    if (done == 0) nlist_int32_clear(output);
    return done;
  }
  if (done == 1) done = unorm_run(operation, values, read, &result);
  callmem_deallocate_func(values, "UNKNOWN", nullptr);
  if (done == 1) {
    const buffer_record out{result.count, result.items};
    done = nlist_int32_load_from_buffer(output, &out, 0);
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
