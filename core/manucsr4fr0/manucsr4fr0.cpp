/*
 * Serves fetches from the local file system for the network "FS". Each fetch is a small state
 * machine: proceed runs one step per call, in the order question, root, directories, size, read,
 * finish, while the status tells the caller whether to proceed, answer, take the block or end. The
 * calls that take a block or give an answer set the status back to working, which lets the next
 * proceed run. The object's lock guards the slot table, the folder and the remembered answer; the
 * fields of a fetch are mostly changed outside it, so calls on one fetch must not overlap.
 */
#include "manucsr4fr0/manucsr4fr0.h"

#include "callfile/callfile.h"
#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "mstring/mstring.h"
#include "rootclass/rootclass.h"
#include "stringconv/stringconv.h"
#include "ucsrfields/ucsrfields.h"
#include "ucsrswitch/ucsrswitch-network-unit.h"
#include "ucsrswitch/ucsrswitch.h"
#include "ucsrtoolbox/ucsrtoolbox.h"
#include "ucsrva/ucsrva.h"

namespace {

// The step names the work that the next proceed will do, not the work last done. step_idle has no
// work: run_step answers it with 215000.
enum step : uint32_t {
  step_idle = 300,
  step_question = 301,
  step_root = 302,
  step_directories = 303,
  step_size = 304,
  step_read = 305,
  step_finish = 306,
};

// Byte limits of names handed to the file layer.
constexpr uint32_t max_directory_bytes = 129;
constexpr uint32_t max_file_bytes = 128;
// Counted in code points, unlike the byte limits above; it fixes the points array at 1024 * 4 =
// 4096 bytes, which the functions using it keep on the stack.
constexpr uint32_t max_target_length = 1024;

// The subject has an underscore and must match the one that fetch_set_answer compares; the field
// read from the answer is spelled "folder-path", with a hyphen.
constexpr const char* folder_question = "<ucsr-question component='FS' subject='folder_path'/>";

// Owns its strings, streams, path and file, which free_fetch releases. The memory is zeroed at
// creation, so a handle not yet made reads as 0 or null.
struct fetch {
  uint32_t maximum_block_size;
  uint32_t maximum_content_size;
  // The whole target until the directories step, the bare file name after it.
  ustring target;
  mstream_handle body;
  uint32_t kind;
  uint32_t step;
  uint32_t status;
  ucsr_fetch_progress progress;
  int32_t question;
  // The directory reached so far: created by the root step, then moved down one level at a time by
  // the directories step.
  callfile_path path;
  callfile_file file;  // open from the size step to the end of the read
  // The fetch's own copy of the final folder, so that the root step can read it without the
  // object's lock.
  mstring_handle folder;
  mstream_handle content;
  // This and issue have meaning only while status is ucsr_status_failed.
  uint32_t failure_class;
  uint32_t issue;
};

// The lock and the three strings live as long as the object; the other fields belong to the open
// path and go back to zero in reset.
struct record {
  callthrd_mutex lock;
  int32_t open;
  mstring_handle folder;
  uint32_t maximum_fetches;
  // Length of the slots array, counting the empty places that ended fetches leave. It never
  // exceeds maximum_fetches while a path is open.
  uint32_t slot_count;
  fetch** slots;
  // The last answer accepted and the folder path it gave: every fetch of a path asks the same
  // question, so a repeated answer is not read again. Empty while none; under the lock.
  ustring known_answer;
  ustring known_folder_path;
};

constinit rootclass_class_unit<record> own_class;

// Both pointers are nulled, so it may run again: step_end calls it first and free_fetch once more
// when the fetch ends.
void release_path(fetch* f) {
  if (f->file != nullptr) callfile_close(f->file);
  f->file = nullptr;
  if (f->path != nullptr) callfile_path_destroy(f->path);
  f->path = nullptr;
}

void free_fetch(fetch* f) {
  // Ended fetches leave null slots, and reset passes every slot here.
  if (f == nullptr) return;
  release_path(f);
  ustring_object_destroy(f->target);
  mstream_object_destroy(f->body);
  mstring_object_destroy(f->folder);
  mstream_object_destroy(f->content);
  callmem_deallocate_func(f, "manucsr4fr0", nullptr);
}

// Frees every fetch and closes; the lock and the folder string stay.
bool reset(record* r) {
  for (uint32_t i = 0; i < r->slot_count; ++i) free_fetch(r->slots[i]);
  callmem_deallocate_func(r->slots, "manucsr4fr0", nullptr);
  r->slots = nullptr;
  r->slot_count = 0;
  r->open = 0;
  r->maximum_fetches = 0;
  const bool forgotten =
      ustring_clear(r->known_answer) == 1 && ustring_clear(r->known_folder_path) == 1;
  // The folder is cleared on the left of the &&, so it is emptied even when forgetting the answer
  // failed. The result is true only if all three strings were cleared.
  return mstring_clear(r->folder) == 1 && forgotten;
}

int32_t fail(uint32_t* code, uint32_t value) {
  *code = value;
  return 0;
}

// The fetch of that id, or null. The slots are read under the lock.
fetch* find_fetch(record* r, uint32_t id) {
  // The lock is needed because a fetch_begin on another thread may move the array while growing
  // it. The fetch is a separate allocation, so its pointer stays good after the lock is left,
  // until fetch_end or reset frees it. Id 1 is slot 0, and id 0 is refused.
  callthrd_mutex_enter(r->lock);
  fetch* f = id >= 1 && id <= r->slot_count ? r->slots[id - 1] : nullptr;
  callthrd_mutex_leave(r->lock);
  return f;
}

// The code points of a string, at most max_target_length of them.
struct points {
  // Not initialised; only the first length items may be read, and only after load has returned
  // true.
  uint32_t items[max_target_length];
  uint32_t length = 0;

  bool load(ustring s) {
    const int32_t n = ustring_length(s);
    if (n < 0 || static_cast<uint32_t>(n) > max_target_length) return false;
    length = 0;
    // An empty string is a success with length 0; callers that need content must test length
    // themselves.
    if (n == 0) return true;
    buffer_record buffer{static_cast<uint32_t>(n), items};
    return ustring_save_to_buffer(s, &buffer, &length) == 1;
  }
};

// Writes code points [from, to) as a zero-terminated ASCII name of at most limit bytes.
bool ascii_name(const points& p, uint32_t from, uint32_t to, uint32_t limit, char* out) {
  // Needs from <= to, since the difference is unsigned, and an out of limit + 1 bytes for the
  // zero. For the target "/ab/c", from 1 and to 3 give "ab".
  if (to - from > limit) return false;
  for (uint32_t i = from; i < to; ++i) {
    // A code point above 0x7F would be cut to another character by the cast, so it is refused
    // rather than converted.
    if (p.items[i] > 0x7F) return false;
    out[i - from] = static_cast<char>(p.items[i]);
  }
  out[to - from] = '\0';
  return true;
}

// ---- Path validation ---------------------------------------------------------------------------

// The folder rule; on failure the code with field index 0.
uint32_t folder_fault(ustring folder) {
  const int32_t length = ustring_length(folder);
  if (length <= 0) return 300011;
  if (static_cast<uint32_t>(length) > manucsr4fr0_max_folder_length) return 300012;
  // Accepted before the last-character test, which would refuse it. So "/" and "/music" pass,
  // while "/music/" gives 300013.
  if (ustring_same_string(folder, "/") == 1) return 0;
  // Looks for two dots anywhere, not just as a whole directory name: "/a..b" is refused as well as
  // "/a/../b".
  if (ustring_pos_string("..", folder) > 0) return 300008;
  // Positions count from 1, so the last character is at length itself.
  const uint32_t last = ustring_char(folder, length);
  if (last == '/' || last == '\\') return 300013;
  return 0;
}

// The network's check of a path; the folder value is copied into folder_out when it is given.
int32_t validate(ustring path, ucsr_fields_error* error, ustring folder_out) {
  // The comma sets the code and still returns 0.
  if (ustring_object_is(path) != 1) return error->code = 300001, 0;
  const ustring id = ustring_object_create();
  if (id == 0) return error->code = 305001, 0;
  ucsr_block_error block{0, 0, 0};
  const int32_t generic = ucsrva_validate_path_generic(path, id, &block);
  // Compared now because id is destroyed on the next line, but judged only after the generic
  // result, so that a malformed path reports its own fault first.
  const int32_t is_fs = ustring_same_string(id, "FS");
  ustring_object_destroy(id);
  if (generic != 1) {
    // A code above 999999 is kept, 305000..309998 becomes 305001, and the rest becomes 300002;
    // 310004, for example, ends as 300002.
    if (block.code > 999999) {
      error->code = block.code;
    } else if (block.code >= 305000 && block.code <= 309998) {
      error->code = 305001;
    } else {
      error->code = 300002;
    }
    return 0;
  }
  if (is_fs != 1) return error->code = 300003, 0;
  ucsrtoolbox_fieldset* set = ucsrtoolbox_fieldset_create(1);
  if (set == nullptr) return error->code = 305001, 0;
  uint32_t code = 0;
  int32_t ok = 0;
  if (ucsrva_fieldset_from_ucsr_block(set, ucsrva_kind_path, path, &code) != 1) {
    // The set is created for one field. Set code 8 alone is blamed on the path, at field index 1,
    // the place after that field; other set codes count as internal.
    if (code == 8) {
      error->code = 300004;
      error->field_index = 1;
    } else {
      error->code = 305003;
    }
  } else if (set->filled == 0 || ustring_same_string(set->items[0].key, "folder") != 1) {
    // filled is tested before items[0] is read, so a path without fields ends here too.
    error->code = 300005;
    error->field_index = 0;
  } else if (const uint32_t fault = folder_fault(set->items[0].value); fault != 0) {
    error->code = fault;
    error->field_index = 0;
  } else {
    ok = 1;
    if (folder_out != 0 && ustring_full_copy(folder_out, set->items[0].value) != 1) {
      error->code = 305002;
      ok = 0;
    }
  }
  // Reached by every branch after the creation, so the set is freed whether or not the path
  // passed.
  ucsrtoolbox_fieldset_destroy(set);
  return ok;
}

// ---- Fetch steps -------------------------------------------------------------------------------

void fail_fetch(fetch* f, uint32_t failure_class, uint32_t issue) {
  // A failed fetch is a normal outcome: the step still returns 1 and the caller learns of it from
  // the status. The step left behind does not matter, since proceed refuses a failed fetch; its
  // path and file are held until fetch_end.
  f->status = ucsr_status_failed;
  f->failure_class = failure_class;
  f->issue = issue;
}

// An internal failure: the code is written, the path object released and the step set idle, so
// that the next proceed fails.
int32_t internal_failure(fetch* f, uint32_t* code, uint32_t value) {
  *code = value;
  release_path(f);
  // Idle falls to the default of run_step. The status is left alone, so a working fetch can still
  // be cancelled, which sets step_finish and leads it to an end.
  f->step = step_idle;
  return 1;
}

// Decides where the folder comes from. "/music" is copied at once; "./music" begins with a dot, so
// the caller must be asked what the dot stands for.
int32_t step_ask(record* r, fetch* f, uint32_t* code) {
  callthrd_mutex_enter(r->lock);
  bool ok = true;
  if (mstring_byte(r->folder, 1) == '.') {
    f->status = ucsr_status_question_ready;
    f->question = 1;
  } else {
    ok = mstring_full_copy(f->folder, r->folder) == 1;
  }
  // Left before the failure is handled, since what follows touches only the fetch.
  callthrd_mutex_leave(r->lock);
  if (!ok) return internal_failure(f, code, 215001);
  // Set in both cases: after a question, proceed runs no step until the answer has put the status
  // back to working, and then starts at the root.
  f->step = step_root;
  return 1;
}

int32_t step_open_root(fetch* f, uint32_t* code) {
  // Moved on in advance; internal_failure sets it back to idle, and after fail_fetch it is not
  // used.
  f->step = step_directories;
  char text[callfile_root_text_limit];
  const int32_t length = mstring_length(f->folder);
  // An empty folder, or one too long for the buffer, is reported to the caller as a folder not
  // found, not as an internal failure.
  if (length <= 0 || static_cast<uint32_t>(length) >= callfile_root_text_limit) {
    fail_fetch(f, ucsr_failure_location, manucsr4fr0_issue_folder_not_found);
    return 1;
  }
  buffer_record buffer{callfile_root_text_limit, text};
  uint32_t count = 0;
  if (mstring_save_to_buffer(&buffer, f->folder, &count) != 1) {
    return internal_failure(f, code, 215002);
  }
  // Describes just the count bytes written, as opposed to the whole buffer above.
  buffer_record folder{count, text};
  f->path = callfile_path_create_root_dir(&folder, 1);
  // The first touch of the disk: path_open does not look for the folder, so a missing one shows up
  // here, as a failed fetch.
  if (f->path == nullptr) fail_fetch(f, ucsr_failure_location, manucsr4fr0_issue_folder_not_found);
  return 1;
}

int32_t step_enter_directories(fetch* f, uint32_t* code) {
  f->step = step_size;
  points p;
  if (!p.load(f->target) || p.length == 0 || p.items[0] != '/') {
    return internal_failure(f, code, 215011);
  }
  // start is the first code point of the current name. For "/a/bc/d.txt", the slash at 2 gives "a"
  // and start 3, the slash at 5 gives "bc" and start 6; the copy after the loop then takes 5 code
  // points from position 7, counted from 1, which is "d.txt".
  uint32_t start = 1;
  char name[max_directory_bytes + 1];
  for (uint32_t i = 1; i < p.length; ++i) {
    if (p.items[i] != '/') continue;
    // Tested apart from ascii_name, which would refuse it too, so that 215012 means too long and
    // 215013 means not ASCII.
    if (i - start > max_directory_bytes) return internal_failure(f, code, 215012);
    if (!ascii_name(p, start, i, max_directory_bytes, name)) {
      return internal_failure(f, code, 215013);
    }
    // Each call goes down from the directory reached before, so the names must be entered in
    // order.
    if (callfile_path_change_dir(f->path, name) != 1) {
      fail_fetch(f, ucsr_failure_target_missing, manucsr4fr0_issue_target_folder_not_found);
      return 1;
    }
    start = i + 1;
  }
  // The target keeps only the file name.
  if (ustring_copy(f->target, f->target, static_cast<int32_t>(start) + 1,
                   static_cast<int32_t>(p.length - start)) != 1) {
    return internal_failure(f, code, 215014);
  }
  return 1;
}

// The file name held by the target, as ASCII.
bool file_name(fetch* f, char* name) {
  // Right only after the directories step has cut the target; before that the name would still
  // hold slashes. name needs max_file_bytes + 1 bytes.
  points p;
  return p.load(f->target) && ascii_name(p, 0, p.length, max_file_bytes, name);
}

// The file is opened once here and read through the same handle by the next step, so that a fetch
// looks the name up in its folder only once; the open gives the size.
int32_t step_read_size(fetch* f, uint32_t* code) {
  char name[max_file_bytes + 1];
  if (!file_name(f, name)) return internal_failure(f, code, 215021);
  // Starts negative, so an open that leaves it untouched counts as a missing file.
  int32_t size = -1;
  f->file = callfile_open_sized(f->path, name, &size);
  if (size < 0) {
    fail_fetch(f, ucsr_failure_target_missing, manucsr4fr0_issue_target_name_not_found);
    return 1;
  }
  // The cast is sound because a negative size has already left. A size equal to the maximum
  // passes: with 1000, a file of 1000 bytes is read and one of 1001 fails.
  if (static_cast<uint32_t>(size) > f->maximum_content_size) {
    fail_fetch(f, ucsr_failure_content_too_large, manucsr4fr0_issue_content_size_exceeded);
    return 1;
  }
  f->progress.content_size = size;
  f->step = step_read;
  return 1;
}

// Reads the count bytes that the stream holds from the open file, straight into the stream: the
// size is known, so one read takes them all unless the file ends first.
bool read_into(callfile_file file, uint32_t count, mstream_handle content) {
  // The lambda captures nothing, so that it can serve as a plain function pointer; the file
  // reaches it through context.
  const mstream_range_filler fill = [](uint8_t* bytes, uint32_t wanted, void* context) -> int32_t {
    // A read may bring less than asked. If 1000 bytes are wanted and 600 come, the next round asks
    // for 400 at bytes + 600. Zero wanted succeeds without a read.
    for (uint32_t done = 0; done < wanted;) {
      const buffer_record room{wanted - done, bytes + done};
      uint32_t got = 0;
      if (callfile_read(&room, wanted - done, static_cast<callfile_file>(context), &got) != 1) {
        return 0;
      }
      done += got;
    }
    return 1;
  };
  return mstream_fill_range(content, 0, count, fill, file) == 1;
}

int32_t step_read_file(fetch* f, uint32_t* code) {
  if (f->file == nullptr) return internal_failure(f, code, 215031);
  if (mstream_clear(f->content) != 1) return internal_failure(f, code, 215032);
  // The size is read again: a file that grew since the size step still may not pass the maximum.
  const int32_t size = callfile_size(f->file);
  if (size >= 0 && static_cast<uint32_t>(size) > f->maximum_content_size) {
    fail_fetch(f, ucsr_failure_content_too_large, manucsr4fr0_issue_content_size_exceeded);
    return 1;
  }
  // The order matters: the size must be known good before the cast, and the stream must have its
  // full length before read_into fills that range.
  if (size < 0 || mstream_set_size(f->content, static_cast<uint32_t>(size)) != 1 ||
      !read_into(f->file, static_cast<uint32_t>(size), f->content)) {
    // Drops whatever part was read, so that a failed fetch holds no half content.
    mstream_clear(f->content);
    fail_fetch(f, ucsr_failure_content_unreadable, manucsr4fr0_issue_read_error);
    return 1;
  }
  callfile_close(f->file);
  f->file = nullptr;
  // Rewound after filling; get_block copies this stream from here.
  if (mstream_set_position(f->content, 0) != 1) return internal_failure(f, code, 215033);
  f->progress.content_received = size;
  // The whole file is one block. proceed now refuses with 210005 until get_block has taken it, and
  // then runs the finish step.
  f->status = ucsr_status_block_ready;
  f->step = step_finish;
  return 1;
}

void step_end(fetch* f) {
  release_path(f);
  f->step = step_idle;
  // The old status decides the new one: a requested cancel ends as cancelled, while a fetch whose
  // block was taken, or whose body was declined, ends as completed.
  f->status = f->status == ucsr_status_cancel_requested ? ucsr_status_cancelled
                                                        : ucsr_status_completed;
}

// Runs exactly one step, so the caller regains control between opening, walking, sizing and
// reading and can cancel there.
int32_t run_step(record* r, fetch* f, uint32_t* code) {
  switch (f->step) {
    case step_question: return step_ask(r, f, code);
    case step_root: return step_open_root(f, code);
    case step_directories: return step_enter_directories(f, code);
    case step_size: return step_read_size(f, code);
    case step_read: return step_read_file(f, code);
    case step_finish: step_end(f); return 1;
    default: return fail(code, 215000);
  }
}

// Sets the fetch folder from the answered folder path (UTF-8) and the path's folder. Under the lock.
bool set_fetch_folder(record* r, fetch* f, ustring answered) {
  const int32_t length = mstring_length(r->folder);
  const bool dot_only = length == 1;
  const bool dot_slash = length >= 2 && mstring_byte(r->folder, 2) == '/';
  // A folder such as ".music" begins with a dot, so the question was asked, but the dot is part of
  // the name; the answer is then not used.
  if (!dot_only && !dot_slash) return mstring_full_copy(f->folder, r->folder) == 1;
  if (stringconv_mstring_utf8_from_ustring(f->folder, answered, 0) != 1) return false;
  // Appends the path's folder without its dot. With "./music" (7 bytes) and the answer "/home",
  // the 6 bytes from position 2 make "/home/music"; with "." nothing is left to append.
  return mstring_concat_copy(f->folder, r->folder, 2, length - 1) == 1;
}

// Filled by position, so the order must be that of ucsr_network_functions. A swap of stop, cancel
// and end, which share one signature, would still compile.
const ucsr_network_functions network_table = {
    manucsr4fr0_object_create,    manucsr4fr0_object_destroy,    manucsr4fr0_object_is,
    manucsr4fr0_clear,            manucsr4fr0_path_open,         manucsr4fr0_path_close,
    manucsr4fr0_fetch_begin,      manucsr4fr0_fetch_proceed,     manucsr4fr0_fetch_set_block,
    manucsr4fr0_fetch_get_block,  manucsr4fr0_fetch_get_question, manucsr4fr0_fetch_set_answer,
    manucsr4fr0_fetch_stop,       manucsr4fr0_fetch_cancel,      manucsr4fr0_fetch_get_error,
    manucsr4fr0_fetch_end,        manucsr4fr0_validate_path,
};

}  // namespace

int32_t manucsr4fr0_unit_takeoff() {
  // The identifier must equal the one that validate compares. The table is handed over by address
  // and has static storage, so it lives as long as the program.
  return ucsrswitch_network_unit_takeoff(own_class, "manucsr4fr0", manucsr4fr0_max_objects, "FS",
                                         &network_table);
}

int32_t manucsr4fr0_unit_landing() {
  return ucsrswitch_network_unit_landing(own_class, "FS");
}

int32_t manucsr4fr0_unit_is_cruising() { return own_class.is_cruising(); }

uint32_t manucsr4fr0_object_create() {
  const uint32_t handle = own_class.create();
  record* r = own_class.find(handle);
  if (r == nullptr) return 0;
  r->lock = callthrd_mutex_create();
  r->folder = mstring_object_create();
  r->known_answer = ustring_object_create();
  r->known_folder_path = ustring_object_create();
  // The four are tested together after the last creation, so that one destroy cleans up whichever
  // of them exist.
  if (r->lock == nullptr || r->folder == 0 || r->known_answer == 0 || r->known_folder_path == 0) {
    manucsr4fr0_object_destroy(handle);
    return 0;
  }
  return handle;
}

int32_t manucsr4fr0_object_destroy(uint32_t object) {
  // reset lets go of the fetches and the path; the lambda then has the lock and the strings left
  // to free. The lock may be null when creation gave up half-way.
  return ucsrswitch_network_object_destroy(own_class, object, reset, [](record* d) {
    if (d->lock != nullptr) callthrd_mutex_destroy(d->lock);
    mstring_object_destroy(d->folder);
    ustring_object_destroy(d->known_answer);
    ustring_object_destroy(d->known_folder_path);
  });
}

int32_t manucsr4fr0_object_is(uint32_t object) { return own_class.is(object); }

int32_t manucsr4fr0_clear(uint32_t object) {
  return ucsrswitch_network_clear(own_class, object, reset);
}

int32_t manucsr4fr0_validate_path(ustring path, ucsr_fields_error* error) {
  if (error == nullptr) return 0;
  return validate(path, error, 0);
}

int32_t manucsr4fr0_path_open(uint32_t object, ustring path, uint32_t count, uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(object);
  if (r == nullptr) return fail(code, 100001);
  ucsr_fields_error error{0, -1};
  if (validate(path, &error, 0) != 1) {
    // Narrows the field codes to those of open: 300001 and 300002 become 100002, 300003 becomes
    // 100003, other codes below 305000 become 100004 (300013, say), and the rest, XML codes
    // included, 105001.
    const uint32_t c = error.code;
    if (c == 300001 || c == 300002) return fail(code, 100002);
    if (c == 300003) return fail(code, 100003);
    return fail(code, c < 305000 ? 100004 : 105001);
  }
  if (count < 1 || count > 64) return fail(code, 100005);
  if (r->open != 0) return fail(code, 100006);
  ucsrtoolbox_fieldset* set = ucsrtoolbox_fieldset_create(1);
  if (set == nullptr) return fail(code, 105002);
  uint32_t set_code = 0;
  uint32_t failure = 0;
  // validate keeps no result, so the block is read a second time to get the folder. It has already
  // passed, hence a failure here is reported as internal.
  if (ucsrva_fieldset_from_ucsr_block(set, ucsrva_kind_path, path, &set_code) != 1) {
    failure = 105003;
  } else if (stringconv_mstring_utf8_from_ustring(r->folder, set->items[0].value, 0) != 1) {
    failure = 105004;
  }
  ucsrtoolbox_fieldset_destroy(set);
  if (failure != 0) {
    // The conversion may have left something behind; a closed object keeps an empty folder.
    mstring_clear(r->folder);
    return fail(code, failure);
  }
  r->maximum_fetches = count;
  r->open = 1;
  return 1;
}

int32_t manucsr4fr0_path_close(uint32_t object, uint32_t* code) {
  return ucsrswitch_network_path_close(own_class, object, reset, 115001, code);
}

int32_t manucsr4fr0_fetch_begin(uint32_t object, ustring target, uint32_t kind,
                                const ucsr_fetch_limits* limits, uint32_t* fetch_id,
                                uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(object);
  if (r == nullptr) return fail(code, 200001);
  // The manager makes the same check, but this function can also be reached directly through the
  // table.
  const uint32_t refused = ucsrva_check_fetch_begin_arguments(target, kind, limits, fetch_id);
  if (refused != 0) return fail(code, refused);
  if (r->open == 0) return fail(code, 200007);
  // Refused before anything is allocated, so there is nothing to free.
  if (kind == ucsr_fetch_kind_post || kind == ucsr_fetch_kind_post_other) {
    return fail(code, 200008);
  }
  auto* f = static_cast<fetch*>(callmem_allocate_func(1, sizeof(fetch), "manucsr4fr0", 0));
  if (f == nullptr) return fail(code, 205000);
  // Required before the first exit through free_fetch, which reads every handle and pointer of the
  // fetch.
  callmem_set(f, 0, sizeof(fetch));
  f->target = ustring_object_create();
  f->body = mstream_object_create();
  f->folder = mstring_object_create();
  f->content = mstream_object_create();
  if (f->target == 0 || f->body == 0 || f->folder == 0 || f->content == 0) {
    free_fetch(f);
    return fail(code, 205000);
  }
  // A copy is needed because the directories step later cuts the target down to the file name.
  if (ustring_full_copy(f->target, target) != 1) {
    free_fetch(f);
    return fail(code, 205001);
  }
  f->maximum_block_size = limits->maximum_block_size;
  f->maximum_content_size = limits->maximum_content_size;
  f->kind = kind;
  f->step = step_question;
  f->status = ucsr_status_working;
  f->progress = {-1, 0, -1, 0};
  uint32_t failure = 0;
  uint32_t slot = 0;
  // The fetch is complete by now, so the lock covers just the search for a slot and the entry, and
  // another thread never finds a half-built fetch.
  callthrd_mutex_enter(r->lock);
  while (slot < r->slot_count && r->slots[slot] != nullptr) ++slot;
  // The first empty slot is taken again, so ids are reused: with 1, 2 and 3 under way, ending 2
  // makes the next fetch 2. The array grows only when it has no gap, and then slot_count is also
  // the number of fetches held.
  if (slot == r->slot_count) {
    if (r->slot_count >= r->maximum_fetches) {
      failure = 200009;
    } else {
      void* grown = callmem_reallocate_func(r->slots, r->slot_count + 1, sizeof(fetch*),
                                            "manucsr4fr0");
      // grown is kept apart so that the old array is not lost when the call fails.
      if (grown == nullptr) {
        failure = 205003;
      } else {
        r->slots = static_cast<fetch**>(grown);
        // slot still equals the old count, which is now the last valid index.
        ++r->slot_count;
      }
    }
  }
  if (failure == 0) r->slots[slot] = f;
  callthrd_mutex_leave(r->lock);
  if (failure != 0) {
    // The fetch never entered the table, so it can be freed without the lock.
    free_fetch(f);
    return fail(code, failure);
  }
  *fetch_id = slot + 1;
  return 1;
}

int32_t manucsr4fr0_fetch_proceed(uint32_t object, uint32_t fetch_id, uint32_t* status,
                                  ucsr_fetch_progress* progress, uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(object);
  if (r == nullptr) return fail(code, 210001);
  if (status == nullptr) return fail(code, 210002);
  if (r->open == 0) return fail(code, 210003);
  fetch* f = find_fetch(r, fetch_id);
  if (f == nullptr) return fail(code, 210004);
  // Waiting for an answer is not an error: the call succeeds, runs no step and leaves progress
  // unwritten.
  if (f->status == ucsr_status_answer_wanted) {
    *status = f->status;
    return 1;
  }
  // In the remaining states the caller must act first, by fetching the question, taking the block
  // or ending the fetch.
  if (f->status != ucsr_status_working && f->status != ucsr_status_body_declined &&
      f->status != ucsr_status_cancel_requested) {
    return fail(code, 210005);
  }
  if (run_step(r, f, code) != 1) return 0;
  *status = f->status;
  if (progress != nullptr) *progress = f->progress;
  return 1;
}

int32_t manucsr4fr0_fetch_set_block(uint32_t object, uint32_t fetch_id, mstream_handle stream,
                                    uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(object);
  if (r == nullptr) return fail(code, 220001);
  if (mstream_object_is(stream) != 1) return fail(code, 220002);
  if (r->open == 0) return fail(code, 220003);
  fetch* f = find_fetch(r, fetch_id);
  if (f == nullptr) return fail(code, 220004);
  if (f->status != ucsr_status_body_wanted) return fail(code, 220005);
  // Copied before the status changes, so a failed copy leaves the fetch still waiting for its
  // body.
  if (mstream_full_copy(f->body, stream) != 1) return fail(code, 225001);
  f->status = ucsr_status_working;
  return 1;
}

int32_t manucsr4fr0_fetch_get_block(uint32_t object, uint32_t fetch_id, mstream_handle stream,
                                    uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(object);
  if (r == nullptr) return fail(code, 230001);
  if (mstream_object_is(stream) != 1) return fail(code, 230002);
  if (r->open == 0) return fail(code, 230003);
  fetch* f = find_fetch(r, fetch_id);
  if (f == nullptr) return fail(code, 230004);
  if (f->status != ucsr_status_block_ready) return fail(code, 230005);
  // On failure the status stays block_ready and the content is kept, so the call can be repeated.
  if (mstream_full_copy(stream, f->content) != 1) return fail(code, 235001);
  // The caller reads the block from its start.
  mstream_set_position(stream, 0);
  f->status = ucsr_status_working;
  return 1;
}

int32_t manucsr4fr0_fetch_get_question(uint32_t object, uint32_t fetch_id, ustring text,
                                       uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(object);
  if (r == nullptr) return fail(code, 240001);
  if (ustring_object_is(text) != 1) return fail(code, 240002);
  if (r->open == 0) return fail(code, 240003);
  fetch* f = find_fetch(r, fetch_id);
  if (f == nullptr) return fail(code, 240004);
  if (f->status != ucsr_status_question_ready) return fail(code, 240005);
  if (ustring_from_string(text, folder_question, 0) != 1) return fail(code, 245001);
  // Set only after the text was written; until then the question can be asked for again.
  f->status = ucsr_status_answer_wanted;
  return 1;
}

int32_t manucsr4fr0_fetch_set_answer(uint32_t object, uint32_t fetch_id, ustring text,
                                     uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(object);
  if (r == nullptr) return fail(code, 250001);
  if (ustring_object_is(text) != 1) return fail(code, 250002);
  if (r->open == 0) return fail(code, 250003);
  fetch* f = find_fetch(r, fetch_id);
  if (f == nullptr) return fail(code, 250004);
  if (f->status != ucsr_status_answer_wanted) return fail(code, 250005);
  // An empty known_answer means that none is remembered, so an empty text would match it and be
  // taken as known. It must be refused before the comparison.
  if (ustring_is_empty(text) == 1) return fail(code, 250002);
  // Compared and used under one lock, because an answer to another fetch may replace the
  // remembered pair in between.
  callthrd_mutex_enter(r->lock);
  const bool known = ustring_same_value(text, r->known_answer) == 1;
  const bool known_set = known && set_fetch_folder(r, f, r->known_folder_path);
  callthrd_mutex_leave(r->lock);
  if (known) {
    // The status is still answer_wanted, here and in the failures below, so the caller may answer
    // again.
    if (!known_set) return fail(code, 255005);
    f->status = ucsr_status_working;
    return 1;
  }
  const ustring value = ustring_object_create();
  if (value == 0) return fail(code, 255001);
  const ucsrfields reader = ucsrfields_object_create();
  if (reader == 0) {
    ustring_object_destroy(value);
    return fail(code, 255002);
  }
  uint32_t failure = 0;
  ucsr_block_error error{0, 0, 0};
  if (ucsrfields_init(reader, ucsrva_kind_answer, text, &error) != 1) {
    // 305000..309998 counts as an internal failure of the reader and gives 255003; other codes
    // blame the answer itself and give 250002.
    failure = error.code >= 305000 && error.code <= 309998 ? 255003 : 250002;
  } else if (ustring_is_empty(ucsrfields_get_qa_subject_ref(reader)) == 1) {
    failure = 255004;
  } else if (ustring_same_string(ucsrfields_get_qa_subject_ref(reader), "folder_path") != 1) {
    failure = 250002;
  } else {
    uint32_t read_code = 0;
    // Held across the folder and the remembered pair, so that no other fetch sees a new answer
    // beside an old folder path. An answer is remembered only once it has given a folder, and
    // clearing known_answer alone is enough to forget it.
    callthrd_mutex_enter(r->lock);
    if (ucsrfields_get_fields_value(reader, "folder-path", value, 1, &read_code) != 1 ||
        !set_fetch_folder(r, f, value)) {
      failure = 255005;
    } else if (ustring_full_copy(r->known_answer, text) != 1 ||
               ustring_full_copy(r->known_folder_path, value) != 1) {
      // Without room to remember it, the next answer is read again.
      ustring_clear(r->known_answer);
    }
    callthrd_mutex_leave(r->lock);
  }
  ucsrfields_object_destroy(reader);
  ustring_object_destroy(value);
  if (failure != 0) return fail(code, failure);
  // The step was set to the root when the question was asked, so the next proceed opens the
  // folder.
  f->status = ucsr_status_working;
  return 1;
}

int32_t manucsr4fr0_fetch_stop(uint32_t object, uint32_t fetch_id, uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(object);
  if (r == nullptr) return fail(code, 260001);
  if (r->open == 0) return fail(code, 260002);
  fetch* f = find_fetch(r, fetch_id);
  if (f == nullptr) return fail(code, 260003);
  if (f->status != ucsr_status_body_wanted) return fail(code, 260004);
  f->status = ucsr_status_body_declined;
  // The remaining steps are skipped: the next proceed releases what is held and reports completed.
  f->step = step_finish;
  return 1;
}

int32_t manucsr4fr0_fetch_cancel(uint32_t object, uint32_t fetch_id, uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(object);
  if (r == nullptr) return fail(code, 270001);
  if (r->open == 0) return fail(code, 270003);
  fetch* f = find_fetch(r, fetch_id);
  if (f == nullptr) return fail(code, 270004);
  // Just the states in which a fetch is under way without a body pending; one that has ended or is
  // already being cancelled gets 270005.
  if (f->status != ucsr_status_working && f->status != ucsr_status_block_ready &&
      f->status != ucsr_status_question_ready && f->status != ucsr_status_answer_wanted) {
    return fail(code, 270005);
  }
  // Only marks the fetch. One more proceed is needed to release the file and path and turn the
  // status into cancelled, after which fetch_end accepts it.
  f->status = ucsr_status_cancel_requested;
  f->step = step_finish;
  return 1;
}

int32_t manucsr4fr0_fetch_get_error(uint32_t object, uint32_t fetch_id, uint32_t* failure_class,
                                    ucsr_fetch_error* error, uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(object);
  if (r == nullptr) return fail(code, 280001);
  if (failure_class == nullptr) return fail(code, 280002);
  if (error == nullptr) return fail(code, 280003);
  if (r->open == 0) return fail(code, 280004);
  fetch* f = find_fetch(r, fetch_id);
  if (f == nullptr) return fail(code, 280005);
  // Class and issue are written by fail_fetch alone, so in any other status there is nothing to
  // report.
  if (f->status != ucsr_status_failed) return fail(code, 280006);
  *failure_class = f->failure_class;
  *error = {ucsr_component_fs, 1, f->issue};
  return 1;
}

int32_t manucsr4fr0_fetch_end(uint32_t object, uint32_t fetch_id, uint32_t* code) {
  if (code == nullptr) return 0;
  record* r = own_class.find(object);
  if (r == nullptr) return fail(code, 290001);
  if (r->open == 0) return fail(code, 290002);
  fetch* f = find_fetch(r, fetch_id);
  if (f == nullptr) return fail(code, 290003);
  // A fetch still under way must first be cancelled and proceeded to its end.
  if (f->status != ucsr_status_completed && f->status != ucsr_status_cancelled &&
      f->status != ucsr_status_failed) {
    return fail(code, 290004);
  }
  callthrd_mutex_enter(r->lock);
  // Emptied under the lock before the fetch is freed, so find_fetch can no longer hand it out. The
  // array keeps its length and the gap goes to a later fetch_begin.
  r->slots[fetch_id - 1] = nullptr;
  callthrd_mutex_leave(r->lock);
  free_fetch(f);
  return 1;
}
