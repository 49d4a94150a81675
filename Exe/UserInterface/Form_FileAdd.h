// The add-files dialog: a small file browser (the Explorer pane's folder list
// and places box) in which the user picks files and folders to compress. In
// add mode it also offers the compression level, a password and what becomes
// of the compressed files; in select-only mode it only returns the picks.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QStatusBar;
class QToolBar;
class QToolButton;
class QTreeView;
class TListViewCustomDraw;
class TSysDriveCarpenterWithWideComboBox;
class TSysFileCarpenterWithListView;
class TWideComboBoxEx;

// Settings section of the dialog's size and last folder.
inline constexpr char16_t kAddDialogSection[] = u"Add Dialog";

class TFileAdd_Form : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kMinimumClientWidth = 450;
  static constexpr int kMinimumClientHeight = 330;

  explicit TFileAdd_Form(bool SelectOnly, QWidget* parent = nullptr);
  ~TFileAdd_Form() override;

  const bool SelectOnly;
  // The archive the files go to: its folder is where the list starts, its
  // extension decides the options. Empty in select-only mode.
  QString ArchiveName;
  // The archive's password, replaced through the password button.
  QByteArray Password;

  // Appends the full path of every picked file and folder (the ".." row is
  // never a pick).
  void GetSelectedFiles(QStringList& List) const;
  // The chosen level for ZIP, JAR and RAR archives; normal for the others.
  uint8_t GetCompressionLevel() const;
  // "휴지통으로" is chosen for the files once they are in the archive.
  bool RecyclesSources() const;
  QString GetCurrentFolder() const;
  // OK needs a pick; the password needs an archive type that takes one.
  void UpdateButtons();
  void Button_PasswordClick();

  QLabel* Label4;
  QToolBar* ToolBar_SysFile;
  QToolButton* ToolButton_Parent;
  TWideComboBoxEx* ComboBox;
  QTreeView* ListView;
  QLabel* Label_DeflateType;
  QComboBox* ComboBox_DeflateType;
  QLabel* Label_Delete;
  QComboBox* ComboBox_Delete;
  QPushButton* Button_Password;
  QWidget* Panel_Info;
  QPushButton* Button_OK;
  QPushButton* Button2;
  QStatusBar* StatusBar1;
  std::unique_ptr<TSysFileCarpenterWithListView> FileList;
  std::unique_ptr<TSysDriveCarpenterWithWideComboBox> DriveCombo;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CreateControls();
  void ApplyMode();
  void RestoreSize();
  void SaveSize();
  QString StartFolder() const;
  bool TakesOptions() const;

  std::unique_ptr<TListViewCustomDraw> listPainter_;
  bool shown_ = false;
};
