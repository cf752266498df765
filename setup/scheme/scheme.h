// The registration of the "leaptokestrin" URL scheme on a freedesktop desktop: the desktop entry
// that starts the player with a link, its checksum, and where launchers look for the scheme's
// default application. The setup program writes the registration; the player reads it back.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace scheme {

inline constexpr char kSchemeName[] = "leaptokestrin";
inline constexpr char kDesktopId[] = "leaptokestrin.desktop";
inline constexpr char kMimeType[] = "x-scheme-handler/leaptokestrin";
inline constexpr char kEntryGroup[] = "Desktop Entry";
inline constexpr char kEntryName[] = "URL: leaptokestrin scheme";
inline constexpr char kChecksumKey[] = "X-Kestrin-Checksum";
// The file name of the player's icon, in the player's folder.
inline constexpr char kIconFileName[] = "kestrinplayer.png";
// The size of a SHA-1 digest.
inline constexpr int kChecksumSize = 20;

// The base folders, from the environment or their defaults under $HOME; relative paths are ignored
// as the base-directory rules require.
QString ConfigHome();
QList<QString> ConfigDirs();
QString DataHome();
QList<QString> DataDirs();

// $XDG_DATA_HOME/applications/leaptokestrin.desktop, the entry the setup program writes.
QString UserEntryPath();
// $XDG_CONFIG_HOME/mimeapps.list, where the setup program sets the default.
QString UserMimeAppsPath();

// The command text of the program: its Exec argument (ExecProgramArgument), one space and "%u".
// *plain as ExecProgramArgument gives it.
QString CommandText(const QString& program, bool* plain);
// Whether a program path can go into a command that the desktop runs: only an absolute path
// without control characters can (a line feed would start a second key of the entry).
enum class eProgramCheck { kAccepted, kNotAbsolute, kControlCharacter };
eProgramCheck CheckProgram(const QString& program);

// SHA-1 of the command text taken over its UTF-16 units in little-endian order, no terminator.
QByteArray Checksum(const QString& command_text);
// 40 lower-case hexadecimal digits.
QByteArray ChecksumToHex(const QByteArray& checksum);
// The bytes of a value of hexadecimal digits (either case); false for an empty value, an odd count
// or another character.
bool ParseChecksum(const QString& text, QByteArray* checksum);
// True only for a stored value of exactly 20 bytes equal to the digest.
bool ChecksumMatches(const QByteArray& stored, const QByteArray& digest);
// Reads the entry file and its checksum key; false when the file cannot be read or parsed, or the
// key is missing or not hexadecimal.
bool ReadStoredChecksum(const QString& entry_path, QByteArray* checksum);

// The desktop id that opens the MIME type: the first id of its [Default Applications] values, in
// the mimeapps.list files of $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS, $XDG_DATA_HOME/applications and
// $XDG_DATA_DIRS/applications in that order (in each folder the lists of the current desktops
// before the plain one), whose desktop file exists; empty when none.
QString DefaultHandler(const QString& mime);
// The file of a desktop id in $XDG_DATA_HOME/applications or $XDG_DATA_DIRS/applications, the
// first found; empty when none.
QString FindApplicationFile(const QString& id);

// Writes the bytes to a temporary file in the same folder and renames it over the path, creating
// the folder when missing.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes);

}  // namespace scheme
