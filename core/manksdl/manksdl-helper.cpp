// Slide managers: what a parsed slide needs and where it leads, read from the manager's tables.
#include "manksdl/manksdl.h"

#include "blist/blist.h"
#include "ksdlelem/ksdlelem.h"
#include "manksdl/manksdl-internal.h"
#include "xbutton/xbutton.h"

namespace {

// The checks every function starts with, on codes base + 1 .. base + 5: bad handle, null out,
// state 100, state 111 and, when ordinary_only, a redirection slide. The record, or null with the
// code written.
manksdl_record* checked(uint32_t manager, bool out_given, bool ordinary_only, int32_t base,
                        int32_t* code) {
  // The tests run in a fixed order and the first failure decides the code, so a bad handle with a
  // null out gives base + 1, not base + 2. With base 104210, a manager whose parse failed gives
  // 104214.
  manksdl_record* r = manksdl_find(manager);
  if (r == nullptr) {
    *code = base + 1;
  } else if (!out_given) {
    *code = base + 2;
  } else if (r->state == manksdl_state_empty) {
    *code = base + 3;
  } else if (r->state == manksdl_state_parse_failed) {
    *code = base + 4;
  } else if (r->tables == nullptr) {
    // A parsed slide always has its tables; their absence is a manager out of order.
    *code = base + 3;
  } else if (ordinary_only && r->slide_kind == manksdl_slide_redirection) {
    *code = base + 5;
  } else {
    // From here r->tables is non-null, and callers dereference it without testing again. The code
    // stays as the caller had it, so it carries a meaning only after a 0 return.
    return r;
  }
  return nullptr;
}

// The nature as the information records hand it out (400..403) and as the button list does
// (200..203).
int32_t info_nature(int32_t nature) {
  // A value outside the three known natures maps to none instead of failing, so callers see no
  // error for it.
  switch (nature) {
    case ksdlelem_nature_static:
      return manksdl_nature_static;
    case ksdlelem_nature_dynamic:
      return manksdl_nature_dynamic;
    case ksdlelem_nature_embedded:
      return manksdl_nature_embedded;
    default:
      return manksdl_nature_none;
  }
}

int32_t list_nature(int32_t nature) {
  // Shifts the information value onto the button list's range: 402 - 400 + 200 = 202. This holds
  // only while both ranges list the natures in the same order.
  return info_nature(nature) - manksdl_nature_none + xbutton_nature_none;
}

int32_t info_scheme(int32_t uri_kind) {
  switch (uri_kind) {
    case ksdlelem_uri_http:
      return manksdl_scheme_http;
    case ksdlelem_uri_https:
      return manksdl_scheme_https;
    case ksdlelem_uri_mailto:
      return manksdl_scheme_mailto;
    default:
      return manksdl_scheme_none;
  }
}

int32_t list_scheme(int32_t uri_kind) {
  // The same shift as in list_nature, so the two sets of scheme values must keep the same order
  // and spacing.
  return info_scheme(uri_kind) - manksdl_scheme_none + xbutton_scheme_none;
}

// An unlisted goto code becomes none. Both callers then report the button without filling in a
// target instead of failing.
int32_t button_kind(int32_t goto_code) {
  switch (goto_code) {
    case ksdlelem_goto_slide:
      return manksdl_button_slide;
    case ksdlelem_goto_kestrin_site:
      return manksdl_button_site;
    case ksdlelem_goto_way_out:
      return manksdl_button_way_out;
    default:
      return manksdl_button_none;
  }
}

// What a target file element gives: its name, nature (402-style), cache value. False when the
// element cannot be read.
struct file_target {
  ustring name;
  // Kept as the element gives it; callers translate it with info_nature or list_nature before
  // handing it out.
  int32_t nature;
  int32_t cache;
};

// The output is written in one step at the end, so it is untouched on false. A missing name counts
// as unreadable, which means true guarantees a non-zero name.
bool read_file(uint32_t element, file_target* out) {
  ksdlelem_file_data d{};
  if (ksdlelem_file_get_data(element, &d) == 0) return false;
  const ustring name = ksdlelem_file_get_att_name_ref(element);
  if (name == 0) return false;
  *out = file_target{name, d.nature, d.cache};
  return true;
}


// The index-th identifier of a table: the shared checks, the range and the lookup.
template <typename Id>
int32_t identifier_at(uint32_t manager, int32_t index, ustring* out, int32_t* code, int32_t base,
                      int32_t missing, int32_t (*count_of)(const manksdl_tables*), Id id_of) {
  if (code == nullptr) return 0;
  manksdl_record* r = checked(manager, out != nullptr, true, base, code);
  if (r == nullptr) return 0;
  // Indexes count from 0: with 3 resources, 0 to 2 pass and 3 gives 104110 + 6 = 104116. An empty
  // table refuses every index.
  if (index < 0 || index >= count_of(r->tables)) {
    *code = base + 6;
    return 0;
  }
  const ustring id = id_of(r->tables, index);
  // The entry exists but yields no identifier. This has a code of its own outside the base group,
  // 104150 for resources, and the output keeps its old value.
  if (id == 0) {
    *code = missing;
    return 0;
  }
  *out = id;
  return 1;
}

}  // namespace

int32_t manksdl_helper_get_document_info(uint32_t manager, manksdl_document_info* info,
                                         int32_t* code) {
  if (code == nullptr) return 0;
  manksdl_record* r = checked(manager, info != nullptr, false, 104000, code);
  if (r == nullptr) return 0;
  info->slide_kind = r->slide_kind;
  info->session_present = r->session.present;
  // A redirection slide succeeds with only the two fields above written; the remaining ones keep
  // whatever the caller had in them.
  if (r->slide_kind == manksdl_slide_redirection) return 1;
  const manksdl_tables* t = r->tables;
  int32_t to_fetch = 0;
  for (int32_t i = 0; i < t->image_file_count; ++i) {
    // This must stay the same test as in the auxiliary file lookup: the total tells the caller
    // that indexes 0 to files_to_fetch - 1 can be asked for there.
    if (t->image_files[i].content_held == 0) ++to_fetch;
  }
  info->files_to_fetch = to_fetch;
  info->resource_count = t->resource_count;
  info->layer_count = t->layer_count;
  info->button_count = t->button_count;
  info->next_present = r->next.present;
  return 1;
}

int32_t manksdl_helper_get_auxiliary_file_identifier(uint32_t manager, int32_t index, ustring* out,
                                                     int32_t* code) {
  if (code == nullptr) return 0;
  manksdl_record* r = checked(manager, out != nullptr, true, 104100, code);
  if (r == nullptr) return 0;
  const manksdl_tables* t = r->tables;
  // The bound is the number of all image files, not just those to fetch. With 3 files of which 1
  // is held, index 2 passes here, finds no third match in the loop and ends with 104140.
  if (index < 0 || index >= t->image_file_count) {
    *code = 104106;
    return 0;
  }
  // Only the files whose content is still to be fetched count; embedded ones are held already.
  int32_t seen = 0;
  for (int32_t i = 0; i < t->image_file_count; ++i) {
    if (t->image_files[i].content_held != 0) continue;
    // Counts the fetchable files passed over so far. With content_held 1, 0, 0 and index 1, the
    // first file is skipped, the second raises seen to 1 and the third is returned.
    if (seen++ < index) continue;
    const ustring id = ksdlelem_file_get_att_fileid_ref(t->image_files[i].file);
    if (id == 0) break;
    *out = id;
    return 1;
  }
  *code = 104140;
  return 0;
}

int32_t manksdl_helper_get_resource_identifier(uint32_t manager, int32_t index, ustring* out,
                                               int32_t* code) {
  return identifier_at(
      manager, index, out, code, 104110, 104150,
      [](const manksdl_tables* t) { return t->resource_count; },
      [](const manksdl_tables* t, int32_t i) { return manksdl_resource_identifier(t->resources[i]); });
}

int32_t manksdl_helper_get_layer_identifier(uint32_t manager, int32_t index, ustring* out,
                                            int32_t* code) {
  return identifier_at(
      manager, index, out, code, 104120, 104160,
      [](const manksdl_tables* t) { return t->layer_count; },
      [](const manksdl_tables* t, int32_t i) {
        return ksdlelem_layer_get_att_layerid_ref(t->layers[i].element);
      });
}

int32_t manksdl_helper_get_button_identifier(uint32_t manager, int32_t index, ustring* out,
                                             int32_t* code) {
  return identifier_at(
      manager, index, out, code, 104130, 104170,
      [](const manksdl_tables* t) { return t->button_count; },
      [](const manksdl_tables* t, int32_t i) {
        return ksdlelem_button_get_att_buttonid_ref(t->buttons[i].element);
      });
}

int32_t manksdl_helper_get_file_info(uint32_t manager, ustring file_id, manksdl_file_info* info,
                                     int32_t* code) {
  if (code == nullptr) return 0;
  // Tested before the manager and given the same code as a bad manager handle, 104210 + 1, so
  // 104211 can mean either one.
  if (ustring_object_is(file_id) != 1) {
    *code = 104211;
    return 0;
  }
  // Redirection slides are accepted here, unlike in the button and next lookups.
  manksdl_record* r = checked(manager, info != nullptr, false, 104210, code);
  if (r == nullptr) return 0;
  const manksdl_tables* t = r->tables;
  for (int32_t i = 0; i < t->file_count; ++i) {
    const ustring id = ksdlelem_file_get_att_fileid_ref(t->files[i].element);
    file_target target{};
    // Each entry is read before its identifier is compared, so an unreadable entry ahead of the
    // wanted one ends the search with 104250. Entries behind the match are not looked at.
    if (id == 0 || !read_file(t->files[i].element, &target)) {
      *code = 104250;
      return 0;
    }
    if (ustring_same_value(id, file_id) != 1) continue;
    *info = manksdl_file_info{target.name, info_nature(target.nature), target.cache, t->files[i].set};
    return 1;
  }
  *code = 104216;
  return 0;
}

int32_t manksdl_helper_get_button_info(uint32_t manager, ustring button_id,
                                       manksdl_button_info* info, int32_t* code) {
  if (code == nullptr) return 0;
  // As in the file lookup, a bad identifier shares the bad manager's code, base + 1.
  if (ustring_object_is(button_id) != 1) {
    *code = 104221;
    return 0;
  }
  manksdl_record* r = checked(manager, info != nullptr, true, 104220, code);
  if (r == nullptr) return 0;
  const manksdl_tables* t = r->tables;
  for (int32_t i = 0; i < t->button_count; ++i) {
    const manksdl_button_entry& b = t->buttons[i];
    const ustring id = ksdlelem_button_get_att_buttonid_ref(b.element);
    ksdlelem_button_data d{};
    // An unreadable button ahead of the wanted one stops the search, even though its identifier
    // might not have matched.
    if (id == 0 || ksdlelem_button_get_data(b.element, &d) == 0) {
      *code = 104260;
      return 0;
    }
    if (ustring_same_value(id, button_id) != 1) continue;
    const int32_t kind = button_kind(d.goto_code);
    // Only the fields belonging to the button's kind are written and the others keep the caller's
    // values, so a reader has to look at kind first.
    if (kind == manksdl_button_slide) {
      file_target target{};
      // The target is read before the first write to info, so a failure leaves the record as it
      // was.
      if (!read_file(b.target_file, &target)) {
        *code = 104260;
        return 0;
      }
      info->file_name = target.name;
      info->nature = info_nature(target.nature);
      info->cache = target.cache;
      info->data_set = b.target_set;
      info->entry = b.entry;
    } else if (kind == manksdl_button_site) {
      info->address = ksdlelem_button_get_att_address_ref(b.element);
    } else if (kind == manksdl_button_way_out) {
      // Starts as none, so the scheme comes out as none if the getter does not set it.
      int32_t uri_kind = ksdlelem_uri_none;
      info->uri = ksdlelem_button_get_att_uri_ref(b.element, &uri_kind);
      info->scheme = info_scheme(uri_kind);
    }
    info->kind = kind;
    return 1;
  }
  *code = 104226;
  return 0;
}

int32_t manksdl_helper_get_next_info(uint32_t manager, manksdl_next_info* info, int32_t* code) {
  if (code == nullptr) return 0;
  manksdl_record* r = checked(manager, info != nullptr, true, 104230, code);
  if (r == nullptr) return 0;
  // Having no next element is a success, not an error. Only present is written, so the other
  // fields mean nothing in that case.
  if (r->next.present == 0) {
    info->present = 0;
    return 1;
  }
  ksdlelem_next_data d{};
  file_target target{};
  // Both elements must be readable before info is replaced as a whole; on 104270 it still holds
  // the caller's values.
  if (ksdlelem_next_get_data(r->next.element, &d) == 0 || !read_file(r->next.target_file, &target)) {
    *code = 104270;
    return 0;
  }
  *info = manksdl_next_info{1, d.delay, target.name, info_nature(target.nature), target.cache,
                            r->next.target_set};
  return 1;
}

int32_t manksdl_helper_get_session_info(uint32_t manager, manksdl_session_info* info,
                                        int32_t* code) {
  if (code == nullptr) return 0;
  manksdl_record* r = checked(manager, info != nullptr, false, 104250, code);
  if (r == nullptr) return 0;
  *info = manksdl_session_info{0, 0, 0};
  // A session element has to bring its own data set. If that set is 0 the call fails with 104290
  // and does not fall back on the slide's table.
  if (r->session.present != 0) {
    ksdlelem_session_data d{};
    if (ksdlelem_session_get_data(r->session.element, &d) == 0 || r->session.set == 0) {
      *code = 104290;
      return 0;
    }
    *info = manksdl_session_info{1, r->session.set, d.remember};
    return 1;
  }
  // Without a session element the first data set is used. The count is tested first so that entry
  // 0 of an empty table is not read.
  if (r->tables->data_set_count < 1 || r->tables->data_sets[0].set == 0) {
    *code = 104290;
    return 0;
  }
  // The other fields stay 0 from the reset above, which is how a caller sees that no session
  // element was there.
  info->data_set = r->tables->data_sets[0].set;
  return 1;
}

int32_t manksdl_helper_get_redirect_info(uint32_t manager, manksdl_redirect_info* info,
                                         int32_t* code) {
  if (code == nullptr) return 0;
  manksdl_record* r = checked(manager, info != nullptr, false, 104260, code);
  if (r == nullptr) return 0;
  // The reverse of the ordinary_only check: 104265 is base + 5, the place that stands for a
  // redirection slide in the other groups.
  if (r->slide_kind != manksdl_slide_redirection) {
    *code = 104265;
    return 0;
  }
  *info = manksdl_redirect_info{0, manksdl_nature_none, 0, 0};
  file_target target{};
  // The record was reset just before, so a failed read leaves it without a target instead of with
  // the caller's old values.
  if (!read_file(r->redirect.target_file, &target)) {
    *code = 104300;
    return 0;
  }
  *info = manksdl_redirect_info{target.name, info_nature(target.nature), target.cache,
                                r->redirect.target_set};
  return 1;
}

int32_t manksdl_helper_get_button_list(uint32_t manager, uint32_t button_list, int32_t* code) {
  if (code == nullptr) return 0;
  // Looked up here as well as in checked, so that a bad manager and a bad list share 104301.
  manksdl_record* r = manksdl_find(manager);
  if (r == nullptr || blist_object_is(button_list) != 1) {
    *code = 104301;
    return 0;
  }
  // The codes of this group run one lower: it has no null-out case.
  r = checked(manager, true, true, 104300 - 1, code);
  // With base 104299 the remaining checks give 104302 for an empty manager, 104303 for a failed
  // parse and 104304 for a redirection slide, which fits between 104301 above and 104305 below.
  if (r == nullptr) return 0;
  const manksdl_tables* t = r->tables;
  const int32_t count = blist_get_count(button_list);
  // The caller supplies the items, exactly one per button: a slide with 3 buttons refuses a list
  // of 2 or of 4.
  if (count != t->button_count) {
    *code = 104305;
    return 0;
  }
  // All items are checked before the first one is filled, so a list with a wrong item is refused
  // with none of them changed.
  for (int32_t i = 0; i < count; ++i) {
    if (xbutton_object_is(blist_get_item(button_list, static_cast<uint32_t>(i))) != 1) {
      *code = 104305;
      return 0;
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    const manksdl_button_entry& b = t->buttons[i];
    ksdlelem_button_data d{};
    // A failure from here on can leave the list partly filled: if button 2 cannot be read, items 0
    // and 1 already have their data.
    if (ksdlelem_button_get_data(b.element, &d) == 0) {
      *code = 104340;
      return 0;
    }
    // Built afresh for each button, so the fields that do not belong to its kind carry 0 or none
    // and nothing is left over from the button before.
    xbutton_data x{xbutton_kind_none, 0, xbutton_nature_none, 0, 0, 0, 0, 0, xbutton_scheme_none};
    // Unlike nature and scheme, the kind is not shifted, so the xbutton kinds must have the same
    // values as the manksdl button kinds.
    x.kind = button_kind(d.goto_code);
    if (x.kind == xbutton_kind_slide) {
      file_target target{};
      if (!read_file(b.target_file, &target)) {
        *code = 104340;
        return 0;
      }
      x.file_name = target.name;
      x.nature = list_nature(target.nature);
      x.cache = target.cache;
      x.file_fields = b.target_set;
      x.entry = b.entry;
    } else if (x.kind == xbutton_kind_site) {
      x.address = ksdlelem_button_get_att_address_ref(b.element);
    } else if (x.kind == xbutton_kind_way_out) {
      int32_t uri_kind = ksdlelem_uri_none;
      x.uri = ksdlelem_button_get_att_uri_ref(b.element, &uri_kind);
      x.scheme = list_scheme(uri_kind);
    }
    // Buttons and items are paired by position: item i receives the data of button i.
    if (xbutton_set_data(blist_get_item(button_list, static_cast<uint32_t>(i)), &x) != 1) {
      *code = 104340;
      return 0;
    }
  }
  return 1;
}
