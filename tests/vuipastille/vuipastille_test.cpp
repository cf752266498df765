// The pastille's model: the animation counter and when the picture is decoded again, the built-in
// frames (valid PNG files of their sizes, the committed table matching its generator), the menu
// texts, and the defaults of a model that is not initialised.
#include "vuipastille/vuipastille.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "decpng/decpng.h"
#include "mstream/mstream.h"
#include "support/temporary_folder.h"
#include "support/units_fixture.h"
#include "vuipastille/vuipastille-pictures.h"

namespace {

// Gives each test a freshly initialised model, at rest, with the language object its labels come
// from. Tests that need several starting points call vuipastille_init again on the same model,
// which puts the counter back to 0.
class Pastille : public UnitsUpTo<unit_index_vuipastille> {
 protected:
  void SetUp() override {
    UnitsUpTo<unit_index_vuipastille>::SetUp();
    uit = kpuit_object_create();
    ASSERT_EQ(kpuit_init(uit, kpuit_language_first), 1);
    model = vuipastille_object_create();
    ASSERT_NE(model, 0u);
    ASSERT_EQ(vuipastille_init(model, uit), 1);
  }
  void TearDown() override {
    // The reverse of SetUp: the model was initialised with uit, so it goes first.
    EXPECT_EQ(vuipastille_object_destroy(model), 1);
    kpuit_object_destroy(uit);
    UnitsUpTo<unit_index_vuipastille>::TearDown();
  }

  // Moves the counter from rest to `counter` (whole frames only need elapsed times).
  void set_counter(uint32_t counter) {
    int32_t changed = 0;
    while (vuipastille_get_animation_counter(model) < counter) {
      const uint32_t missing = counter - vuipastille_get_animation_counter(model);
      // 1 ms moves 1 unit (1152 / 1000 rounds down); 5 ms moves 5 units; 125 ms 144 units.
      const int32_t elapsed = missing >= 144 ? 125 : missing >= 5 ? 5 : 1;
      ASSERT_EQ(vuipastille_update_image(model, 1000, elapsed, 0, &changed), 1);
    }
    ASSERT_EQ(vuipastille_get_animation_counter(model), counter);
  }

  // The width shows which scale was decoded last, as each scale has its own size. It starts at 0,
  // which is no frame's width.
  int32_t width() {
    bmp_size size{};
    EXPECT_EQ(bmp_rgba_get_data(vuipastille_get_image(model), &size, nullptr, nullptr, nullptr,
                                nullptr, nullptr),
              1);
    return size.width;
  }

  kpuit uit = 0;
  vuipastille model = 0;
};

// A file that cannot be opened gives an empty string, not an error. Binary mode keeps the bytes as
// they are.
std::string file_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST_F(Pastille, InitShowsFrameZeroAtTheSmallestScaleWithTheMenuTexts) {
  // The smallest scale is 500, and 500 * 64 / 1000 = 32.
  EXPECT_EQ(width(), 32);
  EXPECT_EQ(vuipastille_get_technical_state(model), vuipastille_state_closed);
  EXPECT_EQ(vuipastille_get_pos_mode(model), 0);
  EXPECT_EQ(vuipastille_get_screen_id(model), -1);
  EXPECT_EQ(vuipastille_get_virtual_desktop_id(model), -1);
  EXPECT_EQ(vuipastille_is_update_image_in_motion(model), 0);
  for (uint32_t slot = 100; slot <= 108; ++slot) {
    EXPECT_GT(ustring_length(vuipastille_get_label(model, slot)), 0) << slot;
  }
  // The slots just outside 100 to 108 answer 0 instead of a label.
  EXPECT_EQ(vuipastille_get_label(model, 99), 0u);
  EXPECT_EQ(vuipastille_get_label(model, 109), 0u);
}

TEST_F(Pastille, CounterAndDecodingFollowTheElapsedTime) {
  // The first three fields are the input of one update, the last two its expected results.
  struct Case {
    uint32_t start;
    int32_t elapsed;
    int32_t finish;
    uint32_t counter;
    int32_t changed;
  };
  // The counter gains elapsed * 1152 / 1000, rounded down, and a cycle has 12 frames of 64 units,
  // 768 in all. From 700, 100 ms gives 815, which wraps to 47; with the finish flag, passing the
  // end stops at 0 instead. From 0, 1000 ms gives 1152, which wraps to 384, frame 6. From 100, 10
  // ms gives 111, still in frame 1 and short of the end, so the flag changes only the decoding.
  const Case cases[] = {
      {0, 0, 0, 0, 1},        // at rest: frame 0 is decoded again
      {0, 20, 0, 23, 1},      // still frame 0, decoded
      {700, 100, 0, 47, 1},   // wraps within the cycle to frame 0
      {700, 100, 1, 0, 1},    // finishing falls back to rest
      {0, 1000, 0, 384, 1},   // frame 6
      {0, 1000, 1, 0, 1},
      {100, 10, 0, 111, 0},   // same frame 1: nothing decoded
      {100, 10, 1, 111, 1},   // the finish flag decodes it again
  };
  for (const Case& c : cases) {
    ASSERT_EQ(vuipastille_init(model, uit), 1);
    set_counter(c.start);
    // Neither 0 nor 1, so an update that leaves it unwritten fails the comparison.
    int32_t changed = -1;
    EXPECT_EQ(vuipastille_update_image(model, 1000, c.elapsed, c.finish, &changed), 1);
    EXPECT_EQ(vuipastille_get_animation_counter(model), c.counter) << c.start << "+" << c.elapsed;
    EXPECT_EQ(changed, c.changed) << c.start << "+" << c.elapsed;
  }
}

TEST_F(Pastille, TwentyMillisecondCyclesReachFrameOneAtTheThird) {
  int32_t changed = 0;
  for (uint32_t cycle = 1; cycle <= 3; ++cycle) {
    ASSERT_EQ(vuipastille_update_image(model, 1000, 20, 0, &changed), 1);
    // 20 ms is 23.04 units, counted as 23: after three updates 69, which is past 64 and so in
    // frame 1.
    EXPECT_EQ(vuipastille_get_animation_counter(model), 23 * cycle);
  }
  EXPECT_EQ(vuipastille_get_animation_counter(model) / 64, 1u);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(width(), 64);
}

TEST_F(Pastille, AnUnknownScaleFailsAfterTheCounterMoved) {
  int32_t changed = -1;
  // 800 is not among the scales of the picture table. The time is counted all the same, 100 ms
  // giving 115 units, while the picture stays the 32 pixel one from init.
  EXPECT_EQ(vuipastille_update_image(model, 800, 100, 0, &changed), 0);
  EXPECT_EQ(vuipastille_get_animation_counter(model), 115u);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(width(), 32);
}

TEST_F(Pastille, SettersRefuseValuesOutsideTheirRanges) {
  EXPECT_EQ(vuipastille_set_technical_state(model, 1), 0);
  EXPECT_EQ(vuipastille_set_technical_state(model, 5), 0);
  EXPECT_EQ(vuipastille_set_technical_state(model, 4), 1);
  EXPECT_EQ(vuipastille_set_pos_mode(model, 300), 0);
  // 303 is the highest mode accepted: 304 is refused.
  EXPECT_EQ(vuipastille_set_pos_mode(model, 304), 0);
  EXPECT_EQ(vuipastille_set_pos_mode(model, 303), 1);
  EXPECT_EQ(vuipastille_get_pos_mode(model), 303);
}

TEST_F(Pastille, ClearedModelAnswersTheDefaults) {
  // Gives the state a value of its own first, so that the unset state read below can only come
  // from the clear.
  ASSERT_EQ(vuipastille_set_technical_state(model, 4), 1);
  ASSERT_EQ(vuipastille_clear(model), 1);
  EXPECT_EQ(vuipastille_get_technical_state(model), vuipastille_state_unset);
  EXPECT_EQ(vuipastille_get_pos_mode(model), vuipastille_pos_unset);
  EXPECT_EQ(vuipastille_get_screen_id(model), -1);
  EXPECT_EQ(vuipastille_get_image(model), 0u);
  EXPECT_EQ(vuipastille_get_label(model, 100), 0u);
  EXPECT_EQ(vuipastille_set_technical_state(model, 3), 0);
  int32_t changed = 0;
  EXPECT_EQ(vuipastille_update_image(model, 1000, 0, 1, &changed), 0);
  EXPECT_EQ(vuipastille_update_language(model), 0);
}

TEST_F(Pastille, EveryFrameDecodesAtItsSizeAndPassesPngcheck) {
  const int32_t sizes[] = {32, 40, 48, 64, 80, 96, 128};
  const int32_t scales[] = {500, 625, 750, 1000, 1250, 1500, 2000};
  // The row number also indexes the two arrays above, so they need an entry for each row of the
  // table, in the same order.
  for (uint32_t row = 0; row < vuipastille_picture_row_count; ++row) {
    ASSERT_EQ(vuipastille_picture_rows[row].scale, scales[row]);
    for (const vuipastille_picture& frame : vuipastille_picture_rows[row].frames) {
      EXPECT_EQ(frame.width, sizes[row]);
      EXPECT_EQ(frame.height, sizes[row]);
      // The PNG signature takes 8 bytes and the IHDR chunk 25, so anything longer than 33 has more
      // than its header, and the bytes read below exist. Byte 24 is the bit depth, 25 the colour
      // type (6 is RGB with alpha) and 28 the interlace method (0 is none).
      ASSERT_GT(frame.length, 33u);
      EXPECT_EQ(frame.png[24], 8);
      EXPECT_EQ(frame.png[25], 6);
      EXPECT_EQ(frame.png[28], 0);
    }
  }
  // pngcheck reads one frame of each scale as a file.
  const temporary_folder folder("pastille");
  for (const vuipastille_picture_row& row : vuipastille_picture_rows) {
    const vuipastille_picture& frame = row.frames[7];
    const std::string path = folder.file(std::to_string(row.scale) + ".png");
    {
      // The inner block closes the stream, and so writes out its buffer, before pngcheck opens the
      // file.
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(frame.png), frame.length);
    }
    const std::string command = "pngcheck -q '" + path + "' >/dev/null 2>&1";
    // The output is discarded and only the exit status counts, so the test also fails where
    // pngcheck is not installed.
    EXPECT_EQ(std::system(command.c_str()), 0) << row.scale;
  }
  // Each frame of each scale through the model.
  int32_t changed = 0;
  for (int32_t scale : scales) {
    // Back to 0 for each scale: the previous one ended at 704, and set_counter() cannot go down.
    ASSERT_EQ(vuipastille_init(model, uit), 1);
    for (uint32_t frame = 0; frame < 12; ++frame) {
      set_counter(frame * 64);
      // set_counter() decodes at scale 1000. This update adds no time, so the frame stays, and the
      // finish flag forces it to be decoded at the scale under test.
      ASSERT_EQ(vuipastille_update_image(model, scale, 0, 1, &changed), 1) << scale << " " << frame;
      EXPECT_EQ(width(), scale * 64 / 1000);
    }
  }
}

// The first line of the committed table holds the command that generates it. The test runs that
// command again into a temporary folder and compares the bytes, so the table and that line must
// change together with the generator.
TEST(PastillePictures, CommittedTableMatchesTheGenerator) {
  const std::string source = KPRT_SOURCE_DIR;
  const std::string relative = "core/vuipastille/vuipastille-pictures.cpp";
  const std::string committed = file_text(source + "/" + relative);
  const std::string first_line = committed.substr(0, committed.find('\n'));
  const std::string prefix = "// Generated by: ";
  // ASSERT, because the command is cut out after the prefix: a shorter line would make substr
  // throw.
  ASSERT_EQ(first_line.rfind(prefix, 0), 0u) << first_line;
  const temporary_folder out("pastille-regenerated");
  // The command runs from the source folder, so its relative paths hold, and --out sends the
  // result elsewhere, leaving the committed file untouched.
  const std::string run = "cd '" + source + "' && " + first_line.substr(prefix.size()) +
                          " --out '" + out.path().string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(run.c_str()), 0) << run;
  // Comparing inside EXPECT_TRUE keeps a failure message to the file's name; EXPECT_EQ would print
  // both tables.
  EXPECT_TRUE(file_text(out.file(relative)) == committed) << relative << " differs";
}

}  // namespace
