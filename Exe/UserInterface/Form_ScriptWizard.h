// The script wizard: writes a job script (".mfs") step by step - compress a
// set of files into an archive or extract an archive into a folder, with an
// optional progress caption and a program to run afterwards - and opens an
// existing script to show its values and save it again.
#pragma once

#include "Exe/Archive/JobScript.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QWidget;

// The wizard's pages.
enum : int {
  swMode = 0,
  swArchive = 1,
  swProgress = 2,
  swAddFiles = 3,
  swExtractFiles = 4,
  swAfter = 5,
  swSave = 6,
};

class TScriptWizard_Form : public QDialog {
  Q_OBJECT
 public:
  explicit TScriptWizard_Form(QWidget* parent = nullptr);

  void LoadScript(const QString& FileName);
  // Asks before replacing an existing file; false when the user declines or
  // an input is missing (the page where it is entered is shown).
  bool SaveScript(const QString& FileName);
  // The script's lines; false (with the message shown and its page made
  // current) when an input is missing, and false with a message when a
  // name or path holds a line break.
  bool BuildScript(QStringList& List);
  void ParseScript(const QString& Text);

  // The mode combo's choice: pages and texts follow it.
  void RadioButton_Mode1Click();
  // Tag 1 goes back, tag 2 forward, passing hidden pages.
  void Button_NextPrevClick(int Tag);
  void PageControlChange();
  // Rebuilds the name preview from the archive name and the three options.
  void CheckBox_DateClick();
  void Button_ArchiveFileNameClick();
  void Button_ArchiveFileAddClick();
  void Button_ArchiveFileRemoveClick();
  void Button_ExtractPathSelectClick();
  void Button_RunFileNameClick();
  void Button_SaveFileDialogClick();
  void Edit_SaveFileNameChange();
  void Button_SaveClick();

  // Whether a page's tab is shown.
  bool PageVisible(int Index) const;
  int PageIndex() const;
  void ShowPage(int Index);

  QTabWidget* PageControl;
  QPushButton* Button_Prev;
  QPushButton* Button_Next;
  QPushButton* Button3;
  QComboBox* ComboBox_Mode;
  QLabel* Label_000;
  QLineEdit* Edit_ArchiveFile;
  QPushButton* Button_ArchiveFileName;
  QLabel* Label_Option;
  QWidget* Panel_Option;
  QCheckBox* CheckBox_Date;
  QCheckBox* CheckBox_Time;
  QCheckBox* CheckBox_Index;
  QLabel* Label_FileName;
  QLineEdit* ComboBox_ProgressWindowCaption;
  QLineEdit* ComboBox_ProgressWindowText;
  QLineEdit* Edit_ArchiveFilePath;
  QListWidget* ListBox_ArchiveFileList;
  QPushButton* Button_ArchiveFileAdd;
  QPushButton* Button_ArchiveFileRemove;
  QLineEdit* Edit_ExtractPath;
  QPushButton* Button_ExtractPathSelect;
  QLineEdit* Edit_AfterRun;
  QPushButton* Button_RunFileName;
  QLineEdit* Edit_SaveFileName;
  QPushButton* Button_SaveFileDialog;
  QPushButton* Button_Save;

 private:
  void CreateControls();
  QWidget* CreateModePage();
  QWidget* CreateArchivePage();
  QWidget* CreateProgressPage();
  QWidget* CreateAddFilesPage();
  QWidget* CreateExtractPage();
  QWidget* CreateAfterPage();
  QWidget* CreateSavePage();
  // Shows the message and the page where the missing input belongs.
  bool Missing(const QString& Message, int Page);
  QString ArchiveFileValue() const;
  QString ModeLine() const;
  QStringList KeptLines() const;

  // The script loaded for editing: its lines that the wizard has no control
  // for are saved again as they were.
  TJobScript loaded_;
};

// Opens the wizard modally, with FileName's script loaded when it is given.
void ShowScriptWizard(const QString& FileName);

// The archive name preview for a name (with its folder) and the three
// options: the name without extension, " 2004-12-25", " 12-00", " (2)" as
// checked, then the extension; "파일명" and ".zip" for an empty name.
QString ScriptArchiveNamePreview(const QString& ArchiveFile, bool Date, bool Time, bool Index);
