// Every allocating operation of text strings, run with each of its allocations failing in turn: it
// reports failure and leaves its target as it was, and no heap block is left behind.
#include <gtest/gtest.h>

#include <string>

#include "support/allocation_failure.h"
#include "ustring/ustring.h"

namespace {

class TextsOutOfMemory : public UnitsUpTo<unit_index_ustring> {};

// Builds a live string holding the given text; the caller owns it and must destroy it. The text
// must not be empty, because a load of zero code points is refused. The check is an EXPECT because
// gtest's ASSERT macros need a function returning void.
ustring made(const std::u32string& text) {
  const ustring s = ustring_object_create();
  buffer_record buffer{static_cast<uint32_t>(text.size()), const_cast<char32_t*>(text.data())};
  EXPECT_EQ(ustring_load_from_buffer(s, &buffer, 0), 1);
  return s;
}

// The reserve and the code points, one hexadecimal number each.
std::string state_of(ustring s) {
  // The string must be live: a dead handle gives length -1, which the cast would turn into an
  // enormous size. With no reserve, "ab" yields "0|97 98 ". An empty string yields "0|", since the
  // save into a buffer of size 0 fails and there is nothing to print.
  std::u32string text(static_cast<size_t>(ustring_length(s)), U'\0');
  buffer_record buffer{static_cast<uint32_t>(text.size()), text.data()};
  uint32_t count = 0;
  ustring_save_to_buffer(s, &buffer, &count);
  std::string out = std::to_string(ustring_get_min_capacity(s)) + "|";
  for (char32_t c : text) out += std::to_string(static_cast<uint32_t>(c)) + " ";
  return out;
}

TEST_F(TextsOutOfMemory, FailedOperationsLeaveTheStringAsItWas) {
  const std::u32string long_text(100, U'q');
  // 123 code points: spaces at both ends and in the middle, a line end, letters outside ASCII and
  // the 100 letters q. Trimming, collapsing or dropping line ends still leaves more than 100 code
  // points, so each result is far longer than the target's "existing".
  const ustring source = made(U"  source \u00e9\U0001F600 text \r\n  " + long_text + U"  ");
  const ustring pattern = made(U"q");
  const ustring replacement = made(U"QQ");
  // Static, so that the lambda below can use it without a capture. Its 65 characters are more than
  // the 8 of "existing" that they replace.
  static const char ascii[] = "appended ascii text that is long enough to need a larger array ..";
  buffer_record buffer{static_cast<uint32_t>(long_text.size()), const_cast<char32_t*>(long_text.data())};

  const auto make = [] { return made(U"existing"); };
  // 64 code points fill their array exactly, so a single appended one has to allocate. The cases
  // that use it rely on that: with a spare place left, char_extend would allocate nothing and fail
  // the last check.
  const auto make_full = [&] { return made(long_text.substr(0, 64)); };
  const auto destroy = [](uint32_t s) { ustring_object_destroy(s); };
  // A row holds a name, a maker of the target, the operation (true on success), a reader of the
  // target's state and a cleanup. The state is read to compare the target before and after a
  // refused allocation, so it has to cover both reserve and content.
  const allocation_failure_case cases[] = {
      {"object_create", [] { return 0u; },
       [](uint32_t) {
         // There is no target here, so the maker gives 0 and the cleanup does nothing. The
         // operation must therefore destroy what it creates itself; afterwards s is used just as a
         // number that tells whether the creation worked.
         const ustring s = ustring_object_create();
         ustring_object_destroy(s);
         return s != 0;
       },
       [](uint32_t) { return std::string(); }, [](uint32_t) {}},
      {"set_min_capacity", make, [](uint32_t s) { return ustring_set_min_capacity(s, 5000) == 1; },
       state_of, destroy},
      {"full_copy", make, [&](uint32_t s) { return ustring_full_copy(s, source) == 1; }, state_of,
       destroy},
      {"concat", make, [&](uint32_t s) { return ustring_concat(s, source) == 1; }, state_of, destroy},
      {"copy", make, [&](uint32_t s) { return ustring_copy(s, source, 2, 90) == 1; }, state_of,
       destroy},
      {"concat_copy", make, [&](uint32_t s) { return ustring_concat_copy(s, source, 2, 90) == 1; },
       state_of, destroy},
      {"lcase", make, [&](uint32_t s) { return ustring_lcase(s, source) == 1; }, state_of, destroy},
      {"ucase", make, [&](uint32_t s) { return ustring_ucase(s, source) == 1; }, state_of, destroy},
      {"find_and_replace", [&] { return made(U"a" + long_text); },
       [&](uint32_t s) { return ustring_find_and_replace(s, pattern, replacement) == 1; }, state_of,
       destroy},
      {"char_extend", make_full, [](uint32_t s) { return ustring_char_extend(s, U'x') == 1; },
       state_of, destroy},
      {"multi_char_extend3", [&] { return made(long_text.substr(0, 63)); },
       [](uint32_t s) { return ustring_multi_char_extend3(s, U'x', U'y', U'z') == 1; }, state_of,
       destroy},
      {"load_from_buffer", make, [&](uint32_t s) { return ustring_load_from_buffer(s, &buffer, 0) == 1; },
       state_of, destroy},
      {"load_from_buffer append", make_full,
       [&](uint32_t s) { return ustring_load_from_buffer(s, &buffer, 1) == 1; }, state_of, destroy},
      {"from_string", make, [](uint32_t s) { return ustring_from_string(s, ascii, 0) == 1; },
       state_of, destroy},
      // A text or a log form in the string's own array: read from a copy that the heap may refuse.
      {"from_string of its own array", [] { return made(std::u32string(64, U'\U000A6261')); },
       [](uint32_t s) {
         // Read as bytes on a little-endian machine, each U+A6261 is "ab", a line feed and a zero,
         // so the source text is three characters long. Appending them to the 64 code points makes
         // 67, which needs a larger array while the text still lies in the old one.
         const uint32_t* characters = nullptr;
         int32_t length = 0;
         ustring_get_characters(s, &characters, &length);
         return ustring_from_string(s, reinterpret_cast<const char*>(characters), 1) == 1;
       },
       state_of, destroy},
      {"ascii_log_save_to_buffer into its own array", [] { return made(std::u32string(64, U'\u00E9')); },
       [](uint32_t s) {
         // Source and destination are the same memory. A log form written before the needed copy
         // was secured would destroy code points not yet read, and state_of would show the damage
         // after the failure.
         const uint32_t* characters = nullptr;
         int32_t length = 0;
         ustring_get_characters(s, &characters, &length);
         buffer_record inside{64, const_cast<uint32_t*>(characters)};
         int32_t written = 0;
         return ustring_ascii_log_save_to_buffer(&inside, s, &written) == 1;
       },
       state_of, destroy},
      {"from_int32 append", make_full,
       [](uint32_t s) { return ustring_from_int32(s, -2147483647 - 1, 1) == 1; }, state_of, destroy},
      {"remove_eol", make, [&](uint32_t s) { return ustring_remove_eol(s, source) == 1; }, state_of,
       destroy},
      {"remove_private_chars", make,
       [&](uint32_t s) { return ustring_remove_private_chars(s, source) == 1; }, state_of, destroy},
      {"trim_spaces", make, [&](uint32_t s) { return ustring_trim_spaces(s, source) == 1; }, state_of,
       destroy},
      {"collapse_spaces", make, [&](uint32_t s) { return ustring_collapse_spaces(s, source) == 1; },
       state_of, destroy},
      {"trunc with ellipsis", make_full, [](uint32_t s) { return ustring_trunc(s, 63, 1) == 1; },
       state_of, destroy},
  };
  for (const allocation_failure_case& c : cases) {
    // The run returns how many allocations it made fail. Zero would mean that the operation was
    // never put to the test, so such a case counts as a failure and not as a pass.
    EXPECT_GT(run_allocation_failure_case(c), 0u) << c.name << " allocates nothing";
  }
  // The lambdas refer to these three strings, so they must outlive the loop; they are destroyed by
  // hand because made keeps no list of what it creates.
  for (ustring s : {source, pattern, replacement}) ustring_object_destroy(s);
}

}  // namespace
