// The joining program's window: "파일 합치는 중..." with the piece being
// joined, a progress bar, the cancel button and the home-page link. The join
// starts once the window is up and the window closes when it ends.
#pragma once

#include "SplitStub/SplitJoin.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

// The joining program's own names live apart from the main program's (whose
// main window is a TMain_Form too).
namespace SplitStub {

// Captions of the joining program's boxes.
inline const QString kJoinTitle = QStringLiteral("Mofra 분할 파일 합치기...");
inline const QString kFormCaption = QStringLiteral("Mofra 분할 파일 합치기....");
inline const QString kJoinCaption = QStringLiteral("파일 합치기...");
inline const QString kHomepage = QStringLiteral("https://mofra.example.org/");

// "\r" of the message texts as line breaks a message box shows.
QString BoxText(const QString& Text);

class TMain_Form : public QWidget, public TJoinUserInterface {
  Q_OBJECT
 public:
  explicit TMain_Form(TSplitJoiner*& Joiner);

  QLabel* Image;
  QLabel* Label1;
  QLabel* StaticText_Msg;
  QProgressBar* ProgressBar;
  QPushButton* Button1;
  QLineEdit* Edit_Homepage;
  QTimer Timer1;

  void Timer1Timer();
  void Button1Click();
  void Edit_HomepageClick();

  void ShowJoinMessage(const QString& Text) override;
  void ShowWarning(const QString& Text) override;
  void ShowError(const QString& Text) override;
  TJoinAnswer AskAbortRetryIgnore(const QString& Text) override;
  void SetMessage(const QString& Text) override;
  void SetProgressMax(int64_t Max) override;
  void SetProgressPosition(int64_t Position) override;
  int64_t ProgressPosition() override { return position_; }
  void ProcessMessages() override;
  void Pause(int Milliseconds) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowBar();
  TSplitJoiner*& joiner_;
  bool joining_ = false;
  int64_t max_ = 0;
  int64_t position_ = 0;
};

}  // namespace SplitStub
