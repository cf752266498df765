/*
 * Checks the helpers behind the link registration: the command checksum, the test of a program
 * path, the base folders and the search for the default handler. The checksum and path tests
 * mostly work on values in memory, while the others depend on HOME and the XDG variables. Those
 * must already name absolute folders meant for the test when it starts, because desktop entries
 * and mimeapps.list files are written there. The handler test also needs these folders to be empty
 * at the start, since it builds up its files step by step.
 */
#include "scheme/scheme.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace {

// Creates the missing parent folders and replaces any earlier content. A folder that could not be
// made shows up as a failed open, so callers need only assert the result.
bool Write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString Env(const char* name) { return qEnvironmentVariable(name); }

TEST(Scheme, ChecksumIsSha1OfTheUtf16LittleEndianUnits) {
  // sha1 of "A" as the bytes 41 00, and of U+20AC U+1F600 as AC 20 3D D8 00 DE.
  EXPECT_EQ(scheme::ChecksumToHex(scheme::Checksum(QStringLiteral("A"))),
            QByteArray("ef420abfddbda7b9ee665d85ef62e4a437554003"));
  // The length is given because the bytes contain a zero, where a plain C string would end.
  // U+1F600 lies outside the 16-bit range and becomes the surrogates D83D DE00, each stored low
  // byte first.
  EXPECT_EQ(scheme::Checksum(QStringLiteral("\u20AC\U0001F600")),
            QCryptographicHash::hash(QByteArray("\xAC\x20\x3D\xD8\x00\xDE", 6),
                                     QCryptographicHash::Sha1));
  bool plain = false;
  EXPECT_EQ(scheme::CommandText(QStringLiteral("/opt/kp/KestrinPlayer"), &plain),
            QStringLiteral("/opt/kp/KestrinPlayer %u"));
  EXPECT_TRUE(plain);
}

// A stored checksum that is merely a prefix of the right one, or has something after it, must not
// match.
TEST(Scheme, OnlyAnExactTwentyByteChecksumVerifies) {
  const QByteArray digest = scheme::Checksum(QStringLiteral("/opt/kp/KestrinPlayer %u"));
  ASSERT_EQ(digest.size(), 20);
  QByteArray corrupted = digest;
  // Flips one bit of the last byte, so a comparison that stopped early would wrongly accept it.
  corrupted[19] = static_cast<char>(corrupted[19] ^ 1);
  const struct {
    const char* name;
    QByteArray stored;
    bool matches;
  } cases[] = {
      {"equal", digest, true},
      {"first byte only", digest.left(1), false},
      {"nineteen bytes", digest.left(19), false},
      {"one byte more", digest + QByteArray(1, '\0'), false},
      {"empty", QByteArray(), false},
      {"corrupted", corrupted, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scheme::ChecksumMatches(c.stored, digest), c.matches) << c.name;
  }
}

// QByteArray::fromHex skips characters that are not hexadecimal, so it could not refuse these
// texts by itself. The length is not judged here: a single byte is read successfully, and it is
// ChecksumMatches that turns it down.
TEST(Scheme, StoredChecksumMustBeHexadecimal) {
  const QString path = Env("XDG_DATA_HOME") + QStringLiteral("/applications/x.desktop");
  const struct {
    const char* name;
    QByteArray text;
    bool read;
    QByteArray checksum;
  } cases[] = {
      {"lower", "[Desktop Entry]\nX-Kestrin-Checksum=00ff\n", true, QByteArray("\x00\xff", 2)},
      {"upper", "[Desktop Entry]\nX-Kestrin-Checksum=0A\n", true, QByteArray("\x0a", 1)},
      {"odd", "[Desktop Entry]\nX-Kestrin-Checksum=0a1\n", false, {}},
      {"not hex", "[Desktop Entry]\nX-Kestrin-Checksum=0g\n", false, {}},
      {"space", "[Desktop Entry]\nX-Kestrin-Checksum=0a 1b\n", false, {}},
      {"empty", "[Desktop Entry]\nX-Kestrin-Checksum=\n", false, {}},
      {"missing", "[Desktop Entry]\nName=x\n", false, {}},
      {"other group", "[Other]\nX-Kestrin-Checksum=00\n", false, {}},
      {"no entry", "X-Kestrin-Checksum=00\n", false, {}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Write(path, c.text));
    // Starts with content to show that a refused read clears the output: the failing cases expect
    // it empty, not "previous".
    QByteArray checksum("previous");
    EXPECT_EQ(scheme::ReadStoredChecksum(path, &checksum), c.read) << c.name;
    EXPECT_EQ(checksum, c.checksum) << c.name;
  }
  QByteArray checksum;
  EXPECT_FALSE(scheme::ReadStoredChecksum(path + QStringLiteral(".absent"), &checksum));
}

TEST(Scheme, RefusesRelativePathsAndControlCharacters) {
  using scheme::eProgramCheck;
  EXPECT_EQ(scheme::CheckProgram(QStringLiteral("/opt/kp/KestrinPlayer")),
            eProgramCheck::kAccepted);
  // Quotes, spaces, dollar and percent signs are accepted, since the Exec quoting can express
  // them.
  EXPECT_EQ(scheme::CheckProgram(QStringLiteral("/a b/\"$%'\\")), eProgramCheck::kAccepted);
  EXPECT_EQ(scheme::CheckProgram(QStringLiteral("kp/KestrinPlayer")), eProgramCheck::kNotAbsolute);
  EXPECT_EQ(scheme::CheckProgram(QString()), eProgramCheck::kNotAbsolute);
  // A newline in the path could otherwise begin a second Exec line in the entry. DEL and U+0085
  // lie outside the range below the space but count as control characters too.
  for (const QString& program :
       {QStringLiteral("/a\nExec=/b"), QStringLiteral("/a\tb"), QStringLiteral("/a\rb"),
        QStringLiteral("/a\x7f"), QStringLiteral("/a\u0085")}) {
    EXPECT_EQ(scheme::CheckProgram(program), eProgramCheck::kControlCharacter);
  }
}

// A relative or empty home variable falls back to the default below HOME. In a folder list only
// the relative items are dropped and the rest stay as written, including the trailing slash of
// /two/. A list with nothing left gives its default, /etc/xdg for the configuration folders.
TEST(Scheme, BaseFoldersIgnoreRelativePaths) {
  const QString home = Env("HOME");
  qputenv("XDG_DATA_HOME", "relative/share");
  qputenv("XDG_CONFIG_HOME", "");
  qputenv("XDG_DATA_DIRS", "relative:/one:/two/");
  qputenv("XDG_CONFIG_DIRS", "relative");
  EXPECT_EQ(scheme::DataHome(), home + QStringLiteral("/.local/share"));
  EXPECT_EQ(scheme::ConfigHome(), home + QStringLiteral("/.config"));
  EXPECT_EQ(scheme::DataDirs(), (QList<QString>{QStringLiteral("/one"), QStringLiteral("/two/")}));
  EXPECT_EQ(scheme::ConfigDirs(), QList<QString>{QStringLiteral("/etc/xdg")});
  EXPECT_EQ(scheme::UserEntryPath(),
            home + QStringLiteral("/.local/share/applications/leaptokestrin.desktop"));
  EXPECT_EQ(scheme::UserMimeAppsPath(), home + QStringLiteral("/.config/mimeapps.list"));
}

// Files are added from the lowest priority to the highest, so each new answer shows that the newer
// file wins over all those already there: system data, user data, system configuration, user
// configuration, and last the user's file for the current desktop.
TEST(Scheme, DefaultHandlerFollowsTheLookupOrder) {
  const QString mime = QStringLiteral("x-scheme-handler/leaptokestrin");
  const QString config = Env("XDG_CONFIG_HOME");
  const QString config_dir = Env("XDG_CONFIG_DIRS");
  const QString data = Env("XDG_DATA_HOME") + QStringLiteral("/applications");
  // The variable is used as one path here, so it must hold a single folder and not a list
  // separated by colons.
  const QString data_dir = Env("XDG_DATA_DIRS") + QStringLiteral("/applications");
  const QByteArray entry = "[Desktop Entry]\nType=Application\nName=x\nExec=/x %u\n";
  EXPECT_EQ(scheme::DefaultHandler(mime), QString());

  ASSERT_TRUE(Write(data_dir + QStringLiteral("/mimeapps.list"),
                    "[Default Applications]\nx-scheme-handler/leaptokestrin=system.desktop\n"));
  // The list names system.desktop, but an id counts only once its desktop file can be found.
  EXPECT_EQ(scheme::DefaultHandler(mime), QString()) << "no such application";
  ASSERT_TRUE(Write(data_dir + QStringLiteral("/system.desktop"), entry));
  EXPECT_EQ(scheme::DefaultHandler(mime), QStringLiteral("system.desktop"));
  EXPECT_EQ(scheme::FindApplicationFile(QStringLiteral("system.desktop")),
            data_dir + QStringLiteral("/system.desktop"));

  ASSERT_TRUE(Write(data + QStringLiteral("/mimeapps.list"),
                    "[Default Applications]\nx-scheme-handler/leaptokestrin=user.desktop\n"));
  ASSERT_TRUE(Write(data + QStringLiteral("/user.desktop"), entry));
  EXPECT_EQ(scheme::DefaultHandler(mime), QStringLiteral("user.desktop"));

  // gone.desktop has no file, so the search moves on to the next id in the same line.
  ASSERT_TRUE(Write(
      config_dir + QStringLiteral("/mimeapps.list"),
      "[Default Applications]\nx-scheme-handler/leaptokestrin=gone.desktop;system.desktop\n"));
  EXPECT_EQ(scheme::DefaultHandler(mime), QStringLiteral("system.desktop"))
      << "the first id whose application exists";

  // The added association names the other application, yet the default decides.
  ASSERT_TRUE(Write(config + QStringLiteral("/mimeapps.list"),
                    "[Added Associations]\nx-scheme-handler/leaptokestrin=system.desktop\n"
                    "[Default Applications]\nx-scheme-handler/leaptokestrin=user.desktop\n"));
  EXPECT_EQ(scheme::DefaultHandler(mime), QStringLiteral("user.desktop"));

  ASSERT_TRUE(Write(config + QStringLiteral("/kde-mimeapps.list"),
                    "[Default Applications]\nx-scheme-handler/leaptokestrin=system.desktop\n"));
  // The desktop's name in lower case selects kde-mimeapps.list, which goes before the plain list
  // in the same folder. Once the variable is unset, that file no longer counts.
  qputenv("XDG_CURRENT_DESKTOP", "KDE");
  EXPECT_EQ(scheme::DefaultHandler(mime), QStringLiteral("system.desktop"));
  qunsetenv("XDG_CURRENT_DESKTOP");
  EXPECT_EQ(scheme::DefaultHandler(mime), QStringLiteral("user.desktop"));
}

}  // namespace
