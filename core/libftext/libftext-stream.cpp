// Faces read through a page cache over the I/O switch. FreeType reads a face that is not in memory in
// many small reads (a glyph's location, its outline, its metrics), and each read from the pack
// costs a seek and a read of the file. The stream below keeps the last pages it read, one slot per
// page number modulo the slot count, so that a glyph costs no file access once its pages are in; a
// read larger than two pages goes to the file directly. Every byte still comes from the pack stream
// of the switch, never from a copy of the whole font.
#include "callmem/callmem.h"
#include "libftext/libftext-internal.h"

namespace {

constexpr uint32_t page_size = 4096;
constexpr uint32_t page_slots = 16;
constexpr uint32_t no_page = 0xFFFFFFFFu;

struct paged_stream {
  FT_StreamRec rec;  // FreeType knows only this member
  int32_t* closed;   // the opener's flag until the open returns
  void* file;        // the switch's stream
  uint32_t page_of_slot[page_slots];
  uint32_t bytes_of_slot[page_slots];
  uint8_t pages[page_slots][page_size];
};

// Reads count bytes at offset from the file; the bytes delivered.
unsigned long read_file(void* file, unsigned long offset, unsigned char* buffer, unsigned long count) {
  if (offset > 2147483647UL) return 0;
  if (libft_wrapper_fseek(file, static_cast<int32_t>(offset), 0) != 0) return 0;
  return libft_wrapper_fread(buffer, 1, count, file);
}

unsigned long paged_read(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                         unsigned long count) {
  auto* s = reinterpret_cast<paged_stream*>(stream);
  // A seek (count 0) answers 0 for success: every read places itself, so only the bound is checked.
  if (count == 0) return offset <= stream->size ? 0 : 1;
  if (count > 2 * page_size) return read_file(s->file, offset, buffer, count);
  unsigned long done = 0;
  while (done < count) {
    const unsigned long at = offset + done;
    if (at >= stream->size) break;
    const auto page = static_cast<uint32_t>(at / page_size);
    const uint32_t slot = page % page_slots;
    if (s->page_of_slot[slot] != page) {
      s->page_of_slot[slot] = no_page;
      const unsigned long start = static_cast<unsigned long>(page) * page_size;
      unsigned long want = stream->size - start;
      if (want > page_size) want = page_size;
      const unsigned long got = read_file(s->file, start, s->pages[slot], want);
      if (got == 0) break;
      s->page_of_slot[slot] = page;
      s->bytes_of_slot[slot] = static_cast<uint32_t>(got);
    }
    const unsigned long within = at - static_cast<unsigned long>(page) * page_size;
    if (within >= s->bytes_of_slot[slot]) break;
    unsigned long n = s->bytes_of_slot[slot] - within;
    if (n > count - done) n = count - done;
    callmem_copy(buffer + done, s->pages[slot] + within, static_cast<uint32_t>(n));
    done += n;
  }
  return done;
}

void paged_close(FT_Stream stream) {
  auto* s = reinterpret_cast<paged_stream*>(stream);
  if (s->closed != nullptr) *s->closed = 1;
  libft_wrapper_fclose(s->file);
  callmem_deallocate_func(s, "UNKNOWN", nullptr);
}

}  // namespace

namespace libftext_internal {

FT_Error open_pack_face(FT_Library library, const char* name, int32_t face_index, FT_Face* face) {
  if (library == nullptr || face == nullptr) return FT_Err_Invalid_Argument;
  void* file = libft_wrapper_fopen(name, "rb");
  if (file == nullptr) return FT_Err_Cannot_Open_Resource;
  int32_t size = -1;
  if (libft_wrapper_fseek(file, 0, 2) == 0) size = libft_wrapper_ftell(file);
  if (size < 0) {
    libft_wrapper_fclose(file);
    return FT_Err_Cannot_Open_Resource;
  }
  auto* s = static_cast<paged_stream*>(callmem_allocate_func(1, sizeof(paged_stream), "UNKNOWN", 0));
  if (s == nullptr) {
    libft_wrapper_fclose(file);
    return FT_Err_Out_Of_Memory;
  }
  callmem_set(s, 0, static_cast<uint32_t>(sizeof(FT_StreamRec)));
  for (uint32_t i = 0; i < page_slots; ++i) s->page_of_slot[i] = no_page;
  int32_t closed = 0;
  s->closed = &closed;
  s->file = file;
  s->rec.size = static_cast<unsigned long>(size);
  s->rec.descriptor.pointer = file;
  s->rec.read = &paged_read;
  s->rec.close = &paged_close;

  FT_Open_Args args = {};
  args.flags = FT_OPEN_STREAM;
  args.stream = &s->rec;
  const FT_Error error = libft_FT_Open_Face(library, &args, face_index, face);
  if (closed == 0) {
    // FreeType gives an external stream back by its close callback on the failures it reaches after
    // taking the stream; a failure before that leaves it to us.
    if (error != FT_Err_Ok) {
      paged_close(&s->rec);
    } else {
      s->closed = nullptr;
    }
  }
  return error;
}

}  // namespace libftext_internal
