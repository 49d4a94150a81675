// The open-archive dialog: the file dialog with a pane beside it that
// previews the contents of the selected archive.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QTimer>

#include <QByteArray>

#include <cstdint>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class TMFOpenDialog : public QFileDialog {
  Q_OBJECT
 public:
  explicit TMFOpenDialog(QWidget* parent = nullptr);

  QWidget* Panel;
  QLabel* Image;
  QTimer PreviewTimer;
  QString LastPreviewName;
  // Previews drawn so far (each a listing of the archive).
  int PreviewCount = 0;

  // The file the dialog currently points at.
  QString CurrentFileName() const { return currentName_; }
  // Draws the preview of the current file unless it was the last one drawn.
  void PreviewTimerTick();

 protected:
  void showEvent(QShowEvent* event) override;
  void accept() override;

 private:
  void SelectionChanged(const QString& path);
  QString currentName_;
};

// Width of the preview pane.
inline constexpr int kOpenPreviewWidth = 300;

// Runs the open-archive dialog, always titled "압축 열기" with the archive
// filter (Title and Filter are not used); true with FileName set to the chosen
// file, false with FileName untouched after cancel.
bool ShowOpenArchiveDialog(const QString& Title, const QString& Filter, QString& FileName);

// Level list entries.
enum : int { liExtra = 0, liNormal = 1, liFast = 2, liStore = 3 };

// The save-archive dialog: name and type of a new archive with a panel of
// settings below (level, what happens to the sources, RAR volume size,
// password, comment) that follows the chosen type. Existing names are refused.
class TMFSaveDialog : public QFileDialog {
  Q_OBJECT
 public:
  explicit TMFSaveDialog(QWidget* parent = nullptr);

  bool ControlsEnabled = true;
  QString CurrentExt;
  QString AppliedExt;
  int LevelIndex = liNormal;
  int AfterAction = 0;
  uint32_t VolumeSize = 0;
  QByteArray Password;
  QString Comment;
  QString FileName;

  QWidget* Panel = nullptr;
  QLabel* LevelLabel = nullptr;
  QLabel* AfterLabel = nullptr;
  QLabel* VolumeLabel = nullptr;
  QComboBox* LevelCombo = nullptr;
  QComboBox* AfterCombo = nullptr;
  QComboBox* VolumeCombo = nullptr;
  QPushButton* PasswordButton = nullptr;
  QPushButton* CommentButton = nullptr;

  // Runs the dialog; afterwards FileName carries the chosen type's extension.
  bool Execute();
  // The deflate type for the compressor (0 store, 1 fast, 2 normal, 3 extra).
  int GetCompressionLevel() const;
  void SetLevelIndex(int Index) { LevelIndex = Index; }
  // The file-name box of the dialog.
  QLineEdit* FileNameEdit() const;
  // Switches the type list to Ext (with or without its dot); false when the
  // program cannot create that type.
  bool SelectType(const QString& Ext);
  // Follows an extension typed into the name box; an unknown one puts the
  // type list back to the current type.
  void SyncTypeFromName();
  // Save pressed: refuses a name that exists, keeping the dialog open.
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  QString ChosenName() const;
  void TypeChanged(const QString& filter);
  void UpdateControls();
  void FillLevels(bool allLevels);
  void PasswordClick();
  void CommentClick();
  bool built_ = false;
};

// Name with Ext appended unless its extension already is Ext (case ignored).
QString EnsureExtension(const QString& Name, const QString& Ext);
// Index of Ext (leading dot optional, case ignored) among the creatable
// types; -1 when absent or empty.
int IndexOfCompressExt(const QString& Ext);
