/*
 * Loads the runtime library, fills kprt_table by name and makes the calls that begin and end its
 * life. The controller goes through Bind, InitializeLibrary and StartController at launch, and
 * StopController, FinalizeLibrary and Unbind at shutdown; the order matters because the middle
 * calls go through pointers that Bind sets and Unbind clears. Module, table, flag and note are
 * process-wide and kept without a lock.
 */
#include "binding.h"

#include "kprt-build-id.h"
#include "plat/plat.h"

cKprtTable kprt_table;

namespace {

// The finalize code when the library cannot tell it.
constexpr int32_t kFinalizeCodeUnknown = 102000001;

// Null while nothing is loaded; the address of seam_module marks a table that came from the seam
// and has no file to free.
void* library_module = nullptr;
TableSource binding_seam = nullptr;
// The module that stands for a table filled by the seam.
char seam_module = 0;
// True from a successful initialize to a successful finalize or an unbinding; it keeps both calls
// from being repeated.
bool library_initialized = false;
QString binding_note;

// Expanded from the same list as the table, so a name and its entry can't drift apart.
constexpr const char* kNames[] = {
#define KP_NAME_ENTRY(name) #name,
    KP_BINDING_ORDER(KP_NAME_ENTRY)
#undef KP_NAME_ENTRY
};
static_assert(sizeof(kNames) / sizeof(kNames[0]) == kBindingCount);

// The three figures of kprt_library_get_state, preset to their unknown values.
struct cLibraryState {
  int32_t state = KPRT_LIBRARY_STATE_UNKNOWN;
  int32_t initialize_code = KPRT_INITIALIZE_CODE_UNKNOWN;
  int32_t finalize_code = kFinalizeCodeUnknown;
  // Stays false when the export is missing or fails; the callers then report the unknown code.
  bool read = false;
};

cLibraryState ReadLibraryState() {
  cLibraryState figures;
  if (kprt_table.kprt_library_get_state != nullptr) {
    figures.read = kprt_table.kprt_library_get_state(&figures.state, &figures.initialize_code,
                                                     &figures.finalize_code) != 0;
  }
  return figures;
}

}  // namespace

const char* const* BindingNames() { return kNames; }

int BoundCount() {
  int count = 0;
#define KP_COUNT_BOUND(name) count += kprt_table.name != nullptr ? 1 : 0;
  KP_BINDING_ORDER(KP_COUNT_BOUND)
#undef KP_COUNT_BOUND
  return count;
}

// "/opt/kestrin/binaries", with or without a final '/', gives "/opt/kestrin/binaries/libkprt.so".
QString LibraryPath(const QString& folder) {
  QString path = folder;
  if (!path.endsWith(QLatin1Char('/'))) path.append(QLatin1Char('/'));
  return path + QLatin1String(kLibraryFileName);
}

void SetBindingSeam(TableSource source) { binding_seam = source; }

bool Bind(const QString& folder) {
  binding_note.clear();
  if (binding_seam != nullptr) {
    library_module = &seam_module;
    binding_seam(&kprt_table);
    return BoundCount() == kBindingCount;
  }
  // A module left loaded by an incomplete binding is used again, and the folder then plays no
  // part.
  if (library_module == nullptr) library_module = plat::LoadModule(LibraryPath(folder));
  if (library_module == nullptr) {
    binding_note = QStringLiteral("The kprt library could not be loaded successfully");
    return false;
  }
// Every entry is assigned, so a repeated binding leaves no pointer from an earlier one.
#define KP_BIND_ENTRY(name) \
  kprt_table.name = reinterpret_cast<name##_fn>(plat::Symbol(library_module, #name));
  KP_BINDING_ORDER(KP_BIND_ENTRY)
#undef KP_BIND_ENTRY
  if (BoundCount() != kBindingCount) {
    binding_note = QStringLiteral("One of the functions of the library was not loaded successfully");
    return false;
  }
  return true;
}

bool Unbind() {
  // The table is cleared only after the module is really freed: on failure its pointers still lead
  // into loaded code, afterwards they would dangle.
  if (library_module != &seam_module && !plat::FreeModule(library_module)) {
    binding_note = QStringLiteral("The library module was not freed successfully");
    return false;
  }
  library_module = nullptr;
  // Without this, InitializeLibrary would answer true for the next library loaded without calling
  // it.
  library_initialized = false;
  kprt_table = cKprtTable();
  binding_note.clear();
  return true;
}

bool IsBound() { return library_module != nullptr && BoundCount() == kBindingCount; }

QString BindingNote() { return binding_note; }

bool InitializeLibrary(int32_t* status) {
  if (library_initialized) return true;
  static constexpr char kIdentifier[] = KPRT_BUILD_IDENTIFIER;
  // sizeof counts the closing zero, hence the one more; an identifier of another length than the
  // interface states doesn't compile.
  static_assert(sizeof(kIdentifier) == KPRT_BUILD_IDENTIFIER_LENGTH + 1);
  const kprt_text_argument identifier{KPRT_BUILD_IDENTIFIER_LENGTH, kIdentifier};
  // A missing export counts as a failed call. The status is written only on failure.
  if (kprt_table.kprt_library_initialize != nullptr &&
      kprt_table.kprt_library_initialize(&identifier) != 0) {
    library_initialized = true;
    return true;
  }
  const cLibraryState figures = ReadLibraryState();
  *status = figures.read ? figures.initialize_code : KPRT_INITIALIZE_CODE_UNKNOWN;
  return false;
}

// Callers rely on the zero handle after a failure: the controller's shutdown takes it to mean that
// nothing was started and skips the stop.
bool StartController(kprt_controller_handle* handle, int32_t* status) {
  *status = KPRT_RESULT_SUCCESS;
  kprt_result_code code = KPRT_RESULT_SUCCESS;
  if (kprt_table.kprt_controller_start != nullptr &&
      kprt_table.kprt_controller_start(handle, &code) != 0) {
    return true;
  }
  *status = code;
  *handle = 0;
  return false;
}

// A failed stop keeps the handle, since the controller behind it hasn't ended.
bool StopController(kprt_controller_handle* handle, int32_t* status) {
  kprt_result_code code = KPRT_RESULT_SUCCESS;
  if (kprt_table.kprt_controller_stop == nullptr ||
      kprt_table.kprt_controller_stop(*handle, &code) == 0) {
    *status = code;
    return false;
  }
  *handle = 0;
  return true;
}

// A failed finalize leaves the flag set, so the library still counts as initialized and another
// call would try again.
bool FinalizeLibrary(int32_t* status) {
  if (!library_initialized) return true;
  int32_t bytes = 0;
  int32_t pools = 0;
  int32_t code = KPRT_RESULT_SUCCESS;
  if (kprt_table.kprt_library_get_unfreed_arguments != nullptr) {
    kprt_table.kprt_library_get_unfreed_arguments(&bytes, &pools, &code);
  }
  if (kprt_table.kprt_library_finalize != nullptr && kprt_table.kprt_library_finalize() != 0) {
    library_initialized = false;
    return true;
  }
  const cLibraryState figures = ReadLibraryState();
  *status = figures.read ? figures.finalize_code : kFinalizeCodeUnknown;
  return false;
}

bool IsLibraryInitialized() { return library_initialized; }
