/*
 * Finds the freedesktop base folders, builds the command text with its checksum, and resolves the
 * application that opens a MIME type. The folder functions read the environment at each call, so
 * nothing is cached between calls. DefaultHandler walks those folders, reads their lists through
 * cMimeAppsList and takes an id only when FindApplicationFile finds its desktop file. A stored
 * checksum comes out of the desktop entry as hexadecimal text, is turned into bytes by
 * ParseChecksum and can then be compared with a fresh digest in ChecksumMatches.
 */
#include "scheme/scheme.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include "scheme/desktop_entry.h"
#include "scheme/mimeapps_list.h"

namespace scheme {

namespace {

QString Home() {
  const QString home = qEnvironmentVariable("HOME");
  return home.isEmpty() ? QDir::homePath() : home;
}

// An absolute folder from the variable, else the default.
QString BaseFolder(const char* variable, const QString& fallback) {
  const QString value = qEnvironmentVariable(variable);
  return value.startsWith(QLatin1Char('/')) ? value : fallback;
}

// The absolute folders of a colon-separated variable; the defaults when it names none.
QList<QString> BaseFolders(const char* variable, const QList<QString>& fallback) {
  QList<QString> folders;
  // An unset variable splits into one empty item, which the '/' test drops, so the fallback
  // applies. "/a::rel:/b" gives "/a" and "/b".
  for (const QString& folder : qEnvironmentVariable(variable).split(QLatin1Char(':'))) {
    if (folder.startsWith(QLatin1Char('/'))) folders.append(folder);
  }
  return folders.isEmpty() ? fallback : folders;
}

QString Join(const QString& folder, const QString& name) {
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

}  // namespace

QString ConfigHome() {
  return BaseFolder("XDG_CONFIG_HOME", Join(Home(), QStringLiteral(".config")));
}

QList<QString> ConfigDirs() { return BaseFolders("XDG_CONFIG_DIRS", {QStringLiteral("/etc/xdg")}); }

QString DataHome() {
  return BaseFolder("XDG_DATA_HOME", Join(Home(), QStringLiteral(".local/share")));
}

QList<QString> DataDirs() {
  return BaseFolders("XDG_DATA_DIRS",
                     {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")});
}

QString UserEntryPath() {
  return Join(Join(DataHome(), QStringLiteral("applications")), QLatin1String(kDesktopId));
}

QString UserMimeAppsPath() { return Join(ConfigHome(), QStringLiteral("mimeapps.list")); }

QString CommandText(const QString& program, bool* plain) {
  return ExecProgramArgument(program, plain) + QLatin1String(" %u");
}

eProgramCheck CheckProgram(const QString& program) {
  // Control characters are looked for first, so a relative path that holds one reports
  // kControlCharacter.
  for (QChar c : program) {
    if (c.category() == QChar::Other_Control) return eProgramCheck::kControlCharacter;
  }
  if (!program.startsWith(QLatin1Char('/'))) return eProgramCheck::kNotAbsolute;
  return eProgramCheck::kAccepted;
}

QByteArray Checksum(const QString& command_text) {
  // The bytes are put down one by one, so the digest does not depend on the byte order of the
  // machine: "A" (U+0041) becomes 41 00.
  QByteArray units;
  units.reserve(command_text.size() * 2);
  for (QChar c : command_text) {
    const char16_t unit = c.unicode();
    units.append(static_cast<char>(unit & 0xFF));
    units.append(static_cast<char>(unit >> 8));
  }
  return QCryptographicHash::hash(units, QCryptographicHash::Sha1);
}

QByteArray ChecksumToHex(const QByteArray& checksum) { return checksum.toHex(); }

bool ParseChecksum(const QString& text, QByteArray* checksum) {
  checksum->clear();
  // Only an even count is required here, not 40 digits; ChecksumMatches turns down other sizes.
  if (text.isEmpty() || text.size() % 2 != 0) return false;
  for (QChar c : text) {
    if (!c.isDigit() && !(c >= QLatin1Char('a') && c <= QLatin1Char('f')) &&
        !(c >= QLatin1Char('A') && c <= QLatin1Char('F'))) {
      return false;
    }
    // isDigit() also accepts decimal digits of other scripts, such as U+0661, which are not
    // hexadecimal digits for fromHex().
    if (c.unicode() > 0x7F) return false;
  }
  *checksum = QByteArray::fromHex(text.toLatin1());
  return true;
}

bool ChecksumMatches(const QByteArray& stored, const QByteArray& digest) {
  // The size tests also keep two empty arrays from counting as a match.
  return stored.size() == kChecksumSize && digest.size() == kChecksumSize && stored == digest;
}

bool ReadStoredChecksum(const QString& entry_path, QByteArray* checksum) {
  checksum->clear();
  cDesktopEntry entry;
  if (!entry.Load(entry_path)) return false;
  const QString group = QLatin1String(kEntryGroup);
  const QString key = QLatin1String(kChecksumKey);
  if (!entry.Contains(group, key)) return false;
  return ParseChecksum(entry.Value(group, key), checksum);
}

QString FindApplicationFile(const QString& id) {
  // The id serves as a plain file name in each applications folder; a slash would make it a path
  // to somewhere else.
  if (id.isEmpty() || id.contains(QLatin1Char('/'))) return QString();
  // The user's folder comes first, so an entry there hides a system entry with the same id.
  QList<QString> folders{DataHome()};
  folders.append(DataDirs());
  for (const QString& folder : folders) {
    const QString path = Join(Join(folder, QStringLiteral("applications")), id);
    if (QFileInfo(path).isFile()) return path;
  }
  return QString();
}

QString DefaultHandler(const QString& mime) {
  QList<QString> folders{ConfigHome()};
  folders.append(ConfigDirs());
  folders.append(Join(DataHome(), QStringLiteral("applications")));
  for (const QString& folder : DataDirs())
    folders.append(Join(folder, QStringLiteral("applications")));

  // "ubuntu:GNOME" gives "ubuntu-mimeapps.list", "gnome-mimeapps.list" and then the plain name.
  QList<QString> names;
  for (const QString& desktop :
       qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'))) {
    if (!desktop.isEmpty()) names.append(desktop.toLower() + QLatin1String("-mimeapps.list"));
  }
  names.append(QStringLiteral("mimeapps.list"));

  // The folder is the outer loop, so even the plain list of an earlier folder outranks a desktop's
  // own list in a later one.
  for (const QString& folder : folders) {
    for (const QString& name : names) {
      cMimeAppsList list;
      if (!list.Load(Join(folder, name))) continue;
      for (const QByteArray& id : list.Values(kDefaultApplications, mime.toUtf8())) {
        const QString text = QString::fromUtf8(id);
        // An id whose desktop file is gone is passed over, and the search goes on with the next
        // id, list or folder.
        if (!FindApplicationFile(text).isEmpty()) return text;
      }
    }
  }
  return QString();
}

bool WriteFileAtomically(const QString& path, const QByteArray& bytes) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  // QSaveFile leaves an existing file untouched until commit(), so a short write does not leave a
  // truncated one.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

}  // namespace scheme
