// The read interface of validated element records: kind tests, data copies, references to the
// element's own strings, and children.
#include "blist/blist.h"
#include "ksdlelem/ksdlelem.h"
#include "manikap/manikap.h"

namespace {

// Gate that the readers below pass through: it yields the record only for a handle that the lookup
// accepts for this type and whose state is validated, otherwise null. The cast is unchecked, so
// Record and type must be given as a matching pair; a wrong pair would still compile and read the
// fields of another layout.
template <typename Record>
Record* validated(uint32_t handle, int32_t type) {
  auto* record = static_cast<Record*>(ksdlelem_element_find(handle, type));
  // A record that exists but is in another state is reported exactly like a missing one, so
  // callers cannot tell the two apart. The null test has to come first because the state is read
  // through the pointer.
  return record != nullptr && record->header.state == ksdlelem_state_validated ? record : nullptr;
}

// The slot's string: its parsed string, or the value text where the parse stored none.
ustring text_of(const ksdlelem_att_slot& slot) {
  // Returns a handle the slot already holds, not a copy. The result is 0 when both strings are 0,
  // which data_copy treats as empty text.
  return slot.value.text != 0 ? slot.value.text : slot.value_text;
}
// The index is not checked. Single-valued attributes use the default 0, pairs such as a size use 0
// and 1, and the bounds and corners use 0 to 3.
int32_t number_of(const ksdlelem_att_slot& slot, uint32_t i = 0) { return slot.value.number[i]; }

// Field-by-field copy into a caller's data record: numbers are written while no string copy has
// failed; a string field of 0 is skipped; the first failed copy stops every later write.
class data_copy {
 public:
  // The target type is deduced from the field, so callers need no casts of their own. The
  // conversion is a plain static_cast without a range check, so a field narrower than its source
  // would lose the excess silently.
  template <typename T, typename V>
  void number(T& field, V value) {
    if (ok_) field = static_cast<T>(value);
  }
  // Goes through text_of, so a slot for which the parse stored no string still delivers its value
  // text.
  void text(ustring target, const ksdlelem_att_slot& slot) { string_into(target, text_of(slot)); }
  // The target is a handle that the caller placed in the data record beforehand; the text is
  // written into that string and the field itself is not changed. A caller that does not want a
  // text leaves the field 0, and an uninitialised field would be taken for a real handle.
  void string_into(ustring target, ustring source) {
    // The ok_ test also protects the failure itself: without it a later successful copy would set
    // ok_ back to true and hide the earlier one. A skipped target leaves ok_ as it was, so leaving
    // a field 0 does not count as a failure.
    if (!ok_ || target == 0) return;
    // With no source the target is cleared, so a data record that is reused for several elements
    // does not keep the text of the previous one. A failed clear counts as a failure just like a
    // failed copy.
    ok_ = (source != 0 ? ustring_full_copy(target, source) : ustring_clear(target)) != 0;
  }
  // The same rules as string_into, for streams: a target of 0 is skipped, a source of 0 clears the
  // target, and the first failure sticks.
  void stream(mstream_handle target, mstream_handle source) {
    if (!ok_ || target == 0) return;
    ok_ = (source != 0 ? mstream_full_copy(target, source) : mstream_clear(target)) != 0;
  }
  // The same rules again for Kestrin addresses. Both handles are plain uint32_t, so the compiler
  // cannot catch a string handle or a swapped pair passed here.
  void address(uint32_t target, uint32_t source) {
    if (!ok_ || target == 0) return;
    ok_ = (source != 0 ? manikap_kestrin_address_full_copy(target, source)
                       : manikap_kestrin_address_clear(target)) != 0;
  }
  // The colour is taken from its own member of the slot value and assigned as a whole, so it
  // cannot fail, but it is skipped after a failed string copy like any number.
  void color(ksdlelem_color& field, const ksdlelem_att_slot& slot) {
    if (ok_) field = slot.value.color;
  }
  // A result of 0 means that the record may be partly filled: fields handled before the failed
  // copy hold new values, those after it keep what they had.
  int32_t result() const { return ok_ ? 1 : 0; }

 private:
  // Goes from true to false at most once and is not reset, so each copy of a data record needs a
  // fresh data_copy.
  bool ok_ = true;
};

// Hands out the element's own string handle without copying, so a change made through it changes
// the element. A result of 0 can mean a refused handle, a record that is not validated, or a slot
// without any string. The slot index is not checked and must belong to Record's attribute list.
template <typename Record>
ustring slot_ref(uint32_t handle, int32_t type, uint32_t slot) {
  const Record* record = validated<Record>(handle, type);
  return record != nullptr ? text_of(record->att[slot]) : 0;
}

// For records that have a freetext member. The handle is the element's own string, and there is no
// fallback as in text_of: whatever content holds is returned, 0 included.
template <typename Record>
ustring content_ref(uint32_t handle, int32_t type) {
  const Record* record = validated<Record>(handle, type);
  return record != nullptr ? record->freetext.content : 0;
}

// Uses -1 for a refused handle so that it stays distinct from 0, a validated element without
// children. Callers must test for a negative value before using the count as an unsigned loop
// limit.
template <typename Record>
int32_t child_count(uint32_t handle, int32_t type) {
  const Record* record = validated<Record>(handle, type);
  return record != nullptr ? record->children.count : -1;
}

// Zero-based access with a bound: for a list of 3 items the indexes 0, 1 and 2 reach
// blist_get_item, and 3 gives 0.
uint32_t child_at(uint32_t list, uint32_t index) {
  const int32_t count = blist_get_count(list);
  // The negative test must precede the cast. A count of -1 cast to uint32_t is 4294967295, and
  // nearly every index would then pass as in range.
  if (count < 0 || index >= static_cast<uint32_t>(count)) return 0;
  return blist_get_item(list, index);
}

// The bound comes from the list itself, through child_at, and not from the children.count that
// child_count reports. Code that changes the children of a record has to keep the two in step, or
// a loop over the count would meet zeros or miss items.
template <typename Record>
uint32_t child(uint32_t handle, int32_t type, uint32_t index) {
  const Record* record = validated<Record>(handle, type);
  return record != nullptr ? child_at(record->children.list, index) : 0;
}

// Shared by the five set kinds, which use one record layout. The type passed by the public wrapper
// is what separates them, because it goes into the lookup together with the handle.
int32_t get_set_data(uint32_t handle, int32_t type, ksdlelem_set_data* data) {
  const auto* r = validated<ksdlelem_set_element>(handle, type);
  // Both checks come before the first write, so a refused call leaves the caller's record
  // untouched. The other data getters below follow the same order.
  if (r == nullptr || data == nullptr) return 0;
  data_copy c;
  c.text(data->id, r->att[ksdlelem_set_att_id]);
  c.number(data->child_count, r->children.count);
  return c.result();
}

// Shared by relief and shadow. It copies only numbers and a colour, which cannot fail, so once the
// element and the data record are accepted the result is 1.
int32_t get_effect_data(uint32_t handle, int32_t type, ksdlelem_effect_data* data) {
  const auto* r = validated<ksdlelem_effect_element>(handle, type);
  if (r == nullptr || data == nullptr) return 0;
  data_copy c;
  c.number(data->rpos_x, number_of(r->att[ksdlelem_effect_att_rpos], 0));
  c.number(data->rpos_y, number_of(r->att[ksdlelem_effect_att_rpos], 1));
  c.color(data->color, r->att[ksdlelem_effect_att_color]);
  c.number(data->blur_x, number_of(r->att[ksdlelem_effect_att_blur], 0));
  c.number(data->blur_y, number_of(r->att[ksdlelem_effect_att_blur], 1));
  c.number(data->opacity, number_of(r->att[ksdlelem_effect_att_opacity]));
  return c.result();
}

}  // namespace

// ---- Kind tests ----

#define KSDLELEM_OBJECT_IS(kind)                                                   \
  int32_t ksdlelem_##kind##_object_is(uint32_t handle) {                           \
    return ksdlelem_element_find(handle, ksdlelem_type_##kind) != nullptr ? 1 : 0; \
  }
// These tests ask only for the kind and do not look at the state. An element that is not yet
// validated therefore passes its kind test while its data, reference and child functions still
// refuse it, so a 1 here does not promise that a later read succeeds.
KSDLELEM_OBJECT_IS(kestrin_ksdl)
KSDLELEM_OBJECT_IS(resimage)
KSDLELEM_OBJECT_IS(respixels)
KSDLELEM_OBJECT_IS(resdraw)
KSDLELEM_OBJECT_IS(respath)
KSDLELEM_OBJECT_IS(setfont)
KSDLELEM_OBJECT_IS(font)
KSDLELEM_OBJECT_IS(restext)
KSDLELEM_OBJECT_IS(text)
KSDLELEM_OBJECT_IS(setfilter)
KSDLELEM_OBJECT_IS(filter)
KSDLELEM_OBJECT_IS(setrelief)
KSDLELEM_OBJECT_IS(relief)
KSDLELEM_OBJECT_IS(setshadow)
KSDLELEM_OBJECT_IS(shadow)
KSDLELEM_OBJECT_IS(resmerge)
KSDLELEM_OBJECT_IS(merge)
KSDLELEM_OBJECT_IS(layer)
KSDLELEM_OBJECT_IS(file)
KSDLELEM_OBJECT_IS(button)
KSDLELEM_OBJECT_IS(next)
KSDLELEM_OBJECT_IS(redirect)
KSDLELEM_OBJECT_IS(setdata)
KSDLELEM_OBJECT_IS(data)
KSDLELEM_OBJECT_IS(session)
KSDLELEM_OBJECT_IS(entry)
#undef KSDLELEM_OBJECT_IS

// ---- Data copies ----

int32_t ksdlelem_kestrin_ksdl_get_data(uint32_t element, ksdlelem_kestrin_ksdl_data* data) {
  // The root has a record of its own, with one child count per kind instead of the single
  // children.count of the other parents.
  const auto* r = validated<ksdlelem_kestrin_ksdl_element>(element, ksdlelem_type_kestrin_ksdl);
  if (r == nullptr || data == nullptr) return 0;
  data_copy c;
  c.text(data->version, r->att[ksdlelem_kestrin_ksdl_att_version]);
  // Copies the counts kind by kind, so the data record and the element must index them in the same
  // order. If the version text failed to copy, number skips each of them and the loop has no
  // effect.
  for (uint32_t i = 0; i < ksdlelem_root_count_kinds; ++i) c.number(data->counts[i], r->counts[i]);
  return c.result();
}

int32_t ksdlelem_resimage_get_data(uint32_t element, ksdlelem_resimage_data* data) {
  const auto* r = validated<ksdlelem_resimage_element>(element, ksdlelem_type_resimage);
  if (r == nullptr || data == nullptr) return 0;
  const ksdlelem_att_slot* a = r->att;
  data_copy c;
  c.text(data->resid, a[ksdlelem_resimage_att_resid]);
  // One size attribute fills two fields: a size parsed as 640 and 480 gives width 640 from number
  // 0 and height 480 from number 1. The other size, origin, blur and position pairs are split the
  // same way.
  c.number(data->width, number_of(a[ksdlelem_resimage_att_size], 0));
  c.number(data->height, number_of(a[ksdlelem_resimage_att_size], 1));
  c.text(data->fileref, a[ksdlelem_resimage_att_fileref]);
  c.number(data->selection, number_of(a[ksdlelem_resimage_att_selection]));
  // The four bounds keep the order in which the slot holds them; data->bounds[i] is number i of
  // the attribute.
  for (uint32_t i = 0; i < 4; ++i)
    c.number(data->bounds[i], number_of(a[ksdlelem_resimage_att_bounds], i));
  c.number(data->aspect, number_of(a[ksdlelem_resimage_att_aspect]));
  c.number(data->adjust, number_of(a[ksdlelem_resimage_att_adjust]));
  c.number(data->origin_x, number_of(a[ksdlelem_resimage_att_origin], 0));
  c.number(data->origin_y, number_of(a[ksdlelem_resimage_att_origin], 1));
  return c.result();
}

int32_t ksdlelem_respixels_get_data(uint32_t element, ksdlelem_respixels_data* data) {
  const auto* r = validated<ksdlelem_respixels_element>(element, ksdlelem_type_respixels);
  if (r == nullptr || data == nullptr) return 0;
  const ksdlelem_att_slot* a = r->att;
  data_copy c;
  c.text(data->resid, a[ksdlelem_respixels_att_resid]);
  c.number(data->width, number_of(a[ksdlelem_respixels_att_size], 0));
  c.number(data->height, number_of(a[ksdlelem_respixels_att_size], 1));
  c.number(data->columns, number_of(a[ksdlelem_respixels_att_columns]));
  c.number(data->rows, number_of(a[ksdlelem_respixels_att_rows]));
  c.number(data->pix, number_of(a[ksdlelem_respixels_att_pix]));
  c.color(data->color, a[ksdlelem_respixels_att_color]);
  c.number(data->alpha, number_of(a[ksdlelem_respixels_att_alpha]));
  // The content comes from the record's free text and not from an attribute slot, hence
  // string_into instead of text.
  c.string_into(data->content, r->freetext.content);
  c.number(data->pixel_count, r->pixel_count);
  c.number(data->pixel_capacity, r->pixel_capacity);
  // Only the value of this field is copied; no pixel storage is duplicated here. Count, capacity
  // and pixels come after the text copies, so all three stay unwritten when the resid or the
  // content fails.
  c.number(data->pixels, r->pixels);
  return c.result();
}

int32_t ksdlelem_resdraw_get_data(uint32_t element, ksdlelem_resdraw_data* data) {
  const auto* r = validated<ksdlelem_resdraw_element>(element, ksdlelem_type_resdraw);
  if (r == nullptr || data == nullptr) return 0;
  const ksdlelem_att_slot* a = r->att;
  data_copy c;
  c.text(data->resid, a[ksdlelem_resdraw_att_resid]);
  c.number(data->width, number_of(a[ksdlelem_resdraw_att_size], 0));
  c.number(data->height, number_of(a[ksdlelem_resdraw_att_size], 1));
  c.number(data->figure, number_of(a[ksdlelem_resdraw_att_figure]));
  c.number(data->stroke, number_of(a[ksdlelem_resdraw_att_stroke]));
  c.number(data->thick, number_of(a[ksdlelem_resdraw_att_thick]));
  c.number(data->round_x, number_of(a[ksdlelem_resdraw_att_round], 0));
  c.number(data->round_y, number_of(a[ksdlelem_resdraw_att_round], 1));
  c.color(data->color, a[ksdlelem_resdraw_att_color]);
  return c.result();
}

// Combines the forms used above: a size pair, four corners, single numbers, a colour and the free
// text. The texts are the resid near the start and the content near the end, so a failure in the
// content still leaves the attributes filled although the result is 0.
int32_t ksdlelem_respath_get_data(uint32_t element, ksdlelem_respath_data* data) {
  const auto* r = validated<ksdlelem_respath_element>(element, ksdlelem_type_respath);
  if (r == nullptr || data == nullptr) return 0;
  const ksdlelem_att_slot* a = r->att;
  data_copy c;
  c.text(data->resid, a[ksdlelem_respath_att_resid]);
  c.number(data->width, number_of(a[ksdlelem_respath_att_size], 0));
  c.number(data->height, number_of(a[ksdlelem_respath_att_size], 1));
  c.number(data->crop, number_of(a[ksdlelem_respath_att_crop]));
  for (uint32_t i = 0; i < 4; ++i)
    c.number(data->corners[i], number_of(a[ksdlelem_respath_att_corners], i));
  c.number(data->stroke, number_of(a[ksdlelem_respath_att_stroke]));
  c.number(data->thick, number_of(a[ksdlelem_respath_att_thick]));
  c.number(data->close, number_of(a[ksdlelem_respath_att_close]));
  c.number(data->fill, number_of(a[ksdlelem_respath_att_fill]));
  c.number(data->spread, number_of(a[ksdlelem_respath_att_spread]));
  c.number(data->adjust, number_of(a[ksdlelem_respath_att_adjust]));
  c.color(data->color, a[ksdlelem_respath_att_color]);
  c.string_into(data->content, r->freetext.content);
  c.number(data->segment_count, r->segment_count);
  c.number(data->segment_capacity, r->segment_capacity);
  // As with the pixels, the field is copied by value and the segments themselves are not
  // duplicated.
  c.number(data->segments, r->segments);
  return c.result();
}

// The five set getters differ only in the type they pass on. The constant must match the
// function's kind, since the shared record layout would let a wrong one compile and read without
// any sign.
int32_t ksdlelem_setfont_get_data(uint32_t element, ksdlelem_set_data* data) {
  return get_set_data(element, ksdlelem_type_setfont, data);
}
int32_t ksdlelem_setfilter_get_data(uint32_t element, ksdlelem_set_data* data) {
  return get_set_data(element, ksdlelem_type_setfilter, data);
}
int32_t ksdlelem_setrelief_get_data(uint32_t element, ksdlelem_set_data* data) {
  return get_set_data(element, ksdlelem_type_setrelief, data);
}
int32_t ksdlelem_setshadow_get_data(uint32_t element, ksdlelem_set_data* data) {
  return get_set_data(element, ksdlelem_type_setshadow, data);
}
int32_t ksdlelem_setdata_get_data(uint32_t element, ksdlelem_set_data* data) {
  return get_set_data(element, ksdlelem_type_setdata, data);
}

int32_t ksdlelem_font_get_data(uint32_t element, ksdlelem_font_data* data) {
  const auto* r = validated<ksdlelem_font_element>(element, ksdlelem_type_font);
  if (r == nullptr || data == nullptr) return 0;
  const ksdlelem_att_slot* a = r->att;
  data_copy c;
  // The scripts are read from the record's own array and not from an attribute slot. The limit 16
  // is written out here, so it must change together with both arrays.
  for (uint32_t i = 0; i < 16; ++i) c.number(data->scripts[i], r->scripts[i]);
  c.number(data->pfont, number_of(a[ksdlelem_font_att_pfont]));
  // The height is read from value.real, unlike the other numeric attributes here, which come from
  // the number array. Reading it through number_of would take the wrong member of the slot value.
  c.number(data->height, a[ksdlelem_font_att_height].value.real);
  c.number(data->spacing, number_of(a[ksdlelem_font_att_spacing]));
  c.number(data->stretching, number_of(a[ksdlelem_font_att_stretching]));
  c.number(data->xbold, number_of(a[ksdlelem_font_att_xbold]));
  c.number(data->xitalic, number_of(a[ksdlelem_font_att_xitalic]));
  c.number(data->underline, number_of(a[ksdlelem_font_att_underline]));
  c.number(data->strikeout, number_of(a[ksdlelem_font_att_strikeout]));
  c.number(data->opacity, number_of(a[ksdlelem_font_att_opacity]));
  c.color(data->color, a[ksdlelem_font_att_color]);
  return c.result();
}

int32_t ksdlelem_restext_get_data(uint32_t element, ksdlelem_restext_data* data) {
  const auto* r = validated<ksdlelem_restext_element>(element, ksdlelem_type_restext);
  if (r == nullptr || data == nullptr) return 0;
  const ksdlelem_att_slot* a = r->att;
  data_copy c;
  c.text(data->resid, a[ksdlelem_restext_att_resid]);
  c.number(data->width, number_of(a[ksdlelem_restext_att_size], 0));
  c.number(data->height, number_of(a[ksdlelem_restext_att_size], 1));
  c.number(data->orientation, number_of(a[ksdlelem_restext_att_orientation]));
  // A second text in the middle of the copy: if it fails, resid, size and orientation are already
  // written, while talign and the fields after it are not.
  c.text(data->fontref, a[ksdlelem_restext_att_fontref]);
  c.number(data->talign, number_of(a[ksdlelem_restext_att_talign]));
  c.number(data->linespace, number_of(a[ksdlelem_restext_att_linespace]));
  c.number(data->vstyle, number_of(a[ksdlelem_restext_att_vstyle]));
  c.number(data->text_count, r->children.count);
  return c.result();
}

int32_t ksdlelem_text_get_data(uint32_t element, ksdlelem_text_data* data) {
  const auto* r = validated<ksdlelem_text_element>(element, ksdlelem_type_text);
  if (r == nullptr || data == nullptr) return 0;
  const ksdlelem_att_slot* a = r->att;
  data_copy c;
  c.text(data->fontref, a[ksdlelem_text_att_fontref]);
  c.number(data->talign, number_of(a[ksdlelem_text_att_talign]));
  c.number(data->linespace, number_of(a[ksdlelem_text_att_linespace]));
  c.number(data->vstyle, number_of(a[ksdlelem_text_att_vstyle]));
  c.number(data->join, number_of(a[ksdlelem_text_att_join]));
  c.string_into(data->content, r->freetext.content);
  return c.result();
}

// No text is involved, so the result depends only on the element and the data pointer being
// accepted.
int32_t ksdlelem_filter_get_data(uint32_t element, ksdlelem_filter_data* data) {
  const auto* r = validated<ksdlelem_filter_element>(element, ksdlelem_type_filter);
  if (r == nullptr || data == nullptr) return 0;
  const ksdlelem_att_slot* a = r->att;
  data_copy c;
  c.number(data->effect, number_of(a[ksdlelem_filter_att_effect]));
  c.number(data->level, number_of(a[ksdlelem_filter_att_level]));
  c.number(data->angle, number_of(a[ksdlelem_filter_att_angle]));
  c.number(data->tolerance, number_of(a[ksdlelem_filter_att_tolerance]));
  c.color(data->color, a[ksdlelem_filter_att_color]);
  return c.result();
}

int32_t ksdlelem_relief_get_data(uint32_t element, ksdlelem_effect_data* data) {
  return get_effect_data(element, ksdlelem_type_relief, data);
}
int32_t ksdlelem_shadow_get_data(uint32_t element, ksdlelem_effect_data* data) {
  return get_effect_data(element, ksdlelem_type_shadow, data);
}

int32_t ksdlelem_resmerge_get_data(uint32_t element, ksdlelem_resmerge_data* data) {
  const auto* r = validated<ksdlelem_resmerge_element>(element, ksdlelem_type_resmerge);
  if (r == nullptr || data == nullptr) return 0;
  data_copy c;
  c.text(data->resid, r->att[ksdlelem_resmerge_att_resid]);
  c.number(data->width, number_of(r->att[ksdlelem_resmerge_att_size], 0));
  c.number(data->height, number_of(r->att[ksdlelem_resmerge_att_size], 1));
  // The number of merges comes from the record; the merges themselves are fetched one by one with
  // the child functions at the end.
  c.number(data->merge_count, r->children.count);
  return c.result();
}

// Texts and numbers alternate here, so the point of failure decides how much is filled. If
// filterref cannot be copied, resref and flip are new, and everything from reliefref on keeps its
// old value.
int32_t ksdlelem_merge_get_data(uint32_t element, ksdlelem_merge_data* data) {
  const auto* r = validated<ksdlelem_merge_element>(element, ksdlelem_type_merge);
  if (r == nullptr || data == nullptr) return 0;
  const ksdlelem_att_slot* a = r->att;
  data_copy c;
  c.text(data->resref, a[ksdlelem_merge_att_resref]);
  c.number(data->flip, number_of(a[ksdlelem_merge_att_flip]));
  c.text(data->filterref, a[ksdlelem_merge_att_filterref]);
  c.text(data->reliefref, a[ksdlelem_merge_att_reliefref]);
  c.number(data->blur_x, number_of(a[ksdlelem_merge_att_blur], 0));
  c.number(data->blur_y, number_of(a[ksdlelem_merge_att_blur], 1));
  c.number(data->opacity, number_of(a[ksdlelem_merge_att_opacity]));
  c.number(data->angle, number_of(a[ksdlelem_merge_att_angle]));
  c.number(data->sharpness, number_of(a[ksdlelem_merge_att_sharpness]));
  c.number(data->pos_x, number_of(a[ksdlelem_merge_att_pos], 0));
  c.number(data->pos_y, number_of(a[ksdlelem_merge_att_pos], 1));
  c.number(data->align, number_of(a[ksdlelem_merge_att_align]));
  c.number(data->combine, number_of(a[ksdlelem_merge_att_combine]));
  c.text(data->shadowref, a[ksdlelem_merge_att_shadowref]);
  return c.result();
}

// Fills the same placement and effect fields as a merge, from the layer's own slot indexes, and
// adds the layer id, leapout, visible and reactivity. The two index lists are separate, so a slot
// constant of one must not be used with the record of the other.
int32_t ksdlelem_layer_get_data(uint32_t element, ksdlelem_layer_data* data) {
  const auto* r = validated<ksdlelem_layer_element>(element, ksdlelem_type_layer);
  if (r == nullptr || data == nullptr) return 0;
  const ksdlelem_att_slot* a = r->att;
  data_copy c;
  c.text(data->layerid, a[ksdlelem_layer_att_layerid]);
  c.number(data->leapout, number_of(a[ksdlelem_layer_att_leapout]));
  c.text(data->resref, a[ksdlelem_layer_att_resref]);
  c.number(data->flip, number_of(a[ksdlelem_layer_att_flip]));
  c.text(data->filterref, a[ksdlelem_layer_att_filterref]);
  c.text(data->reliefref, a[ksdlelem_layer_att_reliefref]);
  c.number(data->blur_x, number_of(a[ksdlelem_layer_att_blur], 0));
  c.number(data->blur_y, number_of(a[ksdlelem_layer_att_blur], 1));
  c.number(data->opacity, number_of(a[ksdlelem_layer_att_opacity]));
  c.number(data->angle, number_of(a[ksdlelem_layer_att_angle]));
  c.number(data->sharpness, number_of(a[ksdlelem_layer_att_sharpness]));
  c.number(data->pos_x, number_of(a[ksdlelem_layer_att_pos], 0));
  c.number(data->pos_y, number_of(a[ksdlelem_layer_att_pos], 1));
  c.number(data->align, number_of(a[ksdlelem_layer_att_align]));
  c.number(data->combine, number_of(a[ksdlelem_layer_att_combine]));
  c.text(data->shadowref, a[ksdlelem_layer_att_shadowref]);
  c.number(data->visible, number_of(a[ksdlelem_layer_att_visible]));
  c.number(data->reactivity, number_of(a[ksdlelem_layer_att_reactivity]));
  return c.result();
}

int32_t ksdlelem_file_get_data(uint32_t element, ksdlelem_file_data* data) {
  const auto* r = validated<ksdlelem_file_element>(element, ksdlelem_type_file);
  if (r == nullptr || data == nullptr) return 0;
  const ksdlelem_att_slot* a = r->att;
  data_copy c;
  c.text(data->fileid, a[ksdlelem_file_att_fileid]);
  c.number(data->nature, number_of(a[ksdlelem_file_att_nature]));
  c.text(data->name, a[ksdlelem_file_att_name]);
  c.number(data->cache, number_of(a[ksdlelem_file_att_cache]));
  c.text(data->dataref, a[ksdlelem_file_att_dataref]);
  // A file's content is a stream and not a string, so it takes the stream copy. It comes last,
  // after the texts, and is not attempted once one of them has failed.
  c.stream(data->content, r->stream);
  return c.result();
}

int32_t ksdlelem_button_get_data(uint32_t element, ksdlelem_button_data* data) {
  const auto* r = validated<ksdlelem_button_element>(element, ksdlelem_type_button);
  if (r == nullptr || data == nullptr) return 0;
  const ksdlelem_att_slot* a = r->att;
  data_copy c;
  c.text(data->buttonid, a[ksdlelem_button_att_buttonid]);
  c.number(data->goto_code, number_of(a[ksdlelem_button_att_goto]));
  c.text(data->fileref, a[ksdlelem_button_att_fileref]);
  c.text(data->entryref, a[ksdlelem_button_att_entryref]);
  // The address is an object of its own held by the record, so it is copied into the caller's
  // address object and not as attribute text. A button without one clears the caller's object.
  c.address(data->address, r->address);
  c.text(data->uri, a[ksdlelem_button_att_uri]);
  // The kind of the uri is stored on the record beside the slot and is written only if the uri
  // text before it was copied, or was skipped because its target is 0.
  c.number(data->uri_kind, r->uri_kind);
  c.number(data->layer_count, r->children.count);
  return c.result();
}

int32_t ksdlelem_next_get_data(uint32_t element, ksdlelem_next_data* data) {
  // The pair record serves both next and session. Only the type constant and the slot constants
  // tell them apart, so the two must be changed together.
  const auto* r = validated<ksdlelem_pair_element>(element, ksdlelem_type_next);
  if (r == nullptr || data == nullptr) return 0;
  data_copy c;
  c.number(data->delay, number_of(r->att[ksdlelem_next_att_delay]));
  c.text(data->fileref, r->att[ksdlelem_next_att_fileref]);
  return c.result();
}

int32_t ksdlelem_redirect_get_data(uint32_t element, ksdlelem_redirect_data* data) {
  const auto* r = validated<ksdlelem_redirect_element>(element, ksdlelem_type_redirect);
  if (r == nullptr || data == nullptr) return 0;
  data_copy c;
  c.text(data->fileref, r->att[ksdlelem_redirect_att_fileref]);
  return c.result();
}

int32_t ksdlelem_data_get_data(uint32_t element, ksdlelem_data_data* data) {
  const auto* r = validated<ksdlelem_data_element>(element, ksdlelem_type_data);
  if (r == nullptr || data == nullptr) return 0;
  data_copy c;
  c.text(data->key, r->att[ksdlelem_data_att_key]);
  c.string_into(data->content, r->freetext.content);
  return c.result();
}

int32_t ksdlelem_session_get_data(uint32_t element, ksdlelem_session_data* data) {
  // The same record as for next, read here with the session's slot constants.
  const auto* r = validated<ksdlelem_pair_element>(element, ksdlelem_type_session);
  if (r == nullptr || data == nullptr) return 0;
  data_copy c;
  c.text(data->dataref, r->att[ksdlelem_session_att_dataref]);
  c.number(data->remember, number_of(r->att[ksdlelem_session_att_remember]));
  return c.result();
}

int32_t ksdlelem_entry_get_data(uint32_t element, ksdlelem_entry_data* data) {
  const auto* r = validated<ksdlelem_entry_element>(element, ksdlelem_type_entry);
  if (r == nullptr || data == nullptr) return 0;
  const ksdlelem_att_slot* a = r->att;
  data_copy c;
  c.text(data->entryid, a[ksdlelem_entry_att_entryid]);
  c.text(data->key, a[ksdlelem_entry_att_key]);
  c.number(data->input, number_of(a[ksdlelem_entry_att_input]));
  c.number(data->max, number_of(a[ksdlelem_entry_att_max]));
  // The preset is the last text, so when only its copy fails the other fields are already filled
  // and the result is still 0.
  c.text(data->preset, a[ksdlelem_entry_att_preset]);
  return c.result();
}

// ---- References ----

#define KSDLELEM_SLOT_REF(kind, record, att, slot)                  \
  ustring ksdlelem_##kind##_get_att_##att##_ref(uint32_t element) { \
    return slot_ref<record>(element, ksdlelem_type_##kind, slot);   \
  }
// The third argument only forms the function's name and the fourth selects the slot. That is how
// the sets expose their common id slot under the names fontid, filterid, reliefid, shadowid and
// dataid. The record and the slot constant must both belong to the kind, because nothing checks
// that they agree.
KSDLELEM_SLOT_REF(kestrin_ksdl, ksdlelem_kestrin_ksdl_element, version,
                  ksdlelem_kestrin_ksdl_att_version)
KSDLELEM_SLOT_REF(resimage, ksdlelem_resimage_element, resid, ksdlelem_resimage_att_resid)
KSDLELEM_SLOT_REF(resimage, ksdlelem_resimage_element, fileref, ksdlelem_resimage_att_fileref)
KSDLELEM_SLOT_REF(respixels, ksdlelem_respixels_element, resid, ksdlelem_respixels_att_resid)
KSDLELEM_SLOT_REF(resdraw, ksdlelem_resdraw_element, resid, ksdlelem_resdraw_att_resid)
KSDLELEM_SLOT_REF(respath, ksdlelem_respath_element, resid, ksdlelem_respath_att_resid)
KSDLELEM_SLOT_REF(setfont, ksdlelem_set_element, fontid, ksdlelem_set_att_id)
KSDLELEM_SLOT_REF(restext, ksdlelem_restext_element, resid, ksdlelem_restext_att_resid)
KSDLELEM_SLOT_REF(restext, ksdlelem_restext_element, fontref, ksdlelem_restext_att_fontref)
KSDLELEM_SLOT_REF(text, ksdlelem_text_element, fontref, ksdlelem_text_att_fontref)
KSDLELEM_SLOT_REF(setfilter, ksdlelem_set_element, filterid, ksdlelem_set_att_id)
KSDLELEM_SLOT_REF(setrelief, ksdlelem_set_element, reliefid, ksdlelem_set_att_id)
KSDLELEM_SLOT_REF(setshadow, ksdlelem_set_element, shadowid, ksdlelem_set_att_id)
KSDLELEM_SLOT_REF(resmerge, ksdlelem_resmerge_element, resid, ksdlelem_resmerge_att_resid)
KSDLELEM_SLOT_REF(merge, ksdlelem_merge_element, resref, ksdlelem_merge_att_resref)
KSDLELEM_SLOT_REF(merge, ksdlelem_merge_element, filterref, ksdlelem_merge_att_filterref)
KSDLELEM_SLOT_REF(merge, ksdlelem_merge_element, reliefref, ksdlelem_merge_att_reliefref)
KSDLELEM_SLOT_REF(merge, ksdlelem_merge_element, shadowref, ksdlelem_merge_att_shadowref)
KSDLELEM_SLOT_REF(layer, ksdlelem_layer_element, layerid, ksdlelem_layer_att_layerid)
KSDLELEM_SLOT_REF(layer, ksdlelem_layer_element, resref, ksdlelem_layer_att_resref)
KSDLELEM_SLOT_REF(layer, ksdlelem_layer_element, filterref, ksdlelem_layer_att_filterref)
KSDLELEM_SLOT_REF(layer, ksdlelem_layer_element, reliefref, ksdlelem_layer_att_reliefref)
KSDLELEM_SLOT_REF(layer, ksdlelem_layer_element, shadowref, ksdlelem_layer_att_shadowref)
KSDLELEM_SLOT_REF(file, ksdlelem_file_element, fileid, ksdlelem_file_att_fileid)
KSDLELEM_SLOT_REF(file, ksdlelem_file_element, name, ksdlelem_file_att_name)
KSDLELEM_SLOT_REF(file, ksdlelem_file_element, dataref, ksdlelem_file_att_dataref)
KSDLELEM_SLOT_REF(button, ksdlelem_button_element, buttonid, ksdlelem_button_att_buttonid)
KSDLELEM_SLOT_REF(button, ksdlelem_button_element, fileref, ksdlelem_button_att_fileref)
KSDLELEM_SLOT_REF(button, ksdlelem_button_element, entryref, ksdlelem_button_att_entryref)
KSDLELEM_SLOT_REF(next, ksdlelem_pair_element, fileref, ksdlelem_next_att_fileref)
KSDLELEM_SLOT_REF(redirect, ksdlelem_redirect_element, fileref, ksdlelem_redirect_att_fileref)
KSDLELEM_SLOT_REF(setdata, ksdlelem_set_element, dataid, ksdlelem_set_att_id)
KSDLELEM_SLOT_REF(data, ksdlelem_data_element, key, ksdlelem_data_att_key)
KSDLELEM_SLOT_REF(session, ksdlelem_pair_element, dataref, ksdlelem_session_att_dataref)
KSDLELEM_SLOT_REF(entry, ksdlelem_entry_element, entryid, ksdlelem_entry_att_entryid)
KSDLELEM_SLOT_REF(entry, ksdlelem_entry_element, key, ksdlelem_entry_att_key)
KSDLELEM_SLOT_REF(entry, ksdlelem_entry_element, preset, ksdlelem_entry_att_preset)
#undef KSDLELEM_SLOT_REF

ustring ksdlelem_respixels_get_freetext_content_ref(uint32_t element) {
  return content_ref<ksdlelem_respixels_element>(element, ksdlelem_type_respixels);
}
ustring ksdlelem_respath_get_freetext_content_ref(uint32_t element) {
  return content_ref<ksdlelem_respath_element>(element, ksdlelem_type_respath);
}
ustring ksdlelem_text_get_freetext_content_ref(uint32_t element) {
  return content_ref<ksdlelem_text_element>(element, ksdlelem_type_text);
}
ustring ksdlelem_data_get_freetext_content_ref(uint32_t element) {
  return content_ref<ksdlelem_data_element>(element, ksdlelem_type_data);
}
// The counterpart of the text content functions for files: it returns the element's own stream
// handle, or 0.
mstream_handle ksdlelem_file_get_freetext_content_ref(uint32_t element) {
  const auto* r = validated<ksdlelem_file_element>(element, ksdlelem_type_file);
  return r != nullptr ? r->stream : 0;
}

uint32_t ksdlelem_button_get_att_address_ref(uint32_t element) {
  const auto* r = validated<ksdlelem_button_element>(element, ksdlelem_type_button);
  return r != nullptr ? r->address : 0;
}

ustring ksdlelem_button_get_att_uri_ref(uint32_t element, int32_t* uri_kind) {
  const auto* r = validated<ksdlelem_button_element>(element, ksdlelem_type_button);
  // A missing uri_kind is refused outright, so the function cannot be used to fetch the text
  // alone. On this path *uri_kind is not written, and the caller must not read it unless it set a
  // value beforehand.
  if (r == nullptr || uri_kind == nullptr) return 0;
  *uri_kind = r->uri_kind;
  // The text can still be 0 for a validated button whose slot holds no string; in that case
  // *uri_kind has been written all the same.
  return text_of(r->att[ksdlelem_button_att_uri]);
}

// ---- Children ----

int32_t ksdlelem_kestrin_ksdl_get_child_count(uint32_t element) {
  const auto* r = validated<ksdlelem_kestrin_ksdl_element>(element, ksdlelem_type_kestrin_ksdl);
  if (r == nullptr) return -1;
  int32_t sum = 0;
  // Adds up the counts of all kinds: counts of 2, 0 and 1 give 3 children. The -1 above keeps a
  // refused handle apart from a root without children.
  for (int32_t count : r->counts) sum += count;
  return sum;
}
uint32_t ksdlelem_kestrin_ksdl_get_child(uint32_t element, uint32_t index) {
  const auto* r = validated<ksdlelem_kestrin_ksdl_element>(element, ksdlelem_type_kestrin_ksdl);
  // The index runs through the root's single child list across all kinds, not within one kind. Its
  // limit is the length of that list, so the list and the counts summed above must agree for a
  // loop over the children to reach each one.
  return r != nullptr ? child_at(r->child_list, index) : 0;
}

// Usable only for records with a children member that has both count and list, which is why the
// root has its two functions written out above. The child function returns 0 for a refused handle
// as well as for an index past the end.
#define KSDLELEM_CHILDREN(kind, record)                                    \
  int32_t ksdlelem_##kind##_get_child_count(uint32_t element) {            \
    return child_count<record>(element, ksdlelem_type_##kind);             \
  }                                                                        \
  uint32_t ksdlelem_##kind##_get_child(uint32_t element, uint32_t index) { \
    return child<record>(element, ksdlelem_type_##kind, index);            \
  }
KSDLELEM_CHILDREN(setfont, ksdlelem_set_element)
KSDLELEM_CHILDREN(restext, ksdlelem_restext_element)
KSDLELEM_CHILDREN(setfilter, ksdlelem_set_element)
KSDLELEM_CHILDREN(setrelief, ksdlelem_set_element)
KSDLELEM_CHILDREN(setshadow, ksdlelem_set_element)
KSDLELEM_CHILDREN(resmerge, ksdlelem_resmerge_element)
KSDLELEM_CHILDREN(button, ksdlelem_button_element)
KSDLELEM_CHILDREN(setdata, ksdlelem_set_element)
#undef KSDLELEM_CHILDREN
