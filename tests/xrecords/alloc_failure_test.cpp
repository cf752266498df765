// Failed allocations: a full copy leaves its target cleared, a failed button data leaves the button
// empty, and a failed piece leaves its row as it was; every block comes back.
#include <gtest/gtest.h>

#include <string>

#include "entry/entry.h"
#include "setdata/setdata.h"
#include "support/allocation_failure.h"
#include "xbutton/xbutton.h"
#include "xrepresentation/xrepresentation.h"

namespace {

// Hands the operations under test to run_allocation_failure_case as a set of callbacks: one builds
// the inputs and returns the target's handle, one runs the operation and reports success, one
// turns the target into a string and one destroys what was built. Inputs other than the target
// live in variables that the callbacks capture by reference, so the building callback has to run
// before the others. A broken guarantee shows up as a difference in the state string.
class RecordsAllocationFailure : public UnitsUpTo<unit_index_xbutton> {};

bmp_handle new_picture(int32_t w, int32_t h) {
  const bmp_handle b = bmp_rgba_object_create();
  const bmp_size size{w, h};
  const bmp_color color{4, 5, 6};
  bmp_rgba_init(b, &size, 1, &color, 255);
  return b;
}

bmp_handle new_mask(int32_t w, int32_t h) {
  const bmp_handle b = bmp_m_object_create();
  const bmp_size size{w, h};
  bmp_m_init(b, &size, 1, 1);
  return b;
}

// A representation of two rows of two pieces.
uint32_t new_representation() {
  // Each row gets room for three pieces but only two are added. The free place matters to the
  // piece test, which adds a third piece to row 1 and would otherwise be refused for lack of room.
  const uint32_t h = xrepresentation_object_create();
  const bmp_handle p = new_picture(6, 4);
  const bmp_handle m = new_mask(6, 4);
  const xrepresentation_raw_data raw{640, 480, p, 1, 2, 3, 4, 5, 6};
  xrepresentation_set_raw_data(h, &raw);
  xrepresentation_set_rollover_extent(h, 2);
  for (int32_t i = 0; i < 2; ++i) {
    const xrepresentation_rollover_data row{i, i, 6, 4};
    xrepresentation_set_rollover_data(h, &row);
    xrepresentation_set_piece_extent(h, i, 3);
    for (int32_t k = 0; k < 2; ++k) {
      const xrepresentation_piece_data piece{102, k, i, 6, 4, m, p};
      xrepresentation_set_piece_data(h, i, &piece);
    }
  }
  // The representation stays in use after its inputs are gone, which relies on the plain setters
  // keeping copies of the bitmaps.
  bmp_rgba_object_destroy(p);
  bmp_m_object_destroy(m);
  return h;
}

// A target from new_representation reads "640 picture 1 rows 2 2 2": canvas width, picture
// present, row count, then one piece count per row. Contents of pieces are not part of the string.
std::string representation_state(uint32_t h) {
  xrepresentation_raw_data raw{};
  xrepresentation_get_raw_data(h, &raw);
  std::string s = std::to_string(raw.canvas_width) + " picture " +
                  std::to_string(raw.picture != 0) + " rows " +
                  std::to_string(xrepresentation_get_rollover_count(h));
  for (int32_t i = 0; i < xrepresentation_get_rollover_count(h); ++i) {
    s += " " + std::to_string(xrepresentation_get_piece_count(h, i));
  }
  return s;
}

TEST_F(RecordsAllocationFailure, RepresentationCopyLeavesTheTargetCleared) {
  uint32_t source = 0;
  const allocation_failure_case c{
      "xrepresentation_full_copy",
      [&] {
        source = new_representation();
        // The target starts out filled rather than empty, so a cleared target cannot be mistaken
        // for an untouched one.
        return new_representation();
      },
      [&](uint32_t target) { return xrepresentation_full_copy(target, source) == 1; },
      representation_state,
      [&](uint32_t target) {
        xrepresentation_object_destroy(target);
        xrepresentation_object_destroy(source);
      },
      std::string("0 picture 0 rows 0")};
  EXPECT_GT(run_allocation_failure_case(c), 5u);
}

TEST_F(RecordsAllocationFailure, PieceLeavesItsRowAsItWas) {
  bmp_handle p = 0;
  bmp_handle m = 0;
  const allocation_failure_case c{"xrepresentation_set_piece_data",
                                  [&] {
                                    p = new_picture(6, 4);
                                    m = new_mask(6, 4);
                                    return new_representation();
                                  },
                                  [&](uint32_t target) {
                                    const xrepresentation_piece_data piece{101, 0, 0, 6, 4, m, p};
                                    // Success would turn "640 picture 1 rows 2 2 2" into "640
                                    // picture 1 rows 2 2 3", so a half-added piece shows in the
                                    // last number.
                                    return xrepresentation_set_piece_data(target, 1, &piece) == 1;
                                  },
                                  representation_state,
                                  [&](uint32_t target) {
                                    xrepresentation_object_destroy(target);
                                    bmp_rgba_object_destroy(p);
                                    bmp_m_object_destroy(m);
                                  }};
  EXPECT_GT(run_allocation_failure_case(c), 1u);
}

TEST_F(RecordsAllocationFailure, ButtonDataLeavesTheButtonEmpty) {
  ustring name = 0;
  ustring key = 0;
  uint32_t fields = 0;
  uint32_t entry = 0;
  const allocation_failure_case c{
      "xbutton_set_data",
      [&] {
        name = ustring_object_create();
        ustring_from_string(name, "/a.ksdl", 0);
        key = ustring_object_create();
        ustring_from_string(key, "field", 0);
        fields = setdata_object_create();
        setdata_init(fields, 1);
        setdata_add_data(fields, key, name);
        entry = entry_object_create();
        entry_init_text(entry, key, 10, name);
        return xbutton_object_create();
      },
      [&](uint32_t b) {
        // A button of kind 101 can hold a file name, a data set and an entry at once, so this one
        // call has three objects to copy.
        const xbutton_data d{101, name, 201, 3, fields, entry, 0, 0, 300};
        return xbutton_set_data(b, &d) == 1;
      },
      [](uint32_t b) {
        xbutton_data d{};
        xbutton_get_data(b, &d);
        // The handles are printed as numbers, so a copy left behind in a button that refused the
        // data appears as a non-zero value.
        return std::to_string(d.kind) + " " + std::to_string(d.file_name) + " " +
               std::to_string(d.file_fields) + " " + std::to_string(d.entry);
      },
      [&](uint32_t b) {
        // The button owns copies, so destroying it does not release the inputs; they are destroyed
        // separately.
        xbutton_object_destroy(b);
        ustring_object_destroy(name);
        ustring_object_destroy(key);
        setdata_object_destroy(fields);
        entry_object_destroy(entry);
      }};
  EXPECT_GT(run_allocation_failure_case(c), 3u);
}

}  // namespace
