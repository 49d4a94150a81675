/*
 * Helps dialogs find their owner, font and place on the screen, and gathers small routines for
 * local paths, message texts and the program's title. ExecCentered ties the dialog part together:
 * it settles the owner through QuestionOwner, then sizes, centres and runs the dialog.
 */
#include "Exe/UserInterface/DialogSupport.h"

#include "Exe/Archive/UserInterface_Progress.h"
#include "Exe/Archive/Utils.h"
#include "Platform/Registry.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFont>

void ApplyDialogFont(QWidget* widget) {
  QFont font = widget->font();
  ApplyUIFont(font);
  widget->setFont(font);
}

QWidget* MainWidget() { return qobject_cast<QWidget*>(MainForm()); }

QWidget* QuestionOwner() {
  TProgressWindow* progress = ProgressWindow();
  if (progress && progress->Active) {
    const uintptr_t handle = progress->GetHandle();
    // winId() would create a native window for a widget that has none, so the created flag is
    // tested first. When no visible window matches the handle, the main window is the answer.
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->isVisible() && window->testAttribute(Qt::WA_WState_Created) && uintptr_t(window->winId()) == handle)
        return window;
  }
  return MainWidget();
}

void OwnToQuestionOwner(QDialog& dialog) {
  if (dialog.parentWidget()) return;
  QWidget* owner = QuestionOwner();
  if (!owner || owner == &dialog) return;
  // The flags are passed along because setParent without them would turn the dialog into a child
  // embedded in its owner. A stay-on-top owner would otherwise cover it.
  Qt::WindowFlags flags = dialog.windowFlags();
  if (owner->windowFlags() & Qt::WindowStaysOnTopHint) flags |= Qt::WindowStaysOnTopHint;
  dialog.setParent(owner, flags);
}

int ExecCentered(QDialog& dialog) {
  OwnToQuestionOwner(dialog);
  // The size must be final before centring.
  dialog.adjustSize();
  CenterForm(&dialog);
  return dialog.exec();
}

QString LocalNamePart(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

QString LocalFolderPart(const QString& path) { return path.left(path.lastIndexOf(u'/') + 1); }

QString PathTypedIn(const QString& Text, const QString& Folder) {
  // "~/docs" becomes the home folder plus "/docs"; "~docs" is treated as an ordinary relative
  // name.
  if (Text == QLatin1String("~") || Text.startsWith(QLatin1String("~/"))) return Platform::HomeFolderPath() + Text.mid(1);
  if (Text.isEmpty() || QDir::isAbsolutePath(Text) || Folder.isEmpty()) return Text;
  return Folder.endsWith(u'/') ? Folder + Text : Folder + u'/' + Text;
}

QString WithSlash(const QString& folder) {
  // An empty folder stays empty, as a slash would make it the root.
  return folder.isEmpty() || folder.endsWith(u'/') ? folder : folder + u'/';
}

QString LocalPathWithoutExtension(const QString& path) {
  const QString name = LocalNamePart(path);
  const qsizetype dot = name.lastIndexOf(u'.');
  // Only a dot after the name's first character counts: "/a.d/x.tar.gz" gives "/a.d/x.tar", while
  // ".profile" stays whole.
  return dot > 0 ? path.left(path.size() - name.size() + dot) : path;
}

// Fills the first "%s" only and turns "%%" into "%"; other text is copied unchanged. Arg is not
// scanned again, so "50%% of %s" with "a%s" gives "50% of a%s".
QString FormatWithString(const QString& Format, const QString& Arg) {
  QString result;
  result.reserve(Format.size() + Arg.size());
  bool filled = false;
  for (qsizetype i = 0; i < Format.size(); ++i) {
    if (Format[i] == u'%' && i + 1 < Format.size()) {
      const QChar next = Format[i + 1];
      if (next == u'%') {
        result += u'%';
        ++i;
        continue;
      }
      if (next == u's' && !filled) {
        result += Arg;
        filled = true;
        ++i;
        continue;
      }
    }
    result += Format[i];
  }
  return result;
}

namespace {
QString& StoredApplicationTitle() {
  static QString title;
  return title;
}
}  // namespace

QString ApplicationTitle() { return StoredApplicationTitle(); }

void SetApplicationTitle(const QString& Title) {
  // The title is kept even while there is no main window to show it.
  StoredApplicationTitle() = Title;
  if (QWidget* main = MainWidget()) main->setWindowTitle(Title);
}
