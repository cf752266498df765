/*
 * Checks the source, which hands out a string as code points with line and column, and the
 * resolver, which reads from such a source what follows an ampersand. The fixture makes sources
 * over a copy of the text or over the caller's own string, and releases them with the resolvers
 * and error records before the heap is compared. Table tests run over character classes,
 * references and custom entities; the reference tests pop the ampersand first where the text has
 * one, then compare value and kind, or error code and position. The last tests hold in-place
 * reading against copied reading, also when the text changes or goes.
 */
#include "xmlsource/xmlsource.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "xmlerr/xmlerr.h"
#include "xmlref/xmlref.h"
#include "xmltree/xml_fixture.h"

namespace {

// One result of xmlsource_pop_char. The defaulted comparison covers all four fields, so an
// expected read checks the end flag, the value and the position at once.
struct read {
  uint32_t at_end;
  uint32_t code_point;
  int32_t line;
  int32_t column;
  bool operator==(const read&) const = default;
};

// GoogleTest prints a failed comparison through this operator. The code point is shown in hex, and
// std::dec has to follow it or the line and column would come out in hex too.
std::ostream& operator<<(std::ostream& os, const read& r) {
  return os << "{" << r.at_end << ", U+" << std::hex << r.code_point << std::dec << ", " << r.line
            << ", " << r.column << "}";
}

// Keeps the handles its helpers make, so a test can drop them freely. Objects that a test creates
// directly with a create call must be destroyed by that test.
class Source : public Xml {
 protected:
  xmlsource source_with(std::u32string_view text) {
    const xmlsource source = xmlsource_object_create();
    EXPECT_NE(source, 0u);
    sources_.push_back(source);
    EXPECT_EQ(xmlsource_init(source, make(text), xmlsource_encoding_utf8), 1);
    return source;
  }
  // The source reads the given string itself, so the string must stay unchanged for as long as the
  // source is read. Strings from make last long enough: the base destroys them after the sources
  // are gone.
  xmlsource in_place_with(ustring text) {
    const xmlsource source = xmlsource_object_create();
    EXPECT_NE(source, 0u);
    sources_.push_back(source);
    EXPECT_EQ(xmlsource_init_in_place(source, text, xmlsource_encoding_utf8), 1);
    return source;
  }
  // Every read until the end.
  static std::vector<read> read_all(xmlsource source) {
    std::vector<read> got;
    for (;;) {
      const read r = pop(source);
      // The read that reports the end repeats the last code point, so it is left out of the
      // result.
      if (r.at_end != 0) break;
      got.push_back(r);
    }
    return got;
  }
  static read pop(xmlsource source) {
    read r{};
    EXPECT_EQ(xmlsource_pop_char(source, &r.at_end, &r.code_point, &r.line, &r.column), 1);
    return r;
  }
  void TearDown() override {
    // Everything made here holds heap blocks counted by the base, so it is destroyed before
    // Xml::TearDown checks the count.
    for (xmlsource s : sources_) xmlsource_object_destroy(s);
    for (xmlref r : refs_) xmlref_object_destroy(r);
    for (xmlerr e : errs_) xmlerr_object_destroy(e);
    Xml::TearDown();
  }
  // The argument is the number of custom entities the caller is going to add. With a value above 0
  // the resolver refuses to parse until that many have been added.
  xmlref new_ref(uint32_t custom) {
    const xmlref ref = xmlref_object_create();
    EXPECT_NE(ref, 0u);
    refs_.push_back(ref);
    EXPECT_EQ(xmlref_init(ref, custom), 1);
    return ref;
  }
  xmlerr new_err() {
    const xmlerr err = xmlerr_object_create();
    errs_.push_back(err);
    return err;
  }

 private:
  std::vector<xmlsource> sources_;
  std::vector<xmlref> refs_;
  std::vector<xmlerr> errs_;
};

// ---- Source ----

TEST_F(Source, LineEndsReachTheReaderAsOneLineFeed) {
  const xmlsource crlf = source_with(U"a\r\nb");
  EXPECT_EQ(pop(crlf), (read{0, 'a', 1, 1}));
  EXPECT_EQ(pop(crlf), (read{0, 0x0A, 1, 3}));
  EXPECT_EQ(pop(crlf), (read{0, 'b', 2, 1}));
  // Having read the last code point is not yet the end; the flag turns only after a further read
  // has reported it.
  EXPECT_EQ(xmlsource_is_eof(crlf), 0);
  EXPECT_EQ(pop(crlf), (read{1, 'b', 2, 1}));
  EXPECT_EQ(xmlsource_is_eof(crlf), 1);
  EXPECT_EQ(pop(crlf), (read{1, 'b', 2, 1})) << "every later read repeats the last code point";

  // A CR without an LF also becomes a line feed, at its own column 2.
  const xmlsource cr = source_with(U"a\rb");
  EXPECT_EQ(pop(cr), (read{0, 'a', 1, 1}));
  EXPECT_EQ(pop(cr), (read{0, 0x0A, 1, 2}));
  EXPECT_EQ(pop(cr), (read{0, 'b', 2, 1}));

  const xmlsource mixed = source_with(U"\n\r\r\n\r");
  EXPECT_EQ(pop(mixed), (read{0, 0x0A, 1, 1}));
  EXPECT_EQ(pop(mixed), (read{0, 0x0A, 2, 1}));
  EXPECT_EQ(pop(mixed), (read{0, 0x0A, 3, 2}));
  EXPECT_EQ(pop(mixed), (read{0, 0x0A, 4, 1}));
  EXPECT_EQ(pop(mixed), (read{1, 0x0A, 4, 1}));
}

TEST_F(Source, InitAndArguments) {
  // Created directly because source_with would initialise it, and the first checks need a source
  // that is not.
  const xmlsource source = xmlsource_object_create();
  uint32_t value = 0;
  int32_t line = 0;
  read r{};
  EXPECT_EQ(xmlsource_pop_char(source, &r.at_end, &r.code_point, &r.line, &r.column), 0);
  EXPECT_EQ(xmlsource_get_encoding(source, &value), 0);
  EXPECT_EQ(xmlsource_init(source, make(U""), 2), 0) << "empty text";
  // Encoding values 2 and 3 are accepted in these tests, while 0 and 4 are refused.
  EXPECT_EQ(xmlsource_init(source, make(U"x"), 0), 0);
  EXPECT_EQ(xmlsource_init(source, make(U"x"), 4), 0);
  const ustring text = make(U"xy");
  ASSERT_EQ(xmlsource_init(source, text, 3), 1);
  // Changing the string after the init shows whether the source took a copy: the next successful
  // read must still give x and not z.
  load(text, U"z");
  EXPECT_EQ(xmlsource_get_encoding(source, &value), 1);
  EXPECT_EQ(value, 3u);
  // A missing result pointer makes the read fail without using up a code point, as the following
  // pop still gets the x.
  EXPECT_EQ(xmlsource_pop_char(source, nullptr, &value, &line, &line), 0);
  EXPECT_EQ(pop(source), (read{0, 'x', 1, 1})) << "the source reads its own copy";
  EXPECT_EQ(xmlsource_clear(source), 1);
  EXPECT_EQ(xmlsource_get_encoding(source, &value), 0);
  EXPECT_EQ(xmlsource_object_destroy(source), 1);
  EXPECT_EQ(xmlsource_object_is(source), 0);
}

TEST_F(Source, CharacterClasses) {
  using class_function = int32_t (*)(uint32_t);
  // One row names a predicate with values it must accept and values it must refuse. Many of them
  // sit at the edge of a range, where an off-by-one would show.
  struct Case {
    class_function test;
    const char* name;
    std::vector<uint32_t> in;
    std::vector<uint32_t> out;
  };
  // The first-character class of names is narrower than the name class: the hyphen, the full stop,
  // digits and U+00B7 are refused at the start and accepted later. U+00D7 and U+00F7 lie among
  // accepted letters but are refused themselves.
  const Case cases[] = {
      {xmlsource_is_xml_space_char, "space", {0x20, 0x09, 0x0A, 0x0D}, {0x0B, 0x0C, 0xA0, 0x85}},
      {xmlsource_is_xml_name_first_char, "name first",
       {':', 'A', 'z', '_', 0xC0, 0xD8, 0xF8, 0x370, 0x37F, 0x200C, 0x2070, 0x2C00, 0x3001, 0xF900,
        0xFDF0, 0x10000, 0xEFFFF},
       {'-', '.', '0', 0xB7, 0xD7, 0xF7, 0x300, 0x37E, 0x2000, 0x203F, 0xD800, 0xFDD0, 0xF0000}},
      {xmlsource_is_xml_name_char, "name",
       {'-', '.', '0', '9', 0xB7, 0x300, 0x36F, 0x203F, 0x2040, 'a'},
       {' ', '/', ';', 0xD7, 0x37E, 0x2041}},
      {xmlsource_is_xml_encoding_first_char, "encoding first", {'A', 'Z', 'a', 'z'}, {'0', '-', 0xC0}},
      {xmlsource_is_xml_encoding_char, "encoding", {'A', 'z', '0', '9', '_', '-', '.'}, {' ', ':', '+'}},
      {xmlsource_is_xml_pubid_char, "pubid",
       {'a', 'z', ' ', '!', '"', '#', '$', '%', 0x09, 0x0A, '\'', '(', ';', '=', '?', '@', 'A', 'Z', '_'},
       {0x0D, '&', '<', '>', '[', '\\', ']', '^', '`', '{', '~', 0xE9}},
      {xmlsource_is_xml_nonsuitable_char, "not suitable",
       {0x7F, 0x9F, 0x340, 0x341, 0x17A3, 0x17D3, 0x2028, 0x202E, 0x206A, 0x206F, 0xFEFF, 0xFFF9,
        0xFFFC, 0x1D173, 0x1D17A, 0xE0000, 0xE007F},
       {0x7E, 0xA0, 0x342, 0x2027, 0x202F, 0xFFFD, 0x1D17B, 0xE0080}},
  };
  for (const Case& c : cases) {
    for (uint32_t v : c.in) EXPECT_EQ(c.test(v), 1) << c.name << " U+" << std::hex << v;
    for (uint32_t v : c.out) EXPECT_EQ(c.test(v), 0) << c.name << " U+" << std::hex << v;
  }
}

// ---- References ----

struct RefCase {
  // For rows with code 0 the test compares code point and kind; for the others it compares code,
  // line and column and ignores the rest.
  std::u32string text;  // what follows the ampersand
  uint32_t code;        // 0: read, with code point and kind
  uint32_t code_point;
  uint32_t kind;
  int32_t line;  // of the error
  int32_t column;
};

// Kind 1 is a numeric reference, kind 2 a named one. Errors about a whole reference, such as an
// unknown name or a value out of range, point at column 2. Errors about a character point at that
// character: in #x0000; the zero is found out at the semicolon, column 8. When the text ends too
// soon, the position is that of the last character read, so #x4 gives column 4.
TEST_F(Source, References) {
  // The reference starts at column 2, after an ampersand at column 1.
  const RefCase cases[] = {
      {U"#x41;", 0, 'A', 1, 0, 0},
      {U"#65;", 0, 'A', 1, 0, 0},
      {U"#x10FFFD;", 0, 0x10FFFD, 1, 0, 0},
      {U"#xd7ff;", 0, 0xD7FF, 1, 0, 0},
      {U"amp;", 0, '&', 2, 0, 0},
      {U"quot;", 0, '"', 2, 0, 0},
      {U"apos;x", 0, '\'', 2, 0, 0},
      {U"gt;", 0, '>', 2, 0, 0},
      {U"lt;", 0, '<', 2, 0, 0},
      {U"1x;", 108001, 0, 0, 1, 2},
      {U"-a;", 108001, 0, 0, 1, 2},
      {U"AMP;", 108002, 0, 0, 1, 2},
      {U"ampx;", 108002, 0, 0, 1, 2},
      // Names longer than the resolver keeps without an allocation.
      {std::u32string(70, U'n') + U";", 108002, 0, 0, 1, 2},
      {std::u32string(70, U'n') + U" ;", 108003, 0, 0, 1, 72},
      {U"am p;", 108003, 0, 0, 1, 4},
      {U"a<;", 108003, 0, 0, 1, 3},
      {U"#;", 108004, 0, 0, 1, 3},
      {U"#x;", 108004, 0, 0, 1, 4},
      {U"#0;", 108004, 0, 0, 1, 4},
      {U"#x0000;", 108004, 0, 0, 1, 8},
      {U"#X41;", 108005, 0, 0, 1, 3},
      {U"#6x5;", 108005, 0, 0, 1, 4},
      {U"#6a;", 108005, 0, 0, 1, 4},
      {U"#xG;", 108006, 0, 0, 1, 4},
      {U"#x4x;", 108006, 0, 0, 1, 5},
      {U"#xFFFFFFFFF;", 108007, 0, 0, 1, 2},
      {U"#4294967296;", 108007, 0, 0, 1, 2},
      // Tested digit by digit: at the end this value would have wrapped round to U+0041.
      {U"#x10000000000000041;", 108007, 0, 0, 1, 2},
      {U"#99999999999999999999999999;", 108007, 0, 0, 1, 2},
      {U"#", 108008, 0, 0, 1, 2},
      {U"#x4", 108008, 0, 0, 1, 4},
      {U"am", 108008, 0, 0, 1, 3},
      {U"#x110000;", 108009, 0, 0, 1, 2},
      {U"#xFFFE;", 108009, 0, 0, 1, 2},
      {U"#xD800;", 108009, 0, 0, 1, 2},
      {U"#1;", 108009, 0, 0, 1, 2},
      {U"#xFEFF;", 108010, 0, 0, 1, 2},
      {U"#x2028;", 108010, 0, 0, 1, 2},
      {U"#127;", 108010, 0, 0, 1, 2},
  };
  for (const RefCase& c : cases) {
    const xmlsource source = source_with(U"&" + c.text);
    // The resolver expects the source to stand just after the ampersand, so the test reads it
    // first. That is also why columns in the table start at 2.
    ASSERT_EQ(pop(source).code_point, U'&');
    const xmlref ref = new_ref(0);
    // A fresh record for each row, because a record that already holds an error would refuse the
    // next code.
    const xmlerr err = new_err();
    uint32_t code_point = 0;
    uint32_t kind = 0;
    const int32_t ok = xmlref_parse(ref, source, &code_point, &kind, err);
    uint32_t raised = 0;
    uint32_t code = 0;
    int32_t line = 0;
    int32_t column = 0;
    ASSERT_EQ(xmlerr_get_error_info(err, &raised, &code, &line, &column), 1);
    const std::string name = show(c.text);
    if (c.code == 0) {
      EXPECT_EQ(ok, 1) << name << " code " << code;
      EXPECT_EQ(code_point, c.code_point) << name;
      EXPECT_EQ(kind, c.kind) << name;
      EXPECT_EQ(raised, 0u) << name;
    } else {
      EXPECT_EQ(ok, 0) << name;
      EXPECT_EQ(code, c.code) << name;
      EXPECT_EQ(line, c.line) << name;
      EXPECT_EQ(column, c.column) << name;
    }
  }
}

TEST_F(Source, ReferenceResolverStates) {
  uint32_t code_point = 0;
  uint32_t kind = 0;
  uint32_t code = 0;
  // Reads the code alone; the record accepts null for the values that are not wanted.
  const auto code_of = [&code](xmlerr err) {
    xmlerr_get_error_info(err, nullptr, &code, nullptr, nullptr);
    return code;
  };
  {  // Not initialised.
    // Made without new_ref, which would initialise it.
    const xmlref ref = xmlref_object_create();
    const xmlerr err = new_err();
    EXPECT_EQ(xmlref_parse(ref, source_with(U"amp;"), &code_point, &kind, err), 0);
    EXPECT_EQ(code_of(err), 121003u);
    xmlref_object_destroy(ref);
  }
  {  // A custom entity declared and not added yet.
    // One entity is declared and none added, so even the predefined amp is refused with 121005.
    const xmlref ref = new_ref(1);
    const xmlerr err = new_err();
    EXPECT_EQ(xmlref_parse(ref, source_with(U"amp;"), &code_point, &kind, err), 0);
    EXPECT_EQ(code_of(err), 121005u);
    // The name is passed with its ampersand and semicolon here, whereas xmlref_parse is given the
    // text after the ampersand.
    ASSERT_EQ(xmlref_add_entity_reference(ref, make(U"&brk;"), 0x0A), 1);
    EXPECT_EQ(xmlref_add_entity_reference(ref, make(U"&more;"), 0x0A), 0) << "all added";
    // The first record already holds 121005, so the parse that should succeed gets its own.
    const xmlerr ok = new_err();
    EXPECT_EQ(xmlref_parse(ref, source_with(U"brk;"), &code_point, &kind, ok), 1);
    EXPECT_EQ(code_point, 0x0Au);
    EXPECT_EQ(kind, 2u);
  }
  {  // A custom entity with a name longer than the resolver keeps without an allocation.
    const xmlref ref = new_ref(1);
    // One a and 69 b make a name of 70 code points, the same length as the long names in the
    // References table.
    const std::u32string name = U"a" + std::u32string(69, U'b');
    ASSERT_EQ(xmlref_add_entity_reference(ref, make(U"&" + name + U";"), 'z'), 1);
    const xmlerr ok = new_err();
    EXPECT_EQ(xmlref_parse(ref, source_with(name + U";"), &code_point, &kind, ok), 1);
    EXPECT_EQ(code_point, uint32_t{'z'});
  }
  {  // A source already at its end.
    const xmlsource source = source_with(U"&");
    pop(source);
    pop(source);
    const xmlerr err = new_err();
    EXPECT_EQ(xmlref_parse(new_ref(0), source, &code_point, &kind, err), 0);
    int32_t line = 0;
    int32_t column = 0;
    xmlerr_get_error_info(err, nullptr, &code, &line, &column);
    EXPECT_EQ(code, 121001u);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(column, 1);
  }
  {  // Missing arguments fail without raising.
    const xmlerr err = new_err();
    const xmlref ref = new_ref(0);
    const xmlsource source = source_with(U"amp;");
    EXPECT_EQ(xmlref_parse(ref, source, nullptr, &kind, err), 0);
    EXPECT_EQ(xmlref_parse(ref, source, &code_point, nullptr, err), 0);
    EXPECT_EQ(xmlref_parse(ref, 0, &code_point, &kind, err), 0);
    EXPECT_EQ(xmlref_parse(0, source, &code_point, &kind, err), 0);
    EXPECT_EQ(xmlref_parse(ref, source, &code_point, &kind, 0), 0);
    // None of the five refused calls may have touched the record, although four of them were given
    // it.
    EXPECT_EQ(xmlerr_error_raised(err), 0);
  }
  {  // The follow-up code shows only when nothing more specific was raised.
    const xmlerr err = new_err();
    // The record is loaded beforehand with 107001. The reference #0; would raise 108004, but the
    // first code stays.
    ASSERT_EQ(xmlerr_raise_error(err, 107001, 9, 9), 1);
    EXPECT_EQ(xmlref_parse(new_ref(0), source_with(U"#0;"), &code_point, &kind, err), 0);
    EXPECT_EQ(code_of(err), 107001u);
  }
}

TEST_F(Source, CustomEntities) {
  const xmlref ref = xmlref_object_create();
  // A resolver takes at most 14 custom entities, so 15 is refused and leaves it uninitialised, as
  // the next call shows.
  EXPECT_EQ(xmlref_init(ref, 15), 0);
  EXPECT_EQ(xmlref_add_entity_reference(ref, make(U"&a;"), 'a'), 0) << "not initialised";
  ASSERT_EQ(xmlref_init(ref, 14), 1);
  struct Case {
    std::u32string name;
    uint32_t code_point;
    int32_t ok;
  };
  // The rows run in order against one resolver, so their order matters. The name a is refused with
  // four unsuitable code points, then accepted for x, then refused for y as a duplicate. The
  // capital A is a different name. The name lt is predefined and cannot be taken over.
  const Case cases[] = {
      {U"&lt;", 'x', 0},     {U"&a;", 0, 0},        {U"&a;", 0xFFFE, 0},   {U"&a;", 0x2028, 0},
      {U"&a;", 0x110000, 0}, {U"&;", 'x', 0},       {U"a;", 'x', 0},       {U"&a", 'x', 0},
      {U"&1a;", 'x', 0},     {U"&a b;", 'x', 0},    {U"&a;", 'x', 1},      {U"&a;", 'y', 0},
      {U"&A;", 'y', 1},      {U"&é-1.x;", 0x1F600, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xmlref_add_entity_reference(ref, make(c.name), c.code_point), c.ok) << show(c.name);
  }
  // The table added three entities; i from 3 to 13 adds eleven more, which makes 14. The number of
  // x in the name differs for each i, so no name repeats.
  for (int i = 3; i < 14; ++i) {
    const std::u32string name = U"&e" + std::u32string(static_cast<size_t>(i), U'x') + U";";
    EXPECT_EQ(xmlref_add_entity_reference(ref, make(name), 'z'), 1) << i;
  }
  EXPECT_EQ(xmlref_add_entity_reference(ref, make(U"&full;"), 'z'), 0) << "14 custom entities";
  const xmlerr err = new_err();
  uint32_t code_point = 0;
  uint32_t kind = 0;
  EXPECT_EQ(xmlref_parse(ref, source_with(U"é-1.x;"), &code_point, &kind, err), 1);
  EXPECT_EQ(code_point, 0x1F600u);
  // A new init forgets the custom entities.
  ASSERT_EQ(xmlref_init(ref, 0), 1);
  EXPECT_EQ(xmlref_parse(ref, source_with(U"A;"), &code_point, &kind, err), 0);
  // The parse before this one failed with the same error record, and that does not keep this one
  // from succeeding.
  EXPECT_EQ(xmlref_parse(ref, source_with(U"quot;"), &code_point, &kind, err), 1);
  EXPECT_EQ(code_point, U'"');
  EXPECT_EQ(xmlref_clear(ref), 1);
  EXPECT_EQ(xmlref_object_destroy(ref), 1);
}

}  // namespace

namespace {

// A long text with line ends, ampersands, CR LF pairs and lone carriage returns throughout.
std::u32string long_text() {
  std::u32string text;
  for (uint32_t i = 0; i < 9000; ++i) text += static_cast<char32_t>('a' + i % 26);
  // Each replacement swaps two letters for two code points, so the length stays 9000. The CR
  // stands just before a multiple of 1024 and the LF on it, for example at 1023 and 1024, so a
  // reader that loads in blocks of such a size meets the pair split.
  for (uint32_t at : {1023u, 2047u, 4095u, 6143u, 8191u}) text.replace(at, 2, U"\r\n");
  // These indexes touch the pairs: 2046 and 6142 come right before a CR, and 4097 right after an
  // LF.
  for (uint32_t at : {2046u, 4097u, 6142u}) text[at] = U'&';
  text[3000] = U'\r';
  text[8998] = U'\r';
  return text;
}

// A source that reads the caller's text in place reads what a copy reads.
TEST_F(Source, InPlaceSourcesReadWhatCopiesRead) {
  const std::u32string texts[] = {U"a\r\nb&c", U"\r", U"x\ry\r\n\tz  &q;\n\n", long_text()};
  for (const std::u32string& text : texts) {
    const std::vector<read> expected = read_all(source_with(text));
    const xmlsource source = in_place_with(make(text));
    EXPECT_EQ(read_all(source), expected) << text.size() << " code points";
    EXPECT_EQ(xmlsource_is_eof(source), 1);
    // A read at the end repeats the last code point and its position, so the expected value is the
    // last normal read with the end flag set. All the texts have at least one read, which back()
    // needs.
    read last = expected.back();
    last.at_end = 1;
    EXPECT_EQ(pop(source), last) << "the last code point again";
  }
}

TEST_F(Source, InPlaceInitAndAGoneText) {
  const xmlsource source = xmlsource_object_create();
  EXPECT_EQ(xmlsource_init_in_place(source, make(U""), 2), 0) << "empty text";
  EXPECT_EQ(xmlsource_init_in_place(source, make(U"x"), 4), 0);
  EXPECT_EQ(xmlsource_init_in_place(source, 0, 2), 0);
  EXPECT_EQ(xmlsource_init_in_place(0, make(U"x"), 2), 0);
  uint32_t encoding = 0;
  // None of the refused inits may leave the source half initialised, so there is no encoding to
  // report.
  EXPECT_EQ(xmlsource_get_encoding(source, &encoding), 0);

  // The text shortened, then destroyed, while the source reads it: a read past what it had loaded
  // fails, and so does every read after it, until the source is initialised again.
  const std::u32string text = long_text();
  for (bool destroy : {false, true}) {
    // Made directly and not with make, because this test destroys the string itself in the middle
    // of reading.
    const ustring held = ustring_object_create();
    load(held, text);
    ASSERT_EQ(xmlsource_init_in_place(source, held, 3), 1);
    EXPECT_EQ(xmlsource_get_encoding(source, &encoding), 1);
    EXPECT_EQ(encoding, 3u);
    EXPECT_EQ(pop(source), (read{0, 'a', 1, 1}));
    if (destroy) {
      ustring_object_destroy(held);
    } else {
      load(held, U"short");
    }
    read r{};
    int32_t result = 1;
    // Reads may go on for as long as the source has text already loaded, so the loop waits for the
    // first refusal. The bound of one read more than the text has code points stops it if no
    // refusal comes.
    for (size_t i = 0; i <= text.size() && result == 1; ++i) {
      result = xmlsource_pop_char(source, &r.at_end, &r.code_point, &r.line, &r.column);
      if (result == 1) {
        ASSERT_EQ(r.at_end, 0) << "the end was reached";
      }
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(xmlsource_pop_char(source, &r.at_end, &r.code_point, &r.line, &r.column), 0);
    // A failed read is not the end of the text, and a caller must be able to tell the two apart.
    EXPECT_EQ(xmlsource_is_eof(source), 0);
    if (!destroy) ustring_object_destroy(held);
  }
  // A new init brings the source back into use after the failure.
  ASSERT_EQ(xmlsource_init_in_place(source, make(U"ok"), 2), 1);
  EXPECT_EQ(pop(source), (read{0, 'o', 1, 1}));
  EXPECT_EQ(xmlsource_clear(source), 1);
  EXPECT_EQ(xmlsource_get_encoding(source, &encoding), 0);
  EXPECT_EQ(xmlsource_object_destroy(source), 1);
}

}  // namespace
