// leaptokestrin_setup registers the "leaptokestrin" URL scheme for the current user, so that a
// "leaptokestrin:" link starts the player with the link as its one argument, or removes it.
//
//   leaptokestrin_setup                      registers the KestrinPlayer of the program's own
//   folder leaptokestrin_setup install <player>     registers that player (exactly two arguments)
//   leaptokestrin_setup uninstall            removes the registration, silently
//
// The first argument is compared in lower case, over the length of the word. Registering writes
// $XDG_DATA_HOME/applications/leaptokestrin.desktop with the SHA-1 checksum of its command, reads
// the checksum back to verify it, makes the entry the scheme's default in
// $XDG_CONFIG_HOME/mimeapps.list and tells the outcome: in a message box when there is a display,
// on standard output otherwise or when KESTRIN_SETUP_BATCH is 1. The exit status is always 0.
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <cstdio>

#include "scheme/desktop_entry.h"
#include "scheme/mimeapps_list.h"
#include "scheme/scheme.h"

namespace {

const char kCaption[] = "leaptokestrin_setup";
const char kSuccessText[] =
    "Le programme s'est exécuté avec succès.\n"
    "Vous pouvez maintenant tester le fonctionnement des liens qui pointent vers des sites "
    "Kestrin.";
const char kFailureText[] =
    "L'exécution du programme a échoué.\n"
    "Pour résoudre le problème, veuillez envoyer un e-mail à l'adresse "
    "kestrin-support@example.org.";
const char kPlayerFileName[] = "KestrinPlayer";

void Note(const QString& text) {
  std::fputs((QLatin1String(kCaption) + QLatin1String(" : ") + text + QLatin1Char('\n'))
                 .toLocal8Bit()
                 .constData(),
             stderr);
}

// Tells the outcome of a registration.
void ShowOutcome(int& argc, char** argv, bool success) {
  const QString text = QString::fromUtf8(success ? kSuccessText : kFailureText);
  const bool batch = qgetenv("KESTRIN_SETUP_BATCH") == "1";
  const bool display =
      !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  if (batch || !display) {
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
    return;
  }
  QApplication application(argc, argv);
  QMessageBox box(success ? QMessageBox::Information : QMessageBox::Warning,
                  QLatin1String(kCaption), text, QMessageBox::Ok);
  box.exec();
}

// Holds the desktop entry being written, and the file it goes to, from Create to Close.
class cRegKeyHolder {
 public:
  // Makes the folder when missing and starts an empty entry for the file in it.
  bool Create(const QString& path) {
    Close();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    path_ = path;
    open_ = true;
    return true;
  }
  bool IsOpen() const { return open_; }
  bool SetValue(const char* key, const QString& value) {
    return open_ && entry_.SetValue(QLatin1String(scheme::kEntryGroup), QLatin1String(key), value);
  }
  // Writes the entry to a temporary file beside the file and renames it over the file.
  bool Commit() { return open_ && scheme::WriteFileAtomically(path_, entry_.ToText()); }
  const QString& Path() const { return path_; }
  void Close() {
    open_ = false;
    entry_.Clear();
    path_.clear();
  }

 private:
  QString path_;
  bool open_ = false;
  scheme::cDesktopEntry entry_;
};

// The folder of a path: up to its last '/', the whole path when it has none.
QString FolderOf(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? path : path.first(slash);
}

void Register(int& argc, char** argv, const QString& program) {
  switch (scheme::CheckProgram(program)) {
    case scheme::eProgramCheck::kAccepted:
      break;
    case scheme::eProgramCheck::kNotAbsolute:
      Note(QStringLiteral("chemin refusé, il n'est pas absolu : ") + program);
      ShowOutcome(argc, argv, false);
      return;
    case scheme::eProgramCheck::kControlCharacter:
      Note(QStringLiteral("chemin refusé, il contient un caractère de contrôle"));
      ShowOutcome(argc, argv, false);
      return;
  }

  cRegKeyHolder holder;
  const bool ok1 = holder.Create(scheme::UserEntryPath());
  const bool ok2 = ok1 && holder.SetValue("Type", QStringLiteral("Application")) &&
                   holder.SetValue("Name", QLatin1String(scheme::kEntryName));
  const bool ok3 = holder.SetValue("MimeType", QLatin1String(scheme::kMimeType) + QLatin1Char(';'));
  bool plain = true;
  const QString command = scheme::CommandText(program, &plain);
  const bool ok4 = holder.SetValue("Exec", command);
  const bool ok5 = holder.SetValue(
      "Icon", FolderOf(program) + QLatin1Char('/') + QLatin1String(scheme::kIconFileName));
  holder.SetValue("NoDisplay", QStringLiteral("true"));
  holder.SetValue("Terminal", QStringLiteral("false"));
  const QByteArray digest = scheme::Checksum(command);
  const bool ok6 = digest.size() == scheme::kChecksumSize;

  bool committed = false;
  if (holder.IsOpen() && ok6) {
    holder.SetValue(scheme::kChecksumKey, QString::fromLatin1(scheme::ChecksumToHex(digest)));
    committed = holder.Commit();
  }
  QByteArray stored;
  const bool ok7 = committed && scheme::ReadStoredChecksum(holder.Path(), &stored);
  const bool ok8 = ok7 && scheme::ChecksumMatches(stored, digest);

  // Without the default no link opens: launchers look the scheme up in mimeapps.list.
  bool default_set = false;
  if (committed) {
    scheme::cMimeAppsList list;
    const QString list_path = scheme::UserMimeAppsPath();
    if (list.Load(list_path)) {
      default_set =
          !list.SetDefault(scheme::kDefaultApplications, scheme::kMimeType, scheme::kDesktopId) ||
          list.Save(list_path);
    }
  }
  holder.Close();

  if (!plain) {
    Note(QStringLiteral("attention, xdg-open ne peut pas démarrer ce chemin depuis un lien : ") +
         program);
  }
  // GLib's launchers look for the program named in Exec before they turn "%%" back into "%".
  if (program.contains(QLatin1Char('%'))) {
    Note(
        QStringLiteral("attention, les lanceurs de GLib (gio) ne peuvent pas démarrer un chemin "
                       "qui contient « % »"));
  }
  ShowOutcome(argc, argv, ok2 && ok3 && ok4 && ok5 && ok6 && ok7 && ok8 && default_set);
}

// Removes only what is ours: the entry when it declares the scheme or carries our checksum, and our
// id among the scheme's values in mimeapps.list. Silent; a second run finds nothing to do.
void Remove() {
  const QString entry_path = scheme::UserEntryPath();
  scheme::cDesktopEntry entry;
  if (QFileInfo::exists(entry_path) && entry.Load(entry_path)) {
    const QString group = QLatin1String(scheme::kEntryGroup);
    if (entry.ListValue(group, QStringLiteral("MimeType"))
            .contains(QLatin1String(scheme::kMimeType)) ||
        entry.Contains(group, QLatin1String(scheme::kChecksumKey))) {
      QFile::remove(entry_path);
    }
  }

  scheme::cMimeAppsList list;
  const QString list_path = scheme::UserMimeAppsPath();
  if (!list.Load(list_path)) return;
  const bool from_defaults =
      list.RemoveValue(scheme::kDefaultApplications, scheme::kMimeType, scheme::kDesktopId);
  const bool from_added =
      list.RemoveValue(scheme::kAddedAssociations, scheme::kMimeType, scheme::kDesktopId);
  if (from_defaults || from_added) list.Save(list_path);
}

}  // namespace

int main(int argc, char** argv) {
  QList<QString> arguments;
  for (int i = 1; i < argc; ++i) arguments.append(QFile::decodeName(argv[i]));
  const QString action = arguments.isEmpty() ? QString() : arguments.first().toLower();

  if (action.isEmpty()) {
    // The player of the program's own folder, from the full path of the running program.
    const QString own = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (own.isEmpty()) {
      Note(QStringLiteral("le chemin du programme est introuvable"));
      ShowOutcome(argc, argv, false);
      return 0;
    }
    Register(argc, argv, FolderOf(own) + QLatin1Char('/') + QLatin1String(kPlayerFileName));
  } else if (action.startsWith(QLatin1String("uninstall"))) {
    Remove();
  } else if (action.startsWith(QLatin1String("install"))) {
    const QString program = arguments.size() == 2 ? arguments[1] : QString();
    if (!program.isEmpty()) Register(argc, argv, program);
  }
  return 0;
}
