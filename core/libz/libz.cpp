/*
 * Passes zlib calls through one place and makes the streams initialised here allocate from the
 * library's heap. The hooks are bound in the two initialisations, so a stream goes through one of
 * them before its processing, reset and end calls. The forwarders do not consult the unit's flag.
 */
#include "libz/libz.h"

#include "base/unit-flag.h"

#include "callstr/callstr.h"

namespace {
int32_t unit_up = 0;
const char* reported_version_override = nullptr;

// zlib's defaults for a stream without allocation functions are the C library's heap; the library's
// heap takes their place, as zlib itself fills in its defaults, one function at a time.
void bind_heap(z_streamp stream) {
  // A null stream is left for zlib's own initialisation to refuse with an error code.
  if (stream == nullptr) return;
  if (stream->zalloc == nullptr) stream->zalloc = &libz_zalloc;
  if (stream->zfree == nullptr) stream->zfree = &libz_zfree;
}
}  // namespace

int32_t libz_unit_takeoff() {
  if (unit_up != 0) return 0;
  // A mismatch leaves the flag at 0, so takeoff can be tried again after the override changes.
  if (callstr_cmp(libz_reported_version(), libz_built_version()) != 0) return 0;
  unit_up = 1;
  return 1;
}

int32_t libz_unit_landing() { return unit_flag_landing(&unit_up); }

int32_t libz_unit_is_cruising() { return unit_up; }

const char* libz_built_version() { return ZLIB_VERSION; }

const char* libz_reported_version() {
  return reported_version_override != nullptr ? reported_version_override : zlibVersion();
}

// Keeps the pointer, not a copy: the text must stay valid until it is replaced.
void libz_set_reported_version(const char* text) { reported_version_override = text; }

int libz_deflateInit_(z_streamp stream, int level, const char* version, int stream_size) {
  bind_heap(stream);
  return deflateInit_(stream, level, version, stream_size);
}
int libz_deflate(z_streamp stream, int flush) { return deflate(stream, flush); }
int libz_deflateEnd(z_streamp stream) { return deflateEnd(stream); }
int libz_deflateReset(z_streamp stream) { return deflateReset(stream); }
int libz_inflateInit_(z_streamp stream, const char* version, int stream_size) {
  // Must precede the call below, which already allocates the inflater's state through the hooks.
  bind_heap(stream);
  return inflateInit_(stream, version, stream_size);
}
int libz_inflate(z_streamp stream, int flush) { return inflate(stream, flush); }
int libz_inflateEnd(z_streamp stream) { return inflateEnd(stream); }
int libz_inflateReset(z_streamp stream) { return inflateReset(stream); }
int libz_inflateValidate(z_streamp stream, int check) { return inflateValidate(stream, check); }
uLong libz_crc32(uLong crc, const Bytef* bytes, uInt size) { return crc32(crc, bytes, size); }
