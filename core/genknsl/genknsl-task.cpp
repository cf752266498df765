/*
 * Creates and tears down the objects a lookup task owns, and words the one error message it can
 * carry. Creation begins with a zeroed record, so the teardown can also run on a half-made task
 * and tell what was made from what was not. The recording calls differ in label, flags and suffix
 * and meet in one helper, which keeps an error already recorded. That helper needs ui_texts, which
 * creation leaves at 0 and the teardown does not destroy: it belongs to the caller.
 */
#include "genknsl/genknsl-task.h"

#include "blist/blist.h"
#include "bmp/bmp.h"
#include "kpuit/kpuit.h"
#include "manikap/manikap.h"
#include "nlist/nlist.h"
#include "stringconv/stringconv.h"
#include "xmltree/xmltree.h"

int32_t genknsl_task_create_parts(genknsl_task* task) {
  if (task == nullptr) return 0;
  *task = genknsl_task{};
  task->spare_word = 300;
  task->network_kind = genknsl_network_unclassified;
  // State s numbers its steps from (s + 1) * 100, so s = 0 gets 100 and s = 5 gets 600 as its mark
  // for no step.
  for (uint32_t s = 0; s < 6; ++s) {
    const uint32_t none = (s + 1) * 100;
    task->steps[s] = {none, none, none, 0};
  }
  // After a failed creation ok skips the rest, whose fields keep the 0 of the reset; the teardown
  // relies on that.
  bool ok = (task->address = manikap_kestrin_address_object_create()) != 0;
  ok = ok && (task->error_message = ustring_object_create()) != 0;
  ok = ok && (task->server_paths = blist_object_create()) != 0;
  ok = ok && (task->preferred_form = ustring_object_create()) != 0;
  ok = ok && (task->home_slide_file = ustring_object_create()) != 0;
  for (uint32_t i = 0; i < genknsl_root_directory_slots; ++i)
    ok = ok && (task->root_directories[i] = ustring_object_create()) != 0;
  ok = ok && (task->address_picture = bmp_rgba_object_create()) != 0;
  ok = ok && (task->configuration_tree = xmltree_object_create()) != 0;
  ok = ok && (task->text_strings = blist_object_create()) != 0;
  ok = ok && (task->cropped_text = bmp_rgba_object_create()) != 0;
  if (!ok) genknsl_task_destroy_parts(task);
  return ok ? 1 : 0;
}

// The strings in both lists go first, because their handles can only be read while the lists
// exist. The closing reset drops the handles and leaves spare word and network kind at 0 instead
// of 300, so the task must be created again before use.
void genknsl_task_destroy_parts(genknsl_task* task) {
  if (task == nullptr) return;
  if (task->text_strings != 0) {
    const int32_t count = blist_get_count(task->text_strings);
    for (int32_t i = 0; i < count; ++i)
      libicuext_string_object_destroy(blist_get_item(task->text_strings, static_cast<uint32_t>(i)));
    blist_object_destroy(task->text_strings);
  }
  if (task->server_paths != 0) {
    const int32_t count = blist_get_count(task->server_paths);
    for (int32_t i = 0; i < count; ++i)
      ustring_object_destroy(blist_get_item(task->server_paths, static_cast<uint32_t>(i)));
    blist_object_destroy(task->server_paths);
  }
  if (task->address != 0) manikap_kestrin_address_object_destroy(task->address);
  ustring_object_destroy(task->error_message);
  ustring_object_destroy(task->preferred_form);
  ustring_object_destroy(task->home_slide_file);
  for (uint32_t i = 0; i < genknsl_root_directory_slots; ++i)
    ustring_object_destroy(task->root_directories[i]);
  if (task->address_picture != 0) bmp_rgba_object_destroy(task->address_picture);
  if (task->cropped_text != 0) bmp_rgba_object_destroy(task->cropped_text);
  if (task->configuration_tree != 0) xmltree_object_destroy(task->configuration_tree);
  *task = genknsl_task{};
}

namespace {

// Builds the message of a label into the task's recorded error, unless one is recorded already.
int32_t record(genknsl_task* task, uint32_t label, int32_t code, int32_t with_address, int32_t title,
               int32_t restore, const char* service = nullptr, uint32_t detail = 0) {
  // A later failure is dropped yet answers 1, so its caller goes on as if it had been recorded.
  if (task->error_set != 0) return 1;
  const ustring address = ustring_object_create();
  const ustring message = ustring_object_create();
  const uint32_t list = nlist_int32_object_create();
  bool ok = address != 0 && message != 0 && list != 0;
  if (ok && with_address != 0) {
    manikap_kestrin_address_data data{};
    data.address = list;
    int32_t error = 0;
    ok = manikap_kestrin_address_get_data(task->address, &data, &error) == 1 &&
         stringconv_ustring_from_nlist(address, list) == 1;
  }
  kpuit_genknsl_error_info info{code, address};
  ok = ok && kpuit_get_genknsl_message_value(task->ui_texts, &info, label, message) == 1;
  // The failing service and its own code after the message: " UCSR:210003".
  if (ok && service != nullptr)
    ok = ustring_from_string(message, " ", 1) == 1 && ustring_from_string(message, service, 1) == 1 &&
         ustring_from_string(message, ":", 1) == 1 && ustring_from_uint32(message, detail, 1) == 1;
  ok = ok && ustring_full_copy(task->error_message, message) == 1;
  // The flag is set only after the copy has worked, so a message that could not be built leaves
  // room for a later one.
  if (ok) {
    task->error_title = title;
    task->error_restore = restore;
    task->error_set = 1;
  }
  ustring_object_destroy(address);
  ustring_object_destroy(message);
  nlist_int32_object_destroy(list);
  return ok ? 1 : 0;
}

}  // namespace

int32_t genknsl_record_technical(genknsl_task* task, int32_t code) {
  if (task == nullptr) return 0;
  return record(task, 950, code, 0, 1, 0);
}

int32_t genknsl_record_technical_detail(genknsl_task* task, int32_t code, int32_t kind,
                                        uint32_t detail) {
  if (task == nullptr) return 0;
  // An internal or unknown kind has no service name, and record then leaves the detail out of the
  // message.
  const char* service = kind == genknsl_kind_ucsr   ? "UCSR"
                        : kind == genknsl_kind_knsl ? "KNSL"
                        : kind == genknsl_kind_ikap ? "IKAP"
                                                    : nullptr;
  return record(task, 950, code, 0, 1, 0, service, detail);
}

int32_t genknsl_record_label(genknsl_task* task, uint32_t label, int32_t restore) {
  if (task == nullptr) return 0;
  return record(task, label, 0, 1, 0, restore);
}
