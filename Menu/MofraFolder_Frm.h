// The marked-folder dialog: the user picks one of the library's folder icons
// and, in detail mode, the folder's name, description and the wish to
// confirm its deletion. In compact mode one click on an icon makes the
// folder. With the option MofraFolderRandom a new folder gets a random icon
// without the dialog.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

class TMofraFolder_Form final : public QDialog {
 public:
  explicit TMofraFolder_Form(QWidget* Owner = nullptr);
  ~TMofraFolder_Form() override;

  QWidget* OwnerWindow = nullptr;
  int FirstIconNumber = 0;
  QString PickedName;

  QWidget* Panel;
  QLabel* Label2;
  QLabel* Label3;
  QLineEdit* Edit_FolderName;
  QLineEdit* Edit_FolderHint;
  QCheckBox* CheckBox_ConfDelete;
  QLabel* Label1;
  QLabel* Label4;
  QListWidget* ListView;
  QPushButton* Button_OK;
  QPushButton* Button_Cancel;
  QPushButton* Button_Detail;

  bool DetailMode() const;
  void Button_DetailClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void done(int result) override;

 private:
  void LoadFolderIcons();
  void LoadWindowSettings();
  void SaveWindowSettings();
  void ListViewClick();
  void PlaceControls();
  void PlaceOverOwner();
  // True when a name typed for a new folder (not one picked by a click)
  // can be made in the folder shown; otherwise tells the user why.
  bool TypedNameFits();
};

// The number of icons a random pick chooses from: all but the last five,
// or all of them when there are five or fewer.
int RandomIconCandidates(int IconCount);

// Name made unique in Folder: " (n)" with the first n from 2 for which no
// folder or file exists. Nothing changes in change mode or when Folder +
// Name is free.
void MakeUniqueFolderName(const QString& Folder, QString& Name, bool ChangeMode);

// Runs the dialog (or the random pick); true when a folder is to be made or
// changed, with the picked icon number, confirmation, tip and name. Without
// a widget application (a host with no windows) the user is told through the
// notifier and the answer is false.
bool ShowMofraFolderDialog(QWidget* OwnerWindow, const QString& Folder, int& IconNumber, bool ChangeMode,
                           bool& Confirm, QString& Tip, QString& Name);

// How a random icon index below the bound is drawn; tests may fix it. An
// empty function uses the process's random generator.
void SetFolderIconRandom(std::function<int(int)> Bounded);
