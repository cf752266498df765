// The line editor of a "mimeapps.list" file (the per-user choice of the application that opens a
// MIME type). It works on the file's lines as bytes: every line it does not edit, comments and
// foreign groups included, is written back unchanged.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace scheme {

inline constexpr char kDefaultApplications[] = "Default Applications";
inline constexpr char kAddedAssociations[] = "Added Associations";

class cMimeAppsList {
 public:
  // Reads the file; an absent file reads as an empty list. False when the file exists but cannot
  // be read (the list is then empty, and must not be saved over it).
  bool Load(const QString& path);
  // Writes the list to a temporary file in the same folder and renames it over the file, creating
  // the folder when missing.
  bool Save(const QString& path) const;

  void SetText(const QByteArray& text);
  QByteArray Text() const;

  // The desktop ids that the first line of the MIME type in the first group of that name lists, in
  // order, without empty items.
  QList<QByteArray> Values(const QByteArray& group, const QByteArray& mime) const;
  // Puts the id first among the values of the MIME type in the group (other values stay after it),
  // adding the key at the end of the group, or the group at the end of the list, when missing.
  // True when the text changed.
  bool SetDefault(const QByteArray& group, const QByteArray& mime, const QByteArray& id);
  // Takes the id out of the values of the MIME type in every group of that name; a line left with
  // no value goes. True when the text changed.
  bool RemoveValue(const QByteArray& group, const QByteArray& mime, const QByteArray& id);

 private:
  // The group that a line heads, or a null array when the line is no group header.
  static QByteArray GroupOf(const QByteArray& line);
  // True when the line is "<mime>=..." (spaces around the key allowed); *values gets the value.
  static bool IsKeyLine(const QByteArray& line, const QByteArray& mime, QByteArray* values);

  QList<QByteArray> lines_;
  bool final_newline_ = true;
};

}  // namespace scheme
