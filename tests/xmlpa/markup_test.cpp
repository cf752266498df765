/*
 * Tests the reader that splits a document into markup items, one for each call of
 * xmlmarkup_parse_markup. A test hands its text to source_, binds markup_ to source_ and ref_,
 * then calls next to step forward. The functions that read out names, fields and attributes serve
 * the item read last, so they must run before the following next. Errors go to err_ of the
 * underlying Parser fixture.
 */
#include "xmlmarkup/xmlmarkup.h"

#include <gtest/gtest.h>

#include <string>

#include "xmlpa_fixture.h"
#include "xmlref/xmlref.h"
#include "xmlsource/xmlsource.h"

namespace {

class Markup : public Parser {
 protected:
  // The base class goes first, because the tests rely on its err_ and helpers. ref_ is initialised
  // once here, while source_ and markup_ wait for the document of each test.
  void SetUp() override {
    Parser::SetUp();
    source_ = xmlsource_object_create();
    ref_ = xmlref_object_create();
    markup_ = xmlmarkup_object_create();
    ASSERT_EQ(xmlref_init(ref_, 0), 1);
  }
  // Takes things down in the reverse order: the reader goes before the reference and source
  // objects it was bound to.
  void TearDown() override {
    xmlmarkup_object_destroy(markup_);
    xmlref_object_destroy(ref_);
    xmlsource_object_destroy(source_);
    Parser::TearDown();
  }
  // The source must be initialised before the reader that is bound to it. A failed ASSERT leaves
  // only this function, not the test that called it.
  void start(std::u32string_view document, uint32_t flags) {
    ASSERT_EQ(xmlsource_init(source_, make(document), 2), 1);
    ASSERT_EQ(xmlmarkup_init(markup_, source_, ref_, flags), 1);
  }
  // What one step reports. Element 1 of start and end is the column, and end is inclusive: a
  // one-letter text at column 12 starts and ends at 12.
  struct item {
    int32_t ok;
    uint32_t kind;
    uint32_t attributes;
    int32_t start[2];
    int32_t end[2];
    uint32_t at_end;
  };
  item next() {
    // Zeroed first, so that a field the call does not set reads as 0 and not as a leftover value.
    item i{};
    i.ok = xmlmarkup_parse_markup(markup_, &i.kind, &i.attributes, i.start, i.end, &i.at_end, err_);
    return i;
  }

  xmlsource source_ = 0;
  xmlref ref_ = 0;
  xmlmarkup markup_ = 0;
};

TEST_F(Markup, ItemsOneByOne) {
  start(U"<a b = '1'>x<!--c--><e/></a> tail", 8);
  const ustring out = make();
  item i = next();
  ASSERT_EQ(i.ok, 1);
  EXPECT_EQ(i.kind, 3u);
  EXPECT_EQ(i.attributes, 1u);
  EXPECT_EQ(i.end[1], 11);
  EXPECT_EQ(xmlmarkup_field_save_to_ustring(markup_, out), 0) << "a tag has no field";
  ASSERT_EQ(xmlmarkup_attvalue_save_to_ustring(markup_, 0, out), 1);
  EXPECT_EQ(text_of(out), U"1");
  int32_t s[2] = {};
  int32_t e[2] = {};
  ASSERT_EQ(xmlmarkup_attvalue_save_to_pos(markup_, 0, s, e), 1);
  // The position of a value includes its quotes, columns 8 and 10, although the text read out is
  // only the 1 between them.
  EXPECT_EQ(s[1], 8);
  EXPECT_EQ(e[1], 10);
  EXPECT_EQ(xmlmarkup_attname_save_to_ustring(markup_, 1, out), 0);
  i = next();
  EXPECT_EQ(i.kind, 6u);
  EXPECT_EQ(i.start[1], 12);
  EXPECT_EQ(i.end[1], 12);
  EXPECT_EQ(xmlmarkup_field_is_empty(markup_), 0);
  EXPECT_EQ(next().kind, 2u);
  ASSERT_EQ(xmlmarkup_field_save_to_ustring(markup_, out), 1);
  EXPECT_EQ(text_of(out), U"c");
  EXPECT_EQ(next().kind, 5u);
  EXPECT_EQ(next().kind, 4u);
  ASSERT_EQ(xmlmarkup_name_save_to_ustring(markup_, out), 1);
  EXPECT_EQ(text_of(out), U"a");
  i = next();
  EXPECT_EQ(i.kind, 6u) << "text running to the end of the document is one item";
  // The tail is five characters from column 29, its leading blank included, so it ends at 33. The
  // reader hands out text behind the root element like any other; it is the parser that refuses
  // it.
  EXPECT_EQ(i.end[1], 29 + 4);
  ASSERT_EQ(xmlmarkup_field_save_to_ustring(markup_, out), 1);
  EXPECT_EQ(text_of(out), U" tail");
  i = next();
  // The end of the document is a success without an item: ok is 1, kind 0 and at_end 1, and a
  // further call gives the same again.
  EXPECT_EQ(i.ok, 1);
  EXPECT_EQ(i.at_end, 1u);
  EXPECT_EQ(i.kind, 0u);
  EXPECT_EQ(next().at_end, 1u);
  EXPECT_EQ(xmlerr_error_raised(err_), 0);
}

// The one-call read-outs give what the separate ones give, for the kinds the separate ones serve.
TEST_F(Markup, OneCallReadOutsMatchTheSeparateOnes) {
  start(U"<?xml version='1.0'?><a b = ' 1  2 ' c=''>  t  u  <!-- c  d --></a>", 8 | 16 | 32 | 64);
  const ustring one = make();
  const ustring other = make();
  const ustring separate = make();
  const ustring separate_other = make();
  for (;;) {
    const item i = next();
    ASSERT_EQ(i.ok, 1);
    if (i.at_end != 0) break;
    // The two pairs start with different values, so a position that neither call writes cannot
    // pass as equal.
    int32_t s[2] = {-1, -1};
    int32_t e[2] = {-1, -1};
    int32_t s2[2] = {-2, -2};
    int32_t e2[2] = {-2, -2};
    const int32_t named = xmlmarkup_name_save(markup_, one, s, e);
    ASSERT_EQ(named, xmlmarkup_name_save_to_ustring(markup_, separate)) << i.kind;
    if (named == 1) {
      ASSERT_EQ(xmlmarkup_name_save_to_pos(markup_, s2, e2), 1);
      EXPECT_EQ(text_of(one), text_of(separate));
      EXPECT_EQ(std::u32string({char32_t(s[0]), char32_t(s[1]), char32_t(e[0]), char32_t(e[1])}),
                std::u32string({char32_t(s2[0]), char32_t(s2[1]), char32_t(e2[0]), char32_t(e2[1])}));
    }
    const int32_t fielded = xmlmarkup_field_save(markup_, one, s, e);
    ASSERT_EQ(fielded, xmlmarkup_field_save_to_ustring(markup_, separate)) << i.kind;
    if (fielded == 1) {
      ASSERT_EQ(xmlmarkup_field_save_to_pos(markup_, s2, e2), 1);
      EXPECT_EQ(text_of(one), text_of(separate)) << show(text_of(one));
      // Packs both columns into one number to compare them at once, which works while columns stay
      // below 1000. The attribute check below does the same with three: a name at column 25 and a
      // value from 29 to 36 give 25029036.
      EXPECT_EQ(s[1] * 1000 + e[1], s2[1] * 1000 + e2[1]);
    }
    // Runs one index past the last attribute on purpose: there, and at index 0 of an item without
    // attributes, the call must return 0.
    for (uint32_t a = 0; a <= i.attributes; ++a) {
      int32_t name_at[2] = {};
      int32_t name_at2[2] = {};
      const int32_t saved = xmlmarkup_attribute_save(markup_, a, one, other, name_at, s, e);
      ASSERT_EQ(saved, a < i.attributes ? 1 : 0) << i.kind << " " << a;
      if (saved != 1) continue;
      ASSERT_EQ(xmlmarkup_attname_save_to_ustring(markup_, a, separate), 1);
      ASSERT_EQ(xmlmarkup_attvalue_save_to_ustring(markup_, a, separate_other), 1);
      ASSERT_EQ(xmlmarkup_attname_save_to_pos(markup_, a, name_at2), 1);
      ASSERT_EQ(xmlmarkup_attvalue_save_to_pos(markup_, a, s2, e2), 1);
      EXPECT_EQ(text_of(one), text_of(separate));
      EXPECT_EQ(text_of(other), text_of(separate_other));
      EXPECT_EQ(name_at[1] * 1000000 + s[1] * 1000 + e[1],
                name_at2[1] * 1000000 + s2[1] * 1000 + e2[1]);
    }
  }
  EXPECT_EQ(xmlmarkup_attribute_save(markup_, 0, one, other, nullptr, nullptr, nullptr), 0);
}

TEST_F(Markup, InitAndState) {
  EXPECT_EQ(xmlmarkup_init(markup_, source_, ref_, 7), 0);
  EXPECT_EQ(xmlmarkup_init(markup_, source_, ref_, 8 | 256), 0);
  EXPECT_EQ(xmlmarkup_init(markup_, 0, ref_, 8), 0);
  EXPECT_EQ(xmlmarkup_init(markup_, source_, 0, 8), 0);
  // None of the init calls above succeeded, so the reader is still uninitialised and the step
  // raises 122003.
  const item i = next();
  EXPECT_EQ(i.ok, 0);
  uint32_t code = 0;
  xmlerr_get_error_info(err_, nullptr, &code, nullptr, nullptr);
  EXPECT_EQ(code, 122003u);
  // A valid set has bit 8 and otherwise only 16, 32, 64 and 128, as in 168 = 128 + 32 + 8. Below,
  // 0 and 16 lack the 8, 9, 12 and 249 carry a bit under it, and 256 and 264 one above 128.
  for (uint32_t flags : {8u, 24u, 40u, 72u, 136u, 168u, 184u, 248u}) {
    EXPECT_EQ(xmlmarkup_flags_are_valid(flags), 1) << flags;
  }
  for (uint32_t flags : {0u, 16u, 9u, 12u, 249u, 256u, 264u}) {
    EXPECT_EQ(xmlmarkup_flags_are_valid(flags), 0) << flags;
  }
}

// A source that reads the caller's text in place: every read-out into that very string is refused
// with the source failure, and the text stays as it was; another string takes the read-out.
TEST_F(Markup, AReadOutIntoTheTextReadInPlaceIsRefused) {
  const std::u32string document = U"<name a='value'>text</name>";
  const ustring text = make(document);
  ASSERT_EQ(xmlsource_init_in_place(source_, text, 2), 1);
  ASSERT_EQ(xmlmarkup_init(markup_, source_, ref_, 8), 1);
  ASSERT_EQ(next().kind, xmlmarkup_start_tag);
  int32_t at[2];
  int32_t from[2];
  int32_t to[2];
  using read_out = int32_t (*)(xmlmarkup, ustring);
  // Lambdas without captures turn into plain function pointers, so the attribute calls, with their
  // index set to 0, fit the same type as the name call.
  const read_out read_outs[] = {
      xmlmarkup_name_save_to_ustring,
      [](xmlmarkup m, ustring out) { return xmlmarkup_attname_save_to_ustring(m, 0, out); },
      [](xmlmarkup m, ustring out) { return xmlmarkup_attvalue_save_to_ustring(m, 0, out); },
  };
  for (const read_out r : read_outs) {
    ASSERT_EQ(xmlerr_clear(err_), 1);
    EXPECT_EQ(r(markup_, text), 0);
    uint32_t code = 0;
    xmlerr_get_error_info(err_, nullptr, &code, nullptr, nullptr);
    EXPECT_EQ(code, 122004u);
  }
  EXPECT_EQ(xmlmarkup_name_save(markup_, text, from, to), 0);
  // The name would go into a fresh string; the value's target alone is enough for the refusal.
  EXPECT_EQ(xmlmarkup_attribute_save(markup_, 0, make(), text, at, from, to), 0);
  EXPECT_EQ(text_of(text), document);
  const ustring other = make();
  // One string may take both the name and the value; the value is written last and is what
  // remains.
  EXPECT_EQ(xmlmarkup_attribute_save(markup_, 0, other, other, at, from, to), 1);
  EXPECT_EQ(text_of(other), U"value");
  // A field needs an item that has one, which a tag does not, so the check goes on with the text
  // item.
  ASSERT_EQ(next().kind, xmlmarkup_text);
  EXPECT_EQ(xmlmarkup_field_save_to_ustring(markup_, text), 0);
  EXPECT_EQ(xmlmarkup_field_save_to_ustring(markup_, other), 1);
  EXPECT_EQ(text_of(other), U"text");
}

}  // namespace
