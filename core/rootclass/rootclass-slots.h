// How a slot word is read without the registry lock: one reading shared by the registry's own
// look-ups and the inline look-up of rootclass_class_unit. A written slot holds its live record's
// address (even, non-zero) or, while free, an odd link; slots from the fresh mark on have never been
// written. The acquire loads pair with the registry's release stores.
#pragma once

#include <atomic>
#include <cstdint>

// The word of a slot, or 0 for a slot at or past the fresh mark (slot 4294967295 included).
inline uintptr_t rootclass_slot_word(uintptr_t* slots, const std::atomic<uint32_t>& fresh_mark,
                                     uint32_t slot) {
  if (slot >= fresh_mark.load(std::memory_order_acquire)) return 0;
  return std::atomic_ref<uintptr_t>(slots[slot]).load(std::memory_order_acquire);
}

// 1 when the word is a live record's address rather than a free slot's link or an unwritten slot.
inline bool rootclass_is_live_word(uintptr_t word) { return word != 0 && (word & 1) == 0; }
