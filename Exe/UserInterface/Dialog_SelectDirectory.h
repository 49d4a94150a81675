// A folder chooser that subclasses extend: it shows the folder tree with OK
// and Cancel, places itself over the active window, and calls its virtual
// operations at fixed moments so that a subclass can enlarge it and add
// controls of its own (the extract dialog does).
#pragma once

#include <QDialog>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QFileSystemModel;
class QModelIndex;
class QPushButton;
class QTreeView;

// The deepest existing folder of Path ("/" separated): a missing tail is cut
// back a component at a time; the result has no trailing "/" except the root.
// Empty when no part of the path exists.
QString DeepestExistingFolder(const QString& Path);

// Where a dialog of size Size goes: centred across and a third down over the
// reference window when there is one, else over Screen; then kept inside
// Monitor (right edge before left, bottom before top).
QPoint PlaceDialogPosition(QSize Size, const std::optional<QRect>& Reference, const QRect& Screen,
                           const QRect& Monitor);

class TSelectDirectoryDialog {
 public:
  TSelectDirectoryDialog();
  virtual ~TSelectDirectoryDialog();
  TSelectDirectoryDialog(const TSelectDirectoryDialog&) = delete;
  TSelectDirectoryDialog& operator=(const TSelectDirectoryDialog&) = delete;

  // Start folder before Execute; the chosen folder, ending in "/", after it.
  QString Directory;
  QString Title;
  std::function<void(const QString& Path)> OnSelChange;

  // Runs the chooser modally; true when a folder was chosen.
  virtual bool Execute();
  // Sets Directory and selects the deepest existing folder of Path; with
  // Quiet the selection change is not reported to SelChanged.
  void SelectFolder(const QString& Path, bool Quiet);

  bool Quiet() const { return quiet_; }
  QDialog* Handle() const { return dialog_; }
  QTreeView* TreeHandle() const { return tree_; }
  QPushButton* OKHandle() const { return ok_; }
  QPushButton* CancelHandle() const { return cancel_; }

 protected:
  virtual QSize GetDialogSize();
  virtual void CreateControls() {}
  virtual void DestroyControls() {}
  virtual void SelChanged(const QString& Path);
  // The folder that OK chooses: the one selected in the tree (empty when
  // none is). A dialog with a path edit chooses what the edit says.
  virtual QString ChosenFolder() const;
  virtual void Accept() {}
  virtual void InitControls() {}
  virtual void AfterExecute() {}

  // Moves and sizes a control of the dialog and sets its text.
  void PlaceControl(QWidget* Control, int Left, int Top, int Width, int Height, const QString& Caption);

 private:
  void InitDialog();
  void ForgetDialog();
  void PlaceDialog();
  void CurrentChanged(const QModelIndex& current);

  QPointer<QDialog> dialog_;
  QFileSystemModel* model_ = nullptr;
  QTreeView* tree_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  bool quiet_ = false;
};
