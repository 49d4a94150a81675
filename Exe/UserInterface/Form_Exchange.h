// The file-replace question: a file about to be written already exists.
// Handlers reach it through the model's exchange procedure; the answer is one
// of the modal results below.
#pragma once

#include "Exe/Archive/MFDateTime.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"

#include <QDialog>
#include <QString>

#include <cstdint>

class QLabel;
class QPushButton;
class TSystemImageList;

// The buttons give the answers of the replace question as their modal
// results: mrYes, mrYesToAll, mrNo and mrCancel (closing the window too).
class TExchange_Form : public QDialog {
  Q_OBJECT
 public:
  explicit TExchange_Form(QWidget* parent = nullptr);

  // Fills the message, the size and date labels of both files and, with an
  // image list, both icon pictures.
  void Fill(const QString& Format, const QString& FileName, const TSystemImageList* Images,
            int64_t ExistingSize, TDateTime ExistingDate, int64_t NewSize, TDateTime NewDate);

  QLabel* Image1;
  QLabel* Label_Msg;
  QLabel* Label2;
  QLabel* Image_Icon1;
  QLabel* Label_Size1;
  QLabel* Label_Date1;
  QLabel* Label5;
  QLabel* Image_Icon2;
  QLabel* Label_Size2;
  QLabel* Label_Date2;
  QPushButton* Button_Yes;
  QPushButton* Button1;
  QPushButton* Button_No;
  QPushButton* Button2;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;

 private:
  QPushButton* AddResultButton(const QString& caption, int32_t result);
};

// The label text of a size: the grouped number inside "%s Byte"; empty for 0.
QString ExchangeSizeText(int64_t Size);
// The label text of a date: the short date and long time; empty for 0.
QString ExchangeDateText(TDateTime Date);
// The message: Format with its "%s" filled with the name part of FileName.
QString ExchangeMessageText(const QString& Format, const QString& FileName);

// Shows the question modally and answers mrYes, mrNo, mrYesToAll or mrCancel;
// the procedure the model's ExchangeQueryProc holds.
int32_t ShowExchangeForm(const QString& Format, const QString& FileName, const TSystemImageList* Images,
                         int64_t ExistingSize, TDateTime ExistingDate, int64_t NewSize,
                         TDateTime NewDate);
