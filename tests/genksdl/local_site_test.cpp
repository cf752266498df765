// The slide task over a local-folder site: the rendered home slide with its progress, the error
// slides that stand for the failures of a site, aborts and the failure of an error slide itself.
#include <cstring>

#include "genksdl_fixture.h"
#include "xrepresentation/xrepresentation.h"

namespace {

using genksdl_test::document;
using genksdl_test::home_slide;
using genksdl_test::png;
using genksdl_test::text_of;

std::string message_of(kpuit uit, uint32_t code) {
  const ustring out = ustring_object_create();
  kpuit_genksdl_error_info info{static_cast<int32_t>(code), 0, 0};
  EXPECT_EQ(kpuit_get_genksdl_message_value(uit, &info, 900, out), 1);
  const std::string s = text_of(out);
  ustring_object_destroy(out);
  return s;
}

xbutton_data button(uint32_t list, uint32_t index) {
  xbutton_data d{};
  EXPECT_EQ(xbutton_get_data(blist_get_item(list, index), &d), 1);
  return d;
}

TEST_F(SlideTask, HomeSlideWithTwoImages) {
  const std::string home = home_slide();
  write("/home.ksdl", home);
  write("/bg.png", png(640, 480, 10, 20, 90));
  write("/hi.png", png(160, 120, 250, 240, 20));
  const genksdl_test::Run r = run(input(local_site(), "/home.ksdl"));
  ASSERT_EQ(r.zone_ok, 1);
  ASSERT_EQ(r.message, "");
  EXPECT_EQ(r.succeeded, 1);
  EXPECT_EQ(r.error_slide_code, 0u);
  const genksdl_result& res = r.result;
  EXPECT_EQ(res.error_slide, 0u);
  EXPECT_NE(res.lead, 0u);
  EXPECT_NE(res.vignette, 0u);
  EXPECT_EQ(res.details, 0u);
  EXPECT_EQ(res.request_kind, 1u);
  EXPECT_EQ(text_of(res.slide_file), "/home.ksdl");
  EXPECT_EQ(res.nature, 401u);
  EXPECT_EQ(res.cache, 7u);
  EXPECT_EQ(text_of(res.document_text), home);
  EXPECT_EQ(setdata_get_count(res.new_session_fields), 1);
  // The buttons in document order.
  ASSERT_EQ(blist_get_count(res.buttons), 2);
  EXPECT_EQ(text_of(button(res.buttons, 0).file_name), "/two.ksdl");
  EXPECT_EQ(text_of(button(res.buttons, 1).file_name), "/three.ksdl");
  EXPECT_EQ(res.next_present, 1u);
  EXPECT_EQ(res.next_delay, 30u);
  EXPECT_EQ(text_of(res.next_file), "/two.ksdl");
  EXPECT_EQ(res.next_nature, 401u);
  // Progress: never back, at most 98 until the end, 100 at the end.
  ASSERT_GE(r.progress.size(), 2u);
  for (size_t i = 0; i + 1 < r.progress.size(); ++i) {
    EXPECT_LE(r.progress[i], 98u) << "call " << i;
    EXPECT_LE(r.progress[i], r.progress[i + 1]) << "call " << i;
  }
  EXPECT_EQ(r.progress.back(), 100u);
}

// Every byte of a representation's pictures and masks, with its places and sizes.
std::string pictures_of(uint32_t representation) {
  std::string out;
  const auto add_rgba = [&out](bmp_handle picture) {
    bmp_size size{};
    uint32_t n = 0;
    uint8_t* p[4] = {};
    if (bmp_rgba_get_data(picture, &size, &n, &p[0], &p[1], &p[2], &p[3]) == 0) return out.append("none;");
    out += std::to_string(size.width) + "x" + std::to_string(size.height) + ":";
    for (const uint8_t* plane : p) out.append(reinterpret_cast<const char*>(plane), n);
    return out;
  };
  xrepresentation_raw_data raw{};
  if (xrepresentation_get_raw_data(representation, &raw) == 0) return "unreadable";
  add_rgba(raw.picture);
  for (int32_t row = 0; row < xrepresentation_get_rollover_count(representation); ++row) {
    for (int32_t i = 0; i < xrepresentation_get_piece_count(representation, row); ++i) {
      xrepresentation_piece_data piece{};
      EXPECT_EQ(xrepresentation_get_piece_data(representation, row, i, &piece), 1);
      out += std::to_string(piece.kind) + "@" + std::to_string(piece.left) + "," + std::to_string(piece.top) + ";";
      add_rgba(piece.picture);
      uint8_t* bits = nullptr;
      uint32_t bytes = 0;
      if (bmp_m_get_data(piece.mask, nullptr, &bytes, &bits) == 1) out.append(reinterpret_cast<const char*>(bits), bytes);
    }
  }
  return out;
}

// A slide opened again after another slide, each task stopped before the next one starts, gives
// the same pictures as its first open.
TEST_F(SlideTask, ASlideOpenedAgainGivesTheSamePictures) {
  write("/home.ksdl", home_slide());
  write("/two.ksdl", home_slide("/hi.png", "/bg.png"));
  write("/bg.png", png(640, 480, 10, 20, 90));
  write("/hi.png", png(160, 120, 250, 240, 20));
  std::string pictures[3];
  const char* const files[3] = {"/home.ksdl", "/two.ksdl", "/home.ksdl"};
  for (int i = 0; i < 3; ++i) {
    const genksdl task = new_task();
    const genksdl_test::Run r = run(input(local_site(), files[i]), task);
    ASSERT_EQ(r.succeeded, 1) << files[i];
    ASSERT_EQ(r.result.error_slide, 0u) << files[i];
    pictures[i] = pictures_of(r.result.lead) + "|" + pictures_of(r.result.vignette);
    EXPECT_EQ(genksdl_stop(task), 1);
  }
  EXPECT_GT(pictures[0].size(), 2u * 640u * 480u * 4u + 4u * 160u * 120u * 4u);  // lead, vignette, pieces
  EXPECT_NE(pictures[1], pictures[0]);
  EXPECT_TRUE(pictures[2] == pictures[0]) << "the pictures of the second open differ";
}

// Each failure of a site gives an error slide: the step succeeds with the flag, a details picture,
// and the text of the document when one was fetched.
TEST_F(SlideTask, FailuresOfTheSiteBecomeErrorSlides) {
  const std::string home = home_slide();
  const std::string picture = png(640, 480, 10, 20, 90);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    uint32_t nature;
    uint32_t expected;
    const char* named;      // the image file the details name, or null
    bool document_fetched;  // with a text
  };
  const std::string dynamic_image = home_slide("/bg.png", "/hi.png").replace(
      home.find("nature=\"static\" name=\"/hi.png\""), 15, "nature=\"dynamic\"");
  const std::string redirect = document(
      "<file fileid=\"f\" nature=\"static\" name=\"/r2.ksdl\"/>\n<redirect fileref=\"f\"/>\n");
  const std::string redirect2 = document(
      "<file fileid=\"f\" nature=\"static\" name=\"/home.ksdl\"/>\n<redirect fileref=\"f\"/>\n");
  // A first picture that uses up the byte budget exactly, with the document.
  std::string exact = picture;
  exact.resize(262144 - home.size(), '\0');
  const std::vector<Case> cases = {
      {"empty image", {{"/home.ksdl", home}, {"/bg.png", ""}, {"/hi.png", picture}}, 401, 1001,
       "/bg.png", true},
      {"dynamic document", {{"/home.ksdl", home}}, 402, 1005, nullptr, false},
      {"dynamic image", {{"/home.ksdl", dynamic_image}, {"/bg.png", picture}, {"/hi.png", picture}},
       401, 1004, "/hi.png", true},
      {"redirect to a redirect", {{"/home.ksdl", redirect}, {"/r2.ksdl", redirect2}}, 401, 1003,
       nullptr, true},
      {"empty document", {{"/home.ksdl", ""}}, 401, 2001, nullptr, false},
      {"XML error", {{"/home.ksdl", "<?xml version=\"1.0\"?>\n<kestrin-ksdl"}}, 401, 2005, nullptr,
       true},
      {"invalid document", {{"/home.ksdl", document("<nothing/>\n")}}, 401, 2006, nullptr, true},
      {"missing document", {}, 401, 3003, nullptr, false},
      {"missing image", {{"/home.ksdl", home}, {"/bg.png", picture}}, 401, 3001, "/hi.png", true},
      {"document too large", {{"/home.ksdl", std::string(65537, ' ')}}, 401, 3004, nullptr, false},
      {"images past the budget",
       {{"/home.ksdl", home}, {"/bg.png", picture}, {"/hi.png", std::string(262144, 'x')}}, 401,
       3002, nullptr, true},
      {"budget used up exactly", {{"/home.ksdl", home}, {"/bg.png", exact}, {"/hi.png", picture}},
       401, 3002, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    genksdl_test::fs::remove_all(site_, ignored);
    genksdl_test::fs::create_directories(site_);
    for (const auto& [name, bytes] : c.files) write(name, bytes);
    const genksdl_test::Run r = run(input(local_site(), "/home.ksdl", c.nature));
    ASSERT_EQ(r.zone_ok, 1);
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(r.succeeded, 1);
    EXPECT_EQ(r.error_slide_code, c.expected);
    EXPECT_EQ(r.result.error_slide, 1u);
    EXPECT_NE(r.result.lead, 0u);
    EXPECT_NE(r.result.vignette, 0u);
    EXPECT_NE(r.result.details, 0u);
    if (c.named != nullptr) {
      EXPECT_NE(r.details_document.find(c.named), std::string::npos);
    }
    EXPECT_EQ(ustring_is_empty(r.result.document_text) == 0, c.document_fetched);
    EXPECT_EQ(r.progress.back(), 100u);
    for (size_t i = 0; i + 1 < r.progress.size(); ++i) EXPECT_LE(r.progress[i], 98u);
  }
}

// An abort during the fetch cancels it and drains it; the task ends with nothing in its result and
// still counts as succeeded.
TEST_F(SlideTask, AbortDuringTheFetch) {
  write("/home.ksdl", home_slide());
  const genksdl task = new_task();
  const genksdl_input in = input(local_site(), "/home.ksdl");
  ASSERT_EQ(genksdl_start(task, &in), 1);
  int32_t more = 1;
  ASSERT_EQ(genksdl_zone(task, &more), 1);  // the fetch begins
  EXPECT_TRUE(genksdl_find(task)->fetch_open != 0);
  ASSERT_EQ(genksdl_abort(task), 1);
  uint32_t calls = 0;
  while (more != 0 && calls++ < 1000) ASSERT_EQ(genksdl_zone(task, &more), 1);
  EXPECT_EQ(genksdl_find(task)->region, genksdl_region_aborted);
  EXPECT_EQ(genksdl_find(task)->fetch_open, 0);
  EXPECT_EQ(genksdl_is_succeeded(task), 1);
  genksdl_result result{};
  result.lead = 99;
  ASSERT_EQ(genksdl_get_result(task, &result), 1);
  const genksdl_result none{};
  EXPECT_EQ(std::memcmp(&result, &none, sizeof(result)), 0);
  uint32_t percent = 0;
  EXPECT_EQ(genksdl_get_progress(task, &percent), 1);
  EXPECT_EQ(percent, 100u);
  EXPECT_EQ(genksdl_stop(task), 1);
  EXPECT_EQ(genksdl_is_succeeded(task), 0);
}

// A fetch still open when the 60 s since the start have passed is cancelled; once the cancel is
// acknowledged the time-out's error slide stands for the slide.
TEST_F(SlideTask, TheTimeLimitCoversTheWholeStep) {
  write("/home.ksdl", home_slide());
  const genksdl task = new_task();
  const genksdl_input in = input(local_site(), "/home.ksdl");
  ASSERT_EQ(genksdl_start(task, &in), 1);
  genksdl_find(task)->start_tick -= 60000;
  const genksdl_test::Run r = [&] {
    genksdl_test::Run run;
    int32_t more = 1;
    while (more != 0 && run.calls++ < 10000) EXPECT_EQ(genksdl_zone(task, &more), 1);
    collect(task, &run);
    return run;
  }();
  EXPECT_EQ(r.message, "");
  EXPECT_EQ(r.succeeded, 1);
  EXPECT_EQ(r.error_slide_code, 1007u);
  EXPECT_EQ(r.result.error_slide, 1u);
  EXPECT_EQ(genksdl_find(task)->fetch_open, 0);
}

// When an error slide itself fails, the step fails with label 901, a line feed and the message of
// the failure that made the error slide fail.
TEST_F(SlideTask, AFailedErrorSlideNamesItsCause) {
  const genksdl task = new_task();
  const genksdl_input in = input(local_site(), "/missing.ksdl");
  ASSERT_EQ(genksdl_start(task, &in), 1);
  // As after an error slide whose render broke a usability rule.
  genksdl_task* t = genksdl_find(task);
  t->error_slide_prepared = 1;
  t->pending = {1, 10138, genksdl_kind_manager, 103008};
  int32_t more = 1;
  uint32_t calls = 0;
  while (more != 0 && calls++ < 1000) ASSERT_EQ(genksdl_zone(task, &more), 1);
  EXPECT_EQ(genksdl_is_succeeded(task), 0);
  gen_error_info error{0, 5, 6, 0};
  ASSERT_EQ(genksdl_get_error(task, &error), 1);
  EXPECT_EQ(text_of(error.message), label(901) + "\n" + message_of(uit_, 10138) + " KSDL:103008");
  EXPECT_EQ(error.title, 5);
  EXPECT_EQ(error.restore, 6);
  genksdl_result result{};
  ASSERT_EQ(genksdl_get_result(task, &result), 1);
  EXPECT_EQ(result.lead, 0u);
}

TEST_F(SlideTask, StartRefusesAnInputThatBreaksItsRules) {
  const manucsr m = local_site();
  const genksdl task = new_task();
  struct Case {
    const char* name;
    void (*change)(genksdl_input&);
  };
  const Case cases[] = {
      {"no path manager", [](genksdl_input& in) { in.path_manager = 0; }},
      {"no UI texts", [](genksdl_input& in) { in.ui_texts = 0; }},
      {"nature", [](genksdl_input& in) { in.nature = 404; }},
      {"request kind", [](genksdl_input& in) { in.request_kind = 4; }},
      {"encoding", [](genksdl_input& in) { in.encoding = 103; }},
      {"version", [](genksdl_input& in) { in.ksdl_version = 202; }},
      {"script", [](genksdl_input& in) { in.address_script = 11; }},
      {"file fields", [](genksdl_input& in) { in.file_fields = 12345; }},
  };
  for (const Case& c : cases) {
    genksdl_input in = input(m, "/home.ksdl");
    c.change(in);
    EXPECT_EQ(genksdl_start(task, &in), 0) << c.name;
  }
  genksdl_input empty_name = input(m, "");
  EXPECT_EQ(genksdl_start(task, &empty_name), 0);
  EXPECT_EQ(genksdl_start(task, nullptr), 0);
  const genksdl_input good = input(m, "/home.ksdl");
  ASSERT_EQ(genksdl_start(task, &good), 1);
  EXPECT_EQ(genksdl_start(task, &good), 0) << "already started";
  int32_t more = 0;
  EXPECT_EQ(genksdl_zone(task, nullptr), 0);
  EXPECT_EQ(genksdl_zone(0, &more), 0);
}

TEST_F(SlideTask, InterfaceRecordCarriesTheTwelveOperations) {
  gen_interface_functions f{};
  ASSERT_EQ(genksdl_get_interface_functions(&f), 1);
  EXPECT_EQ(genksdl_get_interface_functions(nullptr), 0);
  const uint32_t h = f.object_create();
  ASSERT_NE(h, 0u);
  EXPECT_EQ(f.object_is(h), 1);
  EXPECT_EQ(f.is_succeeded(h), 0) << "not started";
  EXPECT_EQ(f.object_destroy(h), 1);
  EXPECT_EQ(f.object_is(h), 0);
}

}  // namespace
