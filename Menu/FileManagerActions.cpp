/*
 * Builds the menu entries of several file managers as text templates around the host's path and
 * stores them under the user's data and config folders. The path functions name each destination
 * once, so that writing, removing and listing agree. Files that hold nothing but our entry are
 * replaced or deleted whole, while Thunar's action list is read, edited and written back. The
 * host's path is quoted differently for each format, because a Python literal, an Exec line and a
 * shell command inside XML are each parsed by other rules. The thumbnailer entry has its own pair
 * of write and remove functions.
 */
#include "Menu/FileManagerActions.h"

#include "Exe/Archive/DesktopIntegration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// The captions and tips go unescaped into the desktop and Nemo files, where a line break would end
// the value, so each has to stay on one line.
const QString kCaption = u"Mofra 메뉴"_qs;
const QString kTip = u"Mofra의 메뉴를 엽니다"_qs;
// The background's entry has a caption of its own: where a file manager shows
// the selection's entry for the folder shown as well, the two stay apart.
const QString kBackgroundCaption = u"Mofra 폴더 바닥 메뉴"_qs;
const QString kBackgroundTip = u"이 폴더 바닥의 Mofra 메뉴(새 폴더, Mofra 폴더)를 엽니다"_qs;
const QString kIcon = u"package-x-generic"_qs;

// Removal finds the files by these paths alone; changing one leaves behind whatever was written
// under the old path.
QString NautilusExtensionPath() { return UserDataFolder() + u"/nautilus-python/extensions/mofra-menu.py"_qs; }
QString ActionFilePath() { return UserDataFolder() + u"/file-manager/actions/mofra-menu.desktop"_qs; }
QString BackgroundActionFilePath() { return UserDataFolder() + u"/file-manager/actions/mofra-background.desktop"_qs; }
QString DolphinServiceMenuPath() { return UserDataFolder() + u"/kio/servicemenus/mofra-menu.desktop"_qs; }
QString DolphinBackgroundMenuPath() { return UserDataFolder() + u"/kio/servicemenus/mofra-background.desktop"_qs; }
QString NemoActionPath() { return UserDataFolder() + u"/nemo/actions/mofra-menu.nemo_action"_qs; }
QString NemoBackgroundActionPath() { return UserDataFolder() + u"/nemo/actions/mofra-background.nemo_action"_qs; }
QString ThunarActionsPath() { return UserConfigFolder() + u"/Thunar/uca.xml"_qs; }
QString ThumbnailerPath() { return UserDataFolder() + u"/thumbnailers/mofra.thumbnailer"_qs; }

// QSaveFile replaces the target only at commit, so a failed write keeps the previous file. The
// result of write needs no check of its own, since commit fails after a write error.
bool WriteText(const QString& path, const QString& text, bool executable = false) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(text.toUtf8());
  if (!file.commit()) return false;
  if (executable) {
    // Done after commit, because only then does the new file stand at this path. The execute bits
    // are added to the existing ones: 0644 becomes 0755.
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
  }
  return true;
}

// A string literal of Python.
QString PythonString(const QString& text) {
  QString escaped = text;
  // Backslashes must be doubled first. For a"b this gives a\"b; in the other order the backslash
  // added before the quote would be doubled too, and the quote would end the literal early.
  escaped.replace(u'\\', u"\\\\"_qs).replace(u'"', u"\\\""_qs);
  return u'"' + escaped + u'"';
}

// The raw pieces are Python source, so their indentation counts, and the piece after each tip
// starts with the parenthesis that closes the MenuItem call. Reading args[-1] works whether or not
// a window argument comes before the files. Locations without a local path are dropped. Both
// entries share popup, which starts the host from an argument list without a shell, so spaces in
// paths need no quoting.
QString NautilusExtension(const QString& host) {
  return uR"(# Mofra 메뉴: the selection's menu of Mofra, shown by mofra-shell.
import subprocess

from gi.repository import GObject, Nautilus

HOST = )"_qs + PythonString(host) + uR"(


class MofraMenuProvider(GObject.GObject, Nautilus.MenuProvider):
    def get_file_items(self, *args):
        paths = [f.get_location().get_path() for f in args[-1]]
        paths = [p for p in paths if p]
        if not paths:
            return []
        item = Nautilus.MenuItem(name="MofraMenu::Popup", label=)"_qs +
         PythonString(kCaption) + u", tip="_qs + PythonString(kTip) + uR"()
        item.connect("activate", self.popup, paths)
        return [item]

    def get_background_items(self, *args):
        path = args[-1].get_location().get_path()
        if not path:
            return []
        item = Nautilus.MenuItem(name="MofraMenu::Background", label=)"_qs +
         PythonString(kBackgroundCaption) + u", tip="_qs + PythonString(kBackgroundTip) + uR"()
        item.connect("activate", self.popup, ["--background", path])
        return [item]

    def popup(self, item, paths):
        subprocess.Popen([HOST, "popup", *paths])
)"_qs;
}

// A file-manager action (PCManFM-Qt, Caja): the selection's, and the
// background's, for folders. PCManFM-Qt offers the actions of the folder
// shown (TargetContext) on its background, Caja those that target the
// location: the background's action says both.
QString ActionFile(const QString& host) {
  return u"[Desktop Entry]\nType=Action\nName="_qs + kCaption + u"\nTooltip="_qs + kTip + u"\nIcon="_qs + kIcon +
         u"\nProfiles=popup;\n\n[X-Action-Profile popup]\nMimeTypes=all/all;\nExec="_qs + DesktopExecQuote(host) +
         u" popup %F\n"_qs;
}

QString BackgroundActionFile(const QString& host) {
  // The host accepts --background with exactly one folder, hence %f here rather than the %F of the
  // selection's action.
  return u"[Desktop Entry]\nType=Action\nName="_qs + kBackgroundCaption + u"\nTooltip="_qs + kBackgroundTip +
         u"\nIcon="_qs + kIcon +
         u"\nTargetContext=true\nTargetLocation=true\nProfiles=background;\n\n[X-Action-Profile background]\n"
         u"MimeTypes=inode/directory;\nExec="_qs +
         DesktopExecQuote(host) + u" popup --background %f\n"_qs;
}

// A Dolphin service menu: "arguments" follow "popup" on the Exec line.
QString DolphinServiceMenu(const QString& host, const QString& caption, const QString& mimeTypes,
                           const QString& arguments) {
  // The name listed in Actions must match the one in the "Desktop Action" group header, or the
  // entry has no action to show.
  return u"[Desktop Entry]\nType=Service\nMimeType="_qs + mimeTypes + u"\nActions=mofraMenu;\n"
         u"X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n\n[Desktop Action mofraMenu]\nName="_qs +
         caption + u"\nIcon="_qs + kIcon + u"\nExec="_qs + DesktopExecQuote(host) + u" popup "_qs + arguments + u'\n';
}

// The selection's menu; and the background's, which Dolphin offers for the
// folder shown (it hands that folder to actions for folders).
QString DolphinSelectionMenu(const QString& host) {
  return DolphinServiceMenu(host, kCaption, u"all/all;"_qs, u"%F"_qs);
}
QString DolphinBackgroundMenu(const QString& host) {
  return DolphinServiceMenu(host, kBackgroundCaption, u"inode/directory;"_qs, u"--background %f"_qs);
}

// A Nemo action shown for the given selection kind.
QString NemoAction(const QString& host, const QString& caption, const QString& tip, const QString& selection,
                   const QString& arguments) {
  // The two callers pass "notnone" and "none" as the selection, so only one of the two entries
  // applies at a time.
  return u"[Nemo Action]\nName="_qs + caption + u"\nComment="_qs + tip + u"\nExec="_qs + DesktopExecQuote(host) +
         u" popup "_qs + arguments + u"\nIcon-Name="_qs + kIcon + u"\nSelection="_qs + selection +
         u"\nExtensions=any;\n"_qs;
}

// The selection's menu; and the background's, shown with nothing selected
// (%P: the folder shown).
QString NemoSelectionAction(const QString& host) { return NemoAction(host, kCaption, kTip, u"notnone"_qs, u"%F"_qs); }
QString NemoBackgroundAction(const QString& host) {
  return NemoAction(host, kBackgroundCaption, kBackgroundTip, u"none"_qs, u"--background %P"_qs);
}

QString XmlEscaped(const QString& text) { return text.toHtmlEscaped(); }

// Our two actions: the menu of the selection, and the menu of a folder's
// background, which Thunar offers for the folder shown (and for a folder
// selected, as the selection's menu is too: hence their own captions).
QString ThunarAction(const QString& id, const QString& caption, const QString& tip, const QString& command,
                     const QString& kinds) {
  // The id goes in unescaped because OurThunarAction searches for exactly these characters, and
  // kinds because it is markup itself. The command arrives already quoted for the shell and is
  // escaped for XML last: '/opt/a&b' is stored as '/opt/a&amp;b', which the XML parser undoes
  // before the command is split into words.
  return u"<action>\n\t<icon>"_qs + kIcon + u"</icon>\n\t<name>"_qs + XmlEscaped(caption) +
         u"</name>\n\t<unique-id>"_qs + id + u"</unique-id>\n\t<command>"_qs + XmlEscaped(command) +
         u"</command>\n\t<description>"_qs + XmlEscaped(tip) + u"</description>\n\t<patterns>*</patterns>\n"_qs +
         kinds + u"</action>\n"_qs;
}

QString ThunarActions(const QString& host) {
  return ThunarAction(QString::fromUtf16(kThunarActionId), kCaption, kTip, ShellQuote(host) + u" popup %F"_qs,
                      u"\t<directories/>\n\t<audio-files/>\n\t<image-files/>\n\t<other-files/>\n\t<text-files/>\n"
                      u"\t<video-files/>\n"_qs) +
         ThunarAction(QString::fromUtf16(kThunarBackgroundActionId), kBackgroundCaption, kBackgroundTip,
                      ShellQuote(host) + u" popup --background %f"_qs, u"\t<directories/>\n"_qs);
}

// Matches one of our action blocks, with the line break after it.
QRegularExpression OurThunarAction() {
  // The lookahead stops a match from crossing the end of an action. Without it, a match could
  // begin at a user's action standing before ours and remove both. Dots must match line breaks,
  // since a block spans several lines.
  return QRegularExpression(u"<action>(?:(?!</action>).)*<unique-id>(?:"_qs +
                                QRegularExpression::escape(QString::fromUtf16(kThunarActionId)) + u'|' +
                                QRegularExpression::escape(QString::fromUtf16(kThunarBackgroundActionId)) +
                                u")</unique-id>.*?</action>\\n?"_qs,
                            QRegularExpression::DotMatchesEverythingOption);
}

QString ReadText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The user's actions, or the system's defaults that Thunar shows while the
// user has none of their own, or an empty list.
QString ThunarActionsBase() {
  // The closing tag is the test because WriteThunarAction inserts in front of it; whichever text
  // is returned contains it.
  const QString own = ReadText(ThunarActionsPath());
  if (own.contains(u"</actions>")) return own;
  const QString system = QStandardPaths::locate(QStandardPaths::GenericConfigLocation, u"Thunar/uca.xml"_qs);
  const QString defaults = system.isEmpty() ? QString() : ReadText(system);
  if (defaults.contains(u"</actions>")) return defaults;
  return u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n"_qs;
}

void WriteThunarAction(const QString& host) {
  QString text = ThunarActionsBase();
  // Taking out our old blocks first makes a repeated registration replace them instead of adding
  // duplicates. The insert position is looked up afterwards, as the removal shifts the text.
  text.remove(OurThunarAction());
  text.insert(text.lastIndexOf(u"</actions>"), ThunarActions(host));
  WriteText(ThunarActionsPath(), text);
}

void RemoveThunarAction() {
  const QString text = ReadText(ThunarActionsPath());
  QString without = text;
  without.remove(OurThunarAction());
  // Writing only on a change avoids creating a file for a user who has none. System defaults
  // copied in by WriteThunarAction stay, as only our blocks are cut.
  if (without != text) WriteText(ThunarActionsPath(), without);
}

}  // namespace

QString ShellQuote(const QString& Path) {
  QString quoted = Path;
  // Nothing can be escaped inside single quotes, so each one closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  quoted.replace(u'\'', u"'\\''"_qs);
  return u'\'' + quoted + u'\'';
}

// Not a list for deletion, since Thunar's file in it also holds the user's actions;
// RemoveFileManagerActions keeps a list of its own. A new file has to be added to both and to
// WriteFileManagerActions.
QStringList FileManagerActionFiles() {
  return {NautilusExtensionPath(),   ThunarActionsPath(),         ActionFilePath(),
          DolphinServiceMenuPath(),  NemoActionPath(),            DolphinBackgroundMenuPath(),
          NemoBackgroundActionPath(), BackgroundActionFilePath(), ThumbnailerPath()};
}

void WriteFileManagerActions(const QString& HostPath) {
  WriteText(NautilusExtensionPath(), NautilusExtension(HostPath));
  WriteThunarAction(HostPath);
  WriteText(ActionFilePath(), ActionFile(HostPath));
  // KDE refuses to run service menus from the user's folder unless they are executable, hence the
  // flag here and for the background's menu.
  WriteText(DolphinServiceMenuPath(), DolphinSelectionMenu(HostPath), true);
  WriteText(NemoActionPath(), NemoSelectionAction(HostPath));
  WriteText(DolphinBackgroundMenuPath(), DolphinBackgroundMenu(HostPath), true);
  WriteText(NemoBackgroundActionPath(), NemoBackgroundAction(HostPath));
  WriteText(BackgroundActionFilePath(), BackgroundActionFile(HostPath));
}

void RemoveFileManagerActions() {
  for (const QString& path : {NautilusExtensionPath(), ActionFilePath(), DolphinServiceMenuPath(), NemoActionPath(),
                              DolphinBackgroundMenuPath(), NemoBackgroundActionPath(), BackgroundActionFilePath()}) {
    // A missing file just makes the call return false, which is ignored, so removal also works
    // after a partial registration.
    QFile::remove(path);
  }
  RemoveThunarAction();
}

QString ThumbnailerEntryText(const QString& HostPath, const QStringList& MimeTypes) {
  // The order after "thumbnail" is the one the host parses: -s, size, input, output. Each MIME
  // type ends with a semicolon, the last one too: two types a/b and c/d give "a/b;c/d;".
  return u"[Thumbnailer Entry]\nTryExec="_qs + DesktopStringValue(HostPath) + u"\nExec="_qs + DesktopExecQuote(HostPath) +
         u" thumbnail -s %s %i %o\nMimeType="_qs + MimeTypes.join(u';') + u";\n"_qs;
}

void WriteThumbnailer(const QString& HostPath, const QStringList& MimeTypes) {
  WriteText(ThumbnailerPath(), ThumbnailerEntryText(HostPath, MimeTypes));
}

// RemoveFileManagerActions leaves this file alone, so it needs this call to go.
void RemoveThumbnailer() { QFile::remove(ThumbnailerPath()); }
