// Slides rendered on eight threads at once, one manager each, give the bytes that one thread gives.
#include <string>
#include <thread>
#include <vector>

#include "render_fixture.h"

namespace {

// The fixture slide with its colours and the title's text varied by n.
std::string varied_slide(int32_t n) {
  std::string children = fixture_slide_children;
  const std::string hex = "0123456789abcdef";
  const std::string colour = std::string("#") + hex[n] + "0" + hex[15 - n] + "0c0";
  children.replace(children.find("#f0f5f5"), 7, colour);
  children.replace(children.find("Welcome"), 7, "Welcome " + std::to_string(n));
  return Manager::document(children);
}

// Parses and renders in mode 1; the lead and vignette planes, or a failure text.
std::string rendered_planes(const std::string& slide) {
  const uint32_t manager = manksdl_object_create();
  const mstring_handle bytes = mstring_object_create();
  buffer_record buffer{static_cast<uint32_t>(slide.size()), const_cast<char*>(slide.data())};
  int32_t code = 0;
  std::string out;
  if (manager == 0 || bytes == 0 || mstring_load_from_buffer(bytes, &buffer) == 0 ||
      manksdl_parse_perform(manager, manksdl_encoding_utf8, manksdl_version_3_0, 1, bytes,
                            &code) == 0 ||
      manksdl_render_perform(manager, manksdl_render_release_enforce, &code) == 0) {
    out = "failed " + std::to_string(code);
  } else {
    uint32_t lead = 0;
    uint32_t vignette = 0;
    xrepresentation_raw_data l{};
    xrepresentation_raw_data v{};
    manksdl_render_get_rendered_slide(manager, &lead, &vignette, &code);
    xrepresentation_get_raw_data(lead, &l);
    xrepresentation_get_raw_data(vignette, &v);
    out = planes_of(l.picture) + planes_of(v.picture);
  }
  mstring_object_destroy(bytes);
  manksdl_object_destroy(manager);
  return out;
}

TEST_F(Render, EightThreadsGiveTheSingleThreadBytes) {
  constexpr int32_t count = 8;
  std::vector<std::string> alone(count);
  for (int32_t n = 0; n < count; ++n) {
    alone[n] = rendered_planes(varied_slide(n));
    ASSERT_EQ(alone[n].rfind("failed", 0), std::string::npos) << alone[n];
  }
  EXPECT_NE(alone[0], alone[1]);
  std::vector<std::string> together(count);
  std::vector<std::thread> threads;
  for (int32_t n = 0; n < count; ++n) {
    threads.emplace_back([n, &together] { together[n] = rendered_planes(varied_slide(n)); });
  }
  for (std::thread& t : threads) t.join();
  for (int32_t n = 0; n < count; ++n) EXPECT_TRUE(together[n] == alone[n]) << "slide " << n;
}

}  // namespace
