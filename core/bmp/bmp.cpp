// Bitmaps: the four kinds, their life cycle, access and the conversions from one kind to another.
#include "bmp/bmp.h"

#include <immintrin.h>

#include "bmp/bmp-internal.h"
#include "callmem/callmem.h"
#include "rootclass/rootclass.h"

namespace bmp_internal {

namespace {

// Keeps the live bitmaps of each kind in one class unit per kind, and turns handles into records
// that hold a size, a heap block and pointers to the planes in it. Public operations look up their
// records, check every argument, and only then call reinit on the target and write pixels, so a
// failed check changes nothing. The kind-independent work sits in templates that the exported
// functions instantiate. The units must have taken off before bitmaps are created.
constinit rootclass_class_unit<m_record> m_class;
constinit rootclass_class_unit<a_record> a_class;
constinit rootclass_class_unit<rgb_record> rgb_class;
constinit rootclass_class_unit<rgba_record> rgba_class;

}  // namespace

// The class units have internal linkage, so these four lookups are the way for other source files
// to reach a record. A null result means that the handle does not name a live object of that kind.
m_record* find_m(bmp_handle handle) { return m_class.find(handle); }
a_record* find_a(bmp_handle handle) { return a_class.find(handle); }
rgb_record* find_rgb(bmp_handle handle) { return rgb_class.find(handle); }
rgba_record* find_rgba(bmp_handle handle) { return rgba_class.find(handle); }

void free_block(uint8_t* block) { callmem_deallocate_func(block, "UNKNOWN", nullptr); }

// The block is requested uninitialised as far as callers may assume: whoever asks for it has to
// write the pixels.
template <kind K>
uint8_t* new_block(int32_t width, int32_t height) {
  return static_cast<uint8_t*>(
      callmem_allocate_func(block_size<K>(width, height), 1, "UNKNOWN", 0));
}

// Zeroing the whole record resets the initialized flag, the size and the plane pointers together,
// so nothing still refers to the freed block. Clearing a bitmap twice therefore passes a null
// block to free_block the second time.
template <kind K>
void release(record<K>* r) {
  free_block(r->block);
  callmem_set(r, 0, sizeof(*r));
}

// The template bodies are in this source file, so these instantiations provide the definitions
// other source files link against. A further kind would need its own new_block and release here.
template uint8_t* new_block<kind::m>(int32_t, int32_t);
template uint8_t* new_block<kind::a>(int32_t, int32_t);
template uint8_t* new_block<kind::rgb>(int32_t, int32_t);
template uint8_t* new_block<kind::rgba>(int32_t, int32_t);
template void release<kind::m>(m_record*);
template void release<kind::a>(a_record*);
template void release<kind::rgb>(rgb_record*);
template void release<kind::rgba>(rgba_record*);

}  // namespace bmp_internal

using namespace bmp_internal;

namespace {

// Picks the unit at compile time. The return type has to be a reference, since the unit holds the
// live objects and must not be copied.
template <kind K>
auto& class_of() {
  if constexpr (K == kind::m) return m_class;
  else if constexpr (K == kind::a) return a_class;
  else if constexpr (K == kind::rgb) return rgb_class;
  else return rgba_class;
}

template <kind K>
record<K>* find(bmp_handle handle) {
  return class_of<K>().find(handle);
}

// Used for bitmaps whose pixels are about to be read or changed in place. A bad handle and a
// bitmap without pixels both give null, so callers cannot tell them apart.
template <kind K>
record<K>* find_initialized(bmp_handle handle) {
  record<K>* r = find<K>(handle);
  return r != nullptr && r->initialized != 0 ? r : nullptr;
}

bool valid_size(const bmp_size* size) {
  return size != nullptr && valid_side(size->width) && valid_side(size->height);
}

// The unit receives release as a callback, so destroying an object also frees its pixels;
// destroying the object without it would leak the block.
template <kind K>
int32_t destroy(bmp_handle handle) {
  return class_of<K>().destroy(handle, [](record<K>* r) { release(r); });
}

// The object stays alive and its handle remains usable for a later init. Clearing a bitmap that
// has no pixels succeeds too.
template <kind K>
int32_t clear(bmp_handle handle) {
  record<K>* r = find<K>(handle);
  if (r == nullptr) return 0;
  release(r);
  return 1;
}

template <kind K>
int32_t is_initialized(bmp_handle handle) {
  const record<K>* r = find<K>(handle);
  return r != nullptr ? static_cast<int32_t>(r->initialized) : 0;
}

// The array planes holds the caller's output pointers in plane order. Only the first
// plane_count(K) entries are read, so the wrappers fill the others with null.
template <kind K>
int32_t get_data(bmp_handle handle, bmp_size* size, uint32_t* count, uint8_t** planes[4]) {
  const record<K>* r = find_initialized<K>(handle);
  if (r == nullptr) return 0;
  if (size != nullptr) *size = bmp_size{r->width, r->height};
  // A 10 x 3 mask reports 4 bytes for its 30 bits, while an alpha bitmap of that size reports 30
  // pixels.
  if (count != nullptr) *count = K == kind::m ? r->byte_count : r->pixel_count;
  for (int k = 0; k < plane_count(K); ++k) {
    if (planes[k] != nullptr) *planes[k] = r->plane[k];
  }
  return 1;
}

template <kind K>
int32_t full_copy(bmp_handle target, bmp_handle source) {
  record<K>* t = find<K>(target);
  const record<K>* s = find_initialized<K>(source);
  if (t == nullptr || s == nullptr) return 0;
  // This test must come before reinit, which frees the target's old pixels and would destroy the
  // source when both are the same record.
  if (t == s) return 1;  // the bitmap already holds its own copy
  if (!reinit(t, s->width, s->height)) return 0;
  // Kind and size now agree, so both blocks have the same layout and one copy covers all planes.
  callmem_copy(t->block, s->block, s->byte_count);
  return 1;
}

// Hands the block over instead of copying it, so plane pointers obtained from the source earlier
// now point into the target's pixels.
template <kind K>
int32_t move(bmp_handle target, bmp_handle source) {
  record<K>* t = find<K>(target);
  record<K>* s = find_initialized<K>(source);
  if (t == nullptr || s == nullptr) return 0;
  if (t == s) return 1;
  replace_block(t, s->block, s->width, s->height);
  // The target owns the block now, so the source record is only zeroed. Calling release here would
  // free the pixels the target has just received.
  callmem_set(s, 0, sizeof(*s));
  return 1;
}

typedef unsigned char threshold_bytes __attribute__((vector_size(16)));
typedef char threshold_signed_bytes __attribute__((vector_size(16)));

// Each byte with its bits in the reverse order.
struct reversed_bytes_table {
  uint8_t r[256];
  constexpr reversed_bytes_table() : r{} {
    for (uint32_t v = 0; v < 256; ++v) {
      uint32_t reversed = 0;
      for (uint32_t k = 0; k < 8; ++k) reversed |= ((v >> k) & 1u) << (7 - k);
      r[v] = static_cast<uint8_t>(reversed);
    }
  }
};
inline constexpr reversed_bytes_table reversed_bytes;

// Bit k of the result is set where alpha[k] passes the threshold, for k = 0 .. 15.
uint32_t passing_sixteen(const uint8_t* alpha, uint8_t threshold, bool strictly_above) {
  threshold_bytes a;
  __builtin_memcpy(&a, alpha, sizeof(a));
  // Adding a scalar to a zero vector copies the threshold into all sixteen lanes.
  const threshold_bytes t = threshold_bytes{} + threshold;
  // The lanes are unsigned, so an alpha of 200 counts as above 100; signed lanes would treat it as
  // negative. A passing lane becomes 0xFF, whose top bit pmovmskb collects. The cast only supplies
  // the element type the builtin expects.
  const threshold_signed_bytes in = strictly_above ? (threshold_signed_bytes)(a > t) : (threshold_signed_bytes)(a >= t);
  return static_cast<uint32_t>(__builtin_ia32_pmovmskb128(in));
}

// The bits of the first alphas, thirty-two at a time, where the processor has AVX2: each group of
// eight alphas is put in reverse order first, so that the comparison's sign bits come out in the
// mask's order. Returns how many alphas it took.
__attribute__((target("avx2"))) uint32_t threshold_to_bits_avx2(uint8_t* bits, const uint8_t* alpha, uint32_t count,
                                                                uint8_t threshold, bool strictly_above) {
  // The byte shuffle works inside each 128-bit half and cannot cross between them, which is why
  // the same sixteen indices appear twice.
  const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2,
                                           1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  // AVX2 compares bytes for order only as signed values, so unsigned min and max with an equality
  // test take its place. With a threshold of 128, an alpha of 128 equals both its min and its max:
  // it passes the inclusive test and fails the strict one.
  const __m256i t = _mm256_set1_epi8(static_cast<char>(threshold));
  uint32_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i a =
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(alpha + i)), reverse);
    // a >= t where max(a, t) is a; a > t where min(a, t) is not a.
    const uint32_t passing =
        strictly_above ? ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(a, t), a)))
                       : static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(a, t), a)));
    // The processor is little-endian, so the low eight bits, belonging to the first eight alphas,
    // land in the first byte. At i = 32 the four bytes go to offset 4. The copy also avoids any
    // alignment demand on the target.
    __builtin_memcpy(bits + (i >> 3), &passing, sizeof(passing));
  }
  return i;
}

// Writes bit i of the target for every alpha i of the plane that passes the threshold; sixteen
// alphas are compared at once (thirty-two with AVX2), and their bits reversed into the mask's
// order (first pixel in the most significant bit).
void threshold_to_bits(uint8_t* bits, const uint8_t* alpha, uint32_t count, uint8_t threshold,
                       bool strictly_above) {
  // The check happens at run time, since the AVX2 function would fault on a processor without
  // those instructions. It stops at a multiple of 32, so the loops below continue on a byte
  // boundary. With 45 alphas it takes 32, the loop of eight takes 8 more, and the last 5 are done
  // singly.
  uint32_t i = avx2_present() ? threshold_to_bits_avx2(bits, alpha, count, threshold, strictly_above) : 0;
  for (; i + 16 <= count; i += 16) {
    const uint32_t passing = passing_sixteen(alpha + i, threshold, strictly_above);
    bits[i >> 3] = reversed_bytes.r[passing & 0xFF];
    bits[(i >> 3) + 1] = reversed_bytes.r[passing >> 8];
  }
  // Runs at most once, as fewer than sixteen alphas are left here.
  for (; i + 8 <= count; i += 8) {
    uint8_t byte = 0;
    for (uint32_t k = 0; k < 8; ++k) {
      const bool in = strictly_above ? alpha[i + k] > threshold : alpha[i + k] >= threshold;
      byte = static_cast<uint8_t>(byte | (in ? 0x80u >> k : 0u));
    }
    bits[i >> 3] = byte;
  }
  // Fewer than eight pixels remain, all in the mask's last byte, so they are written one bit at a
  // time.
  for (; i < count; ++i) {
    set_bit(bits, i, strictly_above ? alpha[i] > threshold : alpha[i] >= threshold);
  }
}

// A mask from an alpha plane: the target m and the plane's bitmap have been checked.
int32_t mask_from_alpha_plane(m_record* m, int32_t width, int32_t height, const uint8_t* alpha,
                              int32_t threshold, int32_t mode) {
  // Tested before reinit so that an unknown mode leaves the target's pixels in place.
  if (mode != 1 && mode != 2) return 0;
  if (!reinit(m, width, height)) return 0;
  // Only the low byte of the threshold counts: 256 acts as 0, which in mode 1 sets the bit of
  // every pixel. The target has the source's size by now, so its pixel count is also the number of
  // alphas to read.
  threshold_to_bits(m->plane[0], alpha, m->pixel_count, static_cast<uint8_t>(threshold), mode == 2);
  return 1;
}

// The target needs only a live handle, the source needs pixels. The two are of different kinds and
// hence different records, so replacing the target's block cannot free the source, and no
// self-copy test is needed as in full_copy.
int32_t mask_from_a(bmp_handle m, bmp_handle a, int32_t threshold, int32_t mode) {
  m_record* t = find<kind::m>(m);
  const a_record* s = find_initialized<kind::a>(a);
  if (t == nullptr || s == nullptr) return 0;
  return mask_from_alpha_plane(t, s->width, s->height, s->plane[0], threshold, mode);
}

int32_t mask_from_rgba(bmp_handle m, bmp_handle rgba, int32_t threshold, int32_t mode) {
  m_record* t = find<kind::m>(m);
  const rgba_record* s = find_initialized<kind::rgba>(rgba);
  if (t == nullptr || s == nullptr) return 0;
  return mask_from_alpha_plane(t, s->width, s->height, s->plane[3], threshold, mode);
}

int32_t alpha_from_rgba(bmp_handle a, bmp_handle rgba) {
  a_record* t = find<kind::a>(a);
  const rgba_record* s = find_initialized<kind::rgba>(rgba);
  if (t == nullptr || s == nullptr) return 0;
  if (!reinit(t, s->width, s->height)) return 0;
  callmem_copy(t->plane[0], s->plane[3], s->pixel_count);
  return 1;
}

// Colour planes := (0, 0, 0) wherever the alpha is 0.
void blacken_transparent(uint8_t* const* colour, const uint8_t* alpha, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (alpha[i] == 0) {
      colour[0][i] = 0;
      colour[1][i] = 0;
      colour[2][i] = 0;
    }
  }
}

int32_t rgb_from_rgba(bmp_handle rgb, bmp_handle rgba) {
  rgb_record* t = find<kind::rgb>(rgb);
  const rgba_record* s = find_initialized<kind::rgba>(rgba);
  if (t == nullptr || s == nullptr) return 0;
  if (!reinit(t, s->width, s->height)) return 0;
  // The R, G and B planes come first in an RGBA block, in the order of an RGB block, so one copy
  // takes all three. For 4 x 2 pixels that is the first 24 of 32 bytes.
  callmem_copy(t->block, s->block, 3 * s->pixel_count);
  blacken_transparent(t->plane, s->plane[3], s->pixel_count);
  return 1;
}

}  // namespace

// ---- Unit life cycle ----------------------------------------------------------------------------

int32_t bmp_unit_takeoff() {
  // The mask class is registered first and unregistered last, so its state stands for the whole
  // unit. A second takeoff gives 0 and changes nothing.
  if (m_class.is_cruising() != 0) return 0;
  if (m_class.takeoff("bmp-m", bmp_m_max_objects) == 0) return 0;
  // Each failure below undoes the earlier registrations in reverse order, so a failed takeoff
  // never leaves the unit half up.
  if (a_class.takeoff("bmp-a", bmp_a_max_objects) == 0) {
    m_class.landing();
    return 0;
  }
  if (rgb_class.takeoff("bmp-rgb", bmp_rgb_max_objects) == 0) {
    a_class.landing();
    m_class.landing();
    return 0;
  }
  if (rgba_class.takeoff("bmp-rgba", bmp_rgba_max_objects) == 0) {
    rgb_class.landing();
    a_class.landing();
    m_class.landing();
    return 0;
  }
  return 1;
}

int32_t bmp_unit_landing() {
  if (m_class.is_cruising() == 0) return 0;
  // The four results are stored before they are combined; chaining the calls with && would skip
  // the remaining landings after the first failure.
  const int32_t rgba = rgba_class.landing();
  const int32_t rgb = rgb_class.landing();
  const int32_t a = a_class.landing();
  const int32_t m = m_class.landing();
  return rgba != 0 && rgb != 0 && a != 0 && m != 0 ? 1 : 0;
}

int32_t bmp_unit_is_cruising() { return m_class.is_cruising(); }

// ---- Life cycle ---------------------------------------------------------------------------------

bmp_handle bmp_m_object_create() { return m_class.create(); }
int32_t bmp_m_object_destroy(bmp_handle m) { return destroy<kind::m>(m); }
int32_t bmp_m_object_is(bmp_handle handle) { return m_class.is(handle); }
int32_t bmp_m_clear(bmp_handle m) { return clear<kind::m>(m); }
int32_t bmp_m_is_initialized(bmp_handle m) { return is_initialized<kind::m>(m); }

int32_t bmp_m_init(bmp_handle m, const bmp_size* size, int32_t fill, int32_t value) {
  m_record* r = find<kind::m>(m);
  if (r == nullptr || !valid_size(size)) return 0;
  // A value without fill would be silently ignored, so it is refused as a caller's mistake before
  // the old pixels are lost.
  if (fill == 0 && value != 0) return 0;
  if (!reinit(r, size->width, size->height)) return 0;
  // Any non-zero value means set. The fill covers whole bytes, so the unused bits of the last byte
  // are filled as well, such as the last 2 of the 32 in a 10 x 3 mask.
  if (fill != 0) callmem_set(r->block, value != 0 ? 0xFF : 0x00, r->byte_count);
  return 1;
}

int32_t bmp_m_get_data(bmp_handle m, bmp_size* size, uint32_t* byte_count, uint8_t** bits) {
  uint8_t** planes[4] = {bits, nullptr, nullptr, nullptr};
  return get_data<kind::m>(m, size, byte_count, planes);
}

int32_t bmp_m_full_copy(bmp_handle target, bmp_handle source) {
  return full_copy<kind::m>(target, source);
}

bmp_handle bmp_a_object_create() { return a_class.create(); }
int32_t bmp_a_object_destroy(bmp_handle a) { return destroy<kind::a>(a); }
int32_t bmp_a_object_is(bmp_handle handle) { return a_class.is(handle); }
int32_t bmp_a_clear(bmp_handle a) { return clear<kind::a>(a); }
int32_t bmp_a_is_initialized(bmp_handle a) { return is_initialized<kind::a>(a); }

int32_t bmp_a_init(bmp_handle a, const bmp_size* size, int32_t fill, int32_t alpha) {
  a_record* r = find<kind::a>(a);
  if (r == nullptr || !valid_size(size)) return 0;
  const auto byte = static_cast<uint8_t>(alpha);
  // The test uses the low byte, so an alpha of 256 without fill is accepted as 0.
  if (fill == 0 && byte != 0) return 0;
  if (!reinit(r, size->width, size->height)) return 0;
  if (fill != 0) callmem_set(r->block, byte, r->byte_count);
  return 1;
}

int32_t bmp_a_get_data(bmp_handle a, bmp_size* size, uint32_t* pixel_count, uint8_t** alpha) {
  uint8_t** planes[4] = {alpha, nullptr, nullptr, nullptr};
  return get_data<kind::a>(a, size, pixel_count, planes);
}

int32_t bmp_a_full_copy(bmp_handle target, bmp_handle source) {
  return full_copy<kind::a>(target, source);
}

bmp_handle bmp_rgb_object_create() { return rgb_class.create(); }
int32_t bmp_rgb_object_destroy(bmp_handle rgb) { return destroy<kind::rgb>(rgb); }
int32_t bmp_rgb_object_is(bmp_handle handle) { return rgb_class.is(handle); }
int32_t bmp_rgb_clear(bmp_handle rgb) { return clear<kind::rgb>(rgb); }
int32_t bmp_rgb_is_initialized(bmp_handle rgb) { return is_initialized<kind::rgb>(rgb); }

int32_t bmp_rgb_init(bmp_handle rgb, const bmp_size* size, int32_t fill, const bmp_color* color) {
  rgb_record* r = find<kind::rgb>(rgb);
  if (r == nullptr || !valid_size(size)) return 0;
  // Fill and colour must be given together or not at all; either one alone fails.
  if ((fill == 0) != (color == nullptr)) return 0;
  if (!reinit(r, size->width, size->height)) return 0;
  if (fill != 0) {
    callmem_set(r->plane[0], color->r, r->pixel_count);
    callmem_set(r->plane[1], color->g, r->pixel_count);
    callmem_set(r->plane[2], color->b, r->pixel_count);
  }
  return 1;
}

int32_t bmp_rgb_get_data(bmp_handle rgb, bmp_size* size, uint32_t* pixel_count, uint8_t** r,
                         uint8_t** g, uint8_t** b) {
  uint8_t** planes[4] = {r, g, b, nullptr};
  return get_data<kind::rgb>(rgb, size, pixel_count, planes);
}

int32_t bmp_rgb_full_copy(bmp_handle target, bmp_handle source) {
  return full_copy<kind::rgb>(target, source);
}

bmp_handle bmp_rgba_object_create() { return rgba_class.create(); }
int32_t bmp_rgba_object_destroy(bmp_handle rgba) { return destroy<kind::rgba>(rgba); }
int32_t bmp_rgba_object_is(bmp_handle handle) { return rgba_class.is(handle); }
int32_t bmp_rgba_clear(bmp_handle rgba) { return clear<kind::rgba>(rgba); }
int32_t bmp_rgba_is_initialized(bmp_handle rgba) { return is_initialized<kind::rgba>(rgba); }

int32_t bmp_rgba_init(bmp_handle rgba, const bmp_size* size, int32_t fill, const bmp_color* color,
                      int32_t alpha) {
  rgba_record* r = find<kind::rgba>(rgba);
  if (r == nullptr || !valid_size(size)) return 0;
  const auto byte = static_cast<uint8_t>(alpha);
  if (fill == 0 && (color != nullptr || byte != 0)) return 0;
  if (fill != 0 && color == nullptr) return 0;
  if (!reinit(r, size->width, size->height)) return 0;
  // The colour is stored as given even when the alpha byte is 0, unlike in the conversions, which
  // blacken such pixels.
  if (fill != 0) {
    callmem_set(r->plane[0], color->r, r->pixel_count);
    callmem_set(r->plane[1], color->g, r->pixel_count);
    callmem_set(r->plane[2], color->b, r->pixel_count);
    callmem_set(r->plane[3], byte, r->pixel_count);
  }
  return 1;
}

int32_t bmp_rgba_get_data(bmp_handle rgba, bmp_size* size, uint32_t* pixel_count, uint8_t** r,
                          uint8_t** g, uint8_t** b, uint8_t** a) {
  uint8_t** planes[4] = {r, g, b, a};
  return get_data<kind::rgba>(rgba, size, pixel_count, planes);
}

int32_t bmp_rgba_full_copy(bmp_handle target, bmp_handle source) {
  return full_copy<kind::rgba>(target, source);
}

// Both handles must be RGBA bitmaps; afterwards the source can be initialised again under its old
// handle.
int32_t bmp_rgba_move(bmp_handle target, bmp_handle source) { return move<kind::rgba>(target, source); }

// ---- Conversions between kinds ------------------------------------------------------------------

int32_t bmp_a_fill_from_m(bmp_handle a, bmp_handle m) {
  a_record* t = find<kind::a>(a);
  const m_record* s = find_initialized<kind::m>(m);
  if (t == nullptr || s == nullptr) return 0;
  if (!reinit(t, s->width, s->height)) return 0;
  // The bits run on across row ends just as the alphas do, so one index serves both planes without
  // any row arithmetic.
  for (uint32_t i = 0; i < s->pixel_count; ++i) t->plane[0][i] = bit(s->plane[0], i) ? 0xFF : 0x00;
  return 1;
}

int32_t bmp_m_fill_from_a(bmp_handle m, bmp_handle a, int32_t threshold, int32_t mode) {
  return mask_from_a(m, a, threshold, mode);
}

int32_t bmp_m_init_from_a(bmp_handle m, bmp_handle a, int32_t threshold, int32_t mode) {
  return mask_from_a(m, a, threshold, mode);
}

int32_t bmp_m_fill_from_rgba(bmp_handle m, bmp_handle rgba, int32_t threshold, int32_t mode) {
  return mask_from_rgba(m, rgba, threshold, mode);
}

int32_t bmp_m_init_from_rgba(bmp_handle m, bmp_handle rgba, int32_t threshold, int32_t mode) {
  return mask_from_rgba(m, rgba, threshold, mode);
}

int32_t bmp_a_fill_from_rgba(bmp_handle a, bmp_handle rgba) { return alpha_from_rgba(a, rgba); }
int32_t bmp_a_init_from_rgba(bmp_handle a, bmp_handle rgba) { return alpha_from_rgba(a, rgba); }
int32_t bmp_rgb_fill_from_rgba(bmp_handle rgb, bmp_handle rgba) { return rgb_from_rgba(rgb, rgba); }
int32_t bmp_rgb_init_from_rgba(bmp_handle rgb, bmp_handle rgba) { return rgb_from_rgba(rgb, rgba); }

int32_t bmp_rgba_fill_from_m(bmp_handle rgba, bmp_handle m, const bmp_color* color1,
                             int32_t alpha1, const bmp_color* color2, int32_t alpha2) {
  rgba_record* t = find<kind::rgba>(rgba);
  const m_record* s = find_initialized<kind::m>(m);
  if (t == nullptr || s == nullptr || color1 == nullptr || color2 == nullptr) return 0;
  // A colour under alpha 0 is black.
  const auto pixel = [](const bmp_color* c, int32_t alpha) {
    const auto a = static_cast<uint8_t>(alpha);
    return a != 0 ? bmp_color{c->r, c->g, c->b} : bmp_color{0, 0, 0};
  };
  // Both colours are copied out before reinit replaces the target's pixels, so the loop no longer
  // depends on the caller's structures. An alpha1 of 256 has low byte 0 and so yields black with
  // alpha 0.
  const bmp_color in = pixel(color1, alpha1);
  const bmp_color out = pixel(color2, alpha2);
  const auto alpha_in = static_cast<uint8_t>(alpha1);
  const auto alpha_out = static_cast<uint8_t>(alpha2);
  if (!reinit(t, s->width, s->height)) return 0;
  for (uint32_t i = 0; i < s->pixel_count; ++i) {
    // A first mask byte of 0xA0 gives color1 and alpha1 to pixels 0 and 2, and color2 and alpha2
    // to the other pixels of that byte.
    const bool set = bit(s->plane[0], i);
    const bmp_color& c = set ? in : out;
    t->plane[0][i] = c.r;
    t->plane[1][i] = c.g;
    t->plane[2][i] = c.b;
    t->plane[3][i] = set ? alpha_in : alpha_out;
  }
  return 1;
}

int32_t bmp_rgba_init_from_a(bmp_handle rgba, bmp_handle a, const bmp_color* color) {
  rgba_record* t = find<kind::rgba>(rgba);
  const a_record* s = find_initialized<kind::a>(a);
  if (t == nullptr || s == nullptr || color == nullptr) return 0;
  // Taken by value before reinit for the same reason as in bmp_rgba_fill_from_m.
  const bmp_color c = *color;
  if (!reinit(t, s->width, s->height)) return 0;
  const uint32_t n = s->pixel_count;
  callmem_set(t->plane[0], c.r, n);
  callmem_set(t->plane[1], c.g, n);
  callmem_set(t->plane[2], c.b, n);
  callmem_copy(t->plane[3], s->plane[0], n);
  // Has to follow the alpha copy, because it reads the target's new A plane.
  blacken_transparent(t->plane, t->plane[3], n);
  return 1;
}

// The target must already have pixels, since its alpha is kept and decides which colours survive.
// Its block is reused, so plane pointers handed out earlier stay valid.
int32_t bmp_rgba_set_from_rgb(bmp_handle rgba, bmp_handle rgb) {
  rgba_record* t = find_initialized<kind::rgba>(rgba);
  const rgb_record* s = find_initialized<kind::rgb>(rgb);
  if (t == nullptr || s == nullptr) return 0;
  // Width and height are compared separately: 2 x 6 and 3 x 4 both have 12 pixels, but their rows
  // would not line up.
  if (t->width != s->width || t->height != s->height) return 0;
  // Stops just before the A plane, which is the fourth in the target's block.
  callmem_copy(t->block, s->block, 3 * s->pixel_count);
  blacken_transparent(t->plane, t->plane[3], t->pixel_count);
  return 1;
}

int32_t bmp_rgba_set_from_a(bmp_handle rgba, bmp_handle a) {
  rgba_record* t = find_initialized<kind::rgba>(rgba);
  const a_record* s = find_initialized<kind::a>(a);
  if (t == nullptr || s == nullptr) return 0;
  if (t->width != s->width || t->height != s->height) return 0;
  callmem_copy(t->plane[3], s->plane[0], s->pixel_count);
  // The colour is lost for good where the new alpha is 0. A pixel (10, 20, 30) given alpha 0 and
  // later alpha 255 comes back as opaque black.
  blacken_transparent(t->plane, t->plane[3], t->pixel_count);
  return 1;
}

int32_t bmp_rgba_same_content(bmp_handle a, bmp_handle b) {
  const rgba_record* x = find_initialized<kind::rgba>(a);
  const rgba_record* y = find_initialized<kind::rgba>(b);
  if (x == nullptr || y == nullptr) return 0;
  // Equal pixel counts mean equal block sizes, so the comparison stays inside both blocks. A 2 x 6
  // and a 3 x 4 bitmap with the same bytes therefore count as equal.
  if (x->pixel_count != y->pixel_count) return 0;
  // Colours under alpha 0 take part too, so two bitmaps that look the same can differ here if such
  // pixels were not blackened.
  return callmem_compare(x->block, y->block, x->byte_count) == 0 ? 1 : 0;
}
