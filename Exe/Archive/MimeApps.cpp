/*
 * Edits the desktop's MIME default lists as lines of text, so whatever is not asked for keeps its
 * place. The constructor of TMimeApps reads the lists in order of precedence, the user's first,
 * and lookups walk them in that order until an installed application turns up. MakeDefault and
 * Withdraw change only the user's lists in memory; nothing reaches the disk until Save. Line
 * positions are looked up afresh for each edit, because an edit shifts the lines below it.
 */
#include "Exe/Archive/MimeApps.h"

#include "Exe/Archive/DesktopIntegration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

QString GroupHeaderOf(const QString& group) { return u'[' + group + u']'; }

bool IsGroupHeader(const QString& line) {
  const QString trimmed = line.trimmed();
  return trimmed.startsWith(u'[') && trimmed.endsWith(u']');
}

// The key of a "key=value" line; empty for any other line.
QString KeyOf(const QString& line) {
  const qsizetype equals = line.indexOf(u'=');
  // A line that starts with "=" has no key either. Spaces around the key are dropped, so
  // "text/plain = a.desktop" still gives "text/plain".
  return equals > 0 ? line.left(equals).trimmed() : QString();
}

QStringList IdsOf(const QString& line) {
  QStringList ids;
  // Empty pieces are skipped, so the closing ";" adds no id: "text/plain=a.desktop;;b.desktop;"
  // gives two.
  for (const QString& id : line.mid(line.indexOf(u'=') + 1).split(u';', Qt::SkipEmptyParts)) {
    if (!id.trimmed().isEmpty()) ids << id.trimmed();
  }
  return ids;
}

QString EntryLineOf(const QString& mimeType, const QStringList& ids) {
  return mimeType + u'=' + ids.join(u';') + u';';
}

// The current desktops, lower-cased, in the order $XDG_CURRENT_DESKTOP names them.
QStringList CurrentDesktops() {
  // With the variable unset the list is empty, and only the plain lists are read.
  return qEnvironmentVariable("XDG_CURRENT_DESKTOP").toLower().split(u':', Qt::SkipEmptyParts);
}

// The folders below the user's own (QStandardPaths lists the user's first).
QStringList SystemLocations(QStandardPaths::StandardLocation location) {
  return QStandardPaths::standardLocations(location).mid(1);
}

// Whether a desktop id names a desktop file below the folder: "a-b.desktop"
// is "a-b.desktop" there or "b.desktop" in its sub-folder "a".
bool DesktopFileBelow(const QString& folder, const QString& id) {
  if (QFileInfo(folder + id).isFile()) return true;
  // Each dash is tried as a folder boundary: "a-b-c.desktop" is looked for as "b-c.desktop" in
  // "a", then as "c.desktop" in "a-b". The id gets shorter with each level, so the recursion ends.
  // A leading dash is passed over, as it would name an empty sub-folder.
  for (qsizetype dash = id.indexOf(u'-'); dash > 0; dash = id.indexOf(u'-', dash + 1)) {
    const QString sub = folder + id.left(dash) + u'/';
    if (QFileInfo(sub).isDir() && DesktopFileBelow(sub, id.mid(dash + 1))) return true;
  }
  return false;
}

}  // namespace

TMimeAppsFile::TMimeAppsFile(QString Path) : path_(std::move(Path)) {
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly)) return;
  lines_ = QString::fromUtf8(file.readAll()).split(u'\n');
  // Save puts this break back, so an edit does not add a blank line at the end each time. An empty
  // file becomes an empty list here.
  if (!lines_.isEmpty() && lines_.last().isEmpty()) lines_.removeLast();  // the final line break
}

qsizetype TMimeAppsFile::GroupHeader(const QString& group) const {
  const QString header = GroupHeaderOf(group);
  for (qsizetype i = 0; i < lines_.size(); ++i) {
    if (lines_[i].trimmed() == header) return i;
  }
  return -1;
}

qsizetype TMimeAppsFile::GroupEnd(qsizetype header) const {
  qsizetype end = header + 1;
  while (end < lines_.size() && !IsGroupHeader(lines_[end])) ++end;
  return end;
}

qsizetype TMimeAppsFile::EntryLine(qsizetype header, const QString& mimeType) const {
  // Takes the -1 of GroupHeader as it comes, so callers can chain the two lookups.
  if (header < 0) return -1;
  const qsizetype end = GroupEnd(header);
  for (qsizetype i = header + 1; i < end; ++i) {
    if (KeyOf(lines_[i]) == mimeType) return i;
  }
  return -1;
}

void TMimeAppsFile::RemoveGroupIfEmpty(qsizetype header) {
  const qsizetype end = GroupEnd(header);
  for (qsizetype i = header + 1; i < end; ++i) {
    if (!lines_[i].trimmed().isEmpty()) return;
  }
  // The last group takes the blank line before it along: the one added with it.
  const bool last = end == lines_.size();
  const qsizetype first = last && header > 0 && lines_[header - 1].trimmed().isEmpty() ? header - 1 : header;
  lines_.remove(first, end - first);
}

QStringList TMimeAppsFile::Applications(const QString& Group, const QString& MimeType) const {
  const qsizetype line = EntryLine(GroupHeader(Group), MimeType);
  return line < 0 ? QStringList() : IdsOf(lines_[line]);
}

bool TMimeAppsFile::SetApplications(const QString& Group, const QString& MimeType, const QStringList& Ids) {
  const qsizetype header = GroupHeader(Group);
  const qsizetype line = EntryLine(header, MimeType);
  if (line >= 0) {
    // The ids are compared, not the text, so a line that differs only in spacing is not rewritten.
    if (IdsOf(lines_[line]) == Ids) return false;
    if (Ids.isEmpty()) {
      // The entry lies below its header, so the header's position still holds for the next call.
      lines_.removeAt(line);
      RemoveGroupIfEmpty(header);
    } else
      lines_[line] = EntryLineOf(MimeType, Ids);
  } else if (Ids.isEmpty()) {
    return false;
  } else if (header < 0) {
    // One blank line sets the new group apart, unless the list is empty or already ends in one.
    if (!lines_.isEmpty() && !lines_.last().trimmed().isEmpty()) lines_ << QString();
    lines_ << GroupHeaderOf(Group) << EntryLineOf(MimeType, Ids);
  } else {
    // After the group's last line that is not blank, so the blank lines
    // between groups stay where they are.
    qsizetype at = GroupEnd(header);
    while (at > header + 1 && lines_[at - 1].trimmed().isEmpty()) --at;
    // With the header at 0, entries at 1 and 2, a blank at 3 and the next header at 4, the new
    // line goes in at 3.
    lines_.insert(at, EntryLineOf(MimeType, Ids));
  }
  changed_ = true;
  return true;
}

bool TMimeAppsFile::Save() {
  if (!changed_) return true;
  QDir().mkpath(QFileInfo(path_).absolutePath());
  // QSaveFile writes to a temporary file and replaces the old one only in commit, so a failure
  // leaves the old list whole. The changed mark then stays set, and a later Save tries again.
  QSaveFile file(path_);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write((lines_.join(u'\n') + u'\n').toUtf8());
  if (!file.commit()) return false;
  changed_ = false;
  return true;
}

TMimeApps::TMimeApps() {
  const QStringList desktops = CurrentDesktops();
  const auto addFolder = [&](const QString& folder) {
    for (const QString& desktop : desktops) lists_.emplace_back(folder + desktop + u"-mimeapps.list"_qs);
    lists_.emplace_back(folder + u"mimeapps.list"_qs);
  };
  addFolder(UserConfigFolder() + u'/');
  // Must be taken right after the user's config folder is added: it marks where the editable lists
  // end. Two desktops make it 3, with the plain list at index 2.
  userLists_ = lists_.size();
  for (const QString& folder : SystemLocations(QStandardPaths::GenericConfigLocation)) addFolder(folder + u'/');
  applicationFolders_ << UserApplicationsFolder();
  for (const QString& folder : SystemLocations(QStandardPaths::ApplicationsLocation))
    applicationFolders_ << folder + u'/';
  for (const QString& folder : applicationFolders_) addFolder(folder);
}

QString TMimeApps::DefaultApplication(const QString& MimeType, const QString& PassedOver) const {
  const QString group = QString::fromUtf16(kDefaultApplicationsGroup);
  for (const TMimeAppsFile& list : lists_) {
    for (const QString& id : list.Applications(group, MimeType)) {
      // When no id of a line is installed, the search moves on to the next list.
      if (id == PassedOver) continue;
      for (const QString& folder : applicationFolders_) {
        if (DesktopFileBelow(folder, id)) return id;
      }
    }
  }
  return QString();
}

bool TMimeApps::MakeDefault(const QString& DesktopId, const QString& MimeType) {
  const QString defaults = QString::fromUtf16(kDefaultApplicationsGroup);
  // Removing the id before putting it in front avoids a duplicate: "b;a" becomes "a;b" for a. When
  // it already stands first nothing differs, so a repeated call reports no change.
  const auto first = [&](QStringList ids) {
    ids.removeAll(DesktopId);
    ids.prepend(DesktopId);
    return ids;
  };
  bool changed = false;
  // Stops short of the plain list, which is handled below. Desktop lists take precedence over it,
  // so one that names another default would hide the new one; one without an entry needs none.
  for (size_t i = 0; i + 1 < userLists_; ++i) {
    const QStringList ids = lists_[i].Applications(defaults, MimeType);
    if (!ids.isEmpty()) changed |= lists_[i].SetApplications(defaults, MimeType, first(ids));
  }
  TMimeAppsFile& user = UserList();
  changed |= user.SetApplications(defaults, MimeType, first(user.Applications(defaults, MimeType)));
  const QString added = QString::fromUtf16(kAddedAssociationsGroup);
  changed |= user.SetApplications(added, MimeType, first(user.Applications(added, MimeType)));
  for (size_t i = 0; i < userLists_; ++i) {
    const QString removed = QString::fromUtf16(kRemovedAssociationsGroup);
    QStringList ids = lists_[i].Applications(removed, MimeType);
    if (ids.removeAll(DesktopId) > 0) changed |= lists_[i].SetApplications(removed, MimeType, ids);
  }
  return changed;
}

bool TMimeApps::Withdraw(const QString& DesktopId, const QString& MimeType) {
  bool changed = false;
  for (size_t i = 0; i < userLists_; ++i) {
    for (const char16_t* group : {kDefaultApplicationsGroup, kAddedAssociationsGroup}) {
      QStringList ids = lists_[i].Applications(QString::fromUtf16(group), MimeType);
      // Writing only when the id was found leaves other lines untouched. An emptied list of ids
      // makes SetApplications drop the line.
      if (ids.removeAll(DesktopId) > 0) changed |= lists_[i].SetApplications(QString::fromUtf16(group), MimeType, ids);
    }
  }
  return changed;
}

bool TMimeApps::Save() {
  bool saved = true;
  // "&=" still calls Save on the remaining lists after one has failed.
  for (size_t i = 0; i < userLists_; ++i) saved &= lists_[i].Save();
  return saved;
}
