// Slide tasks over a local-folder site written into a temporary output folder: the folder's
// "site" subfolder is the site's root, reached through the path "./site" whose folder question the
// task answers with the output folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "blist/blist.h"
#include "entry/entry.h"
#include "genksdl/genksdl-internal.h"
#include "kpuit/kpuit.h"
#include "libftext/libftext.h"
#include "packfile/packfile.h"
#include "manucsr/manucsr.h"
#include "mstring/mstring.h"
#include "setdata/setdata.h"
#include "srvrootpaths/srvrootpaths.h"
#include "support/site_files.h"
#include "support/units_fixture.h"
#include "ustring/ustring.h"
#include "xbutton/xbutton.h"

namespace genksdl_test {

namespace fs = std::filesystem;

using site_files::document;
using site_files::png;

// A home slide: a background picture, two buttons that show a second picture when selected, a
// session data set and a next element.
inline std::string home_slide(const std::string& first_picture = "/bg.png",
                              const std::string& second_picture = "/hi.png") {
  // The documents built here are also compared and edited as text: a test finds the /hi.png file
  // element by its exact attributes and overwrites the 15 characters of nature="static", so
  // attribute order and spacing matter. In both buttons the picture layer shows while the button
  // is not selected and the drawn rectangle while it is.
  return document(
      "<setdata dataid=\"s\"><data key=\"visit\">1</data></setdata>\n"
      "<session dataref=\"s\" remember=\"on\"/>\n"
      "<file fileid=\"bg\" nature=\"static\" name=\"" + first_picture + "\"/>\n"
      "<file fileid=\"hi\" nature=\"static\" name=\"" + second_picture + "\"/>\n"
      "<file fileid=\"two\" nature=\"static\" name=\"/two.ksdl\"/>\n"
      "<file fileid=\"three\" nature=\"static\" name=\"/three.ksdl\"/>\n"
      "<resimage resid=\"back\" size=\"640,480\" fileref=\"bg\"/>\n"
      "<resimage resid=\"mark\" size=\"160,120\" fileref=\"hi\"/>\n"
      "<resdraw resid=\"sel\" size=\"160,120\" figure=\"rect\" stroke=\"off\"/>\n"
      "<layer layerid=\"l_back\" leapout=\"all\" resref=\"back\" pos=\"0,0\" align=\"left-top\" "
      "combine=\"add\"/>\n"
      "<button buttonid=\"first\" goto=\"slide\" fileref=\"two\">\n"
      "<layer layerid=\"l_first\" leapout=\"lead\" resref=\"mark\" pos=\"40,40\" "
      "align=\"left-top\" combine=\"clip\" visible=\"not-selected\"/>\n"
      "<layer layerid=\"s_first\" leapout=\"lead\" resref=\"sel\" pos=\"40,40\" "
      "align=\"left-top\" combine=\"clip\" visible=\"selected\"/>\n"
      "</button>\n"
      "<button buttonid=\"second\" goto=\"slide\" fileref=\"three\">\n"
      "<layer layerid=\"l_second\" leapout=\"lead\" resref=\"mark\" pos=\"400,300\" "
      "align=\"left-top\" combine=\"clip\" visible=\"not-selected\"/>\n"
      "<layer layerid=\"s_second\" leapout=\"lead\" resref=\"sel\" pos=\"400,300\" "
      "align=\"left-top\" combine=\"clip\" visible=\"selected\"/>\n"
      "</button>\n"
      "<next delay=\"30\" fileref=\"two\"/>\n");
}

// Characters of 128 and above become '?', so two texts that differ only in such characters compare
// equal.
inline std::string text_of(ustring s) {
  std::string out;
  const int32_t n = ustring_length(s);
  // Positions in a ustring count from 1 to the length inclusive.
  for (int32_t i = 1; i <= n; ++i) {
    const uint32_t c = ustring_char(s, i);
    out += c < 128 ? static_cast<char>(c) : '?';
  }
  return out;
}

inline std::string bytes_of(mstring_handle m) {
  const int32_t n = mstring_length(m);
  // A length of zero or less gives an empty string instead of a huge size after the cast.
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  // The string counts from 0 and mstring_byte from 1, hence i + 1.
  for (int32_t i = 0; i < n; ++i) out[static_cast<size_t>(i)] = static_cast<char>(mstring_byte(m, i + 1));
  return out;
}

// What a run of a task gave.
struct Run {
  int32_t zone_ok = 1;
  int32_t succeeded = 0;
  genksdl_result result{};
  std::string message;
  std::vector<uint32_t> progress;  // after every zone call
  uint32_t error_slide_code = 0;
  // Copied out of the task as strings, so both documents stay readable after the task is
  // destroyed.
  std::string message_document;
  std::string details_document;
  // Counts a failing zone call too, which adds no progress entry; after a failure it is one more
  // than progress.size().
  uint32_t calls = 0;
};

}  // namespace genksdl_test

// Owns what its helpers create: each new handle goes into a list that TearDown empties, so tests
// must not destroy those handles themselves. A derived fixture that overrides TearDown has to call
// this one.
class SlideTask : public UnitsUpTo<unit_index_genksdl> {
 protected:
  void SetUp() override {
    UnitsUpTo<unit_index_genksdl>::SetUp();
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/genksdl-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    output_ = pattern;
    site_ = output_ + "/site";
    genksdl_test::fs::create_directories(site_);
    // Two levels up from the running program: /b/tests/prog gives /b/binaries.
    resources_ = (genksdl_test::fs::read_symlink("/proc/self/exe").parent_path().parent_path() /
                  "binaries")
                     .string();
    // The pointers lead into member strings, which stay unchanged until after srvrootpaths_clear
    // in TearDown.
    srvrootpaths_paths paths = {};
    paths.path[0] = resources_.c_str();
    paths.path[1] = output_.c_str();
    paths.path[2] = output_.c_str();
    ASSERT_EQ(srvrootpaths_setup(&paths), 1);
    uit_ = kpuit_object_create();
    ASSERT_EQ(kpuit_init(uit_, 1), 1);
  }
  void TearDown() override {
    // Tasks go first, since their inputs name the managers, texts, data sets and UI texts
    // destroyed after them.
    for (genksdl t : tasks_) EXPECT_EQ(genksdl_object_destroy(t), 1);
    for (manucsr m : managers_) manucsr_object_destroy(m);
    for (ustring s : strings_) ustring_object_destroy(s);
    for (uint32_t d : sets_) setdata_object_destroy(d);
    kpuit_object_destroy(uit_);
    // The font tables the error slides' texts loaded stay cached until emptied.
    libftext_empty_table_cache();
    srvrootpaths_clear();
    // Landing and taking off again restarts the unit, so it is up when the base class's TearDown
    // runs.
    packfile_unit_landing();
    EXPECT_EQ(packfile_unit_takeoff(), 1);
    // With an error code remove_all reports a failure there instead of throwing.
    std::error_code ignored;
    genksdl_test::fs::remove_all(output_, ignored);
    UnitsUpTo<unit_index_genksdl>::TearDown();
  }

  // Each call makes a new ustring that lives until TearDown, even when the value is empty.
  ustring text(const std::string& value) {
    const ustring s = ustring_object_create();
    if (!value.empty()) ustring_from_string(s, value.c_str(), 0);
    strings_.push_back(s);
    return s;
  }
  // The name must start with a slash, as it is appended without a separator: "/bg.png" lands in
  // the site, "bg.png" would become a sibling named "sitebg.png".
  void write(const std::string& name, const std::string& bytes) {
    const genksdl_test::fs::path p = site_ + name;
    genksdl_test::fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // a task reads the file.
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // A path manager with the path open.
  manucsr open_path(const std::string& path) {
    const manucsr m = manucsr_object_create();
    uint32_t code = 0;
    EXPECT_EQ(manucsr_path_open(m, text(path), 8, &code), 1) << code;
    // Registered even when the open failed, so the manager is still destroyed.
    managers_.push_back(m);
    return m;
  }
  manucsr local_site() {
    return open_path("<ucsr-path network='FS'><folder>./site</folder></ucsr-path>");
  }
  // Gives an input that genksdl_start accepts when the file name is not empty; the refusal test
  // spoils one field at a time. Fields not set here, such as session_fields and file_fields, stay
  // zero for a test to fill in. The network has to be the one of the manager's path.
  genksdl_input input(manucsr manager, const std::string& file, uint32_t nature = 401,
                      const std::string& network = "FS") {
    genksdl_input in{};
    in.path_manager = manager;
    in.ui_texts = uit_;
    in.network_id = text(network);
    in.slide_file = text(file);
    in.nature = nature;
    in.cache = 7;
    in.request_kind = 1;
    in.encoding = 101;
    in.ksdl_version = 201;
    in.address = text("Site*Example");
    in.network_name = text("Example");
    in.site_name = text("Site");
    in.address_script = 9;
    return in;
  }
  genksdl new_task() {
    const genksdl t = genksdl_object_create();
    EXPECT_NE(t, 0u);
    tasks_.push_back(t);
    return t;
  }
  // Starts a task and calls zone until no work is left (or a call fails).
  genksdl_test::Run run(const genksdl_input& in, genksdl task = 0) {
    genksdl_test::Run r;
    if (task == 0) task = new_task();
    EXPECT_EQ(genksdl_start(task, &in), 1);
    int32_t more = 1;
    // Longer than the task's own 60 s limit, so a time-out slide can still be prepared before the
    // loop gives up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (more != 0 && std::chrono::steady_clock::now() < deadline) {
      ++r.calls;
      r.zone_ok = genksdl_zone(task, &more);
      // Leaves before the progress is read, but collect still runs and picks up the error message.
      if (r.zone_ok == 0) break;
      uint32_t percent = 0;
      EXPECT_EQ(genksdl_get_progress(task, &percent), 1);
      r.progress.push_back(percent);
    }
    collect(task, &r);
    return r;
  }
  // Separate from run so that a test driving zone itself can gather the same outcome.
  void collect(genksdl task, genksdl_test::Run* r) {
    r->succeeded = genksdl_is_succeeded(task);
    EXPECT_EQ(genksdl_get_result(task, &r->result), 1);
    gen_error_info error{};
    EXPECT_EQ(genksdl_get_error(task, &error), 1);
    // With no message handle the string stays empty, which tests take as no error.
    if (error.message != 0) r->message = genksdl_test::text_of(error.message);
    // The slide code and the two documents come from the task's internal record, so the task must
    // still exist.
    const genksdl_task* t = genksdl_find(task);
    r->error_slide_code = t->error_slide_code;
    r->message_document = genksdl_test::bytes_of(t->document);
    r->details_document = genksdl_test::bytes_of(t->details_document);
  }
  std::string label(uint32_t ref) {
    // An empty text that the call below fills, destroyed with the others in TearDown.
    const ustring out = text("");
    EXPECT_EQ(kpuit_get_label_text_value(uit_, ref, out), 1);
    return genksdl_test::text_of(out);
  }

  std::string output_;
  std::string site_;
  std::string resources_;
  kpuit uit_ = 0;
  std::vector<genksdl> tasks_;
  std::vector<manucsr> managers_;
  std::vector<ustring> strings_;
  // No helper fills this list: a test that creates a data set adds it here to have it destroyed.
  std::vector<uint32_t> sets_;
};
