// The shell's command line: which arguments carry a link, and how its remainder is decoded.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include "cmdline.h"

namespace {

struct cCase {
  const char* argument;  // null: no argument
  bool link;
  const char16_t* remainder;
};

TEST(ShellCommandLine, Table) {
  const cCase cases[] = {
      {"leaptokestrin:abc", true, u"abc"},         // 17 characters
      {"leaptokestrin:ab", false, u""},            // 16
      {"LEAPTOKESTRIN:%41bc", true, u"Abc"},       // the prefix in any case
      {"leaptokestrin: a b c", true, u"abc"},      // white space goes before the length test
      {"leap tokestrin:\tab\nc", true, u"abc"},
      {"leaptokestrin:%C3%A9", true, u"\u00e9"},
      {"leaptokestrin:\xc4\x80%41", true, u"\u0100%41"},   // a unit above 0xFF: not decoded
      {"leaptokestrin:\xff\xfe%41", true, u"\ufffd\ufffd%41"},  // invalid UTF-8: U+FFFD, not decoded
      {"leaptokestrin:%4%zz%41", true, u"%4%zzA"},   // a malformed escape stays
      {"leaptokestrin:ab%", true, u"ab%"},
      {"leaptokestrin:a%00bc", true, u"a"},          // the text ends at a zero byte
      {"leaptokestrin:%C3", true, u"\ufffd"},        // an unfinished sequence passes the check
      {"leaptokestrin:\xc3\xa9" "abc", true, u"\u00e9abc"},  // é as its bytes is one unit 0xE9: a lead byte
      {"leaptokestrin:%C3%A9%80", true, u"\u00e9\ufffd"},
      {"http://example.org/abc", false, u""},
      {nullptr, false, u""},
  };
  for (const cCase& c : cases) {
    const char* argv[] = {"KestrinPlayer", c.argument, nullptr};
    QString remainder = QStringLiteral("untouched");
    const bool link = ReadLinkArgument(c.argument ? 2 : 1, argv, &remainder);
    EXPECT_EQ(link, c.link) << (c.argument ? c.argument : "(none)");
    const QString expected = c.link ? QString::fromUtf16(c.remainder) : QStringLiteral("untouched");
    EXPECT_EQ(remainder, expected) << (c.argument ? c.argument : "(none)");
  }
}

TEST(ShellCommandLine, ThreeArgumentsGiveNoLink) {
  const char* argv[] = {"KestrinPlayer", "leaptokestrin:abc", "leaptokestrin:def", nullptr};
  QString remainder;
  EXPECT_FALSE(ReadLinkArgument(3, argv, &remainder));
}

TEST(ShellCommandLine, Utf8StructureCheck) {
  struct cCheck {
    const char16_t* text;
    bool passes;
  };
  const cCheck checks[] = {
      {u"abc", true},
      {u"\u00c3\u00a9", true},         // lead + continuation
      {u"\u00a9", false},              // continuation unexpected
      {u"\u00c3a", false},             // a plain byte while a continuation is expected
      {u"\u00e2\u0082", true},         // unfinished at the end
      {u"\u00f8\u00a9", false},        // 0xF8 is passed over, the continuation is still unexpected
      {u"\u00f0\u00f9\u0090", true},   // 0xF9 is passed over while continuations are expected
      {u"\u0100", false},
  };
  for (const cCheck& c : checks) {
    const QString text = QString::fromUtf16(c.text);
    EXPECT_EQ(HasUtf8Structure(text), c.passes) << text.toStdString();
  }
}

}  // namespace
