// A string's UTF-8 bytes as the manager's tests compare them, through the runtime's one bulk
// conversion; "<none>" for a handle that is not a live string.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "mstring/mstring.h"
#include "stringconv/stringconv.h"
#include "ustring/ustring.h"

inline std::string utf8_of(ustring text) {
  if (ustring_object_is(text) == 0) return "<none>";
  const mstring_handle bytes = mstring_object_create();
  EXPECT_EQ(stringconv_mstring_utf8_from_ustring(bytes, text, 0), 1);
  std::string out(static_cast<size_t>(mstring_length(bytes)), '\0');
  uint32_t count = 0;
  const buffer_record buffer{static_cast<uint32_t>(out.size()), out.data()};
  if (!out.empty()) {
    EXPECT_EQ(mstring_save_to_buffer(&buffer, bytes, &count), 1);
  }
  mstring_object_destroy(bytes);
  return out;
}
