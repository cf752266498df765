/*
 * Checks how desktop entry text is read, changed and written, and how a program path becomes an
 * Exec argument. An entry is filled by Parse or SetValue, read with Value and ListValue, and
 * turned back into text by ToText. Two layers of escaping meet in Exec: the quoting of the
 * argument, and the string escapes that apply to every value written. Each test builds its own
 * entries, so none depends on another.
 */
#include "scheme/desktop_entry.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

namespace {

using scheme::cDesktopEntry;

// Each pair is checked in both directions. Only a leading space becomes \s, because spaces after
// the equals sign are dropped on reading; inner and trailing spaces are written as they are.
TEST(DesktopEntry, StringEscapesRoundTrip) {
  const struct {
    QString value;
    QString text;
  } cases[] = {
      {QStringLiteral("plain"), QStringLiteral("plain")},
      {QStringLiteral("a\\b"), QStringLiteral("a\\\\b")},
      {QStringLiteral("a\nb\tc\rd"), QStringLiteral("a\\nb\\tc\\rd")},
      {QStringLiteral(" lead and inner "), QStringLiteral("\\slead and inner ")},
      {QStringLiteral("\"$`"), QStringLiteral("\"$`")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scheme::EscapeValue(c.value), c.text) << c.value.toStdString();
    EXPECT_EQ(scheme::UnescapeValue(c.text), c.value) << c.text.toStdString();
  }
  // Other pairs stay as they are, so list values keep their escaped semicolons.
  EXPECT_EQ(scheme::UnescapeValue(QStringLiteral("a\\;b\\x\\")), QStringLiteral("a\\;b\\x\\"));
}

// Inside the quotes only the double quote, backquote, dollar sign and backslash get a backslash;
// characters such as ' or < just need the quotes around them. A percent sign is doubled whether or
// not there are quotes, and by itself it does not cause quoting. The flag is true only when the
// path is written unchanged, so /a%ub/K has no quotes but is still not plain.
TEST(DesktopEntry, ExecArgumentQuotesOnlyWhatNeedsIt) {
  const struct {
    QString program;
    QString argument;
    bool plain;
  } cases[] = {
      {QStringLiteral("/opt/kp/KestrinPlayer"), QStringLiteral("/opt/kp/KestrinPlayer"), true},
      {QStringLiteral("/opt/é-ü/K+P=1,2@x"), QStringLiteral("/opt/é-ü/K+P=1,2@x"), true},
      {QStringLiteral("/a b/K"), QStringLiteral("\"/a b/K\""), false},
      {QStringLiteral("/a$b/K"), QStringLiteral("\"/a\\$b/K\""), false},
      {QStringLiteral("/a\"b/K"), QStringLiteral("\"/a\\\"b/K\""), false},
      {QStringLiteral("/a`b/K"), QStringLiteral("\"/a\\`b/K\""), false},
      {QStringLiteral("/a\\b/K"), QStringLiteral("\"/a\\\\b/K\""), false},
      {QStringLiteral("/a'b/K"), QStringLiteral("\"/a'b/K\""), false},
      {QStringLiteral("/a<>~|&;*?#()/K"), QStringLiteral("\"/a<>~|&;*?#()/K\""), false},
      {QStringLiteral("/a%ub/K"), QStringLiteral("/a%%ub/K"), false},
      {QStringLiteral("/a %b/K"), QStringLiteral("\"/a %%b/K\""), false},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected value, so the check fails if the call leaves the flag
    // unset.
    bool plain = !c.plain;
    EXPECT_EQ(scheme::ExecProgramArgument(c.program, &plain), c.argument)
        << c.program.toStdString();
    EXPECT_EQ(plain, c.plain) << c.program.toStdString();
  }
}

TEST(DesktopEntry, ParsesGroupsKeysAndEscapedValues) {
  cDesktopEntry entry;
  // The text mixes both line endings, has spaces around one equals sign and ends without a
  // newline. The spaces beside the sign are dropped, but the escaped \s survives as the leading
  // space of the name.
  ASSERT_TRUE(
      entry.Parse("# comment\r\n"
                  "\n"
                  "[Desktop Entry]\r\n"
                  "Name = \\sSome\\sname\r\n"
                  "Name[fr]=Un nom\n"
                  "MimeType=a/b;c/d\\;e;;\n"
                  "Exec=\"/a b/K\" %u\n"
                  "[Other]\n"
                  "Name=other"));
  EXPECT_EQ(entry.Value(QStringLiteral("Desktop Entry"), QStringLiteral("Name")),
            QStringLiteral(" Some name"));
  EXPECT_EQ(entry.Value(QStringLiteral("Desktop Entry"), QStringLiteral("Name[fr]")),
            QStringLiteral("Un nom"));
  // Splitting happens at unescaped semicolons only: a/b;c/d\;e;; gives a/b and c/d;e, and the
  // empty items at the end are dropped.
  EXPECT_EQ(entry.ListValue(QStringLiteral("Desktop Entry"), QStringLiteral("MimeType")),
            (QList<QString>{QStringLiteral("a/b"), QStringLiteral("c/d;e")}));
  EXPECT_EQ(entry.Value(QStringLiteral("Other"), QStringLiteral("Name")), QStringLiteral("other"));
  // A key found in another group does not count, and a missing key gives a null string, not just
  // an empty one.
  EXPECT_TRUE(entry.Value(QStringLiteral("Other"), QStringLiteral("Exec")).isNull());
  EXPECT_FALSE(entry.Contains(QStringLiteral("Missing"), QStringLiteral("Name")));
}

TEST(DesktopEntry, RefusesTextThatIsNoEntry) {
  const QByteArray bad[] = {
      "Name=before any group\n[Desktop Entry]\n",
      "[Desktop Entry]\nno equals sign\n",
      "[Desktop Entry]\n=no key\n",
      "[Desktop Entry]\nKey with space=x\n",
      "[Desktop Entry\nName=x\n",
      "[Desktop Entry]\n[Desktop Entry]\n",
  };
  for (const QByteArray& text : bad) {
    cDesktopEntry entry;
    EXPECT_FALSE(entry.Parse(text)) << text.toStdString();
    // A failed Parse leaves nothing behind, even where the group header was read correctly before
    // the bad line.
    EXPECT_FALSE(entry.HasGroup(QStringLiteral("Desktop Entry"))) << text.toStdString();
  }
}

TEST(DesktopEntry, WritesWhatItReadsBack) {
  cDesktopEntry entry;
  // The value holds two backslashes, the argument quoting of a single one in the path. ToText
  // escapes each of them again, which gives the four backslashes in the written line.
  ASSERT_TRUE(entry.SetValue(QStringLiteral("Desktop Entry"), QStringLiteral("Exec"),
                             QStringLiteral("\"/a\\\\b c/K\" %u")));
  ASSERT_TRUE(entry.SetValue(QStringLiteral("Desktop Entry"), QStringLiteral("Name"),
                             QStringLiteral(" two\nlines")));
  ASSERT_TRUE(entry.SetValue(QStringLiteral("X"), QStringLiteral("K"), QStringLiteral("v")));
  // Setting a key that exists neither adds a second line nor moves it: Exec stays ahead of Name in
  // the text below.
  ASSERT_TRUE(entry.SetValue(QStringLiteral("Desktop Entry"), QStringLiteral("Exec"),
                             QStringLiteral("\"/a\\\\b c/K\" %u")));
  const QByteArray text = entry.ToText();
  EXPECT_EQ(text.toStdString(),
            "[Desktop Entry]\nExec=\"/a\\\\\\\\b c/K\" %u\nName=\\stwo\\nlines\n\n[X]\nK=v\n");
  cDesktopEntry again;
  ASSERT_TRUE(again.Parse(text));
  EXPECT_EQ(again.ToText(), text);
  EXPECT_EQ(again.Value(QStringLiteral("Desktop Entry"), QStringLiteral("Name")),
            QStringLiteral(" two\nlines"));
}

TEST(DesktopEntry, RefusesNamesAndValuesItCannotWrite) {
  cDesktopEntry entry;
  EXPECT_FALSE(entry.SetValue(QStringLiteral("A]B"), QStringLiteral("K"), QStringLiteral("v")));
  EXPECT_FALSE(entry.SetValue(QStringLiteral("G"), QStringLiteral("K=1"), QStringLiteral("v")));
  EXPECT_FALSE(entry.SetValue(QStringLiteral("G"), QStringLiteral(""), QStringLiteral("v")));
  // A control character without an escape of its own is refused, unlike the newline in the test
  // above, which is written as \n.
  EXPECT_FALSE(entry.SetValue(QStringLiteral("G"), QStringLiteral("K"), QStringLiteral("a\x01")));
  EXPECT_TRUE(
      entry.SetValue(QStringLiteral("G"), QStringLiteral("K[de_DE@euro]"), QStringLiteral("v")));
  // The refused calls left no trace, neither an empty group nor a key. The one accepted key shows
  // that a locale suffix in brackets may hold _ and @.
  EXPECT_EQ(entry.ToText().toStdString(), "[G]\nK[de_DE@euro]=v\n");
}

}  // namespace
