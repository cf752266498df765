// Attribute rules shared by more than one structure element: the placement of a resource on the
// slide or inside a merge resource (layer and merge read these attributes alike), and the
// reference to the file of another slide (next, redirect, button).
#pragma once

#include <cstdint>

#include "ksdlelem/ksdlelem.h"

// The placement attributes in record order, as offsets from the slot of resref: a layer's slots
// start two further on (after layerid and leapout) than a merge's.
enum : uint32_t {
  ksdlelem_placement_resref,
  ksdlelem_placement_flip,
  ksdlelem_placement_filterref,
  ksdlelem_placement_reliefref,
  ksdlelem_placement_blur,
  ksdlelem_placement_opacity,
  ksdlelem_placement_angle,
  ksdlelem_placement_sharpness,
  ksdlelem_placement_pos,
  ksdlelem_placement_align,
  ksdlelem_placement_combine,
  ksdlelem_placement_shadowref,
  ksdlelem_placement_count
};

// Readers of the placement attributes (codes only, as every attribute rule). resref must name an
// earlier resource (101, 103, 108, 9986); the three optional references name an earlier effect set
// or nothing when empty (a blank value is looked up as it stands: 9986); pairs, integers and
// keywords as their parsers say.
int32_t ksdlelem_placement_read_resref(ksdlelem_build* build, ksdlelem_att_slot* slot,
                                       ustring value);
int32_t ksdlelem_placement_read_flip(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value);
int32_t ksdlelem_placement_read_filterref(ksdlelem_build* build, ksdlelem_att_slot* slot,
                                          ustring value);
int32_t ksdlelem_placement_read_reliefref(ksdlelem_build* build, ksdlelem_att_slot* slot,
                                          ustring value);
int32_t ksdlelem_placement_read_blur(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value);
int32_t ksdlelem_placement_read_opacity(ksdlelem_build* build, ksdlelem_att_slot* slot,
                                        ustring value);
int32_t ksdlelem_placement_read_angle(ksdlelem_build* build, ksdlelem_att_slot* slot,
                                      ustring value);
int32_t ksdlelem_placement_read_sharpness(ksdlelem_build* build, ksdlelem_att_slot* slot,
                                          ustring value);
int32_t ksdlelem_placement_read_pos(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value);
int32_t ksdlelem_placement_read_align(ksdlelem_build* build, ksdlelem_att_slot* slot,
                                      ustring value);
int32_t ksdlelem_placement_read_combine(ksdlelem_build* build, ksdlelem_att_slot* slot,
                                        ustring value);
int32_t ksdlelem_placement_read_shadowref(ksdlelem_build* build, ksdlelem_att_slot* slot,
                                          ustring value);

// Presence rules and defaults of the placement attributes whose resref slot is first, in their
// order: resref missing 30017; flip none, no filter or relief set (220061, 220064 when the empty
// reference cannot be set), blur 0,0 with its slot marked present, opacity 100, angle 0, sharpness
// 0; pos missing 30017; align center-middle; combine missing 30017; no shadow set. Raised; 1 or 0.
int32_t ksdlelem_placement_presence_rules(ksdlelem_build* build, uint32_t first);

// An absent optional reference reads as the empty string: the tree's own empty string, which the
// slot borrows (220061 when it cannot be made), or the string the slot owns already, emptied
// (220064 when it cannot be). Raised; 1 or 0.
int32_t ksdlelem_build_default_empty_reference(ksdlelem_build* build, uint32_t slot);

// The file of the slide that an element leads to: an identifier (101, 103, 108) of a file declared
// earlier (9986) that is fetched from the site each time: an embedded file, or one kept in the
// cache, is refused with 218, the file as the related element and its nature, or its cache, as the
// related attribute (set in the error record beside the code). 220066 when the file's record cannot
// be read.
int32_t ksdlelem_build_read_slide_fileref(ksdlelem_build* build, ksdlelem_att_slot* slot,
                                          ustring value);
