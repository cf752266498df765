// The element classes, the life cycle of records and trees, and the read interface.
#include <gtest/gtest.h>

#include "blist/blist.h"
#include "callmem/callmem.h"
#include "idset/idset.h"
#include "ksdlelem/ksdlelem-kinds.h"
#include "ksdlelem/ksdlelem_fixture.h"
#include "manikap/manikap.h"
#include "rootclass/rootclass.h"

namespace {

// Creates a string object and fills it with the given ASCII text. The caller owns the handle, so a
// test either stores it in a record that will release it or destroys it itself.
ustring new_text(const char* ascii) {
  const ustring s = ustring_object_create();
  ustring_from_string(s, ascii, 0);
  return s;
}

// A validated record of the kind with every object it can own: the element name, each slot's value
// text (its name is the rule's static text; the even slots keep a parsed string that is their value
// text, slot 1 a distinct parsed string), content with one segment, a heap array, child list,
// stream, address object.
uint32_t make_full(int32_t type) {
  // The kind's layout drives everything below: the slot count and the places of the optional
  // fields come from it, so one function can fill records of different kinds.
  const ksdlelem_kind_layout* kind = ksdlelem_kind_of(type);
  const uint32_t handle = ksdlelem_element_create(type);
  void* record = ksdlelem_element_find(handle, type);
  // A failed creation ends here with 0, before anything owned has been made. Callers get no other
  // sign of it, so a test that needs the record looks it up again by handle.
  if (record == nullptr) return 0;
  auto* header = static_cast<ksdlelem_record_header*>(record);
  // Marking the record validated by hand lets the getters accept it without running a document
  // through validation; with the state left empty they would refuse.
  header->initialised = 1;
  header->state = ksdlelem_state_validated;
  header->element_name = new_text("element");
  header->start_line = 3;
  ksdlelem_att_slot* slots = ksdlelem_slots_of(record, kind);
  for (uint32_t i = 0; i < kind->slot_count; ++i) {
    slots[i].presence = ksdlelem_att_present;
    slots[i].name = "name";
    slots[i].value_text = new_text("value");
    slots[i].value.number[0] = 7;
    // Even slots hold one handle in two fields, so a release has to notice that both name the same
    // string and destroy it once. Slot 1 holds two different strings, and there both have to go.
    if (i % 2 == 0) slots[i].value.text = slots[i].value_text;
    if (i == 1) slots[i].value.text = new_text("parsed");
  }
  // The lookup gives null when the kind has no such field, so each of these blocks is skipped for
  // kinds without it.
  if (auto* t = ksdlelem_field_at<ksdlelem_freetext>(record, kind->freetext)) {
    t->state = ksdlelem_content_collected;
    t->content = new_text("content");
    t->segments = static_cast<ksdlelem_freetext_segment*>(
        callmem_allocate_func(2, sizeof(ksdlelem_freetext_segment), "UNKNOWN", 0));
    // One segment is in use out of room for two, which keeps count and capacity different.
    t->segment_count = 1;
    t->segment_capacity = 2;
  }
  if (auto* array = ksdlelem_field_at<void*>(record, kind->heap_array)) {
    *array = callmem_allocate_func(4, 32, "UNKNOWN", 0);
  }
  if (auto* list = ksdlelem_field_at<uint32_t>(record, kind->child_list)) {
    *list = blist_object_create();
    // The number is a plain list item, not the handle of an element made here. Destroying the
    // record must not depend on its children being alive.
    blist_add(*list, 12345);
  }
  if (auto* stream = ksdlelem_field_at<uint32_t>(record, kind->stream))
    *stream = mstream_object_create();
  if (auto* address = ksdlelem_field_at<uint32_t>(record, kind->address)) {
    *address = manikap_kestrin_address_object_create();
  }
  if (auto* uri_kind = ksdlelem_field_at<int32_t>(record, kind->uri_kind))
    *uri_kind = ksdlelem_uri_https;
  return handle;
}

using Classes = Elements;

// Fills each class to its limit. All handles of a class stay alive together in the vector, so the
// creation after the last one has to be refused with 0 before they are released.
TEST_F(Classes, EveryKindHasItsClassAndMaximum) {
  // Entry 0 belongs to the tree class, type 0. The element types start at 2 and read entry type -
  // 1: type 2 reads entry 1, which is 40, and type 7 reads entry 6, which is 660.
  const uint32_t maxima[] = {ksdlelem_tree_max_objects,
                             40,
                             2580,
                             2580,
                             2580,
                             2580,
                             660,
                             10260,
                             2580,
                             40980,
                             660,
                             5140,
                             660,
                             2580,
                             660,
                             2580,
                             2580,
                             40980,
                             2580,
                             1300,
                             660,
                             40,
                             40,
                             660,
                             10260,
                             40,
                             340};
  ASSERT_EQ(ksdlelem_unit_is_cruising(), 1);
  for (int32_t type = 0; type <= ksdlelem_last_type; ++type) {
    // Type 1 has no entry of its own in the table; without the skip it would read entry 0, the
    // tree's maximum.
    if (type == 1) continue;
    const uint32_t id = ksdlelem_get_classid(type);
    ASSERT_NE(id, 0u) << type;
    const uint32_t maximum = maxima[type == 0 ? 0 : type - 1];
    std::vector<uint32_t> made;
    for (uint32_t i = 0; i < maximum; ++i) {
      // The objects come straight from the class and are returned to it the same way below, so the
      // element destroy with its release of strings and lists plays no part here.
      const uint32_t h = rootclass_object_create(id);
      ASSERT_NE(h, 0u) << type << " at " << i;
      // A tree handle has a class but is no element, so its type reads as none, as checked further
      // down.
      if (type != 0) {
        ASSERT_EQ(ksdlelem_get_type(h), type);
      }
      made.push_back(h);
    }
    EXPECT_EQ(rootclass_object_create(id), 0u) << type;
    for (uint32_t h : made) rootclass_object_destroy(id, h);
  }
  // A live string, the zero handle and a tree all have to give type none rather than be taken for
  // an element.
  const ustring other = new_text("x");
  EXPECT_EQ(ksdlelem_get_type(other), ksdlelem_type_none);
  EXPECT_EQ(ksdlelem_get_type(0), ksdlelem_type_none);
  const uint32_t tree = ksdlelem_tree_object_create();
  EXPECT_EQ(ksdlelem_get_type(tree), ksdlelem_type_none);
  EXPECT_EQ(ksdlelem_tree_object_destroy(tree), 1);
  ustring_object_destroy(other);
}

// Unregistering is refused while a record of the class is alive, and the refusal must leave that
// record usable: it is still recognised and can be destroyed normally afterwards.
TEST_F(Classes, ReleasingAClassWithALiveRecordKeepsIt) {
  const uint32_t entry = make_full(ksdlelem_type_entry);
  EXPECT_EQ(ksdlelem_entry_classid_unregister(), 0);
  EXPECT_EQ(ksdlelem_entry_object_is(entry), 1);
  EXPECT_EQ(ksdlelem_entry_object_destroy(entry), 1);
}

// Brings up the units below ksdlelem and stops there, so that each test calls the takeoff and the
// landing itself and can look at their results.
class Takeoff : public UnitsUpTo<static_cast<unit_index>(unit_index_ksdlelem - 1)> {
 protected:
  // The unit's own takeoff and landing register and unregister its classes.
  void SetUp() override {
    UnitsUpTo::SetUp();
    check_heap_ = false;
  }
};

TEST_F(Takeoff, ARefusedRegistrationUndoesTheEarlierOnes) {
  // Takes the font class's name in advance, so the takeoff succeeds with the classes before it and
  // is refused at the font class.
  const uint32_t taken = rootclass_classid_register("ksdlelem-font", 1, 8);
  ASSERT_NE(taken, 0u);
  EXPECT_EQ(ksdlelem_unit_takeoff(), 0);
  EXPECT_EQ(ksdlelem_unit_is_cruising(), 0);
  for (int32_t type : {0, 2, 3, 4, 5, 6, 7}) {
    const uint32_t id = ksdlelem_get_classid(type);
    // The unit still remembers the identifier of a class it has registered and given back. The
    // count of -1 tells that the identifier no longer names a registered class, whereas a
    // registered class without objects counts 0.
    ASSERT_NE(id, 0u) << type;
    EXPECT_EQ(rootclass_get_instance_count(id), -1) << type;  // unregistered again
  }
  // The font class was refused, so it has no identifier at all, unlike the seven types above.
  EXPECT_EQ(ksdlelem_get_classid(ksdlelem_type_font), 0u);
  EXPECT_EQ(ksdlelem_setfont_classid_unregister(), 0);
  // A takeoff that was undone leaves nothing to land, so the landing is refused. The class
  // registered by the test has its own identifier and survives the undoing, which is why it can
  // still be unregistered.
  EXPECT_EQ(ksdlelem_unit_landing(), 0);
  EXPECT_EQ(rootclass_classid_unregister(taken), 1);
}

// The landing releases the tree class first and the entry class last, and gives the last result.
TEST_F(Takeoff, LandingWithALiveTreeStillSucceeds) {
  ASSERT_EQ(ksdlelem_unit_takeoff(), 1);
  const uint32_t tree = ksdlelem_tree_object_create();
  const uint32_t tree_class = ksdlelem_get_classid(0);
  // The live tree makes the release of the tree class fail, but the remaining classes are still
  // released. The entry class, released last, succeeds, and its 1 is what the landing returns.
  EXPECT_EQ(ksdlelem_unit_landing(), 1);
  EXPECT_EQ(ksdlelem_unit_is_cruising(), 0);
  EXPECT_EQ(ksdlelem_kestrin_ksdl_classid_unregister(), 0);  // released with the others
  // The tree class is still registered because its release was refused, so the record can be
  // reached through the class identifier read before the landing.
  auto* record = static_cast<ksdlelem_tree_record*>(rootclass_object_get_storage(tree_class, tree));
  ASSERT_NE(record, nullptr);
  // With the unit landed, the tree is taken apart by hand: first the list and the id sets it owns,
  // then the object itself. Once the object is gone the class has no instance left and can be
  // unregistered.
  blist_object_destroy(record->element_list);
  for (uint32_t set : record->ids) idset_object_destroy(set);
  EXPECT_EQ(rootclass_object_destroy(tree_class, tree), 1);
  EXPECT_EQ(ksdlelem_tree_classid_unregister(), 1);
}

// The counterpart of the test above: here the class released last is the one with a live record,
// so its refusal becomes the result of the landing.
TEST_F(Takeoff, LandingWithALiveEntryFails) {
  ASSERT_EQ(ksdlelem_unit_takeoff(), 1);
  // A second takeoff while the unit is cruising is refused and leaves the first one in force.
  EXPECT_EQ(ksdlelem_unit_takeoff(), 0);
  const uint32_t entry = ksdlelem_element_create(ksdlelem_type_entry);
  const uint32_t entry_class = ksdlelem_get_classid(ksdlelem_type_entry);
  EXPECT_EQ(ksdlelem_unit_landing(), 0);
  // The unit counts as landed even though the landing returned 0, so repeating the landing cannot
  // release the entry class. It has to be unregistered by its own function once the record is
  // gone.
  EXPECT_EQ(ksdlelem_unit_is_cruising(), 0);
  EXPECT_EQ(ksdlelem_unit_landing(), 0);
  // The first landing already released the tree class, so there is nothing left to unregister.
  EXPECT_EQ(ksdlelem_tree_classid_unregister(), 0);
  EXPECT_EQ(rootclass_object_destroy(entry_class, entry), 1);
  EXPECT_EQ(ksdlelem_entry_classid_unregister(), 1);
}

using Records = Elements;

// A clear empties a record for reuse: strings and lists keep their handles and lose their
// contents, while heap memory is freed and its pointer set to null. A destroy then releases the
// handles too.
TEST_F(Records, ClearAndDestroyEveryKind) {
  for (int32_t type = ksdlelem_first_type; type <= ksdlelem_last_type; ++type) {
    SCOPED_TRACE(type);
    const ksdlelem_kind_layout* kind = ksdlelem_kind_of(type);
    const uint32_t handle = make_full(type);
    void* record = ksdlelem_element_find(handle, type);
    ASSERT_NE(record, nullptr);
    auto* header = static_cast<ksdlelem_record_header*>(record);
    ksdlelem_att_slot* slots = ksdlelem_slots_of(record, kind);
    // The handles are noted before the clear, so that the checks can tell a string that was
    // emptied from one that was replaced by a new empty one.
    const ustring name = header->element_name;
    const ustring first_value = slots[0].value_text;
    ASSERT_EQ(ksdlelem_element_clear(record, type), 1);
    EXPECT_EQ(header->initialised, 0);
    EXPECT_EQ(header->state, ksdlelem_state_empty);
    EXPECT_EQ(header->start_line, 0);
    EXPECT_EQ(header->element_name, name);
    EXPECT_EQ(ustring_length(name), 0);
    EXPECT_EQ(slots[0].value_text, first_value);
    EXPECT_EQ(ustring_length(first_value), 0);
    for (uint32_t i = 0; i < kind->slot_count; ++i) {
      EXPECT_EQ(slots[i].presence, ksdlelem_att_absent);
      EXPECT_EQ(slots[i].value.number[0], 0);
      // Presence and number are reset, but the slot's string object has to stay alive for the next
      // use of the record.
      EXPECT_EQ(ustring_object_is(slots[i].value_text), 1);
    }
    if (auto* t = ksdlelem_field_at<ksdlelem_freetext>(record, kind->freetext)) {
      EXPECT_EQ(t->state, ksdlelem_content_none);
      EXPECT_EQ(t->segments, nullptr);
      EXPECT_EQ(t->segment_count, 0u);
      EXPECT_EQ(ustring_length(t->content), 0);
    }
    if (auto* array = ksdlelem_field_at<void*>(record, kind->heap_array)) {
      EXPECT_EQ(*array, nullptr);
    }
    if (auto* list = ksdlelem_field_at<uint32_t>(record, kind->child_list)) {
      EXPECT_EQ(blist_get_count(*list), 0);
    }
    if (auto* uri_kind = ksdlelem_field_at<int32_t>(record, kind->uri_kind)) {
      EXPECT_EQ(*uri_kind, ksdlelem_uri_none);
    }
    // Filled again, then destroyed straight away: every owned object goes exactly once.
    ksdlelem_freetext* t = ksdlelem_field_at<ksdlelem_freetext>(record, kind->freetext);
    if (t != nullptr) {
      // The segment count is still 0 from the clear, so the destroy has to go by the pointer, not
      // by the count, to release this memory.
      t->segments = static_cast<ksdlelem_freetext_segment*>(
          callmem_allocate_func(1, sizeof(ksdlelem_freetext_segment), "UNKNOWN", 0));
    }
    EXPECT_EQ(ksdlelem_element_object_destroy(handle, type), 1);
    EXPECT_EQ(ksdlelem_element_find(handle, type), nullptr);
    // The name string went with its record, and the second destroy of the same handle is refused
    // with 0 instead of releasing anything again.
    EXPECT_EQ(ustring_object_is(name), 0);
    EXPECT_EQ(ksdlelem_element_object_destroy(handle, type), 0);
  }
}

// The named functions check the kind behind a handle: the setfont destroy returns 0 for a font and
// leaves it alive. The named clear takes the record pointer instead of a handle.
TEST_F(Records, NamedClearAndDestroyRefuseOtherKinds) {
  const uint32_t font = make_full(ksdlelem_type_font);
  EXPECT_EQ(ksdlelem_setfont_object_destroy(font), 0);
  EXPECT_EQ(ksdlelem_font_object_is(font), 1);
  auto* record =
      static_cast<ksdlelem_font_element*>(ksdlelem_element_find(font, ksdlelem_type_font));
  record->att[ksdlelem_font_att_pfont].presence = ksdlelem_att_present;
  EXPECT_EQ(ksdlelem_font_clear(record), 1);
  EXPECT_EQ(record->att[ksdlelem_font_att_pfont].presence, ksdlelem_att_absent);
  EXPECT_EQ(ksdlelem_font_object_destroy(font), 1);
}

TEST_F(Records, AClearThatFailsKeepsEveryHandleForTheDestroy) {
  const uint32_t handle = make_full(ksdlelem_type_text);
  auto* record =
      static_cast<ksdlelem_text_element*>(ksdlelem_element_find(handle, ksdlelem_type_text));
  // The second slot's value text is no longer a live string: the clear stops there.
  const ustring dead = record->att[1].value_text;
  ustring_object_destroy(dead);
  // The handle is noted before the clear, both to compare it after the failure and to check at the
  // end that the string was really released.
  const ustring content = record->freetext.content;
  EXPECT_EQ(ksdlelem_text_clear(record), 0);
  EXPECT_EQ(record->freetext.content, content);
  // Slot 4 lies behind the slot where the clear stopped, and its handle must still be there, or
  // the string could no longer be released.
  EXPECT_EQ(record->att[4].value_text != 0, true);
  // The destroy refuses (its clear fails); the record is alive with all its handles.
  EXPECT_EQ(ksdlelem_text_object_destroy(handle), 0);
  EXPECT_EQ(ksdlelem_text_object_is(handle), 1);
  // A zero handle counts as no string and is passed over, so with the dead handle removed the same
  // destroy now succeeds and releases the content as well.
  record->att[1].value_text = 0;
  EXPECT_EQ(ksdlelem_text_object_destroy(handle), 1);
  EXPECT_EQ(ustring_object_is(content), 0);
}

// Elements destroyed together go as each destroy would: one whose destroy is refused (a dead
// string) stays alive with its handles, the others and everything they own go.
TEST_F(Records, ElementsDestroyedTogetherGoAsEachWould) {
  const uint32_t elements[] = {make_full(ksdlelem_type_text), make_full(ksdlelem_type_text),
                               make_full(ksdlelem_type_font), make_full(ksdlelem_type_text)};
  auto* refused =
      static_cast<ksdlelem_font_element*>(ksdlelem_element_find(elements[2], ksdlelem_type_font));
  ASSERT_NE(refused, nullptr);
  // Slot 0 is an even slot, so this one string is both its value text and its parsed text, and
  // both fields now hold a dead handle. That is why both are set to 0 further down before the last
  // destroy.
  ustring_object_destroy(refused->att[0].value_text);
  std::vector<ustring> names;
  for (uint32_t e : elements) {
    // The names have to be collected now, because the records they are read from are gone after
    // the joint destroy.
    names.push_back(static_cast<ksdlelem_record_header*>(ksdlelem_element_find_any(e, nullptr))
                        ->element_name);
  }
  ksdlelem_elements_object_destroy(elements, 4);
  for (uint32_t i = 0; i < 4; ++i) {
    // Only the font at index 2 was given a dead string. The text at index 3 has to go as well,
    // which shows that a refusal in the middle does not end the work.
    EXPECT_EQ(ksdlelem_element_find_any(elements[i], nullptr) != nullptr, i == 2) << i;
    EXPECT_EQ(ustring_object_is(names[i]), i == 2 ? 1 : 0) << i;
  }
  refused->att[0].value_text = 0;
  refused->att[0].value.text = 0;
  EXPECT_EQ(ksdlelem_font_object_destroy(elements[2]), 1);
}

// A setfont lists its fonts but does not own them; the tree's element list decides what is
// destroyed. Each font is therefore entered in both lists, and destroying the setfont must leave
// the fonts alive for the tree.
TEST_F(Records, DestroyingASetfontLeavesItsFontsAndTheTreeDestroysThem) {
  const uint32_t tree = ksdlelem_tree_object_create();
  ASSERT_NE(tree, 0u);
  ksdlelem_tree_record* t = ksdlelem_tree_find(tree);
  const uint32_t setfont = make_full(ksdlelem_type_setfont);
  auto* set =
      static_cast<ksdlelem_set_element*>(ksdlelem_element_find(setfont, ksdlelem_type_setfont));
  // Removes the placeholder number that make_full puts in the child list, so that just the real
  // fonts are in it.
  blist_clear(set->children.list);
  uint32_t fonts[2];
  for (uint32_t& font : fonts) {
    font = make_full(ksdlelem_type_font);
    blist_add(set->children.list, font);
    blist_add(t->element_list, font);
  }
  blist_add(t->element_list, setfont);
  EXPECT_EQ(ksdlelem_setfont_object_destroy(setfont), 1);
  for (uint32_t font : fonts) EXPECT_EQ(ksdlelem_font_object_is(font), 1);
  // The list still names the destroyed setfont: its destroy fails, the loop goes on.
  EXPECT_EQ(ksdlelem_tree_clear(tree), 1);
  for (uint32_t font : fonts) EXPECT_EQ(ksdlelem_font_object_is(font), 0);
  EXPECT_EQ(blist_get_count(t->element_list), 0);
  EXPECT_EQ(ksdlelem_tree_object_destroy(tree), 1);
}

// One record of each kind goes into a single tree, and one clear has to release them all and reset
// the tree's own fields. The instance count of each class then proves that no record was left
// over.
TEST_F(Records, AFullCycleLeavesNoRecordAlive) {
  const uint32_t tree = ksdlelem_tree_object_create();
  ksdlelem_tree_record* t = ksdlelem_tree_find(tree);
  for (int32_t type = ksdlelem_first_type; type <= ksdlelem_last_type; ++type) {
    blist_add(t->element_list, make_full(type));
  }
  t->root = blist_get_item(t->element_list, 0);
  t->validated = 1;
  t->resource_count = 5;
  // The id set must end up empty too, although the set object itself stays with the tree until the
  // tree is destroyed.
  idset_register(t->ids[ksdlelem_ids_global], text("abc"), t->root);
  EXPECT_EQ(ksdlelem_tree_clear(tree), 1);
  EXPECT_EQ(t->root, 0u);
  EXPECT_EQ(t->validated, 0u);
  EXPECT_EQ(t->resource_count, 0);
  EXPECT_EQ(idset_get_count(t->ids[ksdlelem_ids_global]), 0);
  for (int32_t type = ksdlelem_first_type; type <= ksdlelem_last_type; ++type) {
    EXPECT_EQ(rootclass_get_instance_count(ksdlelem_get_classid(type)), 0) << type;
  }
  EXPECT_EQ(ksdlelem_tree_object_destroy(tree), 1);
  EXPECT_EQ(rootclass_get_instance_count(ksdlelem_get_classid(0)), 0);
}

// Repeats the creation with the refused allocation moved one further each round, so every
// allocation the creation makes gets its turn to fail. The round in which none fails is the one
// where the tree is really made, and it ends the loop.
TEST_F(Records, ATreeThatCannotBeMadeLeavesNothingBehind) {
  for (uint32_t n = 0;; ++n) {
    // Bounds the loop, which has no end condition of its own and would otherwise run on if some
    // allocation failed in each round.
    ASSERT_LT(n, 64u);
    const uint64_t before = heap_blocks_in_use();
    callmem_fail_allocations(n, 0);
    const uint32_t tree = ksdlelem_tree_object_create();
    const bool failed = callmem_failed_allocations() != 0;
    callmem_fail_allocations_disarm();
    if (!failed) {
      ASSERT_NE(tree, 0u);
      EXPECT_EQ(ksdlelem_tree_object_destroy(tree), 1);
      break;
    }
    EXPECT_EQ(tree, 0u) << n;
    // Whatever had been allocated before the refusal must be given back, and the half-made tree
    // must not stay behind as an instance of its class.
    EXPECT_EQ(heap_blocks_in_use(), before) << n;
    EXPECT_EQ(rootclass_get_instance_count(ksdlelem_get_classid(0)), 0) << n;
  }
}

// The emptying works from the front of the list. A dead handle is passed over, but a live object
// of another class stops it, so the first layer goes and the one behind the string stays.
TEST_F(Records, EmptyingStopsAtAHandleOfAnotherClass) {
  const uint32_t tree = ksdlelem_tree_object_create();
  ksdlelem_tree_record* t = ksdlelem_tree_find(tree);
  const uint32_t first = make_full(ksdlelem_type_layer);
  const ustring stranger = text("not an element");
  const uint32_t after = make_full(ksdlelem_type_layer);
  blist_add(t->element_list, first);
  blist_add(t->element_list, stranger);
  blist_add(t->element_list, after);
  EXPECT_EQ(ksdlelem_tree_clear(tree), 0);
  EXPECT_EQ(ksdlelem_layer_object_is(first), 0);
  EXPECT_EQ(ksdlelem_layer_object_is(after), 1);
  EXPECT_EQ(ksdlelem_tree_object_destroy(tree), 0);  // the emptying fails again: nothing freed
  EXPECT_EQ(ksdlelem_tree_object_is(tree), 1);
  // The failed emptying left the list as it was, so the string is still at index 1, behind the
  // dead handle of the first layer. With it removed, the destroy passes the dead handle and
  // reaches the second layer.
  blist_delete(t->element_list, 1);
  EXPECT_EQ(ksdlelem_tree_object_destroy(tree), 1);
  EXPECT_EQ(ksdlelem_layer_object_is(after), 0);
}

using Access = Elements;

// The getters go by the state in the header: the same setfont is refused while its state is empty
// and read again once it is validated. Its handle is recognised in both cases.
TEST_F(Access, GettersRefuseRecordsNotValidated) {
  const uint32_t setfont = make_full(ksdlelem_type_setfont);
  // The list already holds one item, but the count field is still 0, and it is the field that is
  // returned.
  EXPECT_EQ(ksdlelem_setfont_get_child_count(setfont), 0);  // the kept count
  auto* set =
      static_cast<ksdlelem_set_element*>(ksdlelem_element_find(setfont, ksdlelem_type_setfont));
  set->children.count = 1;
  set->header.state = ksdlelem_state_empty;
  // The -7 marks the field, so a refused copy can be seen to have left the caller's struct
  // untouched.
  ksdlelem_set_data data{0, -7};
  // Refusal reads differently by return type: -1 for a count, since 0 is a valid count, and 0 for
  // a handle or a copy.
  EXPECT_EQ(ksdlelem_setfont_get_child_count(setfont), -1);
  EXPECT_EQ(ksdlelem_setfont_get_child(setfont, 0), 0u);
  EXPECT_EQ(ksdlelem_setfont_get_data(setfont, &data), 0);
  EXPECT_EQ(data.child_count, -7);
  EXPECT_EQ(ksdlelem_setfont_get_att_fontid_ref(setfont), 0u);
  EXPECT_EQ(ksdlelem_setfont_object_is(setfont), 1);
  set->header.state = ksdlelem_state_validated;
  EXPECT_EQ(ksdlelem_setfont_get_child(setfont, 0), 12345u);
  EXPECT_EQ(ksdlelem_setfont_get_child(setfont, 1), 0u);
  // Another kind, and a null record.
  EXPECT_EQ(ksdlelem_setfilter_get_child_count(setfont), -1);
  EXPECT_EQ(ksdlelem_setfilter_get_data(setfont, &data), 0);
  EXPECT_EQ(ksdlelem_setfont_get_data(setfont, nullptr), 0);
  EXPECT_EQ(ksdlelem_setfont_get_data(setfont, &data), 1);
  EXPECT_EQ(data.child_count, 1);
  EXPECT_EQ(ksdlelem_setfont_object_destroy(setfont), 1);
}

TEST_F(Access, RootCountsItsChildrenOfEveryKind) {
  const uint32_t root = make_full(ksdlelem_type_kestrin_ksdl);
  auto* r = static_cast<ksdlelem_kestrin_ksdl_element*>(
      ksdlelem_element_find(root, ksdlelem_type_kestrin_ksdl));
  // The list already holds the number from make_full, so it now reads 12345, 2, 3. The counts 2
  // and 1 add up to the same three children, index 2 gives 3, and index 3 lies past the end and
  // gives 0.
  blist_add(r->child_list, 2);
  blist_add(r->child_list, 3);
  r->counts[ksdlelem_root_count_layer] = 2;
  r->counts[ksdlelem_root_count_file] = 1;
  EXPECT_EQ(ksdlelem_kestrin_ksdl_get_child_count(root), 3);
  EXPECT_EQ(ksdlelem_kestrin_ksdl_get_child(root, 2), 3u);
  EXPECT_EQ(ksdlelem_kestrin_ksdl_get_child(root, 3), 0u);
  EXPECT_EQ(ksdlelem_kestrin_ksdl_object_destroy(root), 1);
}

TEST_F(Access, DataCopySkipsZeroStringsAndStopsAtTheFirstFailedCopy) {
  const uint32_t handle = make_full(ksdlelem_type_resimage);
  auto* r = static_cast<ksdlelem_resimage_element*>(
      ksdlelem_element_find(handle, ksdlelem_type_resimage));
  ustring_from_string(r->att[ksdlelem_resimage_att_resid].value_text, "hero", 0);
  // The first number of the size stays at the 7 set by make_full, so width and height are told
  // apart as 7 and 20.
  r->att[ksdlelem_resimage_att_size].value.number[1] = 20;
  for (int32_t i = 0; i < 4; ++i) r->att[ksdlelem_resimage_att_bounds].value.number[i] = 10 + i;
  r->att[ksdlelem_resimage_att_origin].value.number[1] = 9;

  // All string handles in this struct are 0, so the copy skips the strings, fills in the numbers
  // and still succeeds.
  ksdlelem_resimage_data all{};
  EXPECT_EQ(ksdlelem_resimage_get_data(handle, &all), 1);
  EXPECT_EQ(all.width, 7);
  EXPECT_EQ(all.height, 20);
  EXPECT_EQ(all.bounds[3], 13);
  EXPECT_EQ(all.origin_y, 9);

  const ustring resid = text("");
  // A destroyed string as the target makes the copy of fileref fail. The fields are copied in
  // order, so resid and the size are already filled in, while the later fields keep their -1.
  const ustring dead = ustring_object_create();
  ustring_object_destroy(dead);
  ksdlelem_resimage_data some{};
  some.resid = resid;
  some.fileref = dead;
  some.selection = -1;
  some.origin_y = -1;
  EXPECT_EQ(ksdlelem_resimage_get_data(handle, &some), 0);
  EXPECT_EQ(ascii_of(resid), "hero");
  EXPECT_EQ(some.height, 20);     // before the failed copy
  EXPECT_EQ(some.selection, -1);  // after it
  EXPECT_EQ(some.origin_y, -1);
  EXPECT_EQ(ustring_same_string(ksdlelem_resimage_get_att_resid_ref(handle), "hero"), 1);
  EXPECT_EQ(ksdlelem_resimage_object_destroy(handle), 1);
}

TEST_F(Access, ButtonUriNeedsTheKindPointer) {
  const uint32_t button = make_full(ksdlelem_type_button);
  auto* b =
      static_cast<ksdlelem_button_element*>(ksdlelem_element_find(button, ksdlelem_type_button));
  // make_full sets the kind to https, so a different value is stored to see that the getter passes
  // on what the record holds.
  b->uri_kind = ksdlelem_uri_none;
  int32_t kind = 0;
  // The text cannot be used without knowing its kind, so a null pointer for the kind gives 0 even
  // though the slot has a string.
  EXPECT_EQ(ksdlelem_button_get_att_uri_ref(button, nullptr), 0u);
  EXPECT_EQ(ksdlelem_button_get_att_uri_ref(button, &kind),
            b->att[ksdlelem_button_att_uri].value_text);
  EXPECT_EQ(kind, ksdlelem_uri_none);
  EXPECT_EQ(ksdlelem_button_get_att_address_ref(button), b->address);
  ksdlelem_button_data data{};
  // The caller provides the address object to be filled and stays its owner. It is separate from
  // the button's own, so each is destroyed on its own below.
  data.address = manikap_kestrin_address_object_create();
  EXPECT_EQ(ksdlelem_button_get_data(button, &data), 1);
  EXPECT_EQ(data.uri_kind, ksdlelem_uri_none);
  manikap_kestrin_address_object_destroy(data.address);
  EXPECT_EQ(ksdlelem_button_object_destroy(button), 1);
}

// The script values start at 1 and the font values at ksdlelem_pfont_first, so each has to be
// shifted to a table index: script 43 is entry 42. A missing or extra name in a table would shift
// the later ones.
TEST(ValueTables, ScriptAndFontNames) {
  EXPECT_STREQ(ksdlelem_script_names[ksdlelem_script_default - 1], "default");
  EXPECT_STREQ(ksdlelem_script_names[43 - 1], "Han:Japanese");
  EXPECT_STREQ(ksdlelem_script_names[53 - 1], "Nko");
  EXPECT_STREQ(ksdlelem_pfont_names[0], "101-1-serif-r");
  EXPECT_STREQ(ksdlelem_pfont_names[1490 - ksdlelem_pfont_first], "128-4-serif-r");
}

}  // namespace
