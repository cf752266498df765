// The binding of the real runtime library and of broken ones, and the controller's launch and
// shutdown through it, in this process.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QTemporaryDir>

#include "binding.h"
#include "controller.h"
#include "kprt-build-id.h"
#include "plat/plat.h"
#include "screens.h"

namespace {

// The folder is fixed at build time. It holds the real library and also serves as the resource
// folder of the runs.
const QString kLibraryFolder = QStringLiteral(KP_LIBRARY_FOLDER);

QStringList warnings;
// The sink is a plain function, so the list it fills is global. Caption and text are joined by a
// bar, which lets one comparison cover both.
void RecordWarning(const QString& caption, const QString& text) { warnings.append(caption + QLatin1Char('|') + text); }

class cBinding : public testing::Test {
 protected:
  void SetUp() override {
    // The list outlives a single test, so what an earlier test left in it has to go first.
    warnings.clear();
    plat::SetWarningSink(&RecordWarning);
    qputenv("KESTRIN_SHELL_NONINTERACTIVE", "1");
    // The run takes its folders from the environment, as the application sets them: the output
    // folder and the one holding the font pack.
    old_out_ = qgetenv("KESTRIN_OUTDIR");
    old_res_ = qgetenv("KESTRIN_RESDIR");
    qputenv("KESTRIN_OUTDIR", QFile::encodeName(output_.path()));
    qputenv("KESTRIN_RESDIR", QFile::encodeName(kLibraryFolder));
    // The run reports the screens: the model is built first, as the application does.
    cScreenModel::Instance().Rebuild();
  }
  void TearDown() override {
    // The count is asked as well because a failed binding can leave entries behind: the
    // missing-export test ends with 106 of them.
    if (IsBound() || BoundCount() > 0) Unbind();
    plat::SetWarningSink(nullptr);
    Restore("KESTRIN_OUTDIR", old_out_);
    Restore("KESTRIN_RESDIR", old_res_);
  }
  // qgetenv returns an empty value for an unset variable too, so empty is put back as unset.
  static void Restore(const char* name, const QByteArray& value) {
    if (value.isEmpty()) {
      qunsetenv(name);
    } else {
      qputenv(name, value);
    }
  }

  // A fresh folder for each test, removed with the fixture after TearDown, so the output of a run
  // does not outlive it.
  QTemporaryDir output_;
  QByteArray old_out_, old_res_;
};

// A copy of the library in a folder of its own, with the build identifier replaced.
bool CopyWithOtherIdentifier(const QString& folder) {
  QFile source(LibraryPath(kLibraryFolder));
  if (!source.open(QIODevice::ReadOnly)) return false;
  QByteArray bytes = source.readAll();
  const QByteArray own(KPRT_BUILD_IDENTIFIER);
  QByteArray other = own;
  // Only the last character changes, to 9 or, if it is 9 already, to 8. The identifier therefore
  // always differs but keeps its length, and nothing else in the library file moves.
  other[other.size() - 1] = own.endsWith('9') ? '8' : '9';
  // Without this check, a library that does not contain the identifier would be copied unchanged,
  // and the caller would test the wrong thing.
  if (!bytes.contains(own)) return false;
  bytes.replace(own, other);
  QFile copy(LibraryPath(folder));
  return copy.open(QIODevice::WriteOnly) && copy.write(bytes) == bytes.size();
}

TEST(BindingPath, AFolderEndingInASeparatorGetsNoSecond) {
  EXPECT_EQ(LibraryPath(QStringLiteral("/p/binaries/")), QStringLiteral("/p/binaries/libkprt.so"));
  EXPECT_EQ(LibraryPath(QStringLiteral("/p/binaries")), QStringLiteral("/p/binaries/libkprt.so"));
}

TEST_F(cBinding, TheTableNamesEveryExportOfTheLibrary) {
  // The trailing separator is deliberate: binding has to work with it as well as without.
  ASSERT_TRUE(Bind(kLibraryFolder + QLatin1Char('/')));
  EXPECT_EQ(BoundCount(), 107);
  QProcess nm;
  nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                                  LibraryPath(kLibraryFolder)});
  ASSERT_TRUE(nm.waitForFinished(60000));
  ASSERT_EQ(nm.exitCode(), 0);
  QSet<QString> exported;
  for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    // A defined symbol has three fields in nm's output: address, type and name. Type T is a global
    // function, so exported data and weak symbols stay out of the comparison.
    if (fields.size() == 3 && fields[1] == "T") exported.insert(QString::fromLatin1(fields[2]));
  }
  QSet<QString> table;
  for (int i = 0; i < kBindingCount; ++i) table.insert(QString::fromLatin1(BindingNames()[i]));
  // Going through a set removes duplicates, so a size of 107 also shows that no name appears twice
  // in the table.
  EXPECT_EQ(table.size(), 107);
  // Equality works both ways: it fails for an export the table lacks and for a table name the
  // library does not export.
  EXPECT_EQ(exported, table);
  EXPECT_EQ(QString::fromLatin1(BindingNames()[0]), QStringLiteral("kprt_library_initialize"));
  EXPECT_EQ(QString::fromLatin1(BindingNames()[106]), QStringLiteral("kprt_ui_favorites_command_hide_pop"));
}

TEST_F(cBinding, LaunchAndShutdownLeaveTheTableEmpty) {
  {
    cController controller;
    ASSERT_TRUE(controller.Launch(kLibraryFolder));
    EXPECT_EQ(controller.Status(), KPRT_RESULT_SUCCESS);
    EXPECT_NE(controller.Handle(), 0u);
    EXPECT_TRUE(IsLibraryInitialized());
    controller.Shutdown();
    EXPECT_EQ(controller.Status(), KPRT_RESULT_SUCCESS);
    EXPECT_EQ(controller.Handle(), 0u);
    EXPECT_FALSE(IsLibraryInitialized());
    EXPECT_EQ(BoundCount(), 0);
    // The first and the last entry stand for the whole table here; the count above covers the
    // rest.
    EXPECT_EQ(kprt_table.kprt_library_initialize, nullptr);
    EXPECT_EQ(kprt_table.kprt_ui_favorites_command_hide_pop, nullptr);
    controller.Shutdown();  // nothing left to do
  }
  EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(cBinding, AMissingExportFailsTheBindingAndNothingIsCalled) {
  QTemporaryDir folder;
  // The stub lacks one export and is stored under the name that LibraryPath gives, so Launch finds
  // it like the real library.
  ASSERT_TRUE(QFile::copy(QStringLiteral(KP_MISSING_LIBRARY), LibraryPath(folder.path())));
  cController controller;
  EXPECT_FALSE(controller.Launch(folder.path()));  // every export of the stub aborts
  // The 106 exports that were found stay in the table and only the missing one is null, so a
  // non-zero count does not mean that the binding succeeded.
  EXPECT_EQ(BoundCount(), 106);
  EXPECT_EQ(kprt_table.kprt_ui_favorites_command_hide_pop, nullptr);
  EXPECT_FALSE(IsLibraryInitialized());
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_EQ(warnings[0], QStringLiteral("Kestrin Player for Developers|") + QString::fromUtf8(kLoadFailureText));
  // This must not reach the library either: any call into the stub would abort the test process.
  controller.Shutdown();
}

TEST_F(cBinding, NoLibraryFailsTheBinding) {
  QTemporaryDir folder;
  EXPECT_FALSE(Bind(folder.path()));
  EXPECT_EQ(BoundCount(), 0);
  EXPECT_FALSE(Bind(QStringLiteral("relative/binaries")));
}

TEST_F(cBinding, AnotherIdentifierFailsTheInitialisationWithItsCode) {
  QTemporaryDir folder;
  // All 107 exports are present in this copy, so the binding succeeds and the failure comes only
  // from the initialisation.
  ASSERT_TRUE(CopyWithOtherIdentifier(folder.path()));
  cController controller;
  EXPECT_FALSE(controller.Launch(folder.path()));
  EXPECT_EQ(controller.Status(), KPRT_INITIALIZE_CODE_BAD_IDENTIFIER);
  // Pins the number behind the constant, because the same digits are expected in the text of the
  // warning.
  EXPECT_EQ(controller.Status(), 101000003);
  EXPECT_FALSE(controller.IsStarted());
  EXPECT_EQ(controller.Handle(), 0u);
  EXPECT_FALSE(IsLibraryInitialized());
  // The pump's fatal box shows the library's code.
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings[0].contains(QStringLiteral("internal error: code 101000003."))) << warnings[0].toStdString();
  controller.Shutdown();  // after a fatal status nothing runs
  // Shutdown leaves the table bound after a fatal status, and TearDown does the unbinding.
  EXPECT_EQ(BoundCount(), 107);
}

}  // namespace
