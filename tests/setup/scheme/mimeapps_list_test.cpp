/*
 * Checks edits to a mimeapps.list text by loading it with SetText, changing it with SetDefault or
 * RemoveValue and comparing the whole result of Text. Because the full text is compared, comments,
 * blank lines, line endings and foreign groups must come through unchanged too. The edits also
 * report whether they changed anything. Reading with Values follows narrower rules than removal,
 * which the last two tests show.
 */
#include "scheme/mimeapps_list.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>

namespace {

using scheme::cMimeAppsList;

// The tables below spell out this type and the id in their texts, so a change here has to be made
// there as well.
const QByteArray kMime = "x-scheme-handler/leaptokestrin";
const QByteArray kId = "leaptokestrin.desktop";

// One edit: the text before it, the exact text expected after it, and the result the call must
// return. The name only labels a failure.
struct cEdit {
  const char* name;
  QByteArray before;
  QByteArray after;
  bool changed;
};

// Our id goes to the front and the other ids keep their order behind it. An id already further
// back is moved, not repeated: b.desktop;leaptokestrin.desktop; becomes
// leaptokestrin.desktop;b.desktop;. The line ending and the space before the equals sign stay,
// while the space after it goes. If our id is already the default, the text stays as it is and the
// call returns false.
TEST(MimeAppsList, SetDefaultEditsOnlyItsLine) {
  const cEdit cases[] = {
      {"empty file", "",
       "[Default Applications]\nx-scheme-handler/leaptokestrin=leaptokestrin.desktop\n", true},
      {"no group, no final newline", "# c\n[Added Associations]\ntext/html=a.desktop",
       "# c\n[Added Associations]\ntext/html=a.desktop\n\n[Default Applications]\n"
       "x-scheme-handler/leaptokestrin=leaptokestrin.desktop\n",
       true},
      {"key added at the group's end, before its blank line",
       "[Default Applications]\ntext/html=a.desktop\n\n[Other]\nk=v\n",
       "[Default Applications]\ntext/html=a.desktop\n"
       "x-scheme-handler/leaptokestrin=leaptokestrin.desktop\n\n[Other]\nk=v\n",
       true},
      {"other handlers stay after ours",
       "[Default Applications]\r\nx-scheme-handler/leaptokestrin = "
       "b.desktop;leaptokestrin.desktop;\r\n",
       "[Default Applications]\r\nx-scheme-handler/leaptokestrin "
       "=leaptokestrin.desktop;b.desktop;\r\n",
       true},
      {"already ours",
       "[Default Applications]\nx-scheme-handler/leaptokestrin=leaptokestrin.desktop\n",
       "[Default Applications]\nx-scheme-handler/leaptokestrin=leaptokestrin.desktop\n", false},
      {"same key in another group untouched",
       "[Added Associations]\nx-scheme-handler/leaptokestrin=b.desktop\n[Default Applications]\n",
       "[Added Associations]\nx-scheme-handler/leaptokestrin=b.desktop\n[Default Applications]\n"
       "x-scheme-handler/leaptokestrin=leaptokestrin.desktop\n",
       true},
  };
  for (const cEdit& c : cases) {
    cMimeAppsList list;
    list.SetText(c.before);
    EXPECT_EQ(list.SetDefault(scheme::kDefaultApplications, kMime, kId), c.changed) << c.name;
    EXPECT_EQ(list.Text().toStdString(), c.after.toStdString()) << c.name;
    EXPECT_EQ(list.Values(scheme::kDefaultApplications, kMime).value(0), kId) << c.name;
  }
}

// Ids and keys are compared whole, so a longer name that begins with ours is kept. A line whose
// last id is removed disappears, but its group header stays even when the group is then empty.
// Removal visits every group with the given name, so that no later duplicate keeps our id.
TEST(MimeAppsList, RemoveValueTakesOnlyOurId) {
  const cEdit cases[] = {
      {"our line goes",
       "# c\n[Default Applications]\nx-scheme-handler/leaptokestrin=leaptokestrin.desktop\nk=v\n",
       "# c\n[Default Applications]\nk=v\n", true},
      {"other ids stay",
       "[Default Applications]\nx-scheme-handler/leaptokestrin=a;leaptokestrin.desktop;b;\n",
       "[Default Applications]\nx-scheme-handler/leaptokestrin=a;b;\n", true},
      {"other groups untouched",
       "[Removed Associations]\nx-scheme-handler/leaptokestrin=leaptokestrin.desktop\n",
       "[Removed Associations]\nx-scheme-handler/leaptokestrin=leaptokestrin.desktop\n", false},
      {"a similar id stays",
       "[Default Applications]\nx-scheme-handler/leaptokestrin=leaptokestrin.desktop.old\n"
       "x-scheme-handler/leaptokestrinx=leaptokestrin.desktop\n",
       "[Default Applications]\nx-scheme-handler/leaptokestrin=leaptokestrin.desktop.old\n"
       "x-scheme-handler/leaptokestrinx=leaptokestrin.desktop\n",
       false},
      {"every group of the name",
       "[Default Applications]\nx-scheme-handler/leaptokestrin=leaptokestrin.desktop\n"
       "[Default Applications]\nx-scheme-handler/leaptokestrin=leaptokestrin.desktop;c\n",
       "[Default Applications]\n[Default Applications]\nx-scheme-handler/leaptokestrin=c\n", true},
  };
  for (const cEdit& c : cases) {
    cMimeAppsList list;
    list.SetText(c.before);
    EXPECT_EQ(list.RemoveValue(scheme::kDefaultApplications, kMime, kId), c.changed) << c.name;
    EXPECT_EQ(list.Text().toStdString(), c.after.toStdString()) << c.name;
  }
}

TEST(MimeAppsList, ValuesComeFromTheFirstGroupOfTheName) {
  cMimeAppsList list;
  list.SetText(
      "[Added Associations]\nm=x\n[Default Applications]\nm = a; b;;\nm=c\n"
      "[Default Applications]\nm=d\n");
  // Blanks around ids and empty items are dropped, so " a; b;;" gives a and b. The second m line
  // of the same group and the m in the repeated group add nothing.
  EXPECT_EQ(list.Values(scheme::kDefaultApplications, "m"), (QList<QByteArray>{"a", "b"}));
  EXPECT_EQ(list.Values(scheme::kAddedAssociations, "m"), (QList<QByteArray>{"x"}));
  EXPECT_TRUE(list.Values(scheme::kDefaultApplications, "n").isEmpty());
}

}  // namespace
