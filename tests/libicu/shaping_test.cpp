// External font instances and the run shaper over fonts of the pack: creation statuses, ligatures
// with their fillers, right-to-left joining, reordering, mark offsets, controls and positions. The
// glyph ids are compared with hb-shape's on the same font files.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "libicu_fixture.h"

namespace {

using namespace libicu_test;
using libftext_test::dejavu_sans;
using libftext_test::dejavu_sans_file;

// A font that answers every callback but has no "cmap" table.
const void* no_table(void*, uint32_t) { return nullptr; }
const void* no_sized_table(void*, uint32_t, int32_t* size) {
  *size = 0;
  return nullptr;
}
int32_t units(void*) { return 2048; }
int32_t ascent(void*) { return 30; }
float ppem(void*) { return 12.0f; }

TEST_F(Shaping, InstancesReportTheirConstructionStatus) {
  UErrorCode status = U_ZERO_ERROR;
  ExternalFontInstance* none = le_extfontCreate(nullptr, &status);
  ASSERT_NE(none, nullptr) << "an instance is given whatever the status";
  EXPECT_EQ(status, U_ILLEGAL_ARGUMENT_ERROR);
  EXPECT_EQ(none->getUnitsPerEM(), 0);
  le_extfontDestroy(none);
  le_extfontDestroy(nullptr);

  // A null context, and a synthetic font without cmap: status 2 and every answer 0.
  ExternalCallBack synthetic = {};
  synthetic.getFontTable = &no_table;
  synthetic.getFontTableSized = &no_sized_table;
  synthetic.getUnitsPerEM = &units;
  synthetic.getAscent = &ascent;
  synthetic.getXPixelsPerEm = &ppem;
  for (void* context : {static_cast<void*>(nullptr), reinterpret_cast<void*>(uintptr_t{7})}) {
    synthetic.context = context;
    status = U_ZERO_ERROR;
    ExternalFontInstance* failed = le_extfontCreate(&synthetic, &status);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(status, U_MISSING_RESOURCE_ERROR);
    EXPECT_EQ(failed->getUnitsPerEM(), 0);
    EXPECT_EQ(failed->getAscent(), 0);
    EXPECT_EQ(failed->getXPixelsPerEm(), 0.0f);
    EXPECT_EQ(failed->mapCharToGlyph('a'), 0u);
    EXPECT_EQ(failed->getFontTable(0x636D6170), nullptr);
    libicu_le_point advance = {1.0f, 1.0f};
    failed->getGlyphAdvance(36, &advance);
    EXPECT_EQ(advance.x, 0.0f);
    // Its shaper still gives one glyph per unit: glyph 0 with zero advance.
    UErrorCode s = U_ZERO_ERROR;
    libicu_le_engine* e = libicu_le_create(failed, USCRIPT_LATIN, "en_US", 0, &s);
    ASSERT_NE(e, nullptr);
    const std::u16string text = utf16("a𐌰");
    EXPECT_EQ(libicu_le_layoutChars(e, text.data(), 0, 3, 3, 0, 5.0f, 6.0f, &s), 3);
    uint32_t glyphs[3];
    float positions[8];
    libicu_le_getGlyphs(e, glyphs, &s);
    libicu_le_getGlyphPositions(e, positions, &s);
    EXPECT_EQ(glyphs[0], 0u);
    EXPECT_EQ(glyphs[1], 0u);
    EXPECT_EQ(glyphs[2], libicu_filler_glyph);
    EXPECT_EQ(positions[6], 5.0f);
    EXPECT_EQ(positions[7], 6.0f);
    libicu_le_close(e);
    le_extfontDestroy(failed);
  }

  // A font of the pack: status 0, the metrics of the font record.
  const uint32_t f = open(dejavu_sans, properties(12.0f, 192));
  ExternalFontInstance* dejavu = instance(f);
  EXPECT_EQ(dejavu->getUnitsPerEM(), 2048);
  EXPECT_EQ(dejavu->getAscent(), libftext_get_ascent(f));
  EXPECT_EQ(dejavu->getDescent(), libftext_get_descent(f));
  EXPECT_EQ(dejavu->getLeading(), libftext_get_leading(f));
  EXPECT_EQ(dejavu->getXPixelsPerEm(), 12.0f);
  EXPECT_EQ(dejavu->getScaleFactorY(), 192.0f / 72.0f);
  EXPECT_EQ(dejavu->mapCharToGlyph('o'), 82u);
  libicu_le_point advance = {};
  dejavu->getGlyphAdvance(82, &advance);
  libftext_advance expected = {};
  ASSERT_EQ(libftext_get_glyph_advance(f, &expected, 82), 1);
  EXPECT_EQ(advance.x, expected.x);
  EXPECT_NE(dejavu->getFontTable(0x636D6170), nullptr);
}

TEST_F(Shaping, ALigatureKeepsOneGlyphPerCharacterWithFillers) {
  ExternalFontInstance* font = instance(open(dejavu_sans, properties(12.0f, 192)));
  libicu_le_engine* e = engine(font, USCRIPT_LATIN);
  const std::u16string text = u"office";
  const shaped s = shape(e, text, 0, 6, false);
  ASSERT_EQ(s.glyphs.size(), 6u);
  const uint32_t ffi = s.glyphs[1];
  EXPECT_EQ(s.glyphs, (std::vector<uint32_t>{82, ffi, 0xFFFF, 0xFFFF, 70, 72}));
  EXPECT_EQ(s.indices, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(s.real(), hb_shape_glyphs(dejavu_sans_file, "office", "en-us", "Latn"));
  // Fillers have no width: the glyph after them starts where the ligature ends.
  EXPECT_EQ(s.positions[4], s.positions[6]);
  EXPECT_EQ(s.positions[6], s.positions[8]);
  EXPECT_GT(s.positions[8], s.positions[2]);
  // With a base the indexes count in the paragraph.
  UErrorCode status = U_ZERO_ERROR;
  int32_t indices[6];
  libicu_le_getCharIndicesWithBase(e, indices, 100, &status);
  EXPECT_EQ(indices[0], 100);
  EXPECT_EQ(indices[5], 105);
}

TEST_F(Shaping, ArabicComesOutRightToLeftJoinedWithDescendingIndexes) {
  ExternalFontInstance* font = instance(open(noto_arabic, properties(12.0f, 192)));
  libicu_le_engine* e = engine(font, USCRIPT_ARABIC, "ar");
  // The word inside a paragraph: the Latin around it is context only.
  const std::u16string text = utf16("x سلام y");
  const shaped s = shape(e, text, 2, 4, true, 10.0f, 20.0f);
  ASSERT_EQ(s.glyphs.size(), 4u);
  EXPECT_EQ(s.indices, (std::vector<int32_t>{3, 2, 1, 0}));
  // Lam and alef form a ligature: the alef's unit is a filler left of it.
  EXPECT_EQ(s.glyphs[1], libicu_filler_glyph);
  EXPECT_EQ(s.real(), hb_shape_glyphs(noto_arabic_file, "سلام", "ar", "Arab"));
  // Joined forms, not the isolated ones of the cmap: the initial seen and the lam-alef; the meem
  // after the lam-alef (which does not join leftwards) stays isolated.
  EXPECT_NE(s.glyphs[3], font->mapCharToGlyph(0x0633));
  EXPECT_NE(s.glyphs[2], font->mapCharToGlyph(0x0644));
  EXPECT_EQ(s.glyphs[0], font->mapCharToGlyph(0x0645));
  // Positions run left to right from the pen.
  EXPECT_EQ(s.positions[0], 10.0f);
  EXPECT_EQ(s.positions[1], 20.0f);
  for (size_t i = 1; i < 5; ++i) EXPECT_GE(s.positions[2 * i], s.positions[2 * i - 2]);
  EXPECT_GT(s.positions[8], 10.0f);
}

TEST_F(Shaping, DevanagariReordersThePrebaseVowelSign) {
  ExternalFontInstance* font = instance(open(noto_devanagari, properties(12.0f, 192)));
  libicu_le_engine* e = engine(font, USCRIPT_DEVANAGARI, "hi_IN");
  const std::u16string text = utf16("कि");
  const shaped s = shape(e, text, 0, 2, false);
  // The vowel sign (second character) comes first on the page; both glyphs belong to the cluster of
  // the consonant, and the vowel sign's unit gets a filler.
  ASSERT_EQ(s.glyphs.size(), 3u);
  EXPECT_EQ(s.glyphs[1], font->mapCharToGlyph(0x0915));
  EXPECT_NE(s.glyphs[0], font->mapCharToGlyph(0x0915));
  EXPECT_EQ(s.glyphs[2], libicu_filler_glyph);
  EXPECT_EQ(s.indices, (std::vector<int32_t>{0, 0, 1}));
  EXPECT_EQ(s.real(), hb_shape_glyphs(noto_devanagari_file, "कि", "hi-in", "Deva"));
}

TEST_F(Shaping, MarkOffsetsGoUpAsNegativeY) {
  ExternalFontInstance* font = instance(open(dejavu_sans, properties(12.0f, 192)));
  libicu_le_engine* e = engine(font, USCRIPT_LATIN);
  const std::u16string text = u"X\u0301";
  const shaped s = shape(e, text, 0, 2, false, 0.0f, 50.0f);
  ASSERT_EQ(s.glyphs.size(), 2u);
  EXPECT_EQ(s.real(), hb_shape_glyphs(dejavu_sans_file, "X\u0301", "en-us", "Latn"));
  EXPECT_EQ(s.positions[1], 50.0f);
  // 373 design units up at 12 points and 192 dpi: 373 x 32 / 2048 pixels.
  EXPECT_NEAR(s.positions[3], 50.0f - 373.0f * 32.0f / 2048.0f, 0.01f);
  EXPECT_EQ(s.indices, (std::vector<int32_t>{0, 1}));
}

TEST_F(Shaping, ControlsAreFillersWithoutAdvanceAndAdvancesComeFromTheFontUnit) {
  const uint32_t f = open(dejavu_sans, properties(12.0f, 192));
  ExternalFontInstance* font = instance(f);
  libicu_le_engine* e = engine(font, USCRIPT_LATIN);
  const std::u16string text = u"a\tb";
  const shaped s = shape(e, text, 0, 3, false, 3.0f, 0.0f);
  ASSERT_EQ(s.glyphs.size(), 3u);
  EXPECT_EQ(s.glyphs[1], libicu_filler_glyph);
  EXPECT_EQ(s.positions[4], s.positions[2]) << "the tab has no advance";
  libftext_advance a = {}, b = {};
  ASSERT_EQ(libftext_get_glyph_advance(f, &a, s.glyphs[0]), 1);
  ASSERT_EQ(libftext_get_glyph_advance(f, &b, s.glyphs[2]), 1);
  EXPECT_EQ(s.positions[2], 3.0f + a.x);
  EXPECT_EQ(s.positions[6], 3.0f + a.x + b.x) << "the end pair";
  UErrorCode status = U_ZERO_ERROR;
  float x = 0, y = 0;
  libicu_le_getGlyphPosition(e, 3, &x, &y, &status);
  EXPECT_EQ(x, s.positions[6]);
  libicu_le_getGlyphPosition(e, 4, &x, &y, &status);
  EXPECT_EQ(status, U_INDEX_OUTOFBOUNDS_ERROR);
  // Stretched fonts stretch the shaper's advances the same way.
  libftext_font_properties wide = properties(12.0f, 192);
  wide.stretching = 100;
  const uint32_t w = open(dejavu_sans, wide);
  libicu_le_engine* stretched = engine(instance(w), USCRIPT_LATIN);
  const shaped t = shape(stretched, text, 0, 3, false);
  ASSERT_EQ(libftext_get_glyph_advance(w, &a, t.glyphs[0]), 1);
  EXPECT_EQ(t.positions[2], a.x);
}

TEST_F(Shaping, BadArgumentsAreRefused) {
  ExternalFontInstance* font = instance(open(dejavu_sans, properties()));
  UErrorCode status = U_ZERO_ERROR;
  EXPECT_EQ(libicu_le_create(nullptr, USCRIPT_LATIN, "en_US", 0, &status), nullptr);
  EXPECT_EQ(status, U_ILLEGAL_ARGUMENT_ERROR);
  status = U_ZERO_ERROR;
  EXPECT_EQ(libicu_le_create(font, USCRIPT_CODE_LIMIT, "en_US", 0, &status), nullptr);
  EXPECT_EQ(status, U_ILLEGAL_ARGUMENT_ERROR);
  libicu_le_engine* e = engine(font, USCRIPT_LATIN, nullptr);
  const char16_t text[] = u"abc";
  const struct {
    int32_t offset, count, max;
  } bad[] = {{-1, 1, 3}, {0, 0, 3}, {3, 1, 3}, {1, 3, 3}, {0, 1, 0}};
  for (const auto& b : bad) {
    status = U_ZERO_ERROR;
    EXPECT_EQ(libicu_le_layoutChars(e, text, b.offset, b.count, b.max, 0, 0, 0, &status), 0);
    EXPECT_EQ(status, U_ILLEGAL_ARGUMENT_ERROR) << b.offset << " " << b.count << " " << b.max;
  }
  status = U_ZERO_ERROR;
  EXPECT_EQ(libicu_le_layoutChars(e, nullptr, 0, 1, 1, 0, 0, 0, &status), 0);
  EXPECT_EQ(status, U_ILLEGAL_ARGUMENT_ERROR);
  status = U_ZERO_ERROR;
  EXPECT_EQ(libicu_le_layoutChars(e, text, 1, 2, 3, 0, 0, 0, &status), 2);
  libicu_le_getGlyphs(e, nullptr, &status);
  EXPECT_EQ(status, U_ILLEGAL_ARGUMENT_ERROR);
  status = U_ZERO_ERROR;
  libicu_le_reset(e, &status);
  EXPECT_EQ(libicu_le_getGlyphCount(e, &status), 0);
}

}  // namespace

namespace {

using namespace libicu_test;
using libftext_test::dejavu_sans;

TEST_F(Shaping, ZeroWidthJoinersBecomeFillers) {
  ExternalFontInstance* font = instance(open(dejavu_sans, properties(12.0f, 192)));
  libicu_le_engine* e = engine(font, USCRIPT_LATIN);
  const shaped s = shape(e, u"a\u200Db", 0, 3, false);
  ASSERT_EQ(s.glyphs.size(), 3u);
  EXPECT_EQ(s.glyphs[1], libicu_filler_glyph);
  EXPECT_EQ(s.positions[2], s.positions[4]);
}

TEST_F(Shaping, AShaperThatCannotGrowReportsMemoryAndRecovers) {
  ExternalFontInstance* font = instance(open(dejavu_sans, properties(12.0f, 192)));
  libicu_le_engine* e = engine(font, USCRIPT_LATIN);
  const std::u16string text(300, u'x');
  shape(e, text, 0, 2, false);  // the tables are loaded by now
  UErrorCode status = U_ZERO_ERROR;
  callmem_fail_allocations(0, 0);
  EXPECT_EQ(libicu_le_layoutChars(e, text.data(), 0, 300, 300, 0, 0, 0, &status), 0);
  callmem_fail_allocations_disarm();
  EXPECT_EQ(status, U_MEMORY_ALLOCATION_ERROR);
  EXPECT_EQ(shape(e, text, 0, 300, false).glyphs.size(), 300u);

  // An instance that the heap cannot supply: null with status 7.
  const uint32_t f = fonts_.back();
  ExternalCallBack callbacks = {};
  libicuext_setup_external_call_back(&callbacks, f);
  status = U_ZERO_ERROR;
  callmem_fail_allocations(0, 0);
  EXPECT_EQ(le_extfontCreate(&callbacks, &status), nullptr);
  callmem_fail_allocations_disarm();
  EXPECT_EQ(status, U_MEMORY_ALLOCATION_ERROR);
  // Its shaping side: the instance is given with status 7 and answers its metrics.
  status = U_ZERO_ERROR;
  callmem_fail_allocations(1, 0);
  ExternalFontInstance* bare = le_extfontCreate(&callbacks, &status);
  callmem_fail_allocations_disarm();
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(status, U_MEMORY_ALLOCATION_ERROR);
  EXPECT_EQ(bare->shaping(), nullptr);
  EXPECT_EQ(bare->getUnitsPerEM(), 2048);
  le_extfontDestroy(bare);
}

}  // namespace

namespace {

using namespace libicu_test;

// Two threads lay out the same font at once, each with its own context, font record, instance and
// shaper: only the font unit's table cache is shared, and both get the same glyphs.
TEST_F(Shaping, ThreadsShapeWithTheirOwnInstancesOverOneTableCache) {
  const std::u16string text = utf16("السلام عليكم ورحمة الله");
  auto lay_out = [&text](std::vector<uint32_t>* out) {
    const uint32_t context = libftext_context_object_create();
    const uint32_t font = libftext_object_create();
    const libftext_font_properties p = properties(12.0f, 192);
    if (libftext_context_init(context) == 1 && libftext_init(font, context, noto_arabic, &p, 0) == 1) {
      ExternalCallBack callbacks = {};
      libicuext_setup_external_call_back(&callbacks, font);
      UErrorCode status = U_ZERO_ERROR;
      ExternalFontInstance* instance = le_extfontCreate(&callbacks, &status);
      libicu_le_engine* e = libicu_le_create(instance, USCRIPT_ARABIC, "ar", 0, &status);
      const auto n = static_cast<int32_t>(text.size());
      for (int round = 0; round < 20 && U_SUCCESS(status); ++round) {
        const int32_t count = libicu_le_layoutChars(e, text.data(), 0, n, n, 1, 0, 0, &status);
        out->assign(static_cast<size_t>(count), 0);
        libicu_le_getGlyphs(e, out->data(), &status);
      }
      libicu_le_close(e);
      le_extfontDestroy(instance);
    }
    libftext_object_destroy(font);
    libftext_context_object_destroy(context);
  };
  std::vector<uint32_t> first, second;
  std::thread a(lay_out, &first);
  std::thread b(lay_out, &second);
  a.join();
  b.join();
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, second);
}

}  // namespace
