// Rendering a parsed slide: the byte budget, the per-render reset, the layer loop that prepares
// resources and effect sets on demand and releases them after their last counted use, and the two
// representation builders. The preparation of each resource kind lives in manksdl-render-prepare.cpp.
#include "callmem/callmem.h"
#include "decimage/decimage.h"
#include "kpuit/kpuit.h"
#include "ksdlelem/ksdlelem.h"
#include "layer/layer.h"
#include "manksdl/manksdl-internal.h"
#include "manksdl/manksdl-render.h"
#include "manksdl/manksdl-rules.h"
#include "representation/representation.h"
#include "resmerge/resmerge.h"
#include "restext/restext.h"
#include "setfilter/setfilter.h"
#include "setrelief/setrelief.h"
#include "setshadow/setshadow.h"
#include "xlayer/xlayer.h"
#include "xrepresentation/xrepresentation.h"

namespace {

// The modes combine two choices, release or keep and enforce or report; this looks at the second
// one, for the rules check at the end of a render.
bool enforcing(int32_t mode) {
  return mode == manksdl_render_release_enforce || mode == manksdl_render_keep_enforce;
}

void destroy_set_object(manksdl_set_kind kind, uint32_t object) {
  switch (kind) {
    case manksdl_set_font:
      restext_setfont_object_destroy(object);
      break;
    case manksdl_set_filter:
      setfilter_object_destroy(object);
      break;
    case manksdl_set_relief:
      setrelief_object_destroy(object);
      break;
    // Shadow sets are the remaining kind, so the default must stay correct if a kind is ever
    // added.
    default:
      setshadow_object_destroy(object);
      break;
  }
}

void destroy_layer_copies(manksdl_tables* t) {
  for (int32_t i = 0; i < t->layer_count; ++i) {
    // Copies are made only in the keep modes, so after a release render the loop finds nothing to
    // destroy. Zeroing the handle lets the cleanup run again later without a second destroy.
    if (t->layers[i].xlayer != 0) xlayer_object_destroy(t->layers[i].xlayer);
    t->layers[i].xlayer = 0;
  }
}

void destroy_representations(manksdl_record* r) {
  if (r->lead != 0) xrepresentation_object_destroy(r->lead);
  if (r->vignette != 0) xrepresentation_object_destroy(r->vignette);
  r->lead = 0;
  r->vignette = 0;
}

// Step 4 of a render: everything the render before left goes, the counts start again.
void reset_render(manksdl_record* r) {
  // The old objects go first, then the counts are refilled from uses. The preparation code
  // compares and lowers these counts, so a stale one would make it take or destroy a picture while
  // it is still needed. The tables must exist, which manksdl_render_perform has checked.
  manksdl_render_release(r);
  manksdl_tables* t = r->tables;
  for (int32_t i = 0; i < t->image_file_count; ++i) {
    t->image_files[i].remaining_uses = t->image_files[i].uses;
  }
  for (int32_t i = 0; i < t->resource_count; ++i) {
    t->resources[i].remaining_uses = t->resources[i].uses;
  }
  for (int32_t k = 0; k < manksdl_set_kinds; ++k) {
    for (int32_t i = 0; i < t->set_count[k]; ++i) {
      t->sets[k][i].remaining_uses = t->sets[k][i].uses;
    }
  }
}

// The layer_data of a layer element, its sets taken from the tables.
int32_t layer_data_of(manksdl_render_context& c, const manksdl_layer_entry& e,
                      const int32_t sets[3], layer_data* out) {
  ksdlelem_layer_data d{};
  if (ksdlelem_layer_get_data(e.element, &d) == 0) return manksdl_render_record_unreadable;
  const manksdl_tables* t = c.r->tables;
  *out = layer_data{};
  out->inside_button = e.in_button;
  out->x = d.pos_x;
  out->y = d.pos_y;
  out->align = manksdl_anchor_code(d.align);
  out->flip = manksdl_layer_flip_code(d.flip);
  // The set handles are read from the tables here, so the sets must be built already and stay
  // unreleased until the layer is rendered. An index of -1 gives 0, meaning no set.
  out->filter_set = sets[0] >= 0 ? t->sets[manksdl_set_filter][sets[0]].object : 0;
  out->relief_set = sets[1] >= 0 ? t->sets[manksdl_set_relief][sets[1]].object : 0;
  out->angle = d.angle;
  out->blur_x = d.blur_x;
  out->blur_y = d.blur_y;
  out->sharpness = d.sharpness;
  out->opacity = d.opacity;
  out->shadow_set = sets[2] >= 0 ? t->sets[manksdl_set_shadow][sets[2]].object : 0;
  out->combine = manksdl_layer_combine_code(d.combine);
  out->visible = manksdl_visible_code(d.visible);
  out->reactivity = d.reactivity;
  return 0;
}

// Hands one rendered layer to the builders (step 6.6 of the layer loop).
int32_t add_to_builders(manksdl_render_context& c, const manksdl_layer_entry& e) {
  const manksdl_tables* t = c.r->tables;
  if (e.in_button != 0) {
    // The layers of a button must arrive in the order of index_in_button: index 0 opens the button
    // and index count - 1 closes it. A button with a single layer is opened, filled and closed
    // within one call.
    const int32_t count = t->buttons[e.button_index].layer_count;
    if (e.index_in_button == 0 &&
        representation_begin_button(c.lead_builder, e.button_index, count) == 0) {
      return manksdl_render_builder_failed;
    }
    if (representation_add_layer_of_button(c.lead_builder, e.button_index, c.layer) == 0) {
      return manksdl_render_builder_failed;
    }
    if (e.index_in_button == count - 1 &&
        representation_end_button(c.lead_builder, e.button_index) == 0) {
      return manksdl_render_builder_failed;
    }
    // Layers of a button go to the lead builder alone and return before the lead and vignette
    // tests below.
    return 0;
  }
  // Without layer copies to fill, the last builder to get the layer may take its picture.
  const auto add = [&](representation_handle builder, bool last) {
    return (last && c.release_pictures ? representation_add_layer_taking(builder, c.layer)
                                       : representation_add_layer(builder, c.layer)) != 0;
  };
  // The lead builder gets the layer first and may take its picture only if the vignette builder
  // does not need it afterwards. Exchanging the two calls without the flags would leave the second
  // builder without pixels.
  if (e.in_lead != 0 && !add(c.lead_builder, e.in_vignette == 0)) return manksdl_render_builder_failed;
  if (e.in_vignette != 0 && !add(c.vignette_builder, true)) return manksdl_render_builder_failed;
  return 0;
}

int32_t render_layer(manksdl_render_context& c, int32_t index) {
  manksdl_tables* t = c.r->tables;
  manksdl_layer_entry& e = t->layers[index];
  // One layer object serves the whole loop, so what the layer before left in it has to go first.
  if (layer_clear(c.layer) == 0) return manksdl_render_builder_failed;
  if (ksdlelem_layer_object_is(e.element) == 0) return manksdl_render_record_unreadable;
  int32_t resource = -1;
  int32_t code = manksdl_prepare_resource(c, ksdlelem_layer_get_att_resref_ref(e.element), &resource);
  int32_t sets[3] = {-1, -1, -1};
  // Each step below runs only while code is 0. After a failure, resource may still be -1 and must
  // not be used as an index.
  if (code == 0) {
    code = manksdl_build_effect_sets(c, ksdlelem_layer_get_att_filterref_ref(e.element),
                                     ksdlelem_layer_get_att_reliefref_ref(e.element),
                                     ksdlelem_layer_get_att_shadowref_ref(e.element), sets);
  }
  layer_data data{};
  if (code == 0) code = layer_data_of(c, e, sets, &data);
  // A picture released after this use hands its pixels to the layer.
  const bool last_use = code == 0 && c.release_pictures && t->resources[resource].remaining_uses <= 1;
  // layer_render runs only if the init succeeded, because || stops at the first failure. The
  // taking variant is used for the last counted use of a picture that is about to be destroyed
  // anyway.
  if (code == 0 && ((last_use ? layer_init_taking(c.layer, t->resources[resource].picture, &data)
                              : layer_init(c.layer, t->resources[resource].picture, &data)) == 0 ||
                    layer_render(c.layer) == 0)) {
    code = manksdl_render_layer_failed;
  }
  // The release follows layer_render, which still needs the picture and the sets. The builders
  // afterwards work from c.layer alone, so both can go before the layer is handed on.
  if (code == 0) code = manksdl_release_uses(c, resource, sets);
  if (code == 0) code = add_to_builders(c, e);
  // The copy is stored in the table entry before it is filled, so if filling fails,
  // destroy_layer_copies still finds it.
  if (code == 0 && !c.release_pictures) {
    e.xlayer = xlayer_object_create();
    if (e.xlayer == 0) return manksdl_render_no_object;
    if (layer_fill_xlayer(c.layer, e.xlayer) == 0) return manksdl_render_builder_failed;
  }
  return code;
}

// Steps 5 to 7: the builders, the layer loop and the two representations.
int32_t build_representations(manksdl_render_context& c) {
  manksdl_record* r = c.r;
  // All five handles are stored in the record or the context before any is tested. An early return
  // therefore loses none: perform destroys the builders and manksdl_render_perform the
  // representations.
  r->lead = xrepresentation_object_create();
  r->vignette = xrepresentation_object_create();
  c.lead_builder = representation_object_create();
  c.vignette_builder = representation_object_create();
  c.layer = layer_object_create();
  if (r->lead == 0 || r->vignette == 0 || c.lead_builder == 0 || c.vignette_builder == 0 ||
      c.layer == 0) {
    return manksdl_render_no_object;
  }
  // The vignette builder is announced with 0 buttons, matching add_to_builders, which sends button
  // layers to the lead alone.
  if (representation_init(c.lead_builder, r->lead_layer_count, r->tables->button_count) == 0 ||
      representation_init(c.vignette_builder, r->vignette_layer_count, 0) == 0) {
    return manksdl_render_builder_failed;
  }
  // Layers reach the builders in table order, and the button handling in add_to_builders depends
  // on that order.
  for (int32_t i = 0; i < r->tables->layer_count; ++i) {
    if (const int32_t code = render_layer(c, i); code != 0) return code;
  }
  // The builders go next: their pictures are handed on.
  if (representation_fill_xrepresentation_taking(c.lead_builder, r->lead) == 0 ||
      representation_fill_xrepresentation_taking(c.vignette_builder, r->vignette) == 0) {
    return manksdl_render_builder_failed;
  }
  return 0;
}

void destroy_builders(manksdl_render_context& c) {
  // Each handle is tested because build_representations may have stopped with some of them still
  // 0.
  if (c.lead_builder != 0) representation_object_destroy(c.lead_builder);
  if (c.vignette_builder != 0) representation_object_destroy(c.vignette_builder);
  if (c.layer != 0) layer_object_destroy(c.layer);
  c.lead_builder = 0;
  c.vignette_builder = 0;
  c.layer = 0;
}

// The byte budget: the document and every auxiliary content held.
bool within_budget(const manksdl_record* r) {
  // The sum is 64 bits wide, so adding up many 32-bit sizes cannot overflow it. The tables may be
  // null here, because manksdl_render_perform tests for that only afterwards.
  int64_t total = r->document_size;
  const manksdl_tables* t = r->tables;
  for (int32_t i = 0; t != nullptr && i < t->image_file_count; ++i) {
    const int32_t size = mstream_get_size(t->image_files[i].stream);
    // A size of zero or less adds nothing, so a failed size query cannot lower the total.
    if (size > 0) total += size;
  }
  return total <= manksdl_render_byte_budget;
}

int32_t perform(manksdl_record* r, int32_t mode) {
  // Step 4: a clean start, with the image-name string and the limits.
  reset_render(r);
  // The string is created after the reset, which destroys the one before and clears the whole
  // images record; the limits below are set after it for the same reason.
  r->images.image_name = ustring_object_create();
  if (r->images.image_name == 0) return manksdl_render_no_object;
  r->images.max_dimension = manksdl_pre_authored_max_dimension;
  r->images.max_total_surface = manksdl_pre_authored_max_total_surface;
  manksdl_render_context c{};
  c.r = r;
  c.release_pictures = mode == manksdl_render_release_enforce ||
                       mode == manksdl_render_release_report;
  int32_t code = build_representations(c);
  // The builders and the layer go on success and failure alike, before the code is looked at. The
  // representations live in the record and are not affected.
  destroy_builders(c);
  if (code != 0) return code;
  // Step 8: the on-screen usability rules on the finished pictures.
  code = manksdl_rules_check(r, r->lead, r->vignette, enforcing(mode) ? 1 : 0);
  return code;
}

// Common checks of the getters that need a finished render: the record, or null with the code
// (base + 1 bad handle or argument, + 2 null out, + 3 state 100, + 4 state 111, + 5 a redirection
// slide, + 6 not rendered).
manksdl_record* rendered_record(uint32_t manager, bool argument_ok, bool out_given, int32_t base,
                                int32_t* code) {
  // The first check that fails fixes the code, so a bad handle together with a null out gives base
  // + 1. With base 103500, an ordinary slide whose render failed gives 103506.
  manksdl_record* r = manksdl_find(manager);
  if (r == nullptr || !argument_ok) {
    *code = base + 1;
  } else if (!out_given) {
    *code = base + 2;
  } else if (r->state == manksdl_state_empty) {
    *code = base + 3;
  } else if (r->state == manksdl_state_parse_failed) {
    *code = base + 4;
  } else if (r->slide_kind != manksdl_slide_ordinary) {
    *code = base + 5;
  } else if (r->state != manksdl_state_rendered) {
    *code = base + 6;
  } else {
    return r;
  }
  return nullptr;
}

// The table index whose identifier equals id exactly, else the first that equals it ignoring the
// case of ASCII letters, else -1.
template <typename Entry, typename Identifier>
int32_t index_by_identifier(const Entry* entries, int32_t count, ustring id, Identifier identifier) {
  // An empty identifier matches nothing, so entries are not compared with it at all.
  if (ustring_length(id) <= 0) return -1;
  // An exact match anywhere wins over an earlier match that differs in case. With the entries
  // "Logo" and "logo", asking for "logo" gives index 1, and asking for "LOGO" gives index 0.
  for (int32_t pass = 0; pass < 2; ++pass) {
    for (int32_t i = 0; i < count; ++i) {
      const ustring own = identifier(entries[i]);
      if (own == 0) continue;
      if ((pass == 0 ? ustring_same_value(own, id) : ustring_same_value_lcase(own, id)) != 0) {
        return i;
      }
    }
  }
  return -1;
}


}  // namespace

void manksdl_render_release(manksdl_record* r) {
  manksdl_rules_release(r);
  destroy_representations(r);
  // The name string has to be destroyed before the images record is overwritten, or its handle
  // would be lost.
  if (r->images.image_name != 0) ustring_object_destroy(r->images.image_name);
  r->images = manksdl_pre_authored_images_info{};
  r->images_raised = 0;
  manksdl_tables* t = r->tables;
  // A record without tables can be released too; the rules data, representations and images record
  // above do not depend on them.
  if (t == nullptr) return;
  for (int32_t i = 0; i < t->image_file_count; ++i) {
    manksdl_image_file_entry& f = t->image_files[i];
    // Pictures and sets are tested by handle and not by their flag, then zeroed, so repeated calls
    // destroy nothing twice. After a render that released everything, these loops find little
    // left.
    if (f.picture != 0) bmp_rgba_object_destroy(f.picture);
    f.picture = 0;
    f.decoded = 0;
  }
  for (int32_t i = 0; i < t->resource_count; ++i) {
    manksdl_resource_entry& e = t->resources[i];
    if (e.picture != 0) bmp_rgba_object_destroy(e.picture);
    e.picture = 0;
    e.prepared = 0;
  }
  for (int32_t k = 0; k < manksdl_set_kinds; ++k) {
    for (int32_t i = 0; i < t->set_count[k]; ++i) {
      manksdl_set_entry& s = t->sets[k][i];
      // The loop index doubles as the set kind, which picks the matching destroy call.
      if (s.object != 0) destroy_set_object(static_cast<manksdl_set_kind>(k), s.object);
      s.object = 0;
      s.built = 0;
    }
  }
  destroy_layer_copies(t);
}

int32_t manksdl_render_perform(uint32_t manager, int32_t mode, int32_t* code) {
  // Without a place for the code there is no way to report, so the call ends before anything is
  // looked up.
  if (code == nullptr) return 0;
  manksdl_record* r = manksdl_find(manager);
  if (r == nullptr) {
    *code = manksdl_render_bad_handle;
    return 0;
  }
  // The range test relies on the release-enforce mode having the lowest value and the keep-report
  // mode the highest.
  if (mode < manksdl_render_release_enforce || mode > manksdl_render_keep_report) {
    *code = manksdl_render_bad_mode;
    return 0;
  }
  if (r->state == manksdl_state_empty || r->state == manksdl_state_parse_failed) {
    *code = r->state == manksdl_state_empty ? manksdl_render_state_empty
                                            : manksdl_render_state_parse_failed;
    return 0;
  }
  // The checks up to the slide kind change nothing in the record, so a refused call leaves an
  // earlier render and its state as they were.
  if (!within_budget(r)) {
    *code = manksdl_render_too_many_bytes;
    return 0;
  }
  if (r->slide_kind != manksdl_slide_ordinary || r->tables == nullptr) {
    *code = manksdl_render_not_ordinary;
    return 0;
  }
  // The state is set to failed before the work begins, so a failure needs no state change of its
  // own; only the line after a successful perform raises it to rendered.
  r->state = manksdl_state_render_failed;
  r->render_mode = mode;
  const int32_t failure = perform(r, mode);
  if (failure != 0) {
    // Nothing half-rendered stays: no representation and no layer copy.
    destroy_representations(r);
    // The images record is left in place on purpose, because the error getter reads it after the
    // failure. Pictures and sets still in the tables go with the next reset or release.
    destroy_layer_copies(r->tables);
    *code = failure;
    return 0;
  }
  r->state = manksdl_state_rendered;
  *code = 0;
  return 1;
}

int32_t manksdl_render_get_rendered_slide(uint32_t manager, uint32_t* lead, uint32_t* vignette,
                                          int32_t* code) {
  if (code == nullptr) return 0;
  // Both outputs must be given. The handles handed out stay the record's: manksdl_render_release
  // destroys them, and so does the start of the next render.
  const manksdl_record* r =
      rendered_record(manager, true, lead != nullptr && vignette != nullptr, 103700, code);
  if (r == nullptr) return 0;
  *lead = r->lead;
  *vignette = r->vignette;
  return 1;
}

int32_t manksdl_render_get_lead_representation(uint32_t manager, uint32_t* out, int32_t* code) {
  if (code == nullptr) return 0;
  const manksdl_record* r = rendered_record(manager, true, out != nullptr, 103500, code);
  if (r == nullptr) return 0;
  *out = r->lead;
  return 1;
}

int32_t manksdl_render_get_vignette_representation(uint32_t manager, uint32_t* out,
                                                   int32_t* code) {
  if (code == nullptr) return 0;
  const manksdl_record* r = rendered_record(manager, true, out != nullptr, 103600, code);
  if (r == nullptr) return 0;
  *out = r->vignette;
  return 1;
}

int32_t manksdl_render_get_prepared_resource(uint32_t manager, ustring resource_id,
                                             manksdl_prepared_resource* out, int32_t* code) {
  if (code == nullptr) return 0;
  // An identifier that is no string object counts as a bad argument and gives 103301, the same
  // code as a bad manager handle.
  const manksdl_record* r =
      rendered_record(manager, ustring_object_is(resource_id) != 0, out != nullptr, 103300, code);
  if (r == nullptr) return 0;
  // In the release modes the pictures are destroyed after their last use, so the getter refuses by
  // mode before it looks at the tables.
  if (r->render_mode != manksdl_render_keep_enforce && r->render_mode != manksdl_render_keep_report) {
    *code = 103307;
    return 0;
  }
  const manksdl_tables* t = r->tables;
  const int32_t i = index_by_identifier(t->resources, t->resource_count, resource_id,
                                        manksdl_resource_identifier);
  // The index is tested first, which guards the two table reads. A resource that no layer or merge
  // needed was not prepared and gives the same code as an unknown identifier.
  if (i < 0 || t->resources[i].prepared == 0 || t->resources[i].picture == 0) {
    *code = 103308;
    return 0;
  }
  bmp_size size{};
  uint32_t count = 0;
  uint8_t* planes[4] = {};
  // The call is made for the size; the planes are required arguments whose values are not used.
  if (bmp_rgba_get_data(t->resources[i].picture, &size, &count, &planes[0], &planes[1], &planes[2],
                        &planes[3]) == 0) {
    *code = 103340;
    return 0;
  }
  *out = manksdl_prepared_resource{size.width, size.height, t->resources[i].picture};
  return 1;
}

int32_t manksdl_render_get_layer(uint32_t manager, ustring layer_id, uint32_t* out, int32_t* code) {
  if (code == nullptr) return 0;
  const manksdl_record* r =
      rendered_record(manager, ustring_object_is(layer_id) != 0, out != nullptr, 103400, code);
  if (r == nullptr) return 0;
  if (r->render_mode != manksdl_render_keep_enforce && r->render_mode != manksdl_render_keep_report) {
    *code = 103407;
    return 0;
  }
  const manksdl_tables* t = r->tables;
  const int32_t i =
      index_by_identifier(t->layers, t->layer_count, layer_id, [](const manksdl_layer_entry& e) {
        // The layer table holds no identifier of its own that this search uses, so it is read from
        // the element each time.
        return ksdlelem_layer_get_att_layerid_ref(e.element);
      });
  // The copy returned below still belongs to the table entry and is destroyed with the next render
  // or release.
  if (i < 0 || t->layers[i].xlayer == 0) {
    *code = 103408;
    return 0;
  }
  *out = t->layers[i].xlayer;
  return 1;
}

int32_t manksdl_render_get_pre_authored_images_error_info(uint32_t manager, ustring message,
                                                          manksdl_pre_authored_images_info* info,
                                                          int32_t* code) {
  if (code == nullptr) return 0;
  // rendered_record does not fit here, because this getter needs the opposite: an ordinary slide
  // whose render did not succeed and raised an images fault.
  const manksdl_record* r = manksdl_find(manager);
  if (r == nullptr) {
    *code = 103101;
  } else if (message != 0 && ustring_object_is(message) == 0) {
    *code = 103102;
  } else if (r->state == manksdl_state_empty) {
    *code = 103103;
  } else if (r->state == manksdl_state_parse_failed) {
    *code = 103104;
  } else if (r->slide_kind != manksdl_slide_ordinary) {
    *code = 103105;
  } else if (r->state == manksdl_state_rendered) {
    *code = 103106;
  } else if (r->images_raised == 0) {
    *code = 103107;
  } else {
    *code = 0;
  }
  // Each branch above sets the code, so a value other than 0 means that a check failed, and
  // neither output has been written.
  if (*code != 0) return 0;
  // The message is optional; with handle 0 only the info record is filled.
  if (message != 0) {
    const kpuit uit = kpuit_object_create();
    if (uit == 0) {
      *code = 103111;
      return 0;
    }
    const kpuit_pre_authored_images_info fields{r->images.max_dimension, r->images.total_surface,
                                                r->images.max_total_surface,
                                                r->images.image_name};
    // The fault number selects the message, counted on from 1699: a fault of 1 would give label
    // 1700.
    const uint32_t label = 1699 + r->images.fault;
    const int32_t ok = kpuit_init(uit, 1) != 0 && kpuit_get_pre_authored_images_message_value(
                                                      uit, &fields, label, message) != 0;
    // The object goes before the result is tested, so a failed message leaves nothing behind.
    kpuit_object_destroy(uit);
    if (ok == 0) {
      *code = 103128;
      return 0;
    }
  }
  // The record is copied, but the image_name in it is still the handle the record owns, which
  // holds until the next render or release. The info is written only after the message succeeded.
  if (info != nullptr) *info = r->images;
  return 1;
}
