// FreeType on the library's heap: the memory record, the making of every library instance, and the
// takeoff's version and module checks.
#include "libft/libft.h"

#include "callmem/callmem.h"
#include "callstr/callstr.h"

FT_Memory libft_memory_manager = nullptr;
const FT_Raster_Funcs* libft_raster_funcs_ptr = nullptr;

namespace {

int32_t unit_up = 0;

// The record stays filled while the unit cruises; libraries made from it point at it.
FT_MemoryRec_ memory_record = {};

int32_t reported_major = -1;
int32_t reported_minor = -1;
int32_t reported_patch = -1;
const char* check_keep = nullptr;
const char* check_drop = nullptr;

void* heap_alloc(FT_Memory /*memory*/, long size) {
  if (size <= 0 || size > 2147483646L) return nullptr;
  return callmem_allocate_func(static_cast<uint32_t>(size), 1, "UNKNOWN", 0);
}

void heap_free(FT_Memory /*memory*/, void* block) {
  callmem_deallocate_func(block, "UNKNOWN", nullptr);
}

void* heap_realloc(FT_Memory /*memory*/, long /*current_size*/, long new_size, void* block) {
  if (new_size <= 0) {
    callmem_deallocate_func(block, "UNKNOWN", nullptr);
    return nullptr;
  }
  if (new_size > 2147483646L) return nullptr;
  return callmem_reallocate_func(block, static_cast<uint32_t>(new_size), 1, "UNKNOWN");
}

void fill_memory_record() {
  memory_record.user = nullptr;
  memory_record.alloc = &heap_alloc;
  memory_record.free = &heap_free;
  memory_record.realloc = &heap_realloc;
}

// The modules a library keeps, and every other module that FreeType's default set may hold (the
// latter are removed; the takeoff requires them absent).
constexpr const char* kept_modules[] = {"cff",    "pshinter", "psnames", "psaux",
                                        "raster1", "sfnt",     "smooth",  "truetype"};
constexpr const char* absent_modules[] = {
    "autofitter", "bdf",    "gxvalid",  "otvalid", "pcf",  "pfr",  "smooth-lcd", "smooth-lcdv",
    "type1",      "type42", "t1cid",    "winfonts", "sdf", "bsdf", "ot-svg"};

bool same(const char* a, const char* b) { return a != nullptr && b != nullptr && callstr_cmp(a, b) == 0; }

FT_Error remove_module(FT_Library library, const char* name) {
  FT_Module module = FT_Get_Module(library, name);
  if (module == nullptr) return FT_Err_Ok;
  return FT_Remove_Module(library, module);
}

// A library of the heap with the default modules less every absent one (less `drop`, plus `keep`,
// for the takeoff's module check under test).
FT_Error make_library(FT_Library* out, const char* keep, const char* drop) {
  if (out == nullptr) return FT_Err_Invalid_Argument;
  *out = nullptr;
  FT_Library library = nullptr;
  FT_Error error = FT_New_Library(&memory_record, &library);
  if (error != FT_Err_Ok) return error;
  // FreeType adds its default modules without reporting the ones it could not add (a module whose
  // allocation fails is left out), so a library lacking one of the kept modules is refused here.
  FT_Add_Default_Modules(library);
  for (const char* name : kept_modules) {
    if (!same(name, drop) && FT_Get_Module(library, name) == nullptr) {
      error = FT_Err_Missing_Module;
      break;
    }
  }
  for (const char* name : absent_modules) {
    if (error != FT_Err_Ok) break;
    if (same(name, keep)) continue;
    error = remove_module(library, name);
  }
  if (error == FT_Err_Ok && drop != nullptr) error = remove_module(library, drop);
  if (error != FT_Err_Ok) {
    FT_Done_Library(library);
    return error;
  }
  *out = library;
  return FT_Err_Ok;
}

bool version_matches() {
  FT_Library library = nullptr;
  if (make_library(&library, nullptr, nullptr) != FT_Err_Ok) return false;
  FT_Int major = -1, minor = -1, patch = -1;
  FT_Library_Version(library, &major, &minor, &patch);
  if (FT_Done_Library(library) != FT_Err_Ok) return false;
  if (reported_major >= 0 || reported_minor >= 0 || reported_patch >= 0) {
    major = reported_major;
    minor = reported_minor;
    patch = reported_patch;
  }
  return major == FREETYPE_MAJOR && minor == FREETYPE_MINOR && patch == FREETYPE_PATCH;
}

bool modules_match() {
  FT_Library library = nullptr;
  if (make_library(&library, check_keep, check_drop) != FT_Err_Ok) return false;
  bool match = true;
  for (const char* name : absent_modules) {
    if (FT_Get_Module(library, name) != nullptr) match = false;
  }
  for (const char* name : kept_modules) {
    if (FT_Get_Module(library, name) == nullptr) match = false;
  }
  if (FT_Done_Library(library) != FT_Err_Ok) match = false;
  return match;
}

}  // namespace

int32_t libft_unit_takeoff() {
  if (unit_up != 0) return 0;
  fill_memory_record();
  const bool version_ok = version_matches();
  const bool modules_ok = version_ok && modules_match();
  if (!version_ok || !modules_ok) {
    memory_record = {};
    libft_memory_manager = nullptr;
    libft_raster_funcs_ptr = nullptr;
    return 0;
  }
  libft_memory_manager = &memory_record;
  // Debian's shared FreeType keeps its rasterizer tables internal: nothing to publish.
  libft_raster_funcs_ptr = nullptr;
  unit_up = 1;
  return 1;
}

void libft_unit_landing() {
  if (unit_up == 0) return;
  memory_record = {};
  libft_memory_manager = nullptr;
  libft_raster_funcs_ptr = nullptr;
  unit_up = 0;
}

int32_t libft_unit_is_cruising() { return unit_up; }

void libft_set_reported_version(int32_t major, int32_t minor, int32_t patch) {
  reported_major = major;
  reported_minor = minor;
  reported_patch = patch;
}

void libft_set_module_check_change(const char* keep, const char* drop) {
  check_keep = keep;
  check_drop = drop;
}

FT_Error libft_FT_Init_FreeType(FT_Library* library) {
  if (library != nullptr) *library = nullptr;
  if (unit_up == 0) return FT_Err_Invalid_Library_Handle;
  return make_library(library, nullptr, nullptr);
}

FT_Error libft_FT_Done_FreeType(FT_Library library) { return FT_Done_Library(library); }

FT_Library libft_path_library_create() {
  FT_Library library = nullptr;
  if (libft_FT_Init_FreeType(&library) != FT_Err_Ok) return nullptr;
  return library;
}

int32_t libft_path_library_destroy(FT_Library library) {
  if (library == nullptr) return 0;
  return FT_Done_Library(library) == FT_Err_Ok ? 1 : 0;
}
