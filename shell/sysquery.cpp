/*
 * Passes the mail question on to the platform layer and answers the scheme question by a chain of
 * checks, where the first one that fails gives false.
 */
#include "sysquery.h"

#include <QByteArray>

#include "plat/plat.h"
#include "scheme/desktop_entry.h"
#include "scheme/scheme.h"

bool HasMailClient() { return plat::HasMailClient(); }

bool IsUrlSchemeRegistered(const QString& program_path) {
  if (program_path.isEmpty()) return false;
  const QString entry_path = scheme::FindApplicationFile(QLatin1String(scheme::kDesktopId));
  if (entry_path.isEmpty()) return false;
  scheme::cDesktopEntry entry;
  if (!entry.Load(entry_path)) return false;
  bool plain = true;
  const QString command = scheme::CommandText(program_path, &plain);
  // The match is exact, so an entry written for a copy of the program at another path fails here.
  if (entry.Value(QLatin1String(scheme::kEntryGroup), QStringLiteral("Exec")) != command) return false;
  QByteArray stored;
  if (!scheme::ReadStoredChecksum(entry_path, &stored)) return false;
  if (!scheme::ChecksumMatches(stored, scheme::Checksum(command))) return false;
  return scheme::DefaultHandler(QLatin1String(scheme::kMimeType)) == QLatin1String(scheme::kDesktopId);
}
