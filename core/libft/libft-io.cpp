// The I/O switch and the faces that FreeType reads through it: each face gets a FreeType stream on
// the heap over one stream of the switch; the stream's close callback closes the switch's stream and
// frees the record, once, whether the face was opened or its opening failed.
#include "libft/libft.h"

#include "callmem/callmem.h"

namespace {

struct io_switch {
  int32_t set;
  libft_io_open open;
  libft_io_close close;
  libft_io_seek seek;
  libft_io_tell tell;
  libft_io_read read;
};

io_switch io = {};

// FreeType knows only the first member; `closed` points at the opener's flag until the open returns.
struct switch_stream {
  FT_StreamRec rec;
  int32_t* closed;
};

unsigned long stream_io(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                        unsigned long count) {
  void* file = stream->descriptor.pointer;
  // A seek (count 0) answers 0 for success; a read answers the bytes delivered.
  const unsigned long failed = count == 0 ? 1 : 0;
  if (offset > 2147483647UL) return failed;
  if (libft_wrapper_fseek(file, static_cast<int32_t>(offset), 0) != 0) return failed;
  if (count == 0) return 0;
  return libft_wrapper_fread(buffer, 1, count, file);
}

void stream_close(FT_Stream stream) {
  auto* record = reinterpret_cast<switch_stream*>(stream);
  if (record->closed != nullptr) *record->closed = 1;
  libft_wrapper_fclose(stream->descriptor.pointer);
  callmem_deallocate_func(record, "UNKNOWN", nullptr);
}

// The head of FreeType's glyph loader and of a glyph slot's internal record, as this FreeType lays
// them out (the takeoff admits only the version the build was compiled with).
struct glyph_loader_head {
  FT_Memory memory;
  FT_UInt max_points;
  FT_UInt max_contours;
  FT_UInt max_subglyphs;
  FT_Bool use_extra;
};

struct slot_internal_head {
  glyph_loader_head* loader;
};

// FreeType's glyph loader makes its table of extra points the first time it grows its point
// arrays, after it has recorded the new capacity; when that one allocation fails it returns the error
// without pointing the current outline at the new arrays. The CFF interpreter goes on adding points
// after such an error and writes through the null outline. Once the loader uses extra points, the
// table grows together with the points and any failure there resets the whole loader, so a new
// face's glyph slot starts in that state (the one its first successful growth would leave anyway).
void prepare_glyph_slot(FT_Face face) {
  if (face == nullptr || face->glyph == nullptr || face->glyph->internal == nullptr) return;
  glyph_loader_head* loader = reinterpret_cast<slot_internal_head*>(face->glyph->internal)->loader;
  if (loader == nullptr || loader->memory != face->memory) return;
  if (loader->max_points == 0 && loader->use_extra == 0) loader->use_extra = 1;
}

// FT_Open_Face with the new face's glyph slot prepared as above.
FT_Error open_face(FT_Library library, const FT_Open_Args* args, FT_Long face_index, FT_Face* face) {
  const FT_Error error = FT_Open_Face(library, args, face_index, face);
  if (error == FT_Err_Ok && face != nullptr && face_index >= 0) prepare_glyph_slot(*face);
  return error;
}

// Opens `name` through the switch and FT_Open_Face on it, with the rest of `args` (drivers,
// parameters) as given.
FT_Error open_through_switch(FT_Library library, const FT_Open_Args* args, const char* name,
                             FT_Long face_index, FT_Face* face) {
  if (library == nullptr) return FT_Err_Invalid_Library_Handle;
  if (face == nullptr && face_index >= 0) return FT_Err_Invalid_Argument;
  void* file = libft_wrapper_fopen(name, "rb");
  if (file == nullptr) return FT_Err_Cannot_Open_Resource;
  int32_t size = -1;
  if (libft_wrapper_fseek(file, 0, 2) == 0) size = libft_wrapper_ftell(file);
  if (size < 0 || libft_wrapper_fseek(file, 0, 0) != 0) {
    libft_wrapper_fclose(file);
    return FT_Err_Cannot_Open_Resource;
  }
  auto* record = static_cast<switch_stream*>(
      callmem_allocate_func(1, sizeof(switch_stream), "UNKNOWN", 0));
  if (record == nullptr) {
    libft_wrapper_fclose(file);
    return FT_Err_Out_Of_Memory;
  }
  callmem_set(record, 0, sizeof(switch_stream));
  int32_t closed = 0;
  record->closed = &closed;
  record->rec.size = static_cast<unsigned long>(size);
  record->rec.descriptor.pointer = file;
  record->rec.read = &stream_io;
  record->rec.close = &stream_close;

  FT_Open_Args open_args = {};
  if (args != nullptr) open_args = *args;
  open_args.flags = (open_args.flags & ~static_cast<FT_UInt>(FT_OPEN_MEMORY | FT_OPEN_PATHNAME)) |
                    FT_OPEN_STREAM;
  open_args.pathname = nullptr;
  open_args.memory_base = nullptr;
  open_args.memory_size = 0;
  open_args.stream = &record->rec;
  const FT_Error error = open_face(library, &open_args, face_index, face);
  if (closed == 0) {
    // FreeType gives the stream back by its close callback on every failure it reaches after taking
    // the stream; a failure before that leaves it to us.
    if (error != FT_Err_Ok) {
      stream_close(&record->rec);
    } else {
      record->closed = nullptr;
    }
  }
  return error;
}

}  // namespace

int32_t libft_wrapper_initialize_io(libft_io_open open, libft_io_close close, libft_io_seek seek,
                                    libft_io_tell tell, libft_io_read read) {
  if (io.set != 0) return 0;
  if (open == nullptr || close == nullptr || seek == nullptr || tell == nullptr || read == nullptr)
    return 0;
  io = {1, open, close, seek, tell, read};
  return 1;
}

int32_t libft_wrapper_finalize_io() {
  if (io.set == 0) return 0;
  io = {};
  return 1;
}

int32_t libft_initialize_io(libft_io_open open, libft_io_close close, libft_io_seek seek,
                            libft_io_tell tell, libft_io_read read) {
  return libft_wrapper_initialize_io(open, close, seek, tell, read);
}

int32_t libft_finalize_io() { return libft_wrapper_finalize_io(); }

void* libft_wrapper_fopen(const char* name, const char* mode) {
  return io.set != 0 ? io.open(name, mode) : nullptr;
}

int32_t libft_wrapper_fclose(void* stream) { return io.set != 0 ? io.close(stream) : -1; }

int32_t libft_wrapper_fseek(void* stream, int32_t offset, int32_t whence) {
  return io.set != 0 ? io.seek(stream, offset, whence) : -1;
}

int32_t libft_wrapper_ftell(void* stream) { return io.set != 0 ? io.tell(stream) : -1; }

size_t libft_wrapper_fread(void* buffer, size_t size, size_t count, void* stream) {
  return io.set != 0 ? io.read(buffer, size, count, stream) : 0;
}

FT_Error libft_FT_New_Face(FT_Library library, const char* name, FT_Long face_index,
                           FT_Face* face) {
  return open_through_switch(library, nullptr, name, face_index, face);
}

FT_Error libft_FT_Open_Face(FT_Library library, const FT_Open_Args* args, FT_Long face_index,
                            FT_Face* face) {
  if (args != nullptr && (args->flags & FT_OPEN_PATHNAME) != 0 &&
      (args->flags & (FT_OPEN_MEMORY | FT_OPEN_STREAM)) == 0) {
    return open_through_switch(library, args, args->pathname, face_index, face);
  }
  return open_face(library, args, face_index, face);
}

FT_Error libft_FT_New_Memory_Face(FT_Library library, const FT_Byte* base, FT_Long size,
                                  FT_Long face_index, FT_Face* face) {
  if (base == nullptr) return FT_Err_Invalid_Argument;
  FT_Open_Args args = {};
  args.flags = FT_OPEN_MEMORY;
  args.memory_base = base;
  args.memory_size = size;
  return open_face(library, &args, face_index, face);
}
