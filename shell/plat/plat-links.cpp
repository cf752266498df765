// Web and mail links: which may be opened, opening them through the desktop, and whether a mail
// program is there to take a mail link.
#include <QDesktopServices>
#include <QDirIterator>
#include <QStringList>
#include <QUrl>

#include "plat/plat.h"
#include "scheme/desktop_entry.h"
#include "scheme/scheme.h"

namespace plat {

namespace {

// While null, links go to QDesktopServices; a function stored here by SetUrlOpener takes the
// parsed URL instead, and its result becomes OpenExternalUrl's.
UrlOpener url_opener = nullptr;

constexpr char kMailtoType[] = "x-scheme-handler/mailto";

// Covers Unicode's Cc category, U+0000 to U+001F and U+007F to U+009F, so a single tab or line
// break anywhere in the text is enough.
bool HasControlCharacter(const QString& text) {
  for (QChar unit : text) {
    if (unit.category() == QChar::Other_Control) return true;
  }
  return false;
}

// The comparison is case-sensitive, so the caller passes the scheme in lower case.
int SchemeCode(const QString& scheme) {
  if (scheme == QLatin1String("http")) return kWayOutHttp;
  if (scheme == QLatin1String("https")) return kWayOutHttps;
  if (scheme == QLatin1String("mailto")) return kWayOutMailto;
  return kWayOutNone;
}

// True when a desktop file of the folder (and its sub-folders) declares the MIME type.
bool FolderHasHandler(const QString& folder, const QString& mime) {
  QDirIterator files(folder, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                     QDirIterator::Subdirectories);
  while (files.hasNext()) {
    scheme::cDesktopEntry entry;
    // A desktop file that fails to load is skipped, and the search goes on with the next.
    if (!entry.Load(files.next())) continue;
    if (entry.ListValue(QLatin1String(scheme::kEntryGroup), QStringLiteral("MimeType")).contains(mime)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool IsAllowedExternalUrl(const QString& text, int declared_scheme) {
  if (text.isEmpty() || HasControlCharacter(text)) return false;
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid()) return false;
  const int scheme = SchemeCode(url.scheme().toLower());
  if (scheme == kWayOutNone) return false;
  // A declared value outside this range counts as no declaration, and each of the three schemes
  // passes. Within it the schemes must match: kWayOutHttps declared for an http link gives false.
  // The test relies on kWayOutHttps lying between the two bounds.
  const bool declared = declared_scheme >= kWayOutHttp && declared_scheme <= kWayOutMailto;
  return !declared || declared_scheme == scheme;
}

bool OpenExternalUrl(const QString& text, int declared_scheme) {
  if (!IsAllowedExternalUrl(text, declared_scheme)) return false;
  const QUrl url(text, QUrl::StrictMode);
  if (url_opener != nullptr) return url_opener(url);
  return QDesktopServices::openUrl(url);
}

void SetUrlOpener(UrlOpener opener) { url_opener = opener; }

bool HasMailClient() {
  const QString mime = QLatin1String(kMailtoType);
  // A default handler settles the answer without walking the application folders.
  if (!scheme::DefaultHandler(mime).isEmpty()) return true;
  QStringList folders{scheme::DataHome()};
  folders.append(scheme::DataDirs());
  for (const QString& folder : folders) {
    if (FolderHasHandler(folder + QStringLiteral("/applications"), mime)) return true;
  }
  return false;
}

}  // namespace plat
