// Preparing what layers use, when they first need it: resource pictures of the six kinds, the font
// sets of texts, and the filter, relief and shadow sets; and giving back one use of each afterwards.
// References are resolved exactly, so two identifiers that differ only in case stay two resources.
#include "decimage/decimage.h"
#include "draw/draw.h"
#include "idset/idset.h"
#include "ksdlelem/ksdlelem.h"
#include "manksdl/manksdl-render.h"
#include "resdraw/resdraw.h"
#include "resimage/resimage.h"
#include "resmerge/resmerge.h"
#include "respath/respath.h"
#include "respixels/respixels.h"
#include "restext/restext.h"
#include "setfilter/setfilter.h"
#include "setrelief/setrelief.h"
#include "setshadow/setshadow.h"

namespace {

// Script codes in the order of the element's script names (index 1 is the first).
constexpr int32_t script_codes[ksdlelem_script_count] = {
    100001, 100010, 100020, 100030, 100040, 100041, 100042, 100050, 100060, 100070, 100071,
    100072, 100073, 100080, 100090, 100100, 100110, 100120, 100130, 100140, 100150, 100160,
    100170, 100180, 100200, 100210, 100220, 100230, 100240, 100250, 100260, 100270, 100280,
    100290, 100300, 100310, 100320, 100330, 100340, 100350, 100361, 100362, 100363, 100364,
    100370, 100430, 100450, 100520, 100530, 100540, 100570, 100640, 100650};

// value - first + base for a value in first..first + count - 1, otherwise.
int32_t shifted(int32_t value, int32_t first, int32_t count, int32_t base, int32_t otherwise) {
  // The upper bound is exclusive. With first 801, count 3 and base 11, the value 803 gives 803 -
  // 801 + 11 = 13, while 804 and 800 both give otherwise.
  return value >= first && value < first + count ? value - first + base : otherwise;
}

// The zero handle is tested before the length is asked for, and a missing string and an empty one
// count alike as no reference.
bool filled(ustring s) { return s != 0 && ustring_length(s) > 0; }

bmp_color color_of(const ksdlelem_color& c) { return bmp_color{c.red, c.green, c.blue}; }

bmp_handle new_picture() { return bmp_rgba_object_create(); }

// ---- Effect sets --------------------------------------------------------------------------------

int32_t add_filter(setfilter_handle set, uint32_t element) {
  // A fill that fails is reported as an unreadable record before any field is used, so the set is
  // not touched.
  ksdlelem_filter_data d{};
  if (ksdlelem_filter_get_data(element, &d) == 0) return manksdl_render_record_unreadable;
  const bmp_color color = color_of(d.color);
  int32_t ok = 0;
  // The effect code decides which fields count: level for most, angle for 503, tolerance for the
  // two keys, and none for 507, 510 and 511. A code outside 500..511 leaves with the internal
  // code, which keeps it apart from an add that the set refused.
  switch (d.effect) {
    case 500:
      ok = setfilter_add_light(set, d.level);
      break;
    case 501:
      ok = setfilter_add_contrast(set, d.level);
      break;
    case 502:
      ok = setfilter_add_saturation(set, d.level);
      break;
    case 503:
      ok = setfilter_add_hue(set, d.angle);
      break;
    case 504:
      ok = setfilter_add_solarize(set, d.level);
      break;
    case 505:
      ok = setfilter_add_addcolor(set, d.level, &color);
      break;
    case 506:
      ok = setfilter_add_mixcolor(set, d.level, &color);
      break;
    case 507:
      ok = setfilter_add_negative(set);
      break;
    case 508:
      ok = setfilter_add_lumakey(set, d.tolerance, &color);
      break;
    case 509:
      ok = setfilter_add_chromakey(set, d.tolerance, &color);
      break;
    case 510:
      ok = setfilter_add_lumatoalpha(set);
      break;
    case 511:
      ok = setfilter_add_alphatoluma(set);
      break;
    default:
      return manksdl_render_internal;
  }
  return ok != 0 ? 0 : manksdl_render_filter_failed;
}

// Relief and shadow entries share their record.
int32_t effect_entry(uint32_t element, bool relief, bmp_position* offset, bmp_color* color,
                     bmp_blur_levels* blur, int32_t* opacity) {
  ksdlelem_effect_data d{};
  // Both getters fill the same ksdlelem_effect_data, so one body serves both kinds. The four
  // outputs are written only after a successful read; on failure they keep the caller's values.
  const int32_t read = relief ? ksdlelem_relief_get_data(element, &d)
                              : ksdlelem_shadow_get_data(element, &d);
  if (read == 0) return manksdl_render_record_unreadable;
  *offset = bmp_position{d.rpos_x, d.rpos_y};
  *color = color_of(d.color);
  *blur = bmp_blur_levels{static_cast<uint32_t>(d.blur_x), static_cast<uint32_t>(d.blur_y)};
  *opacity = d.opacity;
  return 0;
}

int32_t fill_effect_set(manksdl_set_kind kind, uint32_t element, uint32_t set) {
  // The count comes from the getter of the matching element kind. A negative count means that the
  // element could not be read, while zero passes and leaves an empty set that build_effect_set
  // still marks as built.
  const int32_t n = kind == manksdl_set_filter   ? ksdlelem_setfilter_get_child_count(element)
                    : kind == manksdl_set_relief ? ksdlelem_setrelief_get_child_count(element)
                                                 : ksdlelem_setshadow_get_child_count(element);
  if (n < 0) return manksdl_render_record_unreadable;
  for (int32_t k = 0; k < n; ++k) {
    const auto index = static_cast<uint32_t>(k);
    if (kind == manksdl_set_filter) {
      // Any failure leaves at once with the set partly filled. The set stays the caller's, and
      // build_effect_set destroys it when this function returns a code.
      if (const int32_t c = add_filter(set, ksdlelem_setfilter_get_child(element, index)); c != 0) {
        return c;
      }
      // A filter has its own record, so the position, color and blur reading below is for relief
      // and shadow children alone.
      continue;
    }
    const bool relief = kind == manksdl_set_relief;
    const uint32_t child = relief ? ksdlelem_setrelief_get_child(element, index)
                                  : ksdlelem_setshadow_get_child(element, index);
    bmp_position offset{};
    bmp_color color{};
    bmp_blur_levels blur{};
    int32_t opacity = 0;
    if (const int32_t c = effect_entry(child, relief, &offset, &color, &blur, &opacity); c != 0) {
      return c;
    }
    // The two tests exclude each other through relief, so one add runs per child and each kind
    // reports its own failure code.
    if (relief && setrelief_add_relief(set, &offset, &color, &blur, opacity) == 0) {
      return manksdl_render_relief_failed;
    }
    if (!relief && setshadow_add_shadow(set, &offset, &color, &blur, opacity) == 0) {
      return manksdl_render_shadow_failed;
    }
  }
  return 0;
}

// The filter, relief or shadow set that the reference names, built when not built yet.
int32_t build_effect_set(manksdl_render_context& c, manksdl_set_kind kind, ustring reference,
                         int32_t* index) {
  *index = -1;
  // No reference is a normal case here: the index stays -1, the code is 0, and callers turn -1
  // into the object handle 0. A reference that is given but found nowhere is an internal error
  // instead.
  if (!filled(reference)) return 0;
  const int32_t i = manksdl_find_set(c.r, kind, reference);
  if (i < 0) return manksdl_render_internal;
  manksdl_set_entry& s = c.r->tables->sets[kind][i];
  *index = i;
  // A set built for an earlier user is shared as it stands. Building does not count a use; the
  // count goes down later in manksdl_release_uses, once the user is done.
  if (s.built != 0) return 0;
  // The handle stays in a local until the set is filled. If filling fails, the entry is still
  // unbuilt and holds no handle that manksdl_render_release would destroy a second time.
  const uint32_t set = kind == manksdl_set_filter   ? setfilter_object_create()
                       : kind == manksdl_set_relief ? setrelief_object_create()
                                                    : setshadow_object_create();
  if (set == 0) return manksdl_render_no_object;
  // The destroy call has to match the kind that created the object, so the cleanup repeats the
  // same three-way choice.
  if (const int32_t code = fill_effect_set(kind, s.element, set); code != 0) {
    if (kind == manksdl_set_filter) {
      setfilter_object_destroy(set);
    } else if (kind == manksdl_set_relief) {
      setrelief_object_destroy(set);
    } else {
      setshadow_object_destroy(set);
    }
    return code;
  }
  s.object = set;
  s.built = 1;
  return 0;
}

int32_t build_font_set(manksdl_render_context& c, int32_t i) {
  manksdl_set_entry& s = c.r->tables->sets[manksdl_set_font][i];
  // A font set shared by several texts is built for the first of them and found ready by the rest,
  // until prepare_text destroys it after its last use.
  if (s.built != 0) return 0;
  const restext_setfont_handle set = restext_setfont_object_create();
  if (set == 0) return manksdl_render_no_object;
  const int32_t n = ksdlelem_setfont_get_child_count(s.element);
  // From here on code carries the first failure: a negative count skips the init, and the loop
  // condition then skips the fonts, so every failure ends at the one cleanup below.
  int32_t code = n < 0 ? manksdl_render_record_unreadable : 0;
  if (code == 0 && restext_setfont_init(set, n) == 0) code = manksdl_render_text_failed;
  for (int32_t k = 0; code == 0 && k < n; ++k) {
    ksdlelem_font_data d{};
    if (ksdlelem_font_get_data(ksdlelem_setfont_get_child(s.element, static_cast<uint32_t>(k)),
                               &d) == 0) {
      code = manksdl_render_record_unreadable;
      break;
    }
    // The script list ends at the first 0 or after restext_max_scripts entries, and the bound is
    // tested before the entry is read. A list of 1, 3, 0 gives the codes 100001 and 100020 with
    // count 2.
    int32_t scripts[restext_max_scripts] = {};
    int32_t count = 0;
    while (count < restext_max_scripts && d.scripts[count] != 0) {
      scripts[count] = manksdl_script_code(d.scripts[count]);
      ++count;
    }
    const bmp_color color = color_of(d.color);
    // A refused font only sets code; the loop condition then ends the loop. The physical font is
    // passed as its computed number, or 0 when pfont is out of range.
    if (restext_setfont_add(set, scripts, count, manksdl_physical_font(d.pfont), d.height,
                            d.spacing, d.stretching, d.xbold, d.xitalic, d.underline, d.strikeout,
                            d.opacity, &color) == 0) {
      code = manksdl_render_text_failed;
    }
  }
  // The entry has not been touched yet, so destroying the local handle is the whole cleanup.
  if (code != 0) {
    restext_setfont_object_destroy(set);
    return code;
  }
  s.object = set;
  s.built = 1;
  return 0;
}

// One use of a set consumed; at zero it goes.
void release_set(manksdl_render_context& c, manksdl_set_kind kind, int32_t i) {
  manksdl_set_entry& s = c.r->tables->sets[kind][i];
  // The use is counted down first, whether or not the set is built. The object goes only when no
  // use is left and there is something to destroy.
  if (--s.remaining_uses > 0 || s.built == 0) return;
  if (kind == manksdl_set_font) {
    restext_setfont_object_destroy(s.object);
  } else if (kind == manksdl_set_filter) {
    setfilter_object_destroy(s.object);
  } else if (kind == manksdl_set_relief) {
    setrelief_object_destroy(s.object);
  } else {
    setshadow_object_destroy(s.object);
  }
  // Clearing both fields keeps manksdl_render_release from destroying the object again, and makes
  // a later build start afresh instead of using a dead handle.
  s.object = 0;
  s.built = 0;
}

// ---- Resources ----------------------------------------------------------------------------------

int32_t prepare_image(manksdl_render_context& c, uint32_t element, bmp_handle picture) {
  manksdl_record* r = c.r;
  manksdl_tables* t = r->tables;
  ksdlelem_resimage_data d{};
  if (ksdlelem_resimage_get_data(element, &d) == 0) return manksdl_render_record_unreadable;
  const ustring fileref = ksdlelem_resimage_get_att_fileref_ref(element);
  if (!filled(fileref)) return manksdl_render_image_failed;
  // The reference is resolved in two steps: the identifier set gives the file element, then the
  // table is searched for the entry with that same element. Several image resources can reach the
  // same entry and so share one decoded picture.
  const uint32_t file =
      idset_get_registered_object(ksdlelem_tree_get_fileid_set_ref(r->tree), fileref);
  int32_t f = -1;
  for (int32_t i = 0; file != 0 && i < t->image_file_count; ++i) {
    if (t->image_files[i].file == file) f = i;
  }
  // This covers both an identifier that leads to no element, for which the loop does not run, and
  // an element without a table entry.
  if (f < 0) return manksdl_render_internal;
  manksdl_image_file_entry& image = t->image_files[f];
  // The file is decoded for the first resource that needs it. The picture then stays in the entry
  // until the last counted use, so the stream is not decoded again for the others.
  if (image.decoded == 0) {
    image.picture = new_picture();
    if (image.picture == 0) return manksdl_render_no_object;
    const bmp_size maximum{static_cast<int32_t>(manksdl_pre_authored_max_dimension),
                           static_cast<int32_t>(manksdl_pre_authored_max_dimension)};
    decimage_format format = decimage_format_none;
    decimage_status status = decimage_status_decoded;
    if (decimage_decode_image_from_stream(image.picture, image.stream, 0, &maximum, &format,
                                          &status) == 0) {
      // The handle is zeroed because the entry outlives this failure: the next
      // manksdl_render_release destroys any picture that is not 0.
      bmp_rgba_object_destroy(image.picture);
      image.picture = 0;
      // The name, the fault and images_raised are what the error getter reports later, so they are
      // set before leaving. A status other than too large is reported as an invalid format.
      ustring_full_copy(r->images.image_name, ksdlelem_file_get_att_fileid_ref(file));
      r->images.fault = status == decimage_status_too_large ? manksdl_image_fault_too_large
                                                            : manksdl_image_fault_invalid_format;
      r->images_raised = 1;
      return manksdl_render_images_rule_broken;
    }
    image.decoded = 1;
  }
  bmp_size size{};
  uint32_t count = 0;
  uint8_t* planes[4] = {};
  if (bmp_rgba_get_data(image.picture, &size, &count, &planes[0], &planes[1], &planes[2],
                        &planes[3]) == 0) {
    return manksdl_render_image_failed;
  }
  // The two counts are equal only before the first use ends, so each file adds its surface once. A
  // 1000 by 500 picture used three times adds 500000 for the first resource and nothing for the
  // other two.
  if (image.remaining_uses == image.uses) {
    r->images.total_surface += static_cast<uint32_t>(size.width) * static_cast<uint32_t>(size.height);
    // A total equal to the maximum still passes. When the limit is broken, the decoded picture
    // stays in its entry and goes with the next manksdl_render_release.
    if (r->images.total_surface > r->images.max_total_surface) {
      ustring_full_copy(r->images.image_name, fileref);
      r->images.fault = manksdl_image_fault_total_surface;
      r->images_raised = 1;
      return manksdl_render_images_rule_broken;
    }
  }
  const resimage_handle object = resimage_object_create();
  if (object == 0) return manksdl_render_no_object;
  const bmp_size target{d.width, d.height};
  const bmp_position origin{d.origin_x, d.origin_y};
  const bmp_rectangle bounds{d.bounds[0], d.bounds[1], d.bounds[2], d.bounds[3]};
  // The decoded picture goes after its last use: that use may take its pixels.
  const bool last_use = image.remaining_uses <= 1;
  // Rendering runs only if the init succeeded, and the object is destroyed on both outcomes. The
  // decoded picture must outlive this step, which is why the use is counted down further below.
  const int32_t ok = resimage_init(object, &target, manksdl_aspect_code(d.aspect), d.adjust,
                                   &origin, manksdl_selection_code(d.selection), &bounds,
                                   image.picture) != 0 &&
                     (last_use ? resimage_render_taking(object, picture) : resimage_render(object, picture)) != 0;
  resimage_object_destroy(object);
  if (ok == 0) return manksdl_render_image_failed;
  // This happens in the keep modes too: those modes hand out the finished resource picture, not
  // the decoded file, so the decoded one is not needed past its last use.
  if (--image.remaining_uses <= 0) {
    bmp_rgba_object_destroy(image.picture);
    image.picture = 0;
    image.decoded = 0;
  }
  return 0;
}

int32_t prepare_pixels(uint32_t element, bmp_handle picture) {
  ksdlelem_respixels_data d{};
  if (ksdlelem_respixels_get_data(element, &d) == 0) return manksdl_render_record_unreadable;
  const respixels_handle object = respixels_object_create();
  if (object == 0) return manksdl_render_no_object;
  const bmp_size size{d.width, d.height};
  const bmp_color color = color_of(d.color);
  // One kind holds for the whole resource. It is handed to the init and then selects the add call
  // for each pixel.
  const int32_t kind = manksdl_pixel_kind_code(d.pix);
  int32_t ok = respixels_init(object, &size, d.columns, d.rows, kind, &color, d.alpha);
  // The loop stops at the first refused pixel, because ok is part of its condition, and rendering
  // is then skipped.
  for (uint32_t i = 0; ok != 0 && i < d.pixel_count; ++i) {
    const ksdlelem_pixel& p = d.pixels[i];
    const bmp_color c{p.red, p.green, p.blue};
    // Each kind takes just its own components from the pixel record: color and alpha, color alone,
    // grey and alpha, grey alone or alpha alone. A kind that no case names adds nothing and leaves
    // ok as it was.
    switch (kind) {
      case respixels_kind_rgba:
        ok = respixels_add_rgba(object, &c, p.alpha);
        break;
      case respixels_kind_rgb:
        ok = respixels_add_rgb(object, &c);
        break;
      case respixels_kind_ya:
        ok = respixels_add_ya(object, p.grey, p.alpha);
        break;
      case respixels_kind_y:
        ok = respixels_add_y(object, p.grey);
        break;
      case respixels_kind_a:
        ok = respixels_add_a(object, p.alpha);
        break;
      default:
        break;
    }
  }
  if (ok != 0) ok = respixels_render(object, picture);
  respixels_object_destroy(object);
  // Refused init, pixel or render all end in one code, which prepare_merge uses as well.
  return ok != 0 ? 0 : manksdl_render_pixels_or_merge_failed;
}

int32_t prepare_draw(uint32_t element, bmp_handle picture) {
  ksdlelem_resdraw_data d{};
  if (ksdlelem_resdraw_get_data(element, &d) == 0) return manksdl_render_record_unreadable;
  const resdraw_handle object = resdraw_object_create();
  if (object == 0) return manksdl_render_no_object;
  const bmp_size size{d.width, d.height};
  const draw_corner_size corner{d.round_x, d.round_y};
  const bmp_color color = color_of(d.color);
  // The && keeps resdraw_render from running on an object whose init failed, and the object is
  // destroyed either way.
  const int32_t ok = resdraw_init(object, &size, manksdl_figure_code(d.figure), d.stroke, d.thick,
                                  &corner, &color) != 0 &&
                     resdraw_render(object, picture) != 0;
  resdraw_object_destroy(object);
  return ok != 0 ? 0 : manksdl_render_draw_failed;
}

int32_t prepare_path(uint32_t element, bmp_handle picture) {
  ksdlelem_respath_data d{};
  if (ksdlelem_respath_get_data(element, &d) == 0) return manksdl_render_record_unreadable;
  const respath_handle object = respath_object_create();
  if (object == 0) return manksdl_render_no_object;
  const bmp_size size{d.width, d.height};
  const bmp_rectangle corners{d.corners[0], d.corners[1], d.corners[2], d.corners[3]};
  const bmp_color color = color_of(d.color);
  // The number of segments is announced here, before the loop adds them, so both must come from
  // the same segment_count.
  int32_t ok = respath_init(object, &size, manksdl_crop_code(d.crop), &corners, d.stroke, d.spread,
                            d.thick, d.close, manksdl_fill_code(d.fill), d.adjust, &color,
                            static_cast<int32_t>(d.segment_count));
  for (uint32_t i = 0; ok != 0 && i < d.segment_count; ++i) {
    const ksdlelem_path_segment& s = d.segments[i];
    // The kind says which array of the segment record is meaningful: two numbers for a jump or a
    // line, four for a conic, six for a cubic. An unknown kind fails the whole path, so no picture
    // is made with a segment left out.
    switch (s.kind) {
      case 1:
        ok = respath_add_jump_to(object, s.jump[0], s.jump[1]);
        break;
      case 2:
        ok = respath_add_line_to(object, s.line[0], s.line[1]);
        break;
      case 3:
        ok = respath_add_conic_to(object, s.conic[0], s.conic[1], s.conic[2], s.conic[3]);
        break;
      case 4:
        ok = respath_add_cubic_to(object, s.cubic[0], s.cubic[1], s.cubic[2], s.cubic[3],
                                  s.cubic[4], s.cubic[5]);
        break;
      default:
        ok = 0;
        break;
    }
  }
  if (ok != 0) ok = respath_render(object, picture);
  respath_object_destroy(object);
  return ok != 0 ? 0 : manksdl_render_path_failed;
}

int32_t add_texts(manksdl_render_context& c, uint32_t element, restext_handle object) {
  // The same child count was given to restext_init by prepare_text, before any text is added.
  const int32_t n = ksdlelem_restext_get_child_count(element);
  for (int32_t k = 0; k < n; ++k) {
    const uint32_t text = ksdlelem_restext_get_child(element, static_cast<uint32_t>(k));
    ksdlelem_text_data d{};
    if (ksdlelem_text_get_data(text, &d) == 0) return manksdl_render_record_unreadable;
    const ustring content = ksdlelem_text_get_freetext_content_ref(text);
    const ustring fontref = ksdlelem_text_get_att_fontref_ref(text);
    // An empty content string passes, since only its handle is tested. The font reference must be
    // filled, unlike the effect references, which may be absent.
    if (content == 0 || !filled(fontref)) return manksdl_render_internal;
    const int32_t font = manksdl_find_set(c.r, manksdl_set_font, fontref);
    if (font < 0) return manksdl_render_internal;
    // The set has to exist before restext_add, which takes its object handle from the table entry.
    if (const int32_t code = build_font_set(c, font); code != 0) return code;
    manksdl_set_entry& s = c.r->tables->sets[manksdl_set_font][font];
    if (restext_add(object, content, s.object, manksdl_talign_code(d.talign), d.linespace,
                    manksdl_vstyle_code(d.vstyle), manksdl_join_code(d.join)) == 0) {
      return manksdl_render_text_failed;
    }
    // The use is only counted here, and the set is kept even at zero. The text has been added but
    // not rendered, so prepare_text destroys such sets after restext_render.
    --s.remaining_uses;
  }
  return 0;
}

int32_t prepare_text(manksdl_render_context& c, uint32_t element, bmp_handle picture) {
  ksdlelem_restext_data d{};
  if (ksdlelem_restext_get_data(element, &d) == 0) return manksdl_render_record_unreadable;
  const restext_handle object = restext_object_create();
  if (object == 0) return manksdl_render_no_object;
  const bmp_size size{d.width, d.height};
  int32_t code = restext_init(object, &size, manksdl_orientation_code(d.orientation),
                              ksdlelem_restext_get_child_count(element)) != 0
                     ? 0
                     : manksdl_render_text_failed;
  // Each step runs only while code is 0, so the first failure is the one reported and the cleanup
  // below is reached in every case.
  if (code == 0) code = add_texts(c, element, object);
  if (code == 0 && restext_render(object, picture) == 0) code = manksdl_render_text_failed;
  // The text object goes before the font sets that its texts were added with.
  restext_object_destroy(object);
  // The font sets whose last text is laid out go now, whether the layout worked or not.
  manksdl_tables* t = c.r->tables;
  // The sweep covers the whole font table, so it needs no list of the sets this resource used. A
  // set with uses left stays for the next text resource.
  for (int32_t i = 0; i < t->set_count[manksdl_set_font]; ++i) {
    manksdl_set_entry& s = t->sets[manksdl_set_font][i];
    if (s.built != 0 && s.remaining_uses <= 0) {
      restext_setfont_object_destroy(s.object);
      s.object = 0;
      s.built = 0;
    }
  }
  return code;
}

int32_t prepare_merge(manksdl_render_context& c, uint32_t element, bmp_handle picture) {
  ksdlelem_resmerge_data d{};
  if (ksdlelem_resmerge_get_data(element, &d) == 0) return manksdl_render_record_unreadable;
  const resmerge_handle object = resmerge_object_create();
  if (object == 0) return manksdl_render_no_object;
  // Each part is a resource of its own, so preparing one may lead back into this function. The
  // recursion ends at entries already prepared, at other kinds and at merges without parts. This
  // relies on references that form no cycle, because an entry is marked prepared only once its
  // picture is finished.
  const int32_t n = ksdlelem_resmerge_get_child_count(element);
  const bmp_size size{d.width, d.height};
  int32_t code = resmerge_init(object, &size, n) != 0 ? 0 : manksdl_render_no_object;
  for (int32_t k = 0; code == 0 && k < n; ++k) {
    const uint32_t part = ksdlelem_resmerge_get_child(element, static_cast<uint32_t>(k));
    ksdlelem_merge_data m{};
    if (ksdlelem_merge_get_data(part, &m) == 0) {
      code = manksdl_render_record_unreadable;
      break;
    }
    int32_t resource = -1;
    int32_t sets[3] = {-1, -1, -1};
    code = manksdl_prepare_resource(c, ksdlelem_merge_get_att_resref_ref(part), &resource);
    if (code == 0) {
      code = manksdl_build_effect_sets(c, ksdlelem_merge_get_att_filterref_ref(part),
                                       ksdlelem_merge_get_att_reliefref_ref(part),
                                       ksdlelem_merge_get_att_shadowref_ref(part), sets);
    }
    // The merge object is destroyed below. Sets already built for this part stay in the tables,
    // where manksdl_render_release finds them.
    if (code != 0) break;
    const manksdl_tables* t = c.r->tables;
    // The initializer is positional, so its order must follow the fields of resmerge_part_data;
    // note that the shadow set comes after the opacity and not beside the other two sets. An index
    // of -1 becomes the handle 0.
    const resmerge_part_data data{
        m.pos_x,
        m.pos_y,
        manksdl_anchor_code(m.align),
        manksdl_merge_flip_code(m.flip),
        sets[0] >= 0 ? t->sets[manksdl_set_filter][sets[0]].object : 0,
        sets[1] >= 0 ? t->sets[manksdl_set_relief][sets[1]].object : 0,
        m.angle,
        m.blur_x,
        m.blur_y,
        m.sharpness,
        m.opacity,
        sets[2] >= 0 ? t->sets[manksdl_set_shadow][sets[2]].object : 0,
        manksdl_merge_combine_code(m.combine)};
    // The add must come before the release below, which may destroy both the picture and the sets.
    if (resmerge_add(object, t->resources[resource].picture, &data) == 0) {
      code = manksdl_render_pixels_or_merge_failed;
      break;
    }
    // The uses go back part by part, before resmerge_render, which keeps fewer pictures alive at
    // once. This relies on resmerge_add having finished with the picture and the sets when it
    // returns.
    code = manksdl_release_uses(c, resource, sets);
  }
  if (code == 0 && resmerge_render(object, picture) == 0) {
    code = manksdl_render_pixels_or_merge_failed;
  }
  resmerge_object_destroy(object);
  return code;
}

int32_t prepare_kind(manksdl_render_context& c, const manksdl_resource_entry& e,
                     bmp_handle picture) {
  // Only images, texts and merges get the context, because they work on shared table entries:
  // decoded files, font sets and other resources.
  switch (e.kind) {
    case manksdl_resource_image:
      return prepare_image(c, e.element, picture);
    case manksdl_resource_pixels:
      return prepare_pixels(e.element, picture);
    case manksdl_resource_draw:
      return prepare_draw(e.element, picture);
    case manksdl_resource_path:
      return prepare_path(e.element, picture);
    case manksdl_resource_text:
      return prepare_text(c, e.element, picture);
    case manksdl_resource_merge:
      return prepare_merge(c, e.element, picture);
    default:
      return manksdl_render_internal;
  }
}

}  // namespace

int32_t manksdl_anchor_code(int32_t align) { return shifted(align, 100, 9, 1, 0); }

int32_t manksdl_layer_flip_code(int32_t flip) {
  // 801, 802 and 803 give 11, 12 and 13, and 800 takes the place after them, 14. It therefore
  // needs its own case in front of the shifted range.
  return flip == 800 ? 14 : shifted(flip, 801, 3, 11, 0);
}

int32_t manksdl_merge_flip_code(int32_t flip) {
  // The order is that of the layer flips, ten higher: 801 gives 21 and 800 gives 24.
  return flip == 800 ? 24 : shifted(flip, 801, 3, 21, 0);
}

// 300..303 give 21..24 for layers but 11..14 for merges, the reverse of the flip codes. Exchanging
// a layer helper for its merge twin therefore yields a different code and not a failure.
int32_t manksdl_layer_combine_code(int32_t combine) { return shifted(combine, 300, 4, 21, 0); }

int32_t manksdl_merge_combine_code(int32_t combine) { return shifted(combine, 300, 4, 11, 0); }

int32_t manksdl_visible_code(int32_t visible) {
  // The order runs backwards, which shifted cannot express: 2000 gives 33, 2001 gives 32 and 2002
  // gives 31.
  return visible >= 2000 && visible <= 2002 ? 33 - (visible - 2000) : 0;
}

// 200..204 give 101..105. Here the value for anything else is 100 and not 0, as it also is for the
// orientation, while the selection falls back to 200.
int32_t manksdl_aspect_code(int32_t aspect) { return shifted(aspect, 200, 5, 101, 100); }

int32_t manksdl_selection_code(int32_t selection) {
  return shifted(selection, 1700, 2, 201, 200);
}

int32_t manksdl_pixel_kind_code(int32_t pix) {
  // The table is indexed by pix - 1600, so its order is that of the pix values: 1602 is alpha
  // alone and 1604 is grey with alpha.
  constexpr int32_t kinds[5] = {respixels_kind_rgba, respixels_kind_rgb, respixels_kind_a,
                                respixels_kind_y, respixels_kind_ya};
  return pix >= 1600 && pix <= 1604 ? kinds[pix - 1600] : 0;
}

int32_t manksdl_figure_code(int32_t figure) { return shifted(figure, 600, 3, 1, 0); }

int32_t manksdl_crop_code(int32_t crop) { return shifted(crop, 400, 3, 1, 0); }

int32_t manksdl_fill_code(int32_t fill) { return shifted(fill, 700, 2, 1, 0); }

int32_t manksdl_orientation_code(int32_t orientation) {
  return shifted(orientation, 1500, 8, 101, 100);
}

// The first valid value gives the base itself, so 1800 becomes 300 and 1803 becomes 303, while 0
// stays free for values out of range. The vertical style and the join work alike from 400 and 200.
int32_t manksdl_talign_code(int32_t talign) { return shifted(talign, 1800, 4, 300, 0); }

int32_t manksdl_vstyle_code(int32_t vstyle) { return shifted(vstyle, 2100, 3, 400, 0); }

int32_t manksdl_join_code(int32_t join) { return shifted(join, 1100, 3, 200, 0); }

int32_t manksdl_script_code(int32_t index) {
  // The index counts from 1, so index 2 reads script_codes[1], which is 100010. Index 0 ends the
  // script list in the font record and has no code.
  return index >= 1 && index <= ksdlelem_script_count ? script_codes[index - 1] : 0;
}

int32_t manksdl_physical_font(int32_t pfont) {
  const int32_t i = pfont - ksdlelem_pfont_first;
  if (i < 0 || i >= ksdlelem_pfont_count) return 0;
  // "F-V-style": the family and the variant numbers.
  const char* name = ksdlelem_pfont_names[i];
  int32_t numbers[2] = {0, 0};
  // Each round reads the digits up to the next character that is none, then steps over one hyphen.
  // The style after the second hyphen is not read.
  for (int32_t n = 0; n < 2; ++n) {
    while (*name >= '0' && *name <= '9') numbers[n] = numbers[n] * 10 + (*name++ - '0');
    if (*name == '-') ++name;
  }
  // A name starting with "101-5-" gives 210000 + 100 * 1 + 5 = 210105. The numbers stay distinct
  // between families as long as the variant is below 100.
  return 210000 + 100 * (numbers[0] - 100) + numbers[1];
}

int32_t manksdl_prepare_resource(manksdl_render_context& c, ustring reference, int32_t* index) {
  // Unlike an effect reference, a resource reference must be there: an absent one is an internal
  // error.
  if (!filled(reference)) return manksdl_render_internal;
  const int32_t i = manksdl_find_resource(c.r, reference);
  if (i < 0) return manksdl_render_internal;
  *index = i;
  manksdl_resource_entry& e = c.r->tables->resources[i];
  // The index is already given, so a resource with several users is prepared once and found here
  // by the later ones.
  if (e.prepared != 0) return 0;
  const bmp_handle picture = new_picture();
  if (picture == 0) return manksdl_render_no_object;
  // The picture enters the table only after prepare_kind succeeds. Until then it belongs to this
  // function, and a failure destroys it with the entry still unprepared.
  if (const int32_t code = prepare_kind(c, e, picture); code != 0) {
    bmp_rgba_object_destroy(picture);
    return code;
  }
  e.picture = picture;
  e.prepared = 1;
  return 0;
}

int32_t manksdl_build_effect_sets(manksdl_render_context& c, ustring filter, ustring relief,
                                  ustring shadow, int32_t sets[3]) {
  // The sets are built in the fixed order filter, relief, shadow, which manksdl_release_uses
  // expects in the same array. After a failure, the sets built before it stay in the tables until
  // manksdl_render_release.
  int32_t code = build_effect_set(c, manksdl_set_filter, filter, &sets[0]);
  if (code == 0) code = build_effect_set(c, manksdl_set_relief, relief, &sets[1]);
  if (code == 0) code = build_effect_set(c, manksdl_set_shadow, shadow, &sets[2]);
  return code;
}

int32_t manksdl_release_uses(manksdl_render_context& c, int32_t resource, const int32_t sets[3]) {
  manksdl_resource_entry& e = c.r->tables->resources[resource];
  // The decrement comes first in the condition, so the use is counted in the keep modes as well.
  // There the picture stays for manksdl_render_get_prepared_resource, while in the release modes
  // it goes with its last use.
  if (--e.remaining_uses <= 0 && c.release_pictures && e.picture != 0) {
    if (bmp_rgba_object_destroy(e.picture) == 0) return manksdl_render_release_failed;
    e.picture = 0;
    e.prepared = 0;
  }
  constexpr manksdl_set_kind kinds[3] = {manksdl_set_filter, manksdl_set_relief,
                                         manksdl_set_shadow};
  for (int32_t k = 0; k < 3; ++k) {
    // An index of -1 stands for a reference that was absent and has no use to give back. Sets are
    // released in both families of modes, since only pictures and layer copies are kept.
    if (sets[k] >= 0) release_set(c, kinds[k], sets[k]);
  }
  return 0;
}
