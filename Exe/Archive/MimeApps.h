// The desktop's choice of application per MIME type, as freedesktop.org's
// MIME-applications standard lays it out: "mimeapps.list" files in the
// user's config folder, the system's config folders, the user's and the
// system's applications folders, in that order of precedence, and in each
// folder the lists of the current desktops ("xfce-mimeapps.list", after
// $XDG_CURRENT_DESKTOP) before the plain one. A list holds the groups
// [Default Applications] (per type, desktop ids of which the first installed
// one is the default), [Added Associations] and [Removed Associations].
//
// Only the user's own lists (in $XDG_CONFIG_HOME) are ever changed, and only
// in the lines of the types asked for: every other line stays as it was.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

inline constexpr char16_t kDefaultApplicationsGroup[] = u"Default Applications";
inline constexpr char16_t kAddedAssociationsGroup[] = u"Added Associations";
inline constexpr char16_t kRemovedAssociationsGroup[] = u"Removed Associations";

// One mimeapps.list, read whole and edited line by line.
class TMimeAppsFile {
 public:
  // Reads the file; a missing or unreadable one reads as empty.
  explicit TMimeAppsFile(QString Path);

  const QString& Path() const { return path_; }
  // The desktop ids of the type's line in the group, in order; empty when
  // there is no such line.
  QStringList Applications(const QString& Group, const QString& MimeType) const;
  // Replaces the ids of the type's line, adding the line (and the group)
  // when missing; no ids remove the line, and the group when nothing is left
  // in it. True when the text changed.
  bool SetApplications(const QString& Group, const QString& MimeType, const QStringList& Ids);
  // Writes the file when anything changed (whole, in place of the old one).
  bool Save();

 private:
  qsizetype GroupHeader(const QString& group) const;  // -1 when missing
  qsizetype GroupEnd(qsizetype header) const;         // the line after its last line
  qsizetype EntryLine(qsizetype header, const QString& mimeType) const;
  void RemoveGroupIfEmpty(qsizetype header);

  QString path_;
  QStringList lines_;
  bool changed_ = false;
};

// Every list of the desktop in order of precedence, read once.
class TMimeApps {
 public:
  TMimeApps();

  // The type's default application: the first installed id in the first list
  // whose [Default Applications] names an installed one; PassedOver is never
  // the answer. Empty when no list names one.
  QString DefaultApplication(const QString& MimeType, const QString& PassedOver = QString()) const;
  // DesktopId becomes the type's default: first in the type's line of
  // [Default Applications] and of [Added Associations] in the user's
  // mimeapps.list, first too in each of the user's desktop lists that names
  // a default for the type, and out of its [Removed Associations]. The ids
  // already there stay behind it. True when anything changed.
  bool MakeDefault(const QString& DesktopId, const QString& MimeType);
  // DesktopId leaves the type's lines of the user's lists; a line left empty
  // goes, so the default before it comes back. True when anything changed.
  bool Withdraw(const QString& DesktopId, const QString& MimeType);
  // Writes the user's lists that changed; true when all were written.
  bool Save();

 private:
  // The user's plain mimeapps.list.
  TMimeAppsFile& UserList() { return lists_[userLists_ - 1]; }

  std::vector<TMimeAppsFile> lists_;
  size_t userLists_ = 0;  // the first ones are the user's: desktop lists, then the plain one
  QStringList applicationFolders_;
};
