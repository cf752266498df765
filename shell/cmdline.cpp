/*
 * Turns the single link argument into the text that the controller or the first instance receives.
 * ReadLinkArgument strips and checks it, and decodes the remainder only if HasUtf8Structure
 * accepts its units as bytes.
 */
#include "cmdline.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool HasUtf8Structure(const QString& text) {
  int expected = 0;
  for (QChar unit : text) {
    const char16_t value = unit.unicode();
    if (value > 0xFF) return false;
    if (value >= 0x80 && value <= 0xBF) {
      if (expected == 0) return false;
      --expected;
      continue;
    }
    if (value >= 0xF8) continue;
    // "é/" fails here: 0xE9 expects two continuations and '/' is none.
    if (expected != 0) return false;
    if (value >= 0xF0) {
      expected = 3;
    } else if (value >= 0xE0) {
      expected = 2;
    } else if (value >= 0xC0) {
      expected = 1;
    }
  }
  return true;
}

// Writing never overtakes reading, and a decoded byte isn't looked at again: "%2541" becomes
// "%41".
void PercentDecodeInPlace(QByteArray& bytes) {
  qsizetype out = 0;
  for (qsizetype in = 0; in < bytes.size(); ++in) {
    if (bytes[in] == '%' && in + 2 < bytes.size() && HexValue(bytes[in + 1]) >= 0 &&
        HexValue(bytes[in + 2]) >= 0) {
      bytes[out++] = static_cast<char>(HexValue(bytes[in + 1]) * 16 + HexValue(bytes[in + 2]));
      in += 2;
    } else {
      bytes[out++] = bytes[in];
    }
  }
  bytes.truncate(out);
}

bool ReadLinkArgument(int argc, const char* const* argv, QString* remainder) {
  if (argc != 2 || argv == nullptr || argv[1] == nullptr) return false;
  const QString argument = QString::fromUtf8(argv[1]);
  QString link;
  link.reserve(argument.size());
  for (QChar unit : argument) {
    // Stripped before the length check, so spaces don't count towards the 17.
    if (!unit.isSpace()) link.append(unit);
  }
  const QLatin1String prefix(kLinkPrefix);
  if (link.size() < kLinkMinimumLength || !link.startsWith(prefix, Qt::CaseInsensitive)) return false;
  QString rest = link.mid(prefix.size());
  // "%C3%A9" passes as plain ASCII and becomes "é"; "€%41" has a unit above 0xFF and keeps its
  // "%41".
  if (HasUtf8Structure(rest)) {
    QByteArray bytes = rest.toLatin1();
    PercentDecodeInPlace(bytes);
    // A decoded zero ends the text: "abc%00def" gives "abc".
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0) bytes.truncate(zero);
    rest = QString::fromUtf8(bytes);
  }
  *remainder = rest;
  return true;
}
