// Composing a folder text and one name into a full path inside a fixed block, and the name rules.
// Part of the callfile unit.
#pragma once

#include <cstdint>

#include "callmem/callmem.h"
#include "callstr/callstr.h"
#include "platform/platform.h"

// Writes the folder text, a separator when the text is not empty and does not already end with
// one, the name and a terminating zero into block (capacity bytes). 0, with nothing written, when
// the result would not fit.
inline int32_t callfile_compose(char* block, uint32_t capacity, const char* folder,
                                const char* name) {
  if (block == nullptr || folder == nullptr || name == nullptr) return 0;
  const uint64_t folder_length = callstr_len(folder);
  const uint64_t name_length = callstr_len(name);
  const bool separate = folder_length > 0 && folder[folder_length - 1] != platform_folder_separator;
  const uint64_t needed = folder_length + (separate ? 1 : 0) + name_length + 1;
  if (needed > capacity) return 0;
  callmem_copy(block, folder, static_cast<uint32_t>(folder_length));
  uint64_t at = folder_length;
  if (separate) block[at++] = platform_folder_separator;
  callmem_copy(block + at, name, static_cast<uint32_t>(name_length));
  block[at + name_length] = '\0';
  return 1;
}

enum class callfile_name_kind { file, folder };

// 1 when the name follows the rules of its kind.
inline int32_t callfile_name_is_valid(const char* name, callfile_name_kind kind) {
  if (name == nullptr) return 0;
  const uint32_t limit = kind == callfile_name_kind::file ? 128 : 512;
  const auto is_alphanumeric = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  };
  const auto is_edge = [&](unsigned char c) {
    return is_alphanumeric(c) || c == '~' || c == ',' || c == '[' || c == ']' || c == '^' ||
           c == '(' || c == ')';
  };
  const auto is_inner = [&](unsigned char c) {
    return is_edge(c) || c == '_' || c == '-' || c == '.';
  };
  uint32_t length = 0;
  for (; name[length] != '\0'; ++length) {
    if (length >= limit) return 0;
  }
  if (length == 0) return 0;
  for (uint32_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    const bool edge = i == 0 || i == length - 1;
    if (!(edge ? is_edge(c) : is_inner(c))) return 0;
    if (kind == callfile_name_kind::folder && c == '.' && i > 0 && name[i - 1] == '.') return 0;
  }
  return 1;
}
