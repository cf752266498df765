// Free text as code points, and the document position of one of its characters.
#include "ksdlelem/ksdlelem-content.h"

#include "callmem/callmem.h"
#include "ksdlelem/ksdlelem-kinds.h"

namespace {

constexpr int32_t code_working_string = 220092;
constexpr int32_t code_working_fill = 220093;
constexpr int32_t code_empty = 101;
constexpr int32_t code_format = 102;
constexpr int32_t code_below = 115;
constexpr int32_t code_above = 116;

// Records the code without raising it and returns 0, so a check can refuse its input in one return
// statement.
int32_t fail(ksdlerr error, int32_t code) {
  ksdlerr_set_error_code(error, code);
  return 0;
}

}  // namespace

ksdlelem_content_points::~ksdlelem_content_points() {
  // data_ equals local_ after a read of 1 to 32 characters; that array is part of the object and
  // must not go to the deallocator.
  if (data_ != local_) callmem_deallocate_func(data_, "UNKNOWN", nullptr);
}

int32_t ksdlelem_content_points::read(ustring content, ksdlerr error) {
  const int32_t length = ustring_length(content);
  if (length < 0) {
    ksdlerr_set_error_code(error, code_working_fill);
    return 0;
  }
  // An empty text succeeds with data_ still null and size 0, so no index may be read from it.
  if (length == 0) return 1;
  data_ = length <= local_most ? local_
                               : static_cast<uint32_t*>(callmem_allocate_func(
                                     static_cast<uint32_t>(length), sizeof(uint32_t), "UNKNOWN", 0));
  if (data_ == nullptr) {
    ksdlerr_set_error_code(error, code_working_string);
    return 0;
  }
  buffer_record buffer{static_cast<uint32_t>(length), data_};
  uint32_t count = 0;
  // The count must equal the length measured before: local_ is not initialised, so a shorter read
  // would leave unset values at the end.
  if (ustring_save_to_buffer(content, &buffer, &count) != 1 ||
      count != static_cast<uint32_t>(length)) {
    ksdlerr_set_error_code(error, code_working_fill);
    return 0;
  }
  // The size is set last, so a first read that fails leaves size() at 0 whatever data_ points to.
  size_ = length;
  return 1;
}

int32_t ksdlelem_content_set_error(ksdlerr error, int32_t code, const ksdlelem_freetext* text,
                                   const ksdlelem_content_points& points, int32_t index) {
  ksdlerr_set_error_code(error, code);
  int32_t pos[2] = {0, 0};
  if (index < points.size()) {
    elemva_get_freetext_content_pos_from_index(text->content, text->segments, text->segment_count,
                                               static_cast<uint32_t>(index), pos);
  } else if (points.size() > 0 && elemva_get_freetext_content_pos_from_index(
                                      text->content, text->segments, text->segment_count,
                                      static_cast<uint32_t>(points.size() - 1), pos) != 0) {
    // Just after the last character: the next column, or the next line after a line feed.
    if (points[points.size() - 1] == 0x0A) {
      pos[0] += 1;
      pos[1] = 1;
    } else {
      pos[1] += 1;
    }
  } else if (text->segment_count > 0) {
    // Reached when there are no characters or the last one has no position: the start of the first
    // segment stands in, and without segments the position stays 0, 0.
    pos[0] = text->segments[0].start_line;
    pos[1] = text->segments[0].start_column;
  }
  ksdlerr_set_error_pos(error, pos, pos);
  return 0;
}

// The output is written only on success. With min 1 and max 10, "0" gives 115 and "11" gives 116.
int32_t ksdlelem_parse_integer(int32_t* output, ustring value, ksdlerr error, int32_t min,
                               int32_t max) {
  if (output == nullptr) return 0;
  // Read in place: empty or blank 101, not a decimal integer as elemva_value_is_num reads one 102
  // (a dead string too), then the range.
  const ksdlelem_chars c = ksdlelem_chars_of(value);
  if (c.count >= 0 && ksdlelem_all_blank(c.chars, c.count)) return fail(error, code_empty);
  int32_t number = 0;
  if (!ksdlelem_integer_of(c.chars, c.count, &number)) return fail(error, code_format);
  if (number < min) return fail(error, code_below);
  if (number > max) return fail(error, code_above);
  *output = number;
  return 1;
}

// For "10,20,,5" and count 4 the parts are [0,2), [3,5), [6,6) and [7,8). The empty third part
// passes here and is refused by number().
int32_t ksdlelem_value_parts::split(ustring value, int32_t count, ksdlerr error) {
  const ksdlelem_chars v = ksdlelem_chars_of(value);
  if (count < 1 || count > most || v.count < 0) return fail(error, code_format);
  int32_t commas = 0;
  for (int32_t k = 0; k < v.count; ++k) commas += v.chars[k] == ',' ? 1 : 0;
  // Testing the commas before the loop below keeps i under count, so begin_ and end_ cannot be
  // overrun.
  if (commas != count - 1) return fail(error, code_format);
  int32_t begin = 0;
  int32_t i = 0;
  // k runs one step past the last character so that the end of the text closes the last part as a
  // comma would.
  for (int32_t k = 0; k <= v.count; ++k) {
    if (k < v.count && v.chars[k] != ',') continue;
    begin_[i] = begin;
    end_[i] = k;
    ++i;
    begin = k + 1;
  }
  chars_ = v.chars;
  count_ = count;
  return 1;
}

int32_t ksdlelem_value_parts::number(int32_t i, int32_t* output, int32_t min, int32_t max,
                                     ksdlerr error) const {
  if (i < 0 || i >= count_ ||
      !ksdlelem_integer_of(chars_ + begin_[i], end_[i] - begin_[i], output)) {
    return fail(error, code_format);
  }
  // The number is already in *output here, so a range error leaves the out-of-range value there,
  // unlike ksdlelem_parse_integer.
  if (*output < min) return fail(error, code_below);
  if (*output > max) return fail(error, code_above);
  return 1;
}

int32_t ksdlelem_match_points(const uint32_t* points, int32_t begin, int32_t end,
                              const char* const* names, int32_t name_count) {
  for (int32_t n = 0; n < name_count; ++n) {
    const char* name = names[n];
    int32_t i = begin;
    // The cast keeps a name byte of 0x80 or more from turning negative where char is signed. Each
    // byte is compared with one whole code point.
    while (i < end && *name != '\0' && points[i] == static_cast<uint8_t>(*name)) {
      ++i;
      ++name;
    }
    // Both must end together: "pix" does not match "pixel", nor the reverse.
    if (i == end && *name == '\0') return n;
  }
  return -1;
}

int32_t ksdlelem_match_name(ustring value, const char* const* names, int32_t name_count) {
  constexpr int32_t longest = 32;
  const int32_t length = ustring_length(value);
  // A name of more than 32 characters could not be found through this function; longer values are
  // refused unread.
  if (length <= 0 || length > longest) return -1;
  uint32_t points[longest];
  buffer_record buffer{longest, points};
  uint32_t count = 0;
  if (ustring_save_to_buffer(value, &buffer, &count) != 1) return -1;
  return ksdlelem_match_points(points, 0, static_cast<int32_t>(count), names, name_count);
}
