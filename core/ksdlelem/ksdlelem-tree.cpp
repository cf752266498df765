// The tree of one document: its element list, which alone owns the elements, and its identifier
// sets; creating, emptying and destroying it.
#include "blist/blist.h"
#include "callmem/callmem.h"
#include "callout/callout.h"
#include "idset/idset.h"
#include "ksdlelem/ksdlelem-kinds.h"
#include "ksdlelem/ksdlelem.h"
#include "rootclass/rootclass.h"

namespace {

void reset_counts(ksdlelem_tree_record* tree) {
  tree->validated = 0;
  tree->root = 0;
  tree->resource_count = 0;
  tree->layer_count = 0;
}

int32_t empty_list_and_sets(ksdlelem_tree_record* tree) {
  if (blist_clear(tree->element_list) == 0) return 0;
  for (uint32_t set : tree->ids) {
    if (idset_clear(set) == 0) return 0;
  }
  return 1;
}

// Sets an element aside as a spare; a kind that holds no heap array, child list, stream or address
// has nothing to give back, and its record is not looked at.
void set_aside_element(uint32_t element, int32_t type) {
  const ksdlelem_kind_layout* kind = ksdlelem_kind_of(type);
  if (kind != nullptr && kind->heap_array < 0 && kind->child_list < 0 && kind->stream < 0 &&
      kind->address < 0) {
    return;
  }
  ksdlelem_element_set_aside(element, type);
}

void destroy_parts(ksdlelem_tree_record* tree) {
  ksdlelem_tree_release_spares(tree);
  if (tree->element_list != 0) blist_object_destroy(tree->element_list);
  for (uint32_t& set : tree->ids) {
    if (set != 0) idset_object_destroy(set);
  }
  if (tree->child_text != 0) ustring_object_destroy(tree->child_text);
  if (tree->child_tag != 0) ustring_object_destroy(tree->child_tag);
  if (tree->empty_text != 0) ustring_object_destroy(tree->empty_text);
  callmem_set(tree, 0, sizeof(*tree));
}

}  // namespace

int32_t ksdlelem_tree_object_is(uint32_t handle) {
  return ksdlelem_tree_find(handle) != nullptr ? 1 : 0;
}

uint32_t ksdlelem_tree_object_create() {
  if (ksdlelem_unit_is_cruising() == 0) return 0;
  const uint32_t handle = rootclass_object_create(ksdlelem_kind_classid(0));
  ksdlelem_tree_record* tree = ksdlelem_tree_find(handle);
  if (tree == nullptr) return 0;
  bool made = (tree->element_list = blist_object_create()) != 0;
  for (uint32_t& set : tree->ids) made = made && (set = idset_object_create()) != 0;
  if (!made) {
    destroy_parts(tree);
    rootclass_object_destroy(ksdlelem_kind_classid(0), handle);
    return 0;
  }
  return handle;
}

int32_t ksdlelem_tree_destroy_ksdlelem(ksdlelem_tree_record* tree) {
  if (tree == nullptr) return 0;
  ksdlelem_tree_release_spares(tree);
  const int32_t count = blist_get_count(tree->element_list);
  if (count < 0) return 0;
  // Destroyed a chunk at a time. A failing destroy leaves that element alive and goes on with the
  // others.
  constexpr uint32_t chunk_most = 256;
  uint32_t chunk[chunk_most];
  uint32_t chunk_count = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t element = blist_get_item(tree->element_list, static_cast<uint32_t>(i));
    const int32_t type = ksdlelem_get_type(element);
    if (type == ksdlelem_type_none) {
      ksdlelem_elements_object_destroy(chunk, chunk_count);
      callout_sequence_enter();
      callout_string(
          "!SHOULD NEVER OCCUR: INTERNAL_KSDLELEM_TREE_DESTROY_KSDLELEM from "
          "core/ksdlelem/ksdlelem-tree:",
          0);
      callout_int32(__LINE__, 1);
      callout_sequence_leave();
      return 0;
    }
    chunk[chunk_count++] = element;
    if (chunk_count == chunk_most) {
      ksdlelem_elements_object_destroy(chunk, chunk_count);
      chunk_count = 0;
    }
  }
  ksdlelem_elements_object_destroy(chunk, chunk_count);
  reset_counts(tree);
  return empty_list_and_sets(tree);
}

int32_t ksdlelem_tree_set_aside(ksdlelem_tree_record* tree) {
  if (tree == nullptr) return 0;
  const int32_t listed = blist_get_count(tree->element_list);
  if (listed < 0) return ksdlelem_tree_destroy_ksdlelem(tree);
  // Spares no validator took (left by a set-aside or a failed validation) stay spares beside the
  // listed elements.
  uint32_t untaken = 0;
  if (tree->spares != nullptr) {
    for (int32_t type = ksdlelem_first_type; type <= ksdlelem_last_type; ++type)
      untaken += tree->spare_end[type] - tree->spare_next[type];
  }
  if (listed == 0 && untaken == 0) return ksdlelem_tree_destroy_ksdlelem(tree);
  if (listed == 0) {
    // A failing spare given back may hold blocks of the document it was taken for.
    for (int32_t type = ksdlelem_first_type; type <= ksdlelem_last_type; ++type) {
      for (uint32_t i = tree->spare_next[type]; i < tree->spare_end[type]; ++i)
        set_aside_element(tree->spares[i], type);
    }
    reset_counts(tree);
    return empty_list_and_sets(tree);
  }
  const uint32_t count = static_cast<uint32_t>(listed) + untaken;
  auto* spares =
      static_cast<uint32_t*>(callmem_allocate_func(count, sizeof(uint32_t), "UNKNOWN", 0));
  if (spares == nullptr) return ksdlelem_tree_destroy_ksdlelem(tree);
  // Counted by kind first, then placed by kind; an element of no kind leaves the emptying to the
  // plain path, which reports it.
  uint32_t per_kind[ksdlelem_last_type + 1] = {};
  for (int32_t i = 0; i < listed; ++i) {
    const int32_t type =
        ksdlelem_get_type(blist_get_item(tree->element_list, static_cast<uint32_t>(i)));
    if (type < ksdlelem_first_type || type > ksdlelem_last_type) {
      callmem_deallocate_func(spares, "UNKNOWN", nullptr);
      return ksdlelem_tree_destroy_ksdlelem(tree);
    }
    ++per_kind[type];
  }
  uint32_t next[ksdlelem_last_type + 1] = {};
  uint32_t start = 0;
  for (int32_t type = 0; type <= ksdlelem_last_type; ++type) {
    next[type] = start;
    start += per_kind[type];
    if (tree->spares != nullptr && type >= ksdlelem_first_type)
      start += tree->spare_end[type] - tree->spare_next[type];
  }
  for (int32_t i = 0; i < listed; ++i) {
    const uint32_t element = blist_get_item(tree->element_list, static_cast<uint32_t>(i));
    const int32_t type = ksdlelem_get_type(element);
    set_aside_element(element, type);
    spares[next[type]++] = element;
  }
  if (tree->spares != nullptr) {
    for (int32_t type = ksdlelem_first_type; type <= ksdlelem_last_type; ++type) {
      for (uint32_t i = tree->spare_next[type]; i < tree->spare_end[type]; ++i) {
        set_aside_element(tree->spares[i], type);
        spares[next[type]++] = tree->spares[i];
      }
    }
    callmem_deallocate_func(tree->spares, "UNKNOWN", nullptr);
  }
  start = 0;
  for (int32_t type = 0; type <= ksdlelem_last_type; ++type) {
    tree->spare_next[type] = start;
    tree->spare_end[type] = next[type];
    start = next[type];
  }
  tree->spares = spares;
  reset_counts(tree);
  return empty_list_and_sets(tree);
}

uint32_t ksdlelem_tree_take_element(ksdlelem_tree_record* tree, int32_t type) {
  if (tree != nullptr && tree->spares != nullptr && type >= ksdlelem_first_type &&
      type <= ksdlelem_last_type && tree->spare_next[type] < tree->spare_end[type]) {
    return tree->spares[tree->spare_next[type]++];
  }
  return ksdlelem_element_create(type);
}

void ksdlelem_tree_release_spares(ksdlelem_tree_record* tree) {
  if (tree == nullptr || tree->spares == nullptr) return;
  for (int32_t type = ksdlelem_first_type; type <= ksdlelem_last_type; ++type) {
    // The spares of a kind lie together: they go as one run.
    const uint32_t next = tree->spare_next[type];
    if (next < tree->spare_end[type])
      ksdlelem_elements_object_destroy(tree->spares + next, tree->spare_end[type] - next);
    tree->spare_next[type] = 0;
    tree->spare_end[type] = 0;
  }
  callmem_deallocate_func(tree->spares, "UNKNOWN", nullptr);
  tree->spares = nullptr;
}

int32_t ksdlelem_tree_clear(uint32_t tree) {
  return ksdlelem_tree_destroy_ksdlelem(ksdlelem_tree_find(tree));
}

int32_t ksdlelem_tree_object_destroy(uint32_t tree) {
  ksdlelem_tree_record* record = ksdlelem_tree_find(tree);
  if (record == nullptr || ksdlelem_tree_destroy_ksdlelem(record) == 0) return 0;
  destroy_parts(record);
  return rootclass_object_destroy(ksdlelem_kind_classid(0), tree);
}
