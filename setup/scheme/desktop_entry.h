// Desktop entries (the ".desktop" files of the freedesktop menus and launchers): a reader and
// writer of their groups and keys with the string escapes of values, and the quoting of a program
// path in an Exec value.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace scheme {

// The string escapes of a value: "\\" for a backslash, "\n", "\t", "\r", and "\s" for a leading
// space.
QString EscapeValue(const QString& value);
// The reverse: "\s", "\n", "\t", "\r" and "\\" are replaced; any other backslash pair stays as it
// is (a list value keeps its "\;").
QString UnescapeValue(const QString& text);

// The program path as one argument of an Exec value (before the string escapes). The path stays as
// it is when it holds none of the characters that Exec reserves (space, tab, " ' \ > < ~ | & ; $ *
// ? # ( ) and backquote); otherwise it is put in quotation marks with ", backquote, $ and \ escaped
// by a backslash. A literal % is doubled in both forms, since %<letter> is a field code. *plain
// becomes true when the argument is the path itself, the only form that a launcher splitting Exec
// at white space without reading quotes (xdg-open 1.1.3) can start.
QString ExecProgramArgument(const QString& program, bool* plain);

// A desktop entry: its groups in order, each with its keys in order and their values unescaped.
// Comments and blank lines are not kept.
class cDesktopEntry {
 public:
  // Reads UTF-8 text; false, and the entry empty, when a line is neither a comment, a blank line,
  // a group header nor a key=value line inside a group, or when a group header repeats.
  bool Parse(const QByteArray& text);
  // Reads a file; false when it cannot be read or parsed.
  bool Load(const QString& path);
  // UTF-8 text: each group's header, its keys with their escaped values, a blank line between
  // groups.
  QByteArray ToText() const;

  void Clear() { groups_.clear(); }
  bool HasGroup(const QString& group) const;
  bool Contains(const QString& group, const QString& key) const;
  // The value, unescaped; a null string when the key is absent.
  QString Value(const QString& group, const QString& key) const;
  // The items of a list value (separated by ';', "\;" an escaped semicolon), without empty items.
  QList<QString> ListValue(const QString& group, const QString& key) const;
  // Sets or adds the key, adding the group at the end when missing. False for a group name with
  // '[', ']' or a control character, a key that is not letters, digits and '-' (with an optional
  // "[locale]"), or a value with a control character other than line feed, tab and carriage return.
  bool SetValue(const QString& group, const QString& key, const QString& value);

 private:
  struct cKeyValue {
    QString key;
    QString value;
  };
  struct cGroup {
    QString name;
    QList<cKeyValue> keys;
  };
  const cKeyValue* Find(const QString& group, const QString& key) const;

  QList<cGroup> groups_;
};

}  // namespace scheme
