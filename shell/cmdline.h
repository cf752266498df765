// The shell's command line: one "leaptokestrin:" argument whose remainder is percent-decoded and
// read as UTF-8.
#pragma once

#include <QByteArray>
#include <QString>

inline constexpr char kLinkPrefix[] = "leaptokestrin:";
// The shortest argument that counts as a link: the prefix and three characters.
inline constexpr int kLinkMinimumLength = 17;

// The remainder of the link that the arguments carry (argv[0] is the program), or false when they
// carry none: exactly one argument, read as UTF-8 (an invalid byte becomes U+FFFD), with every
// white-space character removed, at least 17 characters long and starting with the prefix in any
// case. The remainder is decoded when all its units are at most 0xFF and, read as bytes, they have
// the structure of UTF-8; otherwise it is handed on as it is.
bool ReadLinkArgument(int argc, const char* const* argv, QString* remainder);

// True when every unit is at most 0xFF and, read as bytes, no continuation byte comes unexpected
// and no other byte comes while continuations are expected (an unfinished sequence at the end and
// the bytes 0xF8 to 0xFF pass).
bool HasUtf8Structure(const QString& text);

// Turns each "%XX" (two hexadecimal digits) of the bytes into the byte it names, in place; a '%'
// not followed by two hexadecimal digits stays as it is.
void PercentDecodeInPlace(QByteArray& bytes);
