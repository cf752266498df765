// System queries: the version questions that the toolkit asks (all answered yes on this desktop),
// whether a mail program is known, and whether the "leaptokestrin" scheme is registered for this
// program as the setup program writes it.
#pragma once

#include <QString>

inline constexpr bool IsVistaOrLater() { return true; }
inline constexpr bool IsXpServicePackOrLater(int service_pack) {
  return service_pack >= 1 && service_pack <= 3;
}
inline constexpr bool IsWindows10OrLater() { return true; }
inline constexpr bool IsCommonControls6OrLater() { return true; }

// True when a mail program takes mailto links.
bool HasMailClient();

// True when the scheme's desktop entry (the first found in the applications folders) runs this
// program with the link, carries the checksum of that command, and is the scheme's default.
bool IsUrlSchemeRegistered(const QString& program_path);
