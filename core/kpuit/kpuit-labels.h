// The built-in label file: the bytes of kpuit-labels.xml (UTF-8, no byte-order mark, LF line ends),
// embedded by the build as one constant block whose length is fixed when the library is built.
#pragma once

#include <cstdint>

extern const uint8_t kpuit_label_file_bytes[];
extern const uint32_t kpuit_label_file_size;

// Test seam: the bytes that the next parses read instead of the built-in file; a null pointer
// restores it. Only tests call it, while no object is being initialised.
void kpuit_label_file_substitute(const uint8_t* bytes, uint32_t size);
