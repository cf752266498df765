// Files of a Kestrin site written by tests: single-colour PNG pictures and slide documents.
#pragma once

#include <cstdint>
#include <string>

#include "support/image_files.h"

namespace site_files {

// An opaque RGB picture of one colour, as PNG bytes.
inline std::string png(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b) {
  return image_files::png_rgb_filled(width, height, r, g, b);
}

inline std::string document(const std::string& children) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kestrin-ksdl version=\"3.0\">\n" + children +
         "</kestrin-ksdl>\n";
}

}  // namespace site_files
