/*
 * Reads, edits and writes texts made of bracketed group headers and key=value lines. Parse and
 * Load replace the whole content, SetValue changes one value, and ToText turns the groups back
 * into text in the order they are held. Values are held unescaped: UnescapeValue runs while
 * parsing and EscapeValue while writing, so callers deal in plain text. Comments and blank lines
 * are not kept, so a text loaded and written again loses them. ExecProgramArgument stands apart
 * from the groups and adds the quoting that a command line needs beneath that escaping.
 */
#include "scheme/desktop_entry.h"

#include <QFile>

namespace scheme {

namespace {

// The category holds U+007F to U+009F as well as the characters below U+0020.
bool IsControl(QChar c) { return c.category() == QChar::Other_Control; }

// Brackets and control characters, line feeds included, would break the one-line header that
// ToText writes.
bool IsValidGroupName(const QString& name) {
  if (name.isEmpty()) return false;
  for (QChar c : name) {
    if (c == QLatin1Char('[') || c == QLatin1Char(']') || IsControl(c)) return false;
  }
  return true;
}

// Compares ASCII ranges, because QChar's own letter test would also accept accented letters.
bool IsKeyCharacter(QChar c) {
  return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
         (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
         (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-');
}

// Letters, digits and '-', optionally followed by a locale in brackets.
bool IsValidKey(const QString& key) {
  qsizetype i = 0;
  while (i < key.size() && IsKeyCharacter(key[i])) ++i;
  if (i == 0) return false;
  if (i == key.size()) return true;
  // The last test refuses empty brackets: "Name[]" has i = 4 and size 6, so 4 + 2 >= 6, while
  // "Name[f]" with size 7 passes.
  if (key[i] != QLatin1Char('[') || !key.endsWith(QLatin1Char(']')) || i + 2 >= key.size()) {
    return false;
  }
  for (qsizetype j = i + 1; j < key.size() - 1; ++j) {
    const QChar c = key[j];
    if (c == QLatin1Char('[') || c == QLatin1Char(']') || c == QLatin1Char('=') || IsControl(c) ||
        c == QLatin1Char(' ')) {
      return false;
    }
  }
  return true;
}

// The three control characters let through are those EscapeValue has an escape for; another would
// reach the file raw.
bool IsValidValue(const QString& value) {
  for (QChar c : value) {
    if (IsControl(c) && c != QLatin1Char('\n') && c != QLatin1Char('\t') &&
        c != QLatin1Char('\r')) {
      return false;
    }
  }
  return true;
}

}  // namespace

// One escaped space is enough for a whole leading run: two spaces become "\s" and a space, and
// Parse stops stripping at the backslash.
QString EscapeValue(const QString& value) {
  QString text;
  text.reserve(value.size() + 8);
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value[i];
    if (c == QLatin1Char('\\')) {
      text += QLatin1String("\\\\");
    } else if (c == QLatin1Char('\n')) {
      text += QLatin1String("\\n");
    } else if (c == QLatin1Char('\t')) {
      text += QLatin1String("\\t");
    } else if (c == QLatin1Char('\r')) {
      text += QLatin1String("\\r");
    } else if (c == QLatin1Char(' ') && i == 0) {
      // Leading spaces of a value are dropped by readers unless escaped.
      text += QLatin1String("\\s");
    } else {
      text += c;
    }
  }
  return text;
}

QString UnescapeValue(const QString& text) {
  QString value;
  value.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // A backslash that ends the text has nothing to escape and stays as it is.
    if (c != QLatin1Char('\\') || i + 1 == text.size()) {
      value += c;
      continue;
    }
    const QChar next = text[i + 1];
    if (next == QLatin1Char('s')) {
      value += QLatin1Char(' ');
    } else if (next == QLatin1Char('n')) {
      value += QLatin1Char('\n');
    } else if (next == QLatin1Char('t')) {
      value += QLatin1Char('\t');
    } else if (next == QLatin1Char('r')) {
      value += QLatin1Char('\r');
    } else if (next == QLatin1Char('\\')) {
      value += QLatin1Char('\\');
    } else {
      // An unknown escape keeps both characters, so "\;" reaches ListValue intact.
      value += c;
      value += next;
    }
    // Steps over the escaped character, so that the second backslash of a pair cannot start
    // another escape.
    ++i;
  }
  return value;
}

// Quotes the whole path when it holds a reserved character, and doubles each "%", which otherwise
// starts a field code in Exec. For example /opt/a$b becomes "/opt/a\$b" with its quotes, and
// ToText later doubles that backslash. The plain result, which may be null, is true only when the
// path needed neither change.
QString ExecProgramArgument(const QString& program, bool* plain) {
  static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
  bool quote = false;
  bool percent = false;
  for (QChar c : program) {
    if (reserved.contains(c)) quote = true;
    if (c == QLatin1Char('%')) percent = true;
  }
  QString argument;
  argument.reserve(program.size() + 8);
  if (quote) argument += QLatin1Char('"');
  for (QChar c : program) {
    if (c == QLatin1Char('%')) {
      argument += QLatin1String("%%");
    } else if (quote && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                         c == QLatin1Char('\\'))) {
      argument += QLatin1Char('\\');
      argument += c;
    } else {
      argument += c;
    }
  }
  if (quote) argument += QLatin1Char('"');
  if (plain) *plain = !quote && !percent;
  return argument;
}

// All or nothing: the first malformed line empties the groups and gives false. A text with no
// groups at all is accepted.
bool cDesktopEntry::Parse(const QByteArray& text) {
  groups_.clear();
  const QString all = QString::fromUtf8(text);
  const QList<QStringView> lines = QStringView(all).split(QLatin1Char('\n'));
  for (QStringView line : lines) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    const QStringView trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'))) continue;
    if (trimmed.startsWith(QLatin1Char('['))) {
      if (trimmed.size() < 2 || !trimmed.endsWith(QLatin1Char(']'))) {
        groups_.clear();
        return false;
      }
      const QString name = trimmed.sliced(1, trimmed.size() - 2).toString();
      // Group names stay unique, which lets Find and SetValue stop at the first match.
      if (!IsValidGroupName(name) || HasGroup(name)) {
        groups_.clear();
        return false;
      }
      groups_.append(cGroup{name, {}});
      continue;
    }
    // The first "=" splits the line, so a value may hold more of them. A line before any header,
    // or with nothing before its "=", is refused.
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (groups_.isEmpty() || equals <= 0) {
      groups_.clear();
      return false;
    }
    const QString key = line.first(equals).trimmed().toString();
    if (!IsValidKey(key)) {
      groups_.clear();
      return false;
    }
    QStringView raw = line.sliced(equals + 1);
    // Stripping comes before unescaping, so a leading space written as "\s" survives. Trailing
    // spaces stay part of the value.
    while (!raw.isEmpty() &&
           (raw.front() == QLatin1Char(' ') || raw.front() == QLatin1Char('\t'))) {
      raw = raw.sliced(1);
    }
    groups_.last().keys.append(cKeyValue{key, UnescapeValue(raw.toString())});
  }
  return true;
}

// A file that cannot be opened also leaves the entry empty, and the result does not tell this from
// a malformed one.
bool cDesktopEntry::Load(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    groups_.clear();
    return false;
  }
  return Parse(file.readAll());
}

QByteArray cDesktopEntry::ToText() const {
  QString text;
  for (qsizetype g = 0; g < groups_.size(); ++g) {
    if (g > 0) text += QLatin1Char('\n');
    text += QLatin1Char('[') + groups_[g].name + QLatin1String("]\n");
    for (const cKeyValue& entry : groups_[g].keys) {
      text += entry.key + QLatin1Char('=') + EscapeValue(entry.value) + QLatin1Char('\n');
    }
  }
  return text.toUtf8();
}

bool cDesktopEntry::HasGroup(const QString& group) const {
  for (const cGroup& g : groups_) {
    if (g.name == group) return true;
  }
  return false;
}

// The pointer leads into groups_, so it holds only until the groups next change. When a key is
// repeated, the first one is found.
const cDesktopEntry::cKeyValue* cDesktopEntry::Find(const QString& group,
                                                    const QString& key) const {
  for (const cGroup& g : groups_) {
    if (g.name != group) continue;
    for (const cKeyValue& entry : g.keys) {
      if (entry.key == key) return &entry;
    }
    return nullptr;
  }
  return nullptr;
}

bool cDesktopEntry::Contains(const QString& group, const QString& key) const {
  return Find(group, key) != nullptr;
}

// A missing key and an empty value both give an empty string; Contains tells them apart.
QString cDesktopEntry::Value(const QString& group, const QString& key) const {
  const cKeyValue* entry = Find(group, key);
  return entry ? entry->value : QString();
}

// Splits at each ";" not preceded by a backslash and drops empty items: "a;b\;c;;" gives "a" and
// "b;c".
QList<QString> cDesktopEntry::ListValue(const QString& group, const QString& key) const {
  QList<QString> items;
  const cKeyValue* entry = Find(group, key);
  if (!entry) return items;
  QString item;
  const QString& value = entry->value;
  for (qsizetype i = 0; i < value.size(); ++i) {
    if (value[i] == QLatin1Char('\\') && i + 1 < value.size() && value[i + 1] == QLatin1Char(';')) {
      item += QLatin1Char(';');
      ++i;
    } else if (value[i] == QLatin1Char(';')) {
      if (!item.isEmpty()) items.append(item);
      item.clear();
    } else {
      item += value[i];
    }
  }
  if (!item.isEmpty()) items.append(item);
  return items;
}

// Checks everything before touching the groups, so a refusal changes nothing. An existing key
// keeps its place; a new key or group goes to the end.
bool cDesktopEntry::SetValue(const QString& group, const QString& key, const QString& value) {
  if (!IsValidGroupName(group) || !IsValidKey(key) || !IsValidValue(value)) return false;
  for (cGroup& g : groups_) {
    if (g.name != group) continue;
    for (cKeyValue& entry : g.keys) {
      if (entry.key == key) {
        entry.value = value;
        return true;
      }
    }
    g.keys.append(cKeyValue{key, value});
    return true;
  }
  groups_.append(cGroup{group, {cKeyValue{key, value}}});
  return true;
}

}  // namespace scheme
