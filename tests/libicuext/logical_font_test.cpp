// Logical fonts and text strings: the accepted script codes and properties, copies owned by strings,
// the getters of cleared strings, and the font bridge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callout/callout.h"
#include "libicu/libicu_fixture.h"
#include "libicuext/libicuext.h"
#include "support/units_fixture.h"

namespace {

using libftext_test::dejavu_sans;
using libftext_test::properties;

// The helpers record each handle they create in the vectors below, so a test can stop early and
// TearDown still destroys it. Objects a test creates directly have to be pushed by hand, as
// several tests do with fonts_.
class LogicalFonts : public UnitsUpTo<unit_index_libicuext> {
 protected:
  void TearDown() override {
    // Objects go before the base TearDown runs. A string owns copies of its fonts and characters,
    // so destroying it here leaves the caller's fonts and texts in the later vectors to be
    // destroyed once each.
    for (uint32_t s : strings_) libicuext_string_object_destroy(s);
    for (uint32_t f : fonts_) libicuext_logicalfont_object_destroy(f);
    for (uint32_t l : lists_) blist_object_destroy(l);
    for (ustring u : texts_) ustring_object_destroy(u);
    UnitsUpTo<unit_index_libicuext>::TearDown();
  }
  // Recorded before the init is checked, so a font whose init fails is still destroyed. The checks
  // are EXPECT, which means the handle is returned even after a failure. A temporary bound to p
  // lives until the call has finished.
  uint32_t font(int32_t script = 200, const libicuext_font_properties& p = properties()) {
    const uint32_t f = libicuext_logicalfont_object_create();
    EXPECT_NE(f, 0u);
    fonts_.push_back(f);
    EXPECT_EQ(libicuext_logicalfont_init(f, script, dejavu_sans, &p), 1);
    return f;
  }
  // Adds the handles in the given order, which the string tests rely on when they compare item 0
  // and item 1 with their sources.
  uint32_t list(std::vector<uint32_t> items) {
    const uint32_t l = blist_object_create();
    lists_.push_back(l);
    for (uint32_t i : items) EXPECT_GE(blist_add(l, i), 0);
    return l;
  }
  ustring text(const char* t) {
    const ustring u = ustring_object_create();
    texts_.push_back(u);
    EXPECT_EQ(ustring_from_string(u, t, 0), 1);
    return u;
  }
  // Creates the object without an init, so a test can run refused inits on it first and look at
  // the unset state.
  uint32_t string() {
    const uint32_t s = libicuext_string_object_create();
    EXPECT_NE(s, 0u);
    strings_.push_back(s);
    return s;
  }

  // These must name only live objects: a test that destroys one itself has to remove it here, or
  // TearDown destroys it a second time.
  std::vector<uint32_t> strings_, fonts_, lists_;
  std::vector<ustring> texts_;
};

TEST_F(LogicalFonts, ScriptCodesLocalesAndBases) {
  // Codes step by hundreds, with some finer codes between. 3604 is the last one accepted after
  // 3600, so 3605 below is refused. 401 and 402 pass while 403 and 404 do not, and 9900 passes
  // although 9800 does not.
  for (int32_t code : {0, 100, 1900, 3600, 3604, 401, 402, 701, 703, 6500, 9900}) {
    EXPECT_EQ(libicuext_script_is_valid(code), 1) << code;
  }
  for (int32_t code : {3605, 404, 6600, 150, -100, 9800, 10000, 704, 403}) {
    EXPECT_EQ(libicuext_script_is_valid(code), 0) << code;
  }
  // The base is the code rounded down to its hundred, so 3604 gives 3600 and 703 gives 700, while
  // 2000 is its own base. Rows without a locale of their own, 0 among them, answer en_US.
  const struct {
    int32_t code;
    const char* locale;
    int32_t base;
  } table[] = {{401, "mk_MK", 400}, {402, "sr_RS", 400}, {701, "ku_IR", 700}, {702, "sd_PK", 700},
               {703, "ur_PK", 700}, {3600, "zh_CN", 3600}, {3601, "zh_CN", 3600},
               {3602, "zh_TW", 3600}, {3603, "ja_JP", 3600}, {3604, "ko_KR", 3600},
               {0, "en_US", 0}, {2000, "en_US", 2000}, {9900, "en_US", 9900}};
  for (const auto& row : table) {
    EXPECT_STREQ(libicuext_script_locale(row.code), row.locale) << row.code;
    EXPECT_EQ(libicuext_script_base(row.code), row.base) << row.code;
  }
}

TEST_F(LogicalFonts, InitChecksEveryRangeAndAFailureChangesNothing) {
  const uint32_t f = libicuext_logicalfont_object_create();
  fonts_.push_back(f);
  libicuext_font_properties p = properties(12.0f, 192);
  // 8/3 is 192/72, the scale that matches the dpi. The next init uses 2 with the same 192 dpi and
  // has to pass as well.
  p.scale_x = p.scale_y = 8.0f / 3.0f;
  EXPECT_EQ(libicuext_logicalfont_init(f, 3600, dejavu_sans, &p), 1);
  p.scale_x = p.scale_y = 2.0f;  // not cross-checked with the dpi
  EXPECT_EQ(libicuext_logicalfont_init(f, 1900, dejavu_sans, &p), 1);
  // The second init replaced 3600 on the same object. 1900 is now the mark that every refused init
  // below must leave in place.
  EXPECT_EQ(libicuext_logicalfont_get_uniscript(f), 1900);

  // One refused init: the first two fields after the label are arguments, and change spoils the
  // properties. Lambdas without captures convert to the plain function pointer.
  struct bad_case {
    const char* what;
    int32_t script;
    int32_t physical;
    void (*change)(libicuext_font_properties*);
  };
  const bad_case cases[] = {
      {"script 3605", 3605, dejavu_sans, [](libicuext_font_properties*) {}},
      {"unknown physical font", 200, 1220034, [](libicuext_font_properties*) {}},
      {"scale 2.5", 200, dejavu_sans, [](libicuext_font_properties* q) { q->scale_x = 2.5f; }},
      {"scale y 1.5", 200, dejavu_sans, [](libicuext_font_properties* q) { q->scale_y = 1.5f; }},
      {"size 7.5", 200, dejavu_sans, [](libicuext_font_properties* q) { q->size = 7.5f; }},
      {"size 72.5", 200, dejavu_sans, [](libicuext_font_properties* q) { q->size = 72.5f; }},
      {"dpi 100", 200, dejavu_sans, [](libicuext_font_properties* q) { q->dpi = 100; }},
      {"spacing 101", 200, dejavu_sans, [](libicuext_font_properties* q) { q->spacing = 101; }},
      {"stretching -101", 200, dejavu_sans, [](libicuext_font_properties* q) { q->stretching = -101; }},
      {"xbold -1", 200, dejavu_sans, [](libicuext_font_properties* q) { q->xbold = -1; }},
      {"xitalic 101", 200, dejavu_sans, [](libicuext_font_properties* q) { q->xitalic = 101; }},
      {"opacity 101", 200, dejavu_sans, [](libicuext_font_properties* q) { q->opacity = 101; }},
  };
  for (const bad_case& c : cases) {
    // Built anew for each row, so only that row's change can be the reason for the refusal.
    libicuext_font_properties q = properties(12.0f, 192);
    c.change(&q);
    EXPECT_EQ(libicuext_logicalfont_init(f, c.script, c.physical, &q), 0) << c.what;
    EXPECT_EQ(libicuext_logicalfont_get_uniscript(f), 1900) << c.what;
  }
  EXPECT_EQ(libicuext_logicalfont_init(f, 200, dejavu_sans, nullptr), 0);
  // Underline and strikeout are taken as they are.
  libicuext_font_properties q = properties(12.0f, 192);
  q.underline = 7;
  q.strikeout = -3;
  EXPECT_EQ(libicuext_logicalfont_init(f, 200, dejavu_sans, &q), 1);
  // Zeroed first, so the 7 read below must come from the font. It also shows that the value is not
  // reduced to 1.
  libicuext_font_properties back = {};
  EXPECT_EQ(libicuext_logicalfont_get_font_properties(f, &back), 1);
  EXPECT_EQ(back.underline, 7);
  EXPECT_EQ(libicuext_logicalfont_get_physical_font(f), dejavu_sans);
}

TEST_F(LogicalFonts, SamenessCopiesAndClearedFonts) {
  const uint32_t unset = libicuext_logicalfont_object_create();
  fonts_.push_back(unset);
  EXPECT_EQ(libicuext_logicalfont_is_same(unset, unset), 1) << "never set, still itself";
  EXPECT_EQ(libicuext_logicalfont_get_uniscript(unset), 0);
  EXPECT_EQ(libicuext_logicalfont_get_physical_font(unset), 0);
  libicuext_font_properties p = {};
  EXPECT_EQ(libicuext_logicalfont_get_font_properties(unset, &p), 0);

  const uint32_t a = font(700);
  const uint32_t b = libicuext_logicalfont_object_create();
  fonts_.push_back(b);
  // The target comes first and the source second, so this copies from the unset font into b. An
  // unset source is refused, whereas an unset target is fine two lines on.
  EXPECT_EQ(libicuext_logicalfont_copy_from(b, unset), 0) << "an unset source";
  EXPECT_EQ(libicuext_logicalfont_copy_from(0, a), 0);
  EXPECT_EQ(libicuext_logicalfont_copy_from(b, a), 1);
  EXPECT_EQ(libicuext_logicalfont_is_same(a, b), 1);
  EXPECT_EQ(libicuext_logicalfont_get_uniscript(b), 700);
  // Only the red component differs from a; script and physical font are equal. One differing
  // property is thus enough to make two fonts not the same.
  libicuext_font_properties red = properties();
  red.red = 255;
  const uint32_t c = font(700, red);
  EXPECT_EQ(libicuext_logicalfont_is_same(a, c), 0);
  EXPECT_EQ(libicuext_logicalfont_is_same(a, 0), 0);
  EXPECT_EQ(libicuext_logicalfont_clear(b), 1);
  EXPECT_EQ(libicuext_logicalfont_get_uniscript(b), 0);
}

TEST_F(LogicalFonts, StringsCheckTheirSettingsAndOwnCopiesOfTheirFonts) {
  const uint32_t latin = font(200);
  const uint32_t arabic = font(700);
  const uint32_t fonts = list({latin, arabic});
  const ustring hello = text("hello");
  const uint32_t s = string();

  // Each row puts one setting just outside its range and keeps the rest at 1, 1, 0, 1: join 0 and
  // 4, align 0 and 5, spacing -101 and 101, vertical 0 and 4.
  const struct {
    int32_t join, align, spacing, vertical;
  } bad[] = {{0, 1, 0, 1}, {4, 1, 0, 1}, {1, 0, 0, 1}, {1, 5, 0, 1},
             {1, 1, -101, 1}, {1, 1, 101, 1}, {1, 1, 0, 0}, {1, 1, 0, 4}};
  std::string traced;
  // The lambda captures nothing and gets the string through its last argument. The capture is
  // taken off after the loop because traced is a local, and a later message would be written
  // through a dead pointer.
  callout_set_capture(
      [](const char* t, int32_t, void* into) { *static_cast<std::string*>(into) += t; }, &traced);
  for (const auto& b : bad) {
    traced.clear();
    EXPECT_EQ(libicuext_string_init(s, hello, fonts, b.join, b.align, b.spacing, b.vertical), 0);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(traced.rfind("libicuext_string_init - ERROR ", 0), 0u) << traced;
  }
  callout_set_capture(nullptr, nullptr);
  EXPECT_EQ(libicuext_string_init(s, fonts, fonts, 1, 1, 0, 1), 0) << "characters not a ustring";
  EXPECT_EQ(libicuext_string_init(s, hello, hello, 1, 1, 0, 1), 0) << "fonts not a handle list";
  // The object is still unset after all the refusals. -101 lies just below the lowest spacing
  // accepted here, -100, so it cannot be mistaken for a real setting.
  EXPECT_EQ(libicuext_string_get_line_spacing(s), -101);

  ASSERT_EQ(libicuext_string_init(s, hello, fonts, 2, 3, -100, 3), 1);
  EXPECT_EQ(libicuext_string_get_join(s), 2);
  EXPECT_EQ(libicuext_string_get_align(s), 3);
  EXPECT_EQ(libicuext_string_get_line_spacing(s), -100);
  EXPECT_EQ(libicuext_string_get_vertical_style(s), 3);
  EXPECT_EQ(ustring_same_value(libicuext_string_get_characters(s), hello), 1);
  // Equal value under a different handle: the string holds its own copy of the characters.
  EXPECT_NE(libicuext_string_get_characters(s), hello);
  const uint32_t own = libicuext_string_get_logical_fonts(s);
  ASSERT_EQ(blist_get_count(own), 2);
  // Both handles are kept for the checks after the clear, when the list can no longer be asked for
  // them.
  const uint32_t copy0 = blist_get_item(own, 0);
  const uint32_t copy1 = blist_get_item(own, 1);
  EXPECT_NE(copy0, latin);
  EXPECT_EQ(libicuext_logicalfont_is_same(copy0, latin), 1);
  EXPECT_EQ(libicuext_logicalfont_is_same(copy1, arabic), 1);

  // A copy of the string is the same; a copy onto itself keeps its fonts.
  const uint32_t t = string();
  EXPECT_EQ(libicuext_string_copy_from(t, s), 1);
  EXPECT_EQ(libicuext_string_is_same(s, t), 1);
  EXPECT_NE(blist_get_item(libicuext_string_get_logical_fonts(t), 0), copy0);
  // Clearing the target before reading the source would lose everything here, as both are the same
  // object. copy0 staying alive shows that this did not happen.
  EXPECT_EQ(libicuext_string_copy_from(s, s), 1);
  EXPECT_EQ(libicuext_logicalfont_object_is(copy0), 1);
  EXPECT_EQ(libicuext_string_is_same(s, t), 1);

  // Clearing destroys the string's copies, not the caller's fonts; the getters then give their
  // out-of-band values.
  EXPECT_EQ(libicuext_string_clear(s), 1);
  EXPECT_EQ(libicuext_logicalfont_object_is(copy0), 0);
  EXPECT_EQ(libicuext_logicalfont_object_is(copy1), 0);
  EXPECT_EQ(libicuext_logicalfont_object_is(latin), 1);
  EXPECT_EQ(libicuext_string_get_characters(s), 0u);
  EXPECT_EQ(libicuext_string_get_logical_fonts(s), 0u);
  EXPECT_EQ(libicuext_string_get_join(s), -1);
  EXPECT_EQ(libicuext_string_get_align(s), -1);
  EXPECT_EQ(libicuext_string_get_line_spacing(s), -101);
  EXPECT_EQ(libicuext_string_get_vertical_style(s), -1);
  // t still holds its settings, so a cleared string does not equal the one it was copied to.
  EXPECT_EQ(libicuext_string_is_same(s, t), 0);
  EXPECT_EQ(libicuext_string_copy_from(t, s), 0) << "an unset source";

  // Destroying a string destroys its copies too.
  const uint32_t t_copy = blist_get_item(libicuext_string_get_logical_fonts(t), 0);
  EXPECT_EQ(libicuext_string_object_destroy(t), 1);
  // t was the last string created, so this removes exactly its handle and TearDown does not
  // destroy it again.
  strings_.pop_back();
  EXPECT_EQ(libicuext_logicalfont_object_is(t_copy), 0);
  EXPECT_EQ(libicuext_logicalfont_object_is(latin), 1);
}

// The copy of latin succeeds and the unset font then makes the init fail, so the first copy has to
// be undone. The last check relies on handle numbers running on: unset is the newest logical font
// before the init, so the first copy gets unset + 1.
TEST_F(LogicalFonts, AFailedFontCopyLeavesNoFontBehind) {
  const uint32_t latin = font(200);
  const uint32_t unset = libicuext_logicalfont_object_create();
  fonts_.push_back(unset);
  const uint32_t s = string();
  EXPECT_EQ(libicuext_string_init(s, text("ab"), list({latin, unset}), 1, 1, 0, 1), 0);
  EXPECT_EQ(libicuext_string_get_join(s), -1) << "left cleared";
  // The copy of the first font took the slot after the unset font's and was destroyed again.
  EXPECT_EQ(libicuext_logicalfont_object_is(unset + 1), 0);
}

// The bridge reads font records of the pack; a bad handle answers 0.
class FontBridge : public libicu_test::Shaping {};

TEST_F(FontBridge, AnswersComeFromTheFontRecord) {
  const uint32_t f = open(dejavu_sans, properties(12.0f, 192));
  ExternalCallBack callbacks = {};
  // Fills in the function pointers together with the context they need; each call below hands that
  // context back.
  libicuext_setup_external_call_back(&callbacks, f);
  EXPECT_EQ(callbacks.getUnitsPerEM(callbacks.context), 2048);
  EXPECT_EQ(callbacks.getAscent(callbacks.context), libftext_get_ascent(f));
  // Scale is dpi over 72 points to the inch, 192 / 72 = 2.67, and does not depend on the size of
  // 12.
  EXPECT_EQ(callbacks.getScaleFactorX(callbacks.context), 192.0f / 72.0f);
  int32_t size = 0;
  EXPECT_NE(callbacks.getFontTableSized(callbacks.context, 0x68656164, &size), nullptr);  // head
  // The head table of an OpenType font has a fixed length of 54 bytes.
  EXPECT_EQ(size, 54);
  libicu_le_point at = {};
  EXPECT_EQ(callbacks.getGlyphPoint(callbacks.context, 36, 0, &at), 1);
  EXPECT_EQ(callbacks.getGlyphPoint(callbacks.context, 0xFFFE, 0, &at), 0);
  callbacks.getGlyphAdvance(callbacks.context, 0xFFFE, &at);
  EXPECT_EQ(at.x, 0.0f);

  ExternalCallBack bad = {};
  // A handle that names no font still yields callable functions. They answer zero or null, so a
  // caller need not test the pointers first.
  libicuext_setup_external_call_back(&bad, 0x12345);
  EXPECT_EQ(bad.getUnitsPerEM(bad.context), 0);
  EXPECT_EQ(bad.getXPixelsPerEm(bad.context), 0.0f);
  EXPECT_EQ(bad.getFontTable(bad.context, 0x636D6170), nullptr);
  bad.getGlyphAdvance(bad.context, 36, &at);
  EXPECT_EQ(at.x, 0.0f);
}

TEST_F(FontBridge, FrameHeightOpensThePhysicalFontWithTheGivenProperties) {
  const uint32_t logical = libicuext_logicalfont_object_create();
  // Deliberately unlike the given properties: 40 points at 384 dpi is about 213 pixels, 12 points
  // at 192 dpi is 32. A height taken from the font's own properties would therefore not match.
  libicuext_font_properties own = properties(40.0f, 384);
  ASSERT_EQ(libicuext_logicalfont_init(logical, 200, dejavu_sans, &own), 1);
  const libicuext_font_properties given = properties(12.0f, 192);
  const uint32_t f = open(dejavu_sans, given);
  EXPECT_EQ(libicuext_logicalfont_get_font_frame_height(logical, &given),
            libftext_get_ascent(f) + libftext_get_descent(f));
  libicuext_font_properties wrong = given;
  wrong.dpi = 100;
  EXPECT_EQ(libicuext_logicalfont_get_font_frame_height(logical, &wrong), 0);
  EXPECT_EQ(libicuext_logicalfont_get_font_frame_height(logical, nullptr), 0);
  // This fixture does not have the handle vectors of LogicalFonts, so the font is destroyed by
  // hand.
  libicuext_logicalfont_object_destroy(logical);
}

}  // namespace
