// Edits a comment: the archive's or one entry's.
#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QWidget;

class TComment_Form : public QDialog {
  Q_OBJECT
 public:
  explicit TComment_Form(QWidget* parent = nullptr);

  QPlainTextEdit* Memo;
  QWidget* Panel1;
  QPushButton* Button_OK;
  QPushButton* Button_Cancel;
  QStatusBar* StatusBar;
};

// Shows the comment editor modally. With a file name the caption is that name
// followed by " 파일 설명..." and the icon is the file type's; otherwise the
// caption is Caption. True with Comment set to the edited text after OK; false
// with Comment untouched otherwise.
bool ShowCommentForm(const QString& Caption, QString& Comment, const QString& FileName);
