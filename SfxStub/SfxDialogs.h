// The self-extractor's windows: the main dialog (output folder, overwrite
// mode, extract and quit), the question about an existing file and the
// password question. The main dialog answers the extraction's prompts.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include "SfxStub/SfxArchive.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace SfxStub {

inline constexpr const char* kMainCaption = "Mofra 자동 풀림";

// "파일 중복": the existing file's name, "전부 덮어 쓰기(&A)", 예 and 아니오.
class TFileExistDialog : public QDialog {
 public:
  TFileExistDialog(const QString& target, QWidget* parent);
  TOverwriteAnswer Answer() const;

 private:
  QCheckBox* all_;
};

// "패스워드를 입력하십시오": a masked edit of at most 79 characters.
class TPasswordDialog : public QDialog {
 public:
  explicit TPasswordDialog(QWidget* parent);
  QString Password() const;

 private:
  QLineEdit* edit_;
};

// The main dialog. Controls are named for what they are: PathEdit,
// BrowseButton, Progress, AskRadio, OverwriteRadio, SkipRadio,
// ExtractButton (reads "취소" during a run) and QuitButton.
class TSfxMainDialog : public QDialog {
 public:
  // The archive stays open for the dialog's life; the output folder starts
  // as the current folder (the program makes that the folder of its own
  // file) and programName (the program's file name without its extension).
  TSfxMainDialog(TSfxArchive& archive, const QString& programName, QWidget* parent = nullptr);
  ~TSfxMainDialog() override;

  // Shows the dialog and lists the entries (a message when there are none).
  void Open();

  const QStringList& Entries() const { return entries_; }
  const TSfxState& State() const { return state_; }
  QString OutputFolder() const { return outputFolder_; }
  bool RunActive() const { return runActive_; }
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  class TPrompts;
  void SetOverwriteMode(TOverwriteMode mode);
  void Browse();
  void ExtractOrCancel();
  void Extract();
  void AskCancel();
  void SetRunActive(bool active);
  void ShowProgress(int percent);

  TSfxArchive& archive_;
  TSfxState state_;
  QString outputFolder_;
  QStringList entries_;
  bool runActive_ = false;
  bool cancelConfirmed_ = false;

  QLineEdit* pathEdit_;
  QPushButton* browse_;
  QProgressBar* progress_;
  QRadioButton* ask_;
  QRadioButton* overwrite_;
  QRadioButton* skip_;
  QPushButton* extract_;
  QPushButton* quit_;
};

// A message box of the self-extractor, modal to parent.
void ShowSfxMessage(QWidget* parent, const QString& text, const QString& caption, bool information);

}  // namespace SfxStub
