/*
 * Text is cut into lines at line feeds, edited in place and joined again for output. The editing
 * methods walk the lines, tell group headers from key lines, and split a matching value into
 * items. They rebuild that one line, carrying over its trailing semicolon and carriage return.
 * Reading and setting a default stop at the first group of the name, while removal goes on through
 * later groups that share it.
 */
#include "scheme/mimeapps_list.h"

#include <QFile>

#include "scheme/scheme.h"

namespace scheme {

namespace {

// The flags keep what splitting drops, so that JoinValues can give the line its old ending back.
struct cValueList {
  QList<QByteArray> items;
  bool trailing_separator = false;
  bool carriage_return = false;
};

cValueList SplitValues(QByteArray value) {
  cValueList list;
  // Taken off before trimmed(), which would drop it unrecorded and turn a CRLF line into an LF
  // one.
  if (value.endsWith('\r')) {
    list.carriage_return = true;
    value.chop(1);
  }
  const QByteArray trimmed = value.trimmed();
  list.trailing_separator = trimmed.endsWith(';');
  // The value "a.desktop;;b.desktop;" gives two items and trailing_separator true; the empty
  // pieces are dropped.
  for (const QByteArray& item : trimmed.split(';')) {
    const QByteArray id = item.trimmed();
    if (!id.isEmpty()) list.items.append(id);
  }
  return list;
}

QByteArray JoinValues(const QByteArray& key, const cValueList& list) {
  QByteArray line = key + '=' + list.items.join(';');
  if (list.trailing_separator) line += ';';
  if (list.carriage_return) line += '\r';
  return line;
}

}  // namespace

bool cMimeAppsList::Load(const QString& path) {
  // Cleared first, so that a failed open does not leave the lines of an earlier file behind.
  SetText(QByteArray());
  QFile file(path);
  if (!file.exists()) return true;
  if (!file.open(QIODevice::ReadOnly)) return false;
  SetText(file.readAll());
  return true;
}

bool cMimeAppsList::Save(const QString& path) const { return WriteFileAtomically(path, Text()); }

void cMimeAppsList::SetText(const QByteArray& text) {
  lines_.clear();
  final_newline_ = true;
  if (text.isEmpty()) return;
  lines_ = text.split('\n');
  // "a\nb\n" splits into "a", "b" and an empty piece. That piece is no line of its own, so it
  // goes, and Text() puts the line feed back through final_newline_.
  if (text.endsWith('\n')) {
    lines_.removeLast();
  } else {
    final_newline_ = false;
  }
}

QByteArray cMimeAppsList::Text() const {
  QByteArray text = lines_.join('\n');
  if (!lines_.isEmpty() && final_newline_) text += '\n';
  return text;
}

QByteArray cMimeAppsList::GroupOf(const QByteArray& line) {
  const QByteArray trimmed = line.trimmed();
  if (trimmed.size() < 2 || !trimmed.startsWith('[') || !trimmed.endsWith(']')) return QByteArray();
  return trimmed.sliced(1, trimmed.size() - 2);
}

bool cMimeAppsList::IsKeyLine(const QByteArray& line, const QByteArray& mime, QByteArray* values) {
  const qsizetype equals = line.indexOf('=');
  if (equals <= 0 || line.first(equals).trimmed() != mime) return false;
  *values = line.sliced(equals + 1);
  return true;
}

QList<QByteArray> cMimeAppsList::Values(const QByteArray& group, const QByteArray& mime) const {
  bool inside = false;
  bool seen = false;
  for (const QByteArray& line : lines_) {
    const QByteArray name = GroupOf(line);
    if (!name.isNull()) {
      // The next header ends the search, even when a later group has the same name.
      if (inside) return {};
      inside = !seen && name == group;
      seen = seen || inside;
      continue;
    }
    QByteArray values;
    if (inside && IsKeyLine(line, mime, &values)) return SplitValues(values).items;
  }
  return {};
}

bool cMimeAppsList::SetDefault(const QByteArray& group, const QByteArray& mime,
                               const QByteArray& id) {
  qsizetype header = -1;
  // The header, then the last non-blank line of the group, so that a new key lands above the blank
  // lines before the next header.
  qsizetype last_in_group = -1;
  for (qsizetype i = 0; i < lines_.size(); ++i) {
    const QByteArray name = GroupOf(lines_[i]);
    if (!name.isNull()) {
      if (header >= 0) break;
      if (name == group) header = last_in_group = i;
      continue;
    }
    if (header < 0) continue;
    QByteArray values;
    if (IsKeyLine(lines_[i], mime, &values)) {
      cValueList list = SplitValues(values);
      // Removed before it is prepended, so the id appears once: "b;a;" with the id "a" becomes
      // "a;b;".
      list.items.removeAll(id);
      list.items.prepend(id);
      const QByteArray key = lines_[i].first(lines_[i].indexOf('='));
      const QByteArray line = JoinValues(key, list);
      if (line == lines_[i]) return false;
      lines_[i] = line;
      return true;
    }
    if (!lines_[i].trimmed().isEmpty()) last_in_group = i;
  }
  const QByteArray line = mime + '=' + id;
  if (header >= 0) {
    // The new line becomes the last one and is closed with a line feed, even if the text had none
    // at its end.
    if (last_in_group + 1 == lines_.size()) final_newline_ = true;
    lines_.insert(last_in_group + 1, line);
    return true;
  }
  if (!lines_.isEmpty() && !lines_.last().trimmed().isEmpty()) lines_.append(QByteArray());
  lines_.append('[' + group + ']');
  lines_.append(line);
  final_newline_ = true;
  return true;
}

bool cMimeAppsList::RemoveValue(const QByteArray& group, const QByteArray& mime,
                                const QByteArray& id) {
  bool changed = false;
  bool inside = false;
  for (qsizetype i = 0; i < lines_.size();) {
    const QByteArray name = GroupOf(lines_[i]);
    if (!name.isNull()) {
      inside = name == group;
      ++i;
      continue;
    }
    QByteArray values;
    if (!inside || !IsKeyLine(lines_[i], mime, &values)) {
      ++i;
      continue;
    }
    cValueList list = SplitValues(values);
    if (list.items.removeAll(id) == 0) {
      ++i;
      continue;
    }
    changed = true;
    if (list.items.isEmpty()) {
      // The index stays, because the next line has moved into this place.
      lines_.removeAt(i);
      continue;
    }
    lines_[i] = JoinValues(lines_[i].first(lines_[i].indexOf('=')), list);
    ++i;
  }
  return changed;
}

}  // namespace scheme
