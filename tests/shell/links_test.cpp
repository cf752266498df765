// Web and mail links (only the allowed ones reach the desktop), the mail-program test and the
// reader of the URL-scheme registration, on XDG fixtures in the test's private folders and on the
// files that the setup program writes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QUrl>

#include "plat/plat.h"
#include "scheme/scheme.h"
#include "sysquery.h"
#include "utils.h"

namespace {

// RecordUrl is installed as a plain function pointer and gets no context, so what it records has
// to sit at file scope. The fixture empties it before each test.
QStringList opened;

// Reports success each time, so a false result in the tests below cannot come from the opener.
// FullyEncoded keeps the percent escapes visible to the comparisons.
bool RecordUrl(const QUrl& url) {
  opened.append(url.toString(QUrl::FullyEncoded));
  return true;
}

class cRecordedLinks : public testing::Test {
 protected:
  void SetUp() override {
    opened.clear();
    plat::SetUrlOpener(&RecordUrl);
  }
  // The recorder is set for the whole process and not for the fixture object, so it has to be
  // taken out again here.
  void TearDown() override { plat::SetUrlOpener(nullptr); }
};

TEST_F(cRecordedLinks, AllowedAndRefusedUrls) {
  struct cCase {
    const char16_t* url;
    // The way out that the caller claims. With kWayOutNone an http address passes, while any other
    // value also has to match the scheme: http declared as kWayOutHttps is refused.
    int declared;
    bool opens;
  };
  const cCase cases[] = {
      {u"http://example.org/a?b=c", plat::kWayOutNone, true},
      {u"https://example.org/", plat::kWayOutHttps, true},
      {u"HTTPS://example.org/", plat::kWayOutHttps, true},
      {u"mailto:someone@example.org?subject=hi", plat::kWayOutMailto, true},
      {u"http://example.org/", plat::kWayOutHttps, false},      // not the declared scheme
      {u"mailto:someone@example.org", plat::kWayOutHttp, false},
      {u"file:///etc/passwd", plat::kWayOutNone, false},
      {u"javascript:alert(1)", plat::kWayOutNone, false},
      {u"/usr/bin/xterm", plat::kWayOutNone, false},
      {u"xterm -e sh", plat::kWayOutNone, false},
      {u"leaptokestrin:abc", plat::kWayOutNone, false},
      {u"http://example.org/\n", plat::kWayOutNone, false},     // control character
      {u"http://example.org/\u0085x", plat::kWayOutNone, false},
      {u"http://exa mple.org/", plat::kWayOutNone, false},      // invalid in strict parsing
      {u"http://example.org/%zz", plat::kWayOutNone, false},
      {u"", plat::kWayOutNone, false},
  };
  for (const cCase& c : cases) {
    opened.clear();
    const QString url = QString::fromUtf16(c.url);
    EXPECT_EQ(plat::OpenExternalUrl(url, c.declared), c.opens) << url.toStdString();
    // The count is checked besides the result, so a refusal that still handed the address to the
    // opener would fail. This needs the clear at the top of the loop.
    EXPECT_EQ(opened.size(), c.opens ? 1 : 0) << url.toStdString();
  }
}

TEST_F(cRecordedLinks, OpenMailAndOpenDocumentGoThroughTheSameCheck) {
  EXPECT_TRUE(OpenMail(nullptr, QStringLiteral("a@example.org"), QString()));
  EXPECT_TRUE(OpenMail(nullptr, QStringLiteral("a@example.org"), QStringLiteral("a&b")));
  EXPECT_TRUE(OpenDocument(QStringLiteral("https://example.org/x")));
  EXPECT_FALSE(OpenDocument(nullptr, QStringLiteral("/bin/sh")));
  // One exact list for all four calls: the refused /bin/sh leaves no entry and the others stand in
  // call order. An empty subject adds no query, and the & of a&b goes out as %26, since a bare &
  // would start another mail header field.
  EXPECT_EQ(opened, QStringList({QStringLiteral("mailto:a@example.org"),
                                 QStringLiteral("mailto:a@example.org?subject=a%26b"),
                                 QStringLiteral("https://example.org/x")}));
}

// Makes the parent folders first, because QFile::open does not create them. WriteOnly truncates,
// so a second write to a path replaces the old text. The file is closed on return, so a reader
// called next sees all of it.
bool Write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString UserApplications() { return scheme::DataHome() + QStringLiteral("/applications"); }

// The two static_asserts need the queries to be constexpr, and a wrong answer there stops the
// build. Pack 3 is answered with yes and pack 4 with no.
TEST(ShellSystemQueries, VersionQueriesAnswerYes) {
  static_assert(IsVistaOrLater());
  static_assert(IsXpServicePackOrLater(3));
  EXPECT_FALSE(IsXpServicePackOrLater(4));
}

// Each step works on the files left by the one before, so the steps cannot be reordered or run
// alone.
TEST(ShellSystemQueries, HasMailClientOnXdgFixtures) {
  EXPECT_FALSE(HasMailClient());  // empty private folders
  // A default that names a missing desktop file does not count.
  ASSERT_TRUE(Write(scheme::UserMimeAppsPath(),
                    "[Default Applications]\nx-scheme-handler/mailto=mail.desktop;\n"));
  EXPECT_FALSE(HasMailClient());
  // A desktop file of another type neither.
  ASSERT_TRUE(Write(UserApplications() + QStringLiteral("/mail.desktop"),
                    "[Desktop Entry]\nType=Application\nName=Mail\nExec=mail %u\n"
                    "MimeType=text/plain;\n"));
  EXPECT_TRUE(HasMailClient());  // the default now names an existing file
  ASSERT_TRUE(QFile::remove(scheme::UserMimeAppsPath()));
  // mail.desktop is still there but lists only text/plain, so without the default entry nothing
  // points to it as a mail program.
  EXPECT_FALSE(HasMailClient());
  // A desktop file in a system folder that lists the type.
  ASSERT_TRUE(Write(scheme::DataDirs().first() + QStringLiteral("/applications/vendor/client.desktop"),
                    "[Desktop Entry]\nType=Application\nName=Client\nExec=client %u\n"
                    "MimeType=text/html;x-scheme-handler/mailto;\n"));
  // No default is set now. The file lies one folder below applications and names the mail type
  // second, so the search has to descend and read the whole MimeType list.
  EXPECT_TRUE(HasMailClient());
}

const QString kPlayer = QStringLiteral("/opt/kestrin/KestrinPlayer");

// An entry as the setup program writes it, for the program, with the checksum of the command of
// checksum_program.
QByteArray Entry(const QString& program, const QString& checksum_program) {
  bool plain = true;
  const QString command = scheme::CommandText(program, &plain);
  const QString sum_command = scheme::CommandText(checksum_program, &plain);
  // The text has to end with the checksum and a single newline, because the test of a longer
  // checksum inserts its digits just before the last byte.
  return "[Desktop Entry]\nType=Application\nName=URL: leaptokestrin scheme\n"
         "MimeType=x-scheme-handler/leaptokestrin;\nExec=" + command.toUtf8() +
         "\nX-Kestrin-Checksum=" + scheme::ChecksumToHex(scheme::Checksum(sum_command)) + "\n";
}

// Registration needs both a matching entry and the default that names it. The steps add or spoil
// one of these at a time, each on top of the files already written.
TEST(ShellSystemQueries, IsUrlSchemeRegisteredOnXdgFixtures) {
  const QString entry = UserApplications() + QStringLiteral("/leaptokestrin.desktop");
  const QByteArray defaults =
      "[Default Applications]\nx-scheme-handler/leaptokestrin=leaptokestrin.desktop;\n";
  EXPECT_FALSE(IsUrlSchemeRegistered(kPlayer));
  ASSERT_TRUE(Write(entry, Entry(kPlayer, kPlayer)));
  EXPECT_FALSE(IsUrlSchemeRegistered(kPlayer));  // not the default yet
  ASSERT_TRUE(Write(scheme::UserMimeAppsPath(), defaults));
  EXPECT_TRUE(IsUrlSchemeRegistered(kPlayer));
  EXPECT_FALSE(IsUrlSchemeRegistered(QString()));
  EXPECT_FALSE(IsUrlSchemeRegistered(QStringLiteral("/opt/other/KestrinPlayer")));
  // The checksum of another program's command.
  ASSERT_TRUE(Write(entry, Entry(kPlayer, QStringLiteral("/opt/other/KestrinPlayer"))));
  // The Exec line and the default are both right here, so only the checksum can cause the refusal.
  EXPECT_FALSE(IsUrlSchemeRegistered(kPlayer));
  // A checksum longer than the digest, with the digest in front.
  QByteArray longer = Entry(kPlayer, kPlayer);
  // size() - 1 is the position of the final newline, so the two zeros land directly behind the
  // last digit of the digest.
  longer.insert(longer.size() - 1, "00");
  ASSERT_TRUE(Write(entry, longer));
  EXPECT_FALSE(IsUrlSchemeRegistered(kPlayer));
  // Another default.
  ASSERT_TRUE(Write(entry, Entry(kPlayer, kPlayer)));
  ASSERT_TRUE(Write(UserApplications() + QStringLiteral("/other.desktop"),
                    "[Desktop Entry]\nType=Application\nName=O\nExec=o %u\n"));
  ASSERT_TRUE(Write(scheme::UserMimeAppsPath(),
                    "[Default Applications]\nx-scheme-handler/leaptokestrin=other.desktop;\n"));
  // The good entry is back and other.desktop exists, so the refusal comes from the default alone.
  EXPECT_FALSE(IsUrlSchemeRegistered(kPlayer));
}

TEST(ShellSystemQueries, IsUrlSchemeRegisteredReadsTheSetupProgramsFiles) {
  // A copy of this process's environment, so that the setup program gets the same folder variables
  // as the reader that checks its files afterwards.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("KESTRIN_SETUP_BATCH"), QStringLiteral("1"));
  environment.remove(QStringLiteral("DISPLAY"));
  environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
  // The space in the folder name makes the writer's and the reader's quoting of the command agree
  // on more than a plain path.
  const QString player = QStringLiteral("/opt/kestrin player/KestrinPlayer");
  QProcess setup;
  setup.setProcessEnvironment(environment);
  setup.start(QStringLiteral(KP_SETUP_PROGRAM), {QStringLiteral("install"), player});
  // Waits up to a minute. A program that did not start or did not end gives false, so the exit
  // code below is read only from a finished run.
  ASSERT_TRUE(setup.waitForFinished(60000));
  ASSERT_EQ(setup.exitCode(), 0);
  EXPECT_TRUE(IsUrlSchemeRegistered(player));
  EXPECT_FALSE(IsUrlSchemeRegistered(kPlayer));
  // The same QProcess can start again because the first run has ended, and it keeps the
  // environment set above.
  setup.start(QStringLiteral(KP_SETUP_PROGRAM), {QStringLiteral("uninstall")});
  ASSERT_TRUE(setup.waitForFinished(60000));
  EXPECT_FALSE(IsUrlSchemeRegistered(player));
}

}  // namespace
