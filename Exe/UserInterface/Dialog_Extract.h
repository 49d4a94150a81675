// The extract dialog: the folder chooser enlarged with a path edit that may
// name a folder not yet there (made on extraction), the destination history
// in the settings, and the extraction options written into an extracter.
#pragma once

#include "Exe/UserInterface/Dialog_SelectDirectory.h"

#include <QStringList>
#include <QTimer>

#include <array>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class TExtracter;

// "ExtractPath" of section "Options" with a trailing "/"; empty when unset.
QString GetSavedExtractPath();
// Appends the values of section "ExtractPathList" in the order it lists them.
void LoadExtractPathList(QStringList& List);

// Trims the last component of a folder path: one trailing "/" is removed, the
// last component trimmed, and the result ends in "/" (the folder part alone
// when nothing of the component is left). Empty stays empty. The extract
// form trims every character up to the blank (control characters too), the
// splitter's form blanks only.
enum class TTrimForm { Extract, Split };
QString TrimFolderName(const QString& Path, TTrimForm Form);

class TExtractDialog : public TSelectDirectoryDialog {
 public:
  static constexpr int kEditDelayMs = 500;

  QStringList PathHistory;
  // The folder a relative path typed into the edit starts at: the folder of
  // the file the dialog works on.
  QString BaseFolder;
  // The path in the edit, kept current, taken the way the dialog shows it
  // (PathTypedIn from BaseFolder).
  QString PathText;

  QFrame* Panel = nullptr;
  QLabel* PathLabel = nullptr;
  QLineEdit* PathEdit = nullptr;
  QTimer EditTimer;

 protected:
  QSize GetDialogSize() override;
  void CreateControls() override;
  void DestroyControls() override;
  void SelChanged(const QString& Path) override;
  QString ChosenFolder() const override;
  void Accept() override;

 private:
  void EditChanged(const QString& text);
  void EditTimerTick();
};

class TExtractArcDialog : public TExtractDialog {
 public:
  explicit TExtractArcDialog(TExtracter& Extracter) : extracter_(Extracter) {}

  QComboBox* SelectionCombo = nullptr;
  QComboBox* OverwriteCombo = nullptr;
  QCheckBox* KeepFoldersCheck = nullptr;
  QCheckBox* OpenFolderCheck = nullptr;
  int SelectionIndex = 0;
  int OverwriteIndex = 0;

 protected:
  void CreateControls() override;
  void DestroyControls() override;
  void InitControls() override;
  void AfterExecute() override;
  void Accept() override;

 private:
  // The selection combo moved to Index: the tick of "폴더 구조로 풀기" is kept
  // for the choice left and shows the one taken.
  void SelectionChosen(int Index);

  TExtracter& extracter_;
  // Whether the selection (0) and everything (1) come out with their folders.
  std::array<bool, 2> keepFoldersByChoice_{};
};

// Asks where and how to extract the extracter's archive; true when a folder
// was chosen and the extracter's DestPath is set. The folder offered lies
// beside PlaceName and is named after it (after the archive when PlaceName
// is empty): an archive unpacked into the work folder, which goes when the
// program ends, is extracted beside the file it came from.
bool ShowExtractDialog(TExtracter& Extracter, const QString& PlaceName = QString());
