/*
 * Exercises the answer builder through its handle interface. A question block goes in through
 * ucsranswer_init, its component and subject ids can then be read, and ucsranswer_build_answer
 * writes the answer as text into a string handle. Some subjects build at once, while folder_path
 * first needs a value from ucsranswer_set_folder_path. The tests share one builder within a test
 * body, so they also check what survives when a question is replaced, refused or cleared.
 */
#include "ucsranswer/ucsranswer.h"

#include "ucsrva/ucsr_fixture.h"

namespace {

class Answers : public UcsrTest<unit_index_ucsranswer> {
 protected:
  void SetUp() override {
    UcsrTest<unit_index_ucsranswer>::SetUp();
    builder_ = ucsranswer_object_create();
    // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs.
    ASSERT_NE(builder_, 0u);
  }
  void TearDown() override {
    ucsranswer_object_destroy(builder_);
    UcsrTest<unit_index_ucsranswer>::TearDown();
  }
  // The values go unescaped into single-quoted attributes, so they must hold no quote or markup
  // character.
  int32_t init(const std::string& component, const std::string& subject) {
    return ucsranswer_init(builder_, make("<ucsr-question component='" + component +
                                          "' subject='" + subject + "'/>"));
  }
  // The built answer, or "!" when building fails.
  std::string build() {
    // "!" cannot be mistaken for an answer, because an answer's text starts with "<".
    const ustring out = make();
    return ucsranswer_build_answer(builder_, out) == 1 ? text(out) : "!";
  }

  ucsranswer builder_ = 0;
};

TEST_F(Answers, BuiltAnswersInCanonicalText) {
  ASSERT_EQ(init("HTTP", "user_agent"), 1);
  EXPECT_EQ(ucsranswer_get_component_id(builder_), 5u);
  EXPECT_EQ(ucsranswer_get_subject_id(builder_), 5u);
  EXPECT_EQ(build(),
            "<ucsr-answer component='HTTP' subject='user_agent'>\n"
            "\t<user-agent>Kestrin Player</user-agent>\n</ucsr-answer>\n");
  // The second question goes to the same builder without a clear in between, and replaces the
  // first.
  ASSERT_EQ(init("TCP", "proxy_info"), 1);
  EXPECT_EQ(build(),
            "<ucsr-answer component='TCP' subject='proxy_info'>\n\t<proxy>DIRECT</proxy>\n"
            "</ucsr-answer>\n");
}

TEST_F(Answers, FolderPathTakesUtf8) {
  ASSERT_EQ(init("FS", "folder_path"), 1);
  EXPECT_EQ(ucsranswer_get_component_id(builder_), 6u);
  EXPECT_EQ(ucsranswer_get_subject_id(builder_), 1u);
  EXPECT_EQ(build(), "!") << "no folder path yet";
  uint32_t code = 0;
  ASSERT_EQ(ucsranswer_set_folder_path(builder_, "/home/jos\xC3\xA9/kp & co", &code), 1);
  // The ampersand is escaped, while the two UTF-8 bytes of the accented letter pass unchanged.
  EXPECT_EQ(build(),
            "<ucsr-answer component='FS' subject='folder_path'>\n"
            "\t<folder-path>/home/jos\xC3\xA9/kp &amp; co</folder-path>\n</ucsr-answer>\n");
  struct row {
    const char* path;
    uint32_t code;
  };
  // In the control byte row the literal is split before "b", since b is a hexadecimal digit and
  // would otherwise be read as part of the escape.
  const row refused[] = {{"/home/jos\xE9/kp", 251},   // Latin-1, not UTF-8
                         {"/a\xC3", 251},              // cut sequence
                         {"/a\xC0\xAF", 251},          // overlong
                         {"/a\x01" "b", 251},          // control byte
                         {"/a\x1B", 251}};
  for (const row& r : refused) {
    // Reset per row, so that a 251 left by the row before cannot pass for this row's code.
    code = 0;
    EXPECT_EQ(ucsranswer_set_folder_path(builder_, r.path, &code), 0);
    EXPECT_EQ(code, r.code);
  }
  // Tab is accepted, unlike the control bytes 0x01 and 0x1B above.
  EXPECT_EQ(ucsranswer_set_folder_path(builder_, "/a\tb", &code), 1);
  EXPECT_EQ(ucsranswer_set_folder_path(builder_, nullptr, &code), 0);
  EXPECT_EQ(code, 201u);
  EXPECT_EQ(ucsranswer_set_folder_path(0, "/a", &code), 0);
  EXPECT_EQ(code, 200u);
  // A null code pointer makes the call fail even though the path is good, so the return value is
  // the sole sign.
  EXPECT_EQ(ucsranswer_set_folder_path(builder_, "/a", nullptr), 0);
  ASSERT_EQ(init("HTTP", "user_agent"), 1);
  // The same path that would suit folder_path is refused with 202 once the question is another
  // one.
  EXPECT_EQ(ucsranswer_set_folder_path(builder_, "/a", &code), 0);
  EXPECT_EQ(code, 202u);
}

TEST_F(Answers, KnownAndUnknownQuestions) {
  struct row {
    const char* component;
    const char* subject;
    int32_t init;
    uint32_t subject_id;
  };
  // Names must match exactly and as a pair: "socks5" is known and "socks_v5" is not, "fs" is not
  // "FS", and user_agent belongs to HTTP but not to FS.
  const row rows[] = {
      {"HTTP", "proxy_auth_basic", 1, 6},
      {"TCP", "proxy_auth_socks4_cleartext", 1, 3},
      {"TCP", "proxy_auth_socks5_cleartext", 1, 4},
      {"HTTP", "proxy_auth_digest", 0, 0},
      {"TCP", "proxy_auth_socks_v5_cleartext", 0, 0},
      {"FS", "user_agent", 0, 0},
      {"fs", "folder_path", 0, 0},
  };
  for (const row& r : rows) {
    EXPECT_EQ(init(r.component, r.subject), r.init) << r.subject;
    // A refused question must also wipe the ids of the one before: the third row leaves subject 4,
    // and the fourth must read 0.
    EXPECT_EQ(ucsranswer_get_subject_id(builder_), r.subject_id) << r.subject;
    // This holds for the accepted rows too: these proxy_auth subjects initialise, but do not build
    // without further data.
    EXPECT_EQ(build(), "!") << r.subject;
  }
  // The attributes are valid here, so the refusal comes from the element being an answer instead
  // of a question.
  EXPECT_EQ(ucsranswer_init(builder_, make("<ucsr-answer component='HTTP' subject='user_agent'/>")),
            0);
  EXPECT_EQ(ucsranswer_init(builder_, 0), 0);
  ASSERT_EQ(init("HTTP", "user_agent"), 1);
  EXPECT_EQ(ucsranswer_clear(builder_), 1);
  EXPECT_EQ(ucsranswer_get_component_id(builder_), 0u);
  EXPECT_EQ(build(), "!");
}

TEST_F(Answers, AQuestionAskedAgainStartsAfresh) {
  uint32_t code = 0;
  // The second pass finds the builder holding "/one" for the very same question, so an init that
  // kept old data would build at once.
  for (const char* path : {"/one", "/two"}) {
    ASSERT_EQ(init("FS", "folder_path"), 1) << path;
    EXPECT_EQ(ucsranswer_get_component_id(builder_), 6u);
    EXPECT_EQ(ucsranswer_get_subject_id(builder_), 1u);
    EXPECT_EQ(build(), "!") << "the folder path of the last answer is gone";
    ASSERT_EQ(ucsranswer_set_folder_path(builder_, path, &code), 1);
    EXPECT_EQ(build(), std::string("<ucsr-answer component='FS' subject='folder_path'>\n"
                                   "\t<folder-path>") +
                           path + "</folder-path>\n</ucsr-answer>\n");
  }
  // Another question in between, then the first again; a refused question stays refused.
  ASSERT_EQ(init("HTTP", "user_agent"), 1);
  EXPECT_EQ(ucsranswer_get_subject_id(builder_), 5u);
  ASSERT_EQ(init("FS", "folder_path"), 1);
  EXPECT_EQ(ucsranswer_get_subject_id(builder_), 1u);
  // The first refusal follows an accepted question and the second follows a refusal; both must end
  // with component id 0.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(init("FS", "user_agent"), 0);
    EXPECT_EQ(ucsranswer_get_component_id(builder_), 0u);
  }
}

}  // namespace
