/*
 * Drives the typed list through its handle-based functions and checks return codes, stored values,
 * heap use and sort order. make_list yields an initialised list, make_record_list fills one with
 * records whose name repeats their key, and keys_of reads the keys back in list order, so a test
 * can state the expected contents as a plain vector. The fixture brings the units up before a test
 * and lands them after it, ignoring the landing results, so a test may also land the list unit
 * itself. Lists belong to the test that creates them and are released by handle, not by scope.
 */
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "list/list_fixture.h"

namespace {

using ListTest = ListUnits;

// The largest uint32_t, returned both by an add that stores nothing and by a search that finds
// nothing. It cannot be mistaken for an index, since a list holds at most 65536 items.
constexpr uint32_t refused = 4294967295u;

// The 4-byte key and the 96-byte name fill the struct without padding, so its size is 100 and no
// stored byte is indeterminate. The name is derived from the key, which lets a test see whether a
// move or a sort carried the whole record or just its first bytes.
struct Record {
  int32_t key;
  char name[96];
};
static_assert(sizeof(Record) == 100);

// Compares instead of subtracting, because x - y can overflow for keys far apart, such as
// INT32_MIN and 1.
int32_t by_key(const void* a, const void* b) {
  const int32_t x = static_cast<const Record*>(a)->key;
  const int32_t y = static_cast<const Record*>(b)->key;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Uses EXPECT rather than ASSERT because the fatal gtest macros need a function returning void.
// After a failure the handle is still returned and the caller's own checks run on it.
uint32_t make_list(int32_t item_type, int32_t item_size) {
  const uint32_t list = list_object_create();
  EXPECT_NE(list, 0u);
  EXPECT_EQ(list_init(list, item_type, item_size), 1);
  return list;
}

// Appends the keys in the order given, so key number i sits at index i. The empty braces zero the
// name first, which leaves the bytes behind the printed text defined.
uint32_t make_record_list(const std::vector<int32_t>& keys) {
  const uint32_t list = make_list(list_type_struct, sizeof(Record));
  for (int32_t key : keys) {
    Record record{key, {}};
    std::snprintf(record.name, sizeof(record.name), "record %d", key);
    EXPECT_NE(list_add_struct(list, &record), refused);
  }
  return list;
}

// The signed index matters: list_get_count gives -1 for a list without a type, and the loop then
// runs zero times and yields an empty vector. A failed lookup would be dereferenced as null, so
// this is for lists of Record.
std::vector<int32_t> keys_of(uint32_t list) {
  std::vector<int32_t> keys;
  for (int32_t i = 0; i < list_get_count(list); ++i) {
    const void* stored = list_get_item_struct_by_ref(list, static_cast<uint32_t>(i));
    keys.push_back(static_cast<const Record*>(stored)->key);
  }
  return keys;
}

// A second takeoff reports 0 because the fixture has already done the first. Landing with a list
// still alive reports 0 as well, yet the unit is down afterwards, so 0 here does not mean that the
// landing was called off.
TEST_F(ListTest, TakeoffOnceAndLandingWithLiveLists) {
  EXPECT_EQ(list_unit_takeoff(), 0);
  const uint32_t list = list_object_create();
  EXPECT_EQ(list_unit_landing(), 0);
  EXPECT_EQ(list_unit_is_cruising(), 0);
  (void)list;
}

// The counterpart with nothing left alive: the destroyed handle is no longer recognised as a list,
// and landing reports 1.
TEST_F(ListTest, LandingAfterEveryListIsDestroyed) {
  const uint32_t list = make_list(list_type_int32, 4);
  list_add_int32(list, 1);
  EXPECT_EQ(list_object_is(list), 1);
  EXPECT_EQ(list_object_destroy(list), 1);
  EXPECT_EQ(list_object_is(list), 0);
  EXPECT_EQ(list_unit_landing(), 1);
}

// Each row gives a type number, an item size and whether list_init takes the pair. Type 17 is
// accepted with both 1 and 100 but not with 0 or -4; the other accepted types appear with one
// size. Numbers just outside the range, 0, 19 and -1, are refused.
TEST_F(ListTest, InitTypeAndSizeTable) {
  struct Case {
    int32_t type;
    int32_t size;
    int32_t accepted;
  };
  const Case cases[] = {
      {1, 1, 1},   {2, 1, 1},   {3, 1, 1},    {4, 2, 1},   {5, 2, 1},   {6, 4, 1},
      {7, 4, 1},   {8, 8, 1},   {9, 8, 1},    {10, 4, 1},  {11, 8, 1},  {12, 4, 1},
      {13, 1, 1},  {14, 8, 1},  {15, 8, 1},   {16, 16, 1}, {17, 1, 1},  {17, 100, 1},
      {18, 4, 1},  {6, 8, 0},   {17, 0, 0},   {17, -4, 0}, {0, 0, 0},   {0, 4, 0},
      {19, 4, 0},  {-1, 4, 0},  {1, 2, 0},    {4, 4, 0},   {8, 4, 0},   {12, 1, 0},
      {14, 4, 0},  {16, 8, 0},  {18, 8, 0},   {11, 4, 0},
  };
  const uint32_t list = list_object_create();
  for (const Case& c : cases) {
    // Every row starts again from an int32 list with one item. An accepted init then shows by the
    // count dropping to 0, and a refused one by type and count staying put. It also brings the
    // list back from whatever type the previous row left.
    ASSERT_EQ(list_init(list, list_type_int32, 4), 1);
    list_add_int32(list, 1);
    EXPECT_EQ(list_init(list, c.type, c.size), c.accepted) << c.type << " / " << c.size;
    if (c.accepted != 0) {
      EXPECT_EQ(list_get_item_type(list), c.type);
      EXPECT_EQ(list_get_item_size(list), c.size);
      EXPECT_EQ(list_get_count(list), 0);  // init empties the list
    } else {
      EXPECT_EQ(list_get_item_type(list), list_type_int32);  // a refused init changes nothing
      EXPECT_EQ(list_get_count(list), 1);
    }
  }
  list_object_destroy(list);
}

// Follows a list through its two kinds of emptiness. Without a type, before init or after clear,
// the count is -1, and neither is_empty nor purge reports 1. With a type and no items the count is
// 0 and is_empty is 1.
TEST_F(ListTest, CountAfterClearAndAfterPurge) {
  const uint32_t list = list_object_create();
  EXPECT_EQ(list_get_count(list), -1);  // not initialised yet
  EXPECT_EQ(list_get_item_type(list), 0);
  EXPECT_EQ(list_get_item_size(list), 0);
  EXPECT_EQ(list_is_empty(list), 0);
  EXPECT_EQ(list_purge(list), 0);
  ASSERT_EQ(list_init(list, list_type_double, 8), 1);
  EXPECT_EQ(list_is_empty(list), 1);
  list_add_double(list, 1.5);
  list_add_double(list, 2.5);
  EXPECT_EQ(list_purge(list), 1);
  EXPECT_EQ(list_get_count(list), 0);
  EXPECT_EQ(list_get_item_type(list), list_type_double);
  // Purge kept the type, so the next add works without a new init and numbering restarts at 0.
  EXPECT_EQ(list_add_double(list, 3.5), 0u);
  EXPECT_EQ(list_clear(list), 1);
  EXPECT_EQ(list_get_count(list), -1);
  EXPECT_EQ(list_get_item_type(list), 0);
  EXPECT_EQ(list_get_item_size(list), 0);
  // Clear dropped the type as well, so adds are refused until another init. Clearing a second time
  // still reports success.
  EXPECT_EQ(list_add_double(list, 1.0), refused);
  EXPECT_EQ(list_clear(list), 1);
  list_object_destroy(list);
}

// Covers the null handle and a live handle of another class, which must be told apart from a list.
// Item size is -1 here but 0 for a real list without a type, whereas the count is -1 in both
// cases.
TEST_F(ListTest, BadHandles) {
  const uint32_t other_class = blist_object_create();
  for (uint32_t bad : {0u, other_class}) {
    EXPECT_EQ(list_init(bad, list_type_int32, 4), 0);
    EXPECT_EQ(list_get_count(bad), -1);
    EXPECT_EQ(list_get_item_size(bad), -1);
    EXPECT_EQ(list_get_item_type(bad), 0);
    EXPECT_EQ(list_is_empty(bad), 0);
    EXPECT_EQ(list_clear(bad), 0);
    EXPECT_EQ(list_add_int32(bad, 1), refused);
    EXPECT_EQ(list_object_destroy(bad), 0);
  }
  blist_object_destroy(other_class);
}

TEST_F(ListTest, CapacitiesAfterGrowthAndClear) {
  const uint32_t list = make_list(list_type_int64, 8);
  // Taken after init and before the first add, so the list object itself is in the baseline and
  // later differences are the item array alone.
  const uint64_t empty = heap_bytes();
  struct Step {
    int32_t count;
    uint64_t capacity;
  };
  // Capacity grows by 32 items at a time and only when the array is full. The 32nd item still fits
  // in 32 * 8 = 256 bytes, the 33rd raises that to 64 * 8 = 512, and the 65th to 96 * 8 = 768.
  const Step steps[] = {{1, 32}, {32, 32}, {33, 64}, {65, 96}};
  for (const Step& step : steps) {
    while (list_get_count(list) < step.count) list_add_int64(list, 1);
    EXPECT_EQ(heap_bytes() - empty, step.capacity * 8) << step.count;
  }
  while (list_get_count(list) > 33) ASSERT_EQ(list_remove_item(list, 0), 1);
  // At 33 items two blocks of 32 are still needed. Removing one more leaves exactly 32, and the
  // second block is given back at once rather than at some lower mark.
  EXPECT_EQ(heap_bytes() - empty, 64u * 8);
  EXPECT_EQ(list_remove_item(list, 0), 1);
  EXPECT_EQ(heap_bytes() - empty, 32u * 8);
  EXPECT_EQ(list_purge(list), 1);
  // Purge frees the array too, even though it keeps the type; clear below does the same.
  EXPECT_EQ(heap_bytes(), empty);
  list_add_int64(list, 1);
  EXPECT_EQ(list_clear(list), 1);
  EXPECT_EQ(heap_bytes(), empty);
  list_object_destroy(list);
}

// A list takes 65536 items. With uint16 items the value can equal the index over that whole range,
// so the last item must read 65535, and the refused add of 1 would show if it had overwritten it.
TEST_F(ListTest, The65537thAddIsRefused) {
  const uint32_t list = make_list(list_type_uint16, 2);
  for (uint32_t i = 0; i < 65536; ++i) {
    ASSERT_EQ(list_add_uint16(list, static_cast<uint16_t>(i)), i);
  }
  EXPECT_EQ(list_add_uint16(list, 1), refused);
  EXPECT_EQ(list_get_count(list), 65536);
  uint16_t last = 0;
  EXPECT_EQ(list_get_item_uint16(list, 65535, &last), 1);
  EXPECT_EQ(last, 65535);
  list_object_destroy(list);
}

// Adds one value with its type's add, reads it back with its getter, and checks that every other
// type's add and get refuse the list.
template <typename Value>
void round_trip(int32_t item_type, uint32_t (*add)(uint32_t, Value),
                int32_t (*get)(uint32_t, uint32_t, Value*), Value value) {
  // Item size by type number, matching the accepted rows of the init table. Slots 0 and 17 hold 0
  // because 0 is no type and 17 has no fixed size; neither can be passed here, as make_list would
  // fail.
  const int32_t sizes[] = {0, 1, 1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 4, 1, 8, 8, 16, 0, 4};
  const uint32_t list = make_list(item_type, sizes[item_type]);
  EXPECT_EQ(add(list, value), 0u) << item_type;
  EXPECT_EQ(add(list, value), 1u) << item_type;
  Value out{};
  // Reads the second item rather than the first, so a wrong stride between items would show as
  // well.
  EXPECT_EQ(get(list, 1, &out), 1) << item_type;
  // Compares the stored bytes, so floating-point values must match bit for bit and a const char*
  // is compared as an address, not as text.
  EXPECT_EQ(std::memcmp(&out, &value, sizeof(Value)), 0) << item_type;
  EXPECT_EQ(get(list, 2, &out), 0) << item_type;
  EXPECT_EQ(get(list, 0, nullptr), 0) << item_type;
  list_object_destroy(list);
  // A list of another type refuses both.
  const int32_t other_type = item_type == list_type_int8 ? list_type_uint8 : list_type_int8;
  // One other type stands in for the rest: int8, or uint8 when int8 itself is under test. Both are
  // one byte wide, hence the fixed size.
  const uint32_t other = make_list(other_type, 1);
  EXPECT_EQ(add(other, value), refused) << item_type;
  EXPECT_EQ(get(other, 0, &out), 0) << item_type;
  list_object_destroy(other);
}

// Values sit at or near the limits of their types, so a lost sign or a narrowed copy changes them.
// uint8 and byte share a C++ type, as do int32 and bool, so only the type number keeps those lists
// apart.
TEST_F(ListTest, EveryTypeRoundTripsAndRefusesOtherTypes) {
  static const char text[] = "text";
  int object = 0;
  round_trip<int8_t>(list_type_int8, list_add_int8, list_get_item_int8, -5);
  round_trip<uint8_t>(list_type_uint8, list_add_uint8, list_get_item_uint8, 250);
  round_trip<uint8_t>(list_type_byte, list_add_byte, list_get_item_byte, 0xAB);
  round_trip<int16_t>(list_type_int16, list_add_int16, list_get_item_int16, -30000);
  round_trip<uint16_t>(list_type_uint16, list_add_uint16, list_get_item_uint16, 60000);
  round_trip<int32_t>(list_type_int32, list_add_int32, list_get_item_int32, INT32_MIN);
  round_trip<uint32_t>(list_type_uint32, list_add_uint32, list_get_item_uint32, UINT32_MAX);
  round_trip<int64_t>(list_type_int64, list_add_int64, list_get_item_int64, INT64_MIN);
  round_trip<uint64_t>(list_type_uint64, list_add_uint64, list_get_item_uint64, UINT64_MAX);
  round_trip<float>(list_type_float, list_add_float, list_get_item_float, 1.25f);
  round_trip<double>(list_type_double, list_add_double, list_get_item_double, -2.5e300);
  round_trip<int32_t>(list_type_bool, list_add_bool, list_get_item_bool, 1);
  round_trip<char>(list_type_char, list_add_char, list_get_item_char, 'k');
  round_trip<const char*>(list_type_cpchar, list_add_cpchar, list_get_item_cpchar, text);
  round_trip<void*>(list_type_pvoid, list_add_pvoid, list_get_item_pvoid, &object);
  round_trip<buffer_record>(list_type_buffer, list_add_buffer, list_get_item_buffer,
                            buffer_record{7, &object});
}

// The refused types are also 4 bytes wide, including a 4-byte record read from &list. The refusal
// therefore has to come from the type number and not from the size.
TEST_F(ListTest, AddAndGetOfAnotherTypeFail) {
  const uint32_t list = make_list(list_type_uint32, 4);
  EXPECT_EQ(list_add_int32(list, 1), refused);
  EXPECT_EQ(list_add_object(list, 1), refused);
  EXPECT_EQ(list_add_struct(list, &list), refused);
  EXPECT_EQ(list_add_uint32(list, 1), 0u);
  int32_t as_signed = 0;
  EXPECT_EQ(list_get_item_int32(list, 0, &as_signed), 0);
  EXPECT_EQ(list_get_item_object_by_ref(list, 0), 0u);
  EXPECT_EQ(list_get_item_struct_by_ref(list, 0), nullptr);
  list_object_destroy(list);
}

TEST_F(ListTest, Records) {
  const uint32_t list = make_record_list({3, 1});
  EXPECT_EQ(list_add_struct(list, nullptr), refused);
  Record copy{};
  EXPECT_EQ(list_get_item_struct_by_copy(list, 1, &copy), 1);
  EXPECT_EQ(copy.key, 1);
  EXPECT_STREQ(copy.name, "record 1");
  EXPECT_EQ(list_get_item_struct_by_copy(list, 2, &copy), 0);
  auto* stored = static_cast<Record*>(list_get_item_struct_by_ref(list, 0));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->key, 3);
  EXPECT_EQ(list_get_item_struct_by_ref(list, 2), nullptr);
  // Update overwrites a stored record in place and leaves its neighbour alone. Index 2 is one past
  // the end, and update does not append there.
  const Record replacement{9, "nine"};
  EXPECT_EQ(list_update_item(list, 0, &replacement), 1);
  EXPECT_EQ(list_update_item(list, 2, &replacement), 0);
  EXPECT_EQ(list_update_item(list, 0, nullptr), 0);
  EXPECT_EQ(keys_of(list), (std::vector<int32_t>{9, 1}));
  list_object_destroy(list);
}

// Byte j of record i in the own-record tests: distinct for every record of up to 256.
uint8_t pattern_byte(uint32_t record, uint32_t byte) {
  // The cast keeps the value modulo 256: byte 0 of record 40 is 281 - 256 = 25. As 7 is odd, 256
  // consecutive records differ even in a single byte, which the 1-byte size below relies on.
  return static_cast<uint8_t>(record * 7 + byte + 1);
}

std::vector<uint8_t> patterned_record(uint32_t record, uint32_t size) {
  std::vector<uint8_t> bytes(size);
  for (uint32_t j = 0; j < size; ++j) bytes[j] = pattern_byte(record, j);
  return bytes;
}

// A record handed out by reference stays readable through the add that passes it back, also when
// that add moves the array (onto 32 and onto 64 records).
TEST_F(ListTest, AppendOfTheListsOwnRecord) {
  for (const uint32_t size : {1u, 3u, 16u, 100u, 4097u}) {
    // 32 and 64 fill the array exactly, so the next add has to move it while its source pointer
    // still points into the old one. 31 and 33 leave room and cover the add without a move.
    for (const uint32_t count : {31u, 32u, 33u, 64u}) {
      for (const uint32_t own : {0u, count / 2, count - 1}) {
        SCOPED_TRACE(testing::Message() << "size " << size << ", count " << count << ", record "
                                        << own);
        const uint32_t list = make_list(list_type_struct, static_cast<int32_t>(size));
        for (uint32_t i = 0; i < count; ++i) {
          // The temporary vector lives until the end of the full expression, so its data stays
          // valid throughout the add.
          ASSERT_EQ(list_add_struct(list, patterned_record(i, size).data()), i);
        }
        // The pointer is fetched before the add runs and points into the list's own array. The add
        // must have copied the record before the old array is released.
        EXPECT_EQ(list_add_struct(list, list_get_item_struct_by_ref(list, own)), count);
        ASSERT_EQ(list_get_count(list), static_cast<int32_t>(count + 1));
        for (uint32_t i = 0; i <= count; ++i) {
          const auto* stored = static_cast<const uint8_t*>(list_get_item_struct_by_ref(list, i));
          // The item at index count is the copy of record own; those before it must be unchanged.
          const std::vector<uint8_t> expected = patterned_record(i < count ? i : own, size);
          EXPECT_EQ(std::memcmp(stored, expected.data(), size), 0) << "item " << i;
        }
        list_object_destroy(list);
      }
    }
  }
}

// 0xABCDEF comes from no create call, so the list is seen to store handles as plain numbers. A
// lookup past the end returns 0, and update takes the address of the new handle, not the handle.
TEST_F(ListTest, ObjectHandles) {
  const uint32_t list = make_list(list_type_object, 4);
  EXPECT_EQ(list_add_object(list, 0xABCDEF), 0u);
  EXPECT_EQ(list_get_item_object_by_ref(list, 0), 0xABCDEFu);
  EXPECT_EQ(list_get_item_object_by_ref(list, 1), 0u);
  const uint32_t handle = 77;
  EXPECT_EQ(list_update_item(list, 0, &handle), 1);
  EXPECT_EQ(list_get_item_object_by_ref(list, 0), 77u);
  list_object_destroy(list);
}

// Removes from the middle, the end and the front in turn: {1,2,3,4} becomes {1,3,4}, then {1,3},
// then {3}. Later items move down by one, so an index held across a removal then names another
// item.
TEST_F(ListTest, RemoveItems) {
  const uint32_t list = make_record_list({1, 2, 3, 4});
  EXPECT_EQ(list_remove_item(list, 4), 0);
  EXPECT_EQ(list_remove_item(list, 1), 1);
  EXPECT_EQ(keys_of(list), (std::vector<int32_t>{1, 3, 4}));
  EXPECT_EQ(list_remove_item(list, 2), 1);
  EXPECT_EQ(list_remove_item(list, 0), 1);
  EXPECT_EQ(keys_of(list), (std::vector<int32_t>{3}));
  EXPECT_STREQ(static_cast<Record*>(list_get_item_struct_by_ref(list, 0))->name, "record 3");
  EXPECT_EQ(list_remove_item(list, 0), 1);
  EXPECT_EQ(list_is_empty(list), 1);
  list_object_destroy(list);
}

// The destination takes over type, item size and items, and loses what it held. Copying a list
// onto itself succeeds without emptying it, and a source without a type is refused before the
// destination is touched.
TEST_F(ListTest, FullCopy) {
  const uint32_t source = make_record_list({5, 6, 7});
  const uint32_t destination = make_list(list_type_char, 1);
  list_add_char(destination, 'x');
  EXPECT_EQ(list_full_copy(destination, source), 1);
  EXPECT_EQ(list_get_item_type(destination), list_type_struct);
  EXPECT_EQ(list_get_item_size(destination), static_cast<int32_t>(sizeof(Record)));
  EXPECT_EQ(keys_of(destination), (std::vector<int32_t>{5, 6, 7}));
  EXPECT_EQ(list_full_copy(source, source), 1);
  EXPECT_EQ(keys_of(source), (std::vector<int32_t>{5, 6, 7}));
  const uint32_t uninitialised = list_object_create();
  EXPECT_EQ(list_full_copy(destination, uninitialised), 0);
  EXPECT_EQ(keys_of(destination), (std::vector<int32_t>{5, 6, 7}));
  EXPECT_EQ(list_full_copy(uninitialised, destination), 1);  // initialises the destination
  EXPECT_EQ(keys_of(uninitialised), (std::vector<int32_t>{5, 6, 7}));
  for (uint32_t list : {source, destination, uninitialised}) list_object_destroy(list);
  // Landing reports 1 only if no list is alive, so this also shows that the copies left no extra
  // list objects behind.
  EXPECT_EQ(list_unit_landing(), 1);
}

TEST_F(ListTest, FindAndHook) {
  const uint32_t list = make_record_list({4, 8, 15, 8});
  // The stored item comes first and the searched key second, and 0 means a match. The two may be
  // of different types, here a Record and a bare int32_t.
  auto same_key = [](const void* item, const void* key) -> int32_t {
    return static_cast<const Record*>(item)->key == *static_cast<const int32_t*>(key) ? 0 : 1;
  };
  auto never = [](const void*, const void*) -> int32_t { return 1; };
  const int32_t eight = 8;
  // Key 8 is at 1 and 3; the search returns the lower index.
  EXPECT_EQ(list_find_item_index(list, &eight, same_key), 1u);
  EXPECT_EQ(list_find_item_index(list, &eight, never), refused);
  EXPECT_EQ(list_find_item_index(list, &eight, nullptr), refused);

  // Static so that the lambdas can use it without a capture; only captureless lambdas convert to
  // plain function pointers. It outlives the test body, hence the clear before use.
  static std::vector<uint32_t> visited;
  visited.clear();
  auto until_15 = [](uint32_t index, void* item) -> int32_t {
    visited.push_back(index);
    return static_cast<Record*>(item)->key == 15 ? 0 : 1;
  };
  auto all = [](uint32_t index, void*) -> int32_t {
    visited.push_back(index);
    return 1;
  };
  // A callback returning 0 ends the walk, and the hook then returns 0 itself. Index 2, where key
  // 15 sits, is still visited, but index 3 is not.
  EXPECT_EQ(list_hook_items(list, until_15), 0);
  EXPECT_EQ(visited, (std::vector<uint32_t>{0, 1, 2}));
  visited.clear();
  EXPECT_EQ(list_hook_items(list, all), 1);
  EXPECT_EQ(visited, (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(list_hook_items(list, nullptr), 0);

  visited.clear();
  const uint32_t empty = make_list(list_type_int8, 1);
  // An empty list counts as a completed walk and gives 1, while one without a type gives 0.
  EXPECT_EQ(list_hook_items(empty, all), 1);
  EXPECT_TRUE(visited.empty());
  const uint32_t uninitialised = list_object_create();
  EXPECT_EQ(list_hook_items(uninitialised, all), 0);
  EXPECT_EQ(list_find_item_index(uninitialised, &eight, same_key), refused);
  for (uint32_t handle : {list, empty, uninitialised}) list_object_destroy(handle);
}

TEST_F(ListTest, SortAgreesWithTheStandardSort) {
  std::mt19937 random(777);
  std::vector<int32_t> keys(3000);
  // Keys run from -250 to 249, so 3000 records over 500 possible keys are sure to contain
  // duplicates. Records with equal keys are identical, so their relative order plays no part in
  // the check.
  for (int32_t& key : keys) key = static_cast<int32_t>(random() % 500) - 250;
  const uint32_t list = make_record_list(keys);
  EXPECT_EQ(list_sort_items(list, &by_key), 1);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys_of(list), keys);
  for (int32_t i = 0; i < list_get_count(list); ++i) {
    const void* stored = list_get_item_struct_by_ref(list, static_cast<uint32_t>(i));
    const auto* record = static_cast<const Record*>(stored);
    // The name was printed from the key before sorting, so a record whose parts were swapped
    // separately fails here.
    EXPECT_EQ(std::string(record->name), "record " + std::to_string(record->key));
  }
  EXPECT_EQ(list_sort_items(list, nullptr), 0);
  const uint32_t uninitialised = list_object_create();
  EXPECT_EQ(list_sort_items(uninitialised, &by_key), 0);
  const uint32_t pair = make_record_list({1, 2});
  EXPECT_EQ(list_sort_items(pair, &by_key), 1);
  EXPECT_EQ(keys_of(pair), (std::vector<int32_t>{1, 2}));
  for (uint32_t handle : {list, uninitialised, pair}) list_object_destroy(handle);
}

TEST_F(ListTest, SortOfSortedRecordsFitsAWorkerStack) {
  // Small records, so that building the list stays quick; the sort's depth does not depend on size.
  struct Pair {
    int32_t key;
    int32_t value;
  };
  const uint32_t list = make_list(list_type_struct, sizeof(Pair));
  // Fills the list to its limit with keys already in order. A sort that recursed once per item
  // would have only 2 MiB / 65536 = 32 bytes of stack for each level.
  for (int32_t i = 0; i < 65536; ++i) {
    const Pair pair{i, -i};
    ASSERT_EQ(list_add_struct(list, &pair), static_cast<uint32_t>(i));
  }
  auto by_pair_key = [](const void* a, const void* b) -> int32_t {
    const int32_t x = static_cast<const Pair*>(a)->key;
    const int32_t y = static_cast<const Pair*>(b)->key;
    return x < y ? -1 : (x > y ? 1 : 0);
  };
  // The helper joins the thread before it returns, so the list and the lambda outlive the sort and
  // the checks below see the finished order.
  run_on_small_stack([&] { EXPECT_EQ(list_sort_items(list, by_pair_key), 1); });
  for (uint32_t i = 0; i < 65536; ++i) {
    const auto* pair = static_cast<const Pair*>(list_get_item_struct_by_ref(list, i));
    ASSERT_EQ(pair->key, static_cast<int32_t>(i));
    // The value was stored as the negated key, so this fails if keys moved without their records.
    ASSERT_EQ(pair->value, -static_cast<int32_t>(i));
  }
  list_object_destroy(list);
}

TEST_F(ListTest, UnusedOperationsDoNothing) {
  const uint32_t list = make_list(list_type_int32, 4);
  list_add_int32(list, 1);
  list_add_int32(list, 2);
  const int32_t value = 3;
  // Starts at a number that is no index in a two-item list, so any write to the output parameter
  // would show.
  uint32_t index = 99;
  EXPECT_EQ(list_insert_item(list, 0, &value), 0);
  EXPECT_EQ(list_exchange_items(list, 0, 1), 0);
  EXPECT_EQ(list_is_same(list, list), 0);
  EXPECT_EQ(list_get_first_difference_index(list, list, &index), 0);
  EXPECT_EQ(index, 99u);
  int32_t first = 0;
  EXPECT_EQ(list_get_item_int32(list, 0, &first), 1);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(list_get_count(list), 2);
  list_object_destroy(list);
}

}  // namespace
