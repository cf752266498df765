// Runs leaptokestrin_setup in the test's private folders and checks the files it leaves, what it
// prints and its exit status, and that the desktop's own tools (desktop-file-validate, gio,
// xdg-mime, xdg-open) read the registration as intended.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include "scheme/scheme.h"

namespace {

const char kSuccess[] =
    "Le programme s'est exécuté avec succès.\n"
    "Vous pouvez maintenant tester le fonctionnement des liens qui pointent vers des sites "
    "Kestrin.\n";
const char kFailure[] =
    "L'exécution du programme a échoué.\n"
    "Pour résoudre le problème, veuillez envoyer un e-mail à l'adresse "
    "kestrin-support@example.org.\n";

struct cRun {
  int status = -1;
  QByteArray out;
  QByteArray err;
};

// The test's environment, as every program the test runs gets it: batch mode for the setup program,
// no display unless a test sets one, and the generic desktop for the xdg tools.
QProcessEnvironment Environment() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("KESTRIN_SETUP_BATCH"), QStringLiteral("1"));
  environment.remove(QStringLiteral("DISPLAY"));
  environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
  environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("X-Generic"));
  return environment;
}

// The template of a temporary folder whose path holds none of the characters that a desktop
// entry's Exec value reserves, so that a program below it is written in Exec as its plain path and
// every launcher can start it: under the temporary folder, or under /tmp when the temporary folder's
// own path holds such a character (a TMPDIR with a space).
QString PlainTemporaryTemplate() {
  const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`%");
  QString base = QDir::tempPath();
  for (const QChar c : reserved) {
    if (base.contains(c)) base = QStringLiteral("/tmp");
  }
  return base + QStringLiteral("/kp-setup-XXXXXX");
}

cRun RunProgram(const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment = Environment(),
                const QByteArray& input = {}) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  cRun run;
  if (!process.waitForStarted()) {
    run.err = "cannot start " + program.toUtf8();
    return run;
  }
  if (!input.isEmpty()) process.write(input);
  process.closeWriteChannel();
  process.waitForFinished(120000);
  run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = process.readAllStandardOutput();
  run.err = process.readAllStandardError();
  return run;
}

cRun RunSetup(const QStringList& arguments,
              const QString& program = QStringLiteral(KP_SETUP_PROGRAM)) {
  return RunProgram(program, arguments);
}

QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
}

bool Write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString EntryPath() { return scheme::UserEntryPath(); }
QString ListPath() { return scheme::UserMimeAppsPath(); }

QByteArray Golden(const char* name) {
  return Read(QStringLiteral(KPRT_SOURCE_DIR "/tests/setup/golden/") + QLatin1String(name));
}

void RemoveRegistration() {
  QFile::remove(EntryPath());
  QFile::remove(ListPath());
}

// A program at the path that writes its argument count and arguments to $KP_RECORD.
bool MakeRecorder(const QString& path) {
  const QByteArray script =
      "#!/bin/sh\n"
      "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; }"
      " > \"$KP_RECORD.part\" && mv \"$KP_RECORD.part\" \"$KP_RECORD\"\n";
  return Write(path, script) &&
         QFile::setPermissions(
             path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Waits for a launched program to leave its record (launchers start it without waiting for it).
QByteArray WaitForRecord(const QString& path) {
  for (int i = 0; i < 1500 && !QFileInfo::exists(path); ++i) QThread::msleep(20);
  return Read(path);
}

// ---- The command line ----

struct cStep {
  QStringList arguments;
  QByteArray out;
  bool entry;       // the entry exists afterwards
  QString program;  // the program in its Exec value, when it exists
};

TEST(SetupProgram, CommandLineTable) {
  // A copy of the program in a folder of its own registers the player of that folder, whose path is
  // longer than 260 characters.
  QTemporaryDir folder(PlainTemporaryTemplate());
  ASSERT_TRUE(folder.isValid());
  const QString own = folder.path() + QStringLiteral("/opt/kp/") + QString(150, QLatin1Char('a')) +
                      QLatin1Char('/') + QString(150, QLatin1Char('b'));
  const QString copy = own + QStringLiteral("/leaptokestrin_setup");
  ASSERT_TRUE(QDir().mkpath(own));
  ASSERT_TRUE(QFile::copy(QStringLiteral(KP_SETUP_PROGRAM), copy));
  const QString kp = QStringLiteral("/opt/kp/KestrinPlayer");
  const QString own_kp = own + QStringLiteral("/KestrinPlayer");

  struct cCase {
    const char* name;
    QList<cStep> steps;
  };
  const QList<cCase> cases = {
      {"none", {{{}, kSuccess, true, own_kp}}},
      {"empty", {{{QString()}, kSuccess, true, own_kp}}},
      {"INSTALL", {{{QStringLiteral("INSTALL"), kp}, kSuccess, true, kp}}},
      {"installer", {{{QStringLiteral("installer"), kp}, kSuccess, true, kp}}},
      {"install alone", {{{QStringLiteral("install")}, "", false, {}}}},
      {"install a b",
       {{{QStringLiteral("install"), QStringLiteral("/a"), QStringLiteral("/b")}, "", false, {}}}},
      {"instal", {{{QStringLiteral("instal"), kp}, "", false, {}}}},
      {"uninst",
       {{{QStringLiteral("install"), kp}, kSuccess, true, kp},
        {{QStringLiteral("uninst")}, "", true, kp}}},
      {"uninstall twice",
       {{{QStringLiteral("install"), kp}, kSuccess, true, kp},
        {{QStringLiteral("UNINSTALL")}, "", false, {}},
        {{QStringLiteral("uninstall")}, "", false, {}}}},
      {"other", {{{QStringLiteral("register"), kp}, "", false, {}}}},
  };
  for (const cCase& c : cases) {
    RemoveRegistration();
    for (const cStep& step : c.steps) {
      const cRun run =
          RunSetup(step.arguments, c.name == std::string("none") || c.name == std::string("empty")
                                       ? copy
                                       : QStringLiteral(KP_SETUP_PROGRAM));
      const QString what = QLatin1String(c.name) + QLatin1Char(' ') + step.arguments.join(' ');
      EXPECT_EQ(run.status, 0) << what.toStdString() << run.err.toStdString();
      EXPECT_EQ(run.out.toStdString(), step.out.toStdString()) << what.toStdString();
      EXPECT_EQ(QFileInfo::exists(EntryPath()), step.entry) << what.toStdString();
      if (step.entry) {
        EXPECT_TRUE(Read(EntryPath()).contains("\nExec=" + step.program.toUtf8() + " %u\n"))
            << what.toStdString() << Read(EntryPath()).toStdString();
      }
    }
  }
}

// ---- The files written ----

TEST(SetupProgram, WritesTheGoldenFilesAndTheChecksumOfTheCommandInUtf16) {
  const cRun run = RunSetup({QStringLiteral("install"), QStringLiteral("/opt/kp/KestrinPlayer")});
  EXPECT_EQ(run.out.toStdString(), kSuccess);
  EXPECT_EQ(run.err.toStdString(), "");
  EXPECT_EQ(Read(EntryPath()).toStdString(), Golden("leaptokestrin.desktop").toStdString());
  EXPECT_EQ(Read(ListPath()).toStdString(), Golden("mimeapps.list").toStdString());

  const cRun sum =
      RunProgram(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral("printf '%s' '/opt/kp/KestrinPlayer %u' "
                                                       "| iconv -f UTF-8 -t UTF-16LE | sha1sum")});
  ASSERT_EQ(sum.status, 0) << sum.err.toStdString();
  EXPECT_TRUE(Read(EntryPath()).contains("\nX-Kestrin-Checksum=" + sum.out.left(40) + "\n"))
      << sum.out.toStdString();

  const cRun validate = RunProgram(QStringLiteral("desktop-file-validate"), {EntryPath()});
  EXPECT_EQ(validate.status, 0) << validate.out.toStdString() << validate.err.toStdString();
  EXPECT_EQ(validate.out.toStdString(), "");
}

TEST(SetupProgram, ReplacesAnEarlierRegistration) {
  ASSERT_EQ(RunSetup({QStringLiteral("install"), QStringLiteral("/old/KestrinPlayer")}).out,
            kSuccess);
  ASSERT_EQ(RunSetup({QStringLiteral("install"), QStringLiteral("/opt/kp/KestrinPlayer")}).out,
            kSuccess);
  EXPECT_EQ(Read(EntryPath()), Golden("leaptokestrin.desktop"));
  EXPECT_EQ(Read(ListPath()), Golden("mimeapps.list"));
}

// ---- Quoting: what launchers that read quotes start ----

TEST(SetupProgram, QuotedPathsValidateAndStartTheirProgramThroughGio) {
  // GLib looks for the program named in Exec before it turns "%%" back into "%", so it cannot start
  // a path with '%': for those the entry is only validated and its Exec value checked.
  const struct {
    const char* name;
    QString folder;
    const char* exec;  // the Exec value after the folder's parent, for the paths with '%'
  } cases[] = {
      {"space", QStringLiteral("a b"), nullptr},
      {"dollar", QStringLiteral("a$HOME"), nullptr},
      {"quote", QStringLiteral("a\"b"), nullptr},
      {"backslash", QStringLiteral("a\\b"), nullptr},
      {"apostrophe", QStringLiteral("a'b"), nullptr},
      {"all", QStringLiteral("x y$z\"\\'`;&|<>~*?#()"), nullptr},
      {"percent", QStringLiteral("a%ub"), "/a%%ub/KestrinPlayer %u\n"},
      {"percent and space", QStringLiteral("a %ub"), "/a %%ub/KestrinPlayer\" %u\n"},
  };
  QTemporaryDir root(PlainTemporaryTemplate());
  ASSERT_TRUE(root.isValid());
  for (const auto& c : cases) {
    RemoveRegistration();
    const QString program =
        root.path() + QLatin1Char('/') + c.folder + QStringLiteral("/KestrinPlayer");
    ASSERT_TRUE(MakeRecorder(program)) << c.name;
    const cRun run = RunSetup({QStringLiteral("install"), program});
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(run.out.toStdString(), kSuccess) << c.name << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("xdg-open")) << c.name << " warns that xdg-open cannot start it";

    const cRun validate = RunProgram(QStringLiteral("desktop-file-validate"), {EntryPath()});
    EXPECT_EQ(validate.status, 0) << c.name << validate.out.toStdString();
    EXPECT_EQ(validate.out.toStdString(), "") << c.name;
    if (c.exec) {
      EXPECT_TRUE(run.err.contains("gio")) << c.name;
      EXPECT_TRUE(Read(EntryPath()).contains(root.path().toUtf8() + c.exec)) << c.name;
      continue;
    }

    const QString record = root.path() + QStringLiteral("/record-") + QLatin1String(c.name);
    QProcessEnvironment environment = Environment();
    environment.insert(QStringLiteral("KP_RECORD"), record);
    const cRun launch = RunProgram(
        QStringLiteral("gio"),
        {QStringLiteral("launch"), EntryPath(), QStringLiteral("leaptokestrin:a b")}, environment);
    EXPECT_EQ(launch.status, 0) << c.name << launch.err.toStdString();
    EXPECT_EQ(WaitForRecord(record).toStdString(), "1\n[leaptokestrin:a b]\n")
        << c.name << "\n"
        << Read(EntryPath()).toStdString();
  }
}

TEST(SetupProgram, RefusesControlCharactersAndRelativePaths) {
  const QString refused[] = {
      QStringLiteral("/opt/kp\n/KestrinPlayer"),
      QStringLiteral("/opt/kp/KestrinPlayer\nExec=/bin/evil"),
      QStringLiteral("/opt/kp\t/KestrinPlayer"),
      QStringLiteral("opt/kp/KestrinPlayer"),
      QStringLiteral("./KestrinPlayer"),
  };
  for (const QString& program : refused) {
    const cRun run = RunSetup({QStringLiteral("install"), program});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.toStdString(), kFailure) << program.toStdString();
    EXPECT_FALSE(QFileInfo::exists(EntryPath())) << program.toStdString();
    EXPECT_FALSE(QFileInfo::exists(ListPath())) << program.toStdString();
  }
}

// ---- The desktop's own lookup and xdg-open ----

TEST(SetupProgram, XdgMimeFindsTheDefaultAndXdgOpenStartsThePlayerWithTheLink) {
  QTemporaryDir root(PlainTemporaryTemplate());
  ASSERT_TRUE(root.isValid());
  const QString program = root.path() + QStringLiteral("/kp/KestrinPlayer");
  ASSERT_TRUE(MakeRecorder(program));
  ASSERT_EQ(RunSetup({QStringLiteral("install"), program}).out, kSuccess);

  const cRun query =
      RunProgram(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                              QStringLiteral("x-scheme-handler/leaptokestrin")});
  EXPECT_EQ(query.status, 0) << query.err.toStdString();
  EXPECT_EQ(query.out.toStdString(), "leaptokestrin.desktop\n");
  EXPECT_EQ(scheme::DefaultHandler(QStringLiteral("x-scheme-handler/leaptokestrin")),
            QStringLiteral("leaptokestrin.desktop"));

  // xdg-open 1.1.3 splits its list of data folders at white space, so it cannot find the entry in
  // the test's private folders when the temporary folder's path holds a space.
  const QString data_home = qEnvironmentVariable("XDG_DATA_HOME");
  if (data_home.contains(QLatin1Char(' ')) || data_home.contains(QLatin1Char('\t'))) {
    GTEST_SKIP() << "xdg-open cannot search a data folder whose path holds white space: "
                 << data_home.toStdString();
  }
  // xdg-open reads the desktop's associations only with a display; any value does in generic mode.
  const QString record = root.path() + QStringLiteral("/record");
  QProcessEnvironment environment = Environment();
  environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":99"));
  environment.insert(QStringLiteral("KP_RECORD"), record);
  const cRun open =
      RunProgram(QStringLiteral("xdg-open"), {QStringLiteral("leaptokestrin:%41b c")}, environment);
  EXPECT_EQ(open.status, 0) << open.err.toStdString();
  EXPECT_EQ(WaitForRecord(record).toStdString(), "1\n[leaptokestrin:%41b c]\n");
}

// ---- mimeapps.list and removal ----

TEST(SetupProgram, ForeignLinesOfMimeappsListSurviveInstallAndRemove) {
  const QByteArray before =
      "# chosen by hand\n"
      "[Added Associations]\n"
      "x-scheme-handler/leaptokestrin=other.desktop;leaptokestrin.desktop;\n"
      "text/html=firefox.desktop;\n"
      "\n"
      "[Default Applications]\n"
      "text/html=firefox.desktop\n"
      "x-scheme-handler/http=firefox.desktop\n"
      "\n"
      "[Removed Associations]\n"
      "image/png=gimp.desktop;\n";
  const QByteArray installed =
      "# chosen by hand\n"
      "[Added Associations]\n"
      "x-scheme-handler/leaptokestrin=other.desktop;leaptokestrin.desktop;\n"
      "text/html=firefox.desktop;\n"
      "\n"
      "[Default Applications]\n"
      "text/html=firefox.desktop\n"
      "x-scheme-handler/http=firefox.desktop\n"
      "x-scheme-handler/leaptokestrin=leaptokestrin.desktop\n"
      "\n"
      "[Removed Associations]\n"
      "image/png=gimp.desktop;\n";
  const QByteArray removed =
      "# chosen by hand\n"
      "[Added Associations]\n"
      "x-scheme-handler/leaptokestrin=other.desktop;\n"
      "text/html=firefox.desktop;\n"
      "\n"
      "[Default Applications]\n"
      "text/html=firefox.desktop\n"
      "x-scheme-handler/http=firefox.desktop\n"
      "\n"
      "[Removed Associations]\n"
      "image/png=gimp.desktop;\n";
  ASSERT_TRUE(Write(ListPath(), before));
  ASSERT_EQ(RunSetup({QStringLiteral("install"), QStringLiteral("/opt/kp/KestrinPlayer")}).out,
            kSuccess);
  EXPECT_EQ(Read(ListPath()).toStdString(), installed.toStdString());
  ASSERT_EQ(RunSetup({QStringLiteral("uninstall")}).out, "");
  EXPECT_EQ(Read(ListPath()).toStdString(), removed.toStdString());
  EXPECT_FALSE(QFileInfo::exists(EntryPath()));
}

TEST(SetupProgram, RemoveLeavesAForeignEntryAndForeignHandlers) {
  const QByteArray foreign =
      "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/other %u\n"
      "MimeType=x-scheme-handler/other;\n";
  const QByteArray list = "[Default Applications]\nx-scheme-handler/leaptokestrin=other.desktop\n";
  ASSERT_TRUE(Write(EntryPath(), foreign));
  ASSERT_TRUE(Write(ListPath(), list));
  const QDateTime written = QFileInfo(ListPath()).lastModified();
  EXPECT_EQ(RunSetup({QStringLiteral("uninstall")}).out, "");
  EXPECT_EQ(Read(EntryPath()), foreign);
  EXPECT_EQ(Read(ListPath()), list);
  EXPECT_EQ(QFileInfo(ListPath()).lastModified(), written) << "nothing to remove, nothing written";
}

TEST(SetupProgram, RemoveTakesAnEntryWithOurChecksumOrOurScheme) {
  const QByteArray entries[] = {
      "[Desktop Entry]\nType=Application\nName=x\nExec=/x %u\nX-Kestrin-Checksum=00\n",
      "[Desktop Entry]\nType=Application\nName=x\nExec=/x %u\n"
      "MimeType=text/plain;x-scheme-handler/leaptokestrin\n",
  };
  for (const QByteArray& entry : entries) {
    ASSERT_TRUE(Write(EntryPath(), entry));
    EXPECT_EQ(RunSetup({QStringLiteral("uninstall")}).status, 0);
    EXPECT_FALSE(QFileInfo::exists(EntryPath())) << entry.toStdString();
  }
}

// ---- Failures ----

TEST(SetupProgram, AnEntryThatCannotBeWrittenOrListThatCannotBeReadFails) {
  // A folder in the place of a file cannot be replaced by a file, even by root.
  ASSERT_TRUE(QDir().mkpath(EntryPath()));
  EXPECT_EQ(RunSetup({QStringLiteral("install"), QStringLiteral("/opt/kp/KestrinPlayer")}).out,
            kFailure);
  EXPECT_FALSE(QFileInfo::exists(ListPath())) << "no default for an entry that is not there";
  ASSERT_TRUE(QDir(EntryPath()).removeRecursively());

  ASSERT_TRUE(QDir().mkpath(ListPath()));
  EXPECT_EQ(RunSetup({QStringLiteral("install"), QStringLiteral("/opt/kp/KestrinPlayer")}).out,
            kFailure);
  EXPECT_TRUE(QFileInfo(ListPath()).isDir());
}

}  // namespace
