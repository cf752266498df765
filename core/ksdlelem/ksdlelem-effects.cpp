// The effect sets: setfilter, setrelief and setshadow, each a named, short, ordered list of picture
// operations (filter, relief, shadow) that layers and merges apply through filterref, reliefref
// and shadowref. A set validates its operations itself, as it meets them.
#include "ksdlelem/ksdlelem-kinds.h"
#include "ksdlelem/ksdlelem-structure.h"

namespace {

// Upper limits are inclusive: a setfilter with 8 filters passes the count check and one with 9 is
// refused.
constexpr int32_t most_filters = 8;
constexpr int32_t most_reliefs_or_shadows = 4;
constexpr int32_t default_effect_opacity = 100;

// What tells the three sets apart: names, the root count, the operation's validator and the
// most operations the set may hold.
struct set_kind {
  int32_t type;
  const char* name;
  // Serves both as the attribute's name in the rule table and as the name reported when the
  // attribute is missing.
  const char* id_name;
  // Handed to the link step of the set. The operations inside a set pass 0 in the same place.
  uint32_t root_count;
  const char* operation;
  // Runs once for each child whose tag matches the operation word, with the set's own element as
  // the parent.
  ksdlelem_validator validate_operation;
  int32_t most;
};

// The identifier attribute of a set: its rule reads the kind through the build's type.
uint32_t ids_of(int32_t type) {
  // Any type without a case of its own falls through to the shadow identifiers, so a further kind
  // of set needs a case here.
  switch (type) {
    case ksdlelem_type_setfilter:
      return ksdlelem_ids_filter;
    case ksdlelem_type_setrelief:
      return ksdlelem_ids_relief;
    default:
      return ksdlelem_ids_shadow;
  }
}
// One reader serves all three sets, since a rule's reader gets no set_kind: build->type, from the
// type that validate_set gives to the begin call, picks the identifier space.
int32_t read_set_id(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_build_read_identifier(build, slot, value, ids_of(build->type));
}

// Called by the child walk of validate_set, which passes its set_kind as the context. A return of
// 0 makes the walk fail, and with it the whole set.
int32_t operation_child(ksdlelem_build* build, xmlnode child, const xml_name_record* tag,
                        void* context) {
  const auto* kind = static_cast<const set_kind*>(context);
  // Only the set's own operation is accepted, so a relief inside a setfilter is refused here
  // before any validator runs.
  if (!ksdlelem_is_word(tag->text, kind->operation)) {
    return ksdlelem_build_raise_child(build, ksdlelem_code_child_element, child, tag->text,
                                      nullptr);
  }
  // The operation gets a build of its own inside the validator, but shares the tree and the error
  // object with the set. Its parent is the set's element, which its link step then checks against
  // the one parent type allowed.
  return kind->validate_operation(build->tree, build->element, child, build->error);
}

// Runs the same steps for the three sets, with the differences taken from kind: begin, attributes,
// identifier present, children, count, link, finish. The count comes after the children because it
// is the children that make it up, and the link comes last so that only a set that met its own
// rules is linked.
int32_t validate_set(const set_kind& kind, ksdlelem_tree_record* tree, uint32_t parent,
                     xmlnode node, ksdlerr error) {
  ksdlelem_build b;
  // A failed begin returns 0 directly. From here on, every failure leaves through
  // ksdlelem_build_fail instead, and success through ksdlelem_build_finish.
  if (ksdlelem_build_begin(&b, tree, parent, node, error, kind.type, kind.name) == 0) return 0;
  // Built on each call because the attribute's name depends on the kind, while the slot is the
  // same for all three sets.
  const ksdlelem_att_rule rules[] = {{kind.id_name, ksdlelem_set_att_id, read_set_id, true}};
  if (ksdlelem_build_walk_attributes(&b, rules, 1) == 0) return ksdlelem_build_fail(&b);
  // The attribute walk can succeed without the identifier having been given, so its presence needs
  // a test of its own.
  if (b.slots[ksdlelem_set_att_id].presence != ksdlelem_att_present) {
    ksdlelem_build_raise_missing(&b, kind.id_name);
    return ksdlelem_build_fail(&b);
  }
  // The context is a plain void pointer, hence the const_cast. The shared set_kind constants must
  // stay unwritten, and operation_child casts the pointer back to const before it reads it.
  const ksdlelem_child_rules children{nullptr, operation_child, const_cast<set_kind*>(&kind)};
  if (ksdlelem_build_walk_children(&b, &children) == 0) return ksdlelem_build_fail(&b);
  // The header is viewed as the set element it belongs to. Reading the count before the walk would
  // miss the operations.
  const int32_t count = reinterpret_cast<ksdlelem_set_element*>(b.header)->children.count;
  if (count < 1) {
    ksdlelem_build_raise_child_count(&b, ksdlelem_code_too_few_children, kind.operation, count, 1);
    return ksdlelem_build_fail(&b);
  }
  // The limit is tested after all the children, not while they are met: with five shadows, each
  // one is validated first, then the error reports a count of 5 against the limit of 4. An error
  // inside the fifth is therefore reported ahead of the count.
  if (count > kind.most) {
    ksdlelem_build_raise_child_count(&b, ksdlelem_code_too_many_children, kind.operation, count,
                                     kind.most);
    return ksdlelem_build_fail(&b);
  }
  // The parent types allowed are a mask with one bit per type number, here the root element alone.
  // Type numbers used this way must stay below 32.
  if (ksdlelem_build_link(&b, uint32_t{1} << ksdlelem_type_kestrin_ksdl, kind.root_count,
                          ksdlelem_counter_none) == 0) {
    return ksdlelem_build_fail(&b);
  }
  return ksdlelem_build_finish(&b);
}

// ---- filter

constexpr ksdlelem_keyword effect_words[] = {
    {"light", 500},    {"contrast", 501},  {"saturation", 502},  {"hue", 503},
    {"solarize", 504}, {"addcolor", 505},  {"mixcolor", 506},    {"negative", 507},
    {"lumakey", 508},  {"chromakey", 509}, {"lumatoalpha", 510}, {"alphatoluma", 511}};
constexpr uint32_t effect_count = sizeof(effect_words) / sizeof(effect_words[0]);
// Ties the word table to the range of effect codes, so that a code added without its word stops
// the build. It compares counts only, not the order of the entries.
static_assert(effect_count == ksdlelem_effect_last - ksdlelem_effect_first + 1);

// The attributes that each effect takes, by effect code from 500: every other one is refused.
constexpr uint32_t takes_level = 1u << ksdlelem_filter_att_level;
constexpr uint32_t takes_angle = 1u << ksdlelem_filter_att_angle;
constexpr uint32_t takes_tolerance = 1u << ksdlelem_filter_att_tolerance;
constexpr uint32_t takes_color = 1u << ksdlelem_filter_att_color;
// Looked up by position, so the rows must follow the effect codes: hue is 503, and 503 - 500 gives
// row 3, takes_angle. A row left off the end would compile and read as 0, an effect that takes no
// attribute.
constexpr uint32_t effect_takes[effect_count] = {takes_level,                    // light
                                                 takes_level,                    // contrast
                                                 takes_level,                    // saturation
                                                 takes_angle,                    // hue
                                                 takes_level,                    // solarize
                                                 takes_level | takes_color,      // addcolor
                                                 takes_level | takes_color,      // mixcolor
                                                 0,                              // negative
                                                 takes_tolerance | takes_color,  // lumakey
                                                 takes_tolerance | takes_color,  // chromakey
                                                 0,                              // lumatoalpha
                                                 0};                             // alphatoluma

struct effect_attribute {
  uint32_t slot;
  const char* name;
};
// The order decides which error comes first: an addcolor with neither level nor color is reported
// for its level.
constexpr effect_attribute effect_attributes[] = {{ksdlelem_filter_att_level, "level"},
                                                  {ksdlelem_filter_att_angle, "angle"},
                                                  {ksdlelem_filter_att_tolerance, "tolerance"},
                                                  {ksdlelem_filter_att_color, "color"}};

// Stores the effect's code, 500 to 511, which filter_presence_rules later turns into a row of
// effect_takes.
int32_t read_effect(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_build_parse_keyword(&slot->value.number[0], value, build->error, effect_words,
                                      effect_count);
}
// level -100..100 and tolerance 0..100 share the ranges and codes of adjust and opacity.
int32_t read_level(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_att_parse_adjust(&slot->value.number[0], value, build->error);
}
int32_t read_angle(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_att_parse_angle(&slot->value.number[0], value, build->error);
}
int32_t read_tolerance(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_att_parse_opacity(&slot->value.number[0], value, build->error);
}
// Shared by the filter rules and the relief and shadow rules. Unlike the number readers, it fills
// the slot's color member.
int32_t read_color(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_att_parse_color(&slot->value.color, value, build->error);
}

// validate_filter passes the length of this table as a literal 5, so a rule added here needs that
// number changed too.
constexpr ksdlelem_att_rule filter_rules[] = {
    {"effect", ksdlelem_filter_att_effect, read_effect},
    {"level", ksdlelem_filter_att_level, read_level},
    {"angle", ksdlelem_filter_att_angle, read_angle},
    {"tolerance", ksdlelem_filter_att_tolerance, read_tolerance},
    {"color", ksdlelem_filter_att_color, read_color}};

// The effect decides which of level, angle, tolerance and color must be there and which must not,
// checked in that order.
int32_t filter_presence_rules(ksdlelem_build* b) {
  const ksdlelem_att_slot& effect = b->slots[ksdlelem_filter_att_effect];
  if (effect.presence != ksdlelem_att_present) return ksdlelem_build_raise_missing(b, "effect");
  // The code must come from a present effect, which is why the test above returns first; the
  // subtraction then gives a row from 0 to 11.
  const uint32_t takes = effect_takes[effect.value.number[0] - ksdlelem_effect_first];
  for (const effect_attribute& a : effect_attributes) {
    const bool present = b->slots[a.slot].presence == ksdlelem_att_present;
    // Each slot has the bit of its own number. For lumakey the tolerance and color bits are set,
    // so a level or an angle is refused and a missing tolerance or color is an error.
    const bool wanted = (takes & (1u << a.slot)) != 0;
    if (wanted && !present)
      return ksdlelem_build_raise_required_by(b, a.name, ksdlelem_filter_att_effect);
    if (!wanted && present) {
      return ksdlelem_build_raise_not_applicable(b, a.slot, ksdlelem_filter_att_effect, "effect",
                                                 "");
    }
  }
  return 1;
}

// ---- relief and shadow

int32_t read_rpos(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_att_parse_rpos(&slot->value.number[0], &slot->value.number[1], value,
                                 build->error);
}
int32_t read_blur(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_att_parse_blur(&slot->value.number[0], &slot->value.number[1], value,
                                 build->error);
}
int32_t read_opacity(ksdlelem_build* build, ksdlelem_att_slot* slot, ustring value) {
  return ksdlelem_att_parse_opacity(&slot->value.number[0], value, build->error);
}

// Used for both relief and shadow; validate_effect passes its length as a literal 4.
constexpr ksdlelem_att_rule effect_rules[] = {
    {"rpos", ksdlelem_effect_att_rpos, read_rpos},
    {"color", ksdlelem_effect_att_color, read_color},
    {"blur", ksdlelem_effect_att_blur, read_blur},
    {"opacity", ksdlelem_effect_att_opacity, read_opacity}};

// A relief lights its edge in white unless told otherwise; a shadow is black. Colour and blur read
// as given when absent; the opacity stays marked absent.
int32_t validate_effect(int32_t type, const char* name, uint32_t parent_type, ksdlelem_color color,
                        ksdlelem_tree_record* tree, uint32_t parent, xmlnode node, ksdlerr error) {
  ksdlelem_build b;
  if (ksdlelem_build_begin(&b, tree, parent, node, error, type, name) == 0) return 0;
  if (ksdlelem_build_walk_attributes(&b, effect_rules, 4) == 0) return ksdlelem_build_fail(&b);
  ksdlelem_att_slot* s = b.slots;
  // The position is the one attribute without a default.
  if (s[ksdlelem_effect_att_rpos].presence != ksdlelem_att_present) {
    ksdlelem_build_raise_missing(&b, "rpos");
    return ksdlelem_build_fail(&b);
  }
  if (s[ksdlelem_effect_att_color].presence != ksdlelem_att_present) {
    s[ksdlelem_effect_att_color].value.color = color;
    s[ksdlelem_effect_att_color].presence = ksdlelem_att_present;
  }
  if (s[ksdlelem_effect_att_blur].presence != ksdlelem_att_present) {
    s[ksdlelem_effect_att_blur].value.number[0] = 0;
    s[ksdlelem_effect_att_blur].value.number[1] = 0;
    s[ksdlelem_effect_att_blur].presence = ksdlelem_att_present;
  }
  // The value becomes 100 but the presence is left alone, so later code can still tell a default
  // from an opacity of 100 written in the document.
  if (s[ksdlelem_effect_att_opacity].presence != ksdlelem_att_present)
    s[ksdlelem_effect_att_opacity].value.number[0] = default_effect_opacity;
  // No child rules are given, as an operation has no children to handle. The link is tried only
  // once the walk has succeeded.
  if (ksdlelem_build_walk_children(&b, nullptr) == 0 ||
      ksdlelem_build_link(&b, uint32_t{1} << parent_type, 0, ksdlelem_counter_none) == 0) {
    return ksdlelem_build_fail(&b);
  }
  return ksdlelem_build_finish(&b);
}

int32_t validate_filter(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node, ksdlerr error) {
  ksdlelem_build b;
  if (ksdlelem_build_begin(&b, tree, parent, node, error, ksdlelem_type_filter, "filter") == 0)
    return 0;
  // The order matters: the presence rules read slots that the attribute walk fills, and the first
  // step to return 0 stops the chain, so one failure is reported and nothing after it runs.
  if (ksdlelem_build_walk_attributes(&b, filter_rules, 5) == 0 || filter_presence_rules(&b) == 0 ||
      ksdlelem_build_walk_children(&b, nullptr) == 0 ||
      ksdlelem_build_link(&b, uint32_t{1} << ksdlelem_type_setfilter, 0, ksdlelem_counter_none) ==
          0) {
    return ksdlelem_build_fail(&b);
  }
  return ksdlelem_build_finish(&b);
}
// Relief and shadow differ only in type, name, the set allowed as parent and the default color.
int32_t validate_relief(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node, ksdlerr error) {
  return validate_effect(ksdlelem_type_relief, "relief", ksdlelem_type_setrelief,
                         ksdlelem_color{255, 255, 255, 0}, tree, parent, node, error);
}
int32_t validate_shadow(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node, ksdlerr error) {
  return validate_effect(ksdlelem_type_shadow, "shadow", ksdlelem_type_setshadow,
                         ksdlelem_color{0, 0, 0, 0}, tree, parent, node, error);
}

constexpr set_kind filter_set{.type = ksdlelem_type_setfilter,
                              .name = "setfilter",
                              .id_name = "filterid",
                              .root_count = ksdlelem_root_count_setfilter,
                              .operation = "filter",
                              .validate_operation = validate_filter,
                              .most = most_filters};
constexpr set_kind relief_set{.type = ksdlelem_type_setrelief,
                              .name = "setrelief",
                              .id_name = "reliefid",
                              .root_count = ksdlelem_root_count_setrelief,
                              .operation = "relief",
                              .validate_operation = validate_relief,
                              .most = most_reliefs_or_shadows};
constexpr set_kind shadow_set{.type = ksdlelem_type_setshadow,
                              .name = "setshadow",
                              .id_name = "shadowid",
                              .root_count = ksdlelem_root_count_setshadow,
                              .operation = "shadow",
                              .validate_operation = validate_shadow,
                              .most = most_reliefs_or_shadows};

}  // namespace

int32_t ksdlelem_validate_setfilter(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                    ksdlerr error) {
  return validate_set(filter_set, tree, parent, node, error);
}
int32_t ksdlelem_validate_setrelief(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                    ksdlerr error) {
  return validate_set(relief_set, tree, parent, node, error);
}
int32_t ksdlelem_validate_setshadow(ksdlelem_tree_record* tree, uint32_t parent, xmlnode node,
                                    ksdlerr error) {
  return validate_set(shadow_set, tree, parent, node, error);
}
