// The small dialog that asks for one viewer link: an extension (typed upper
// case, without dots or characters a file name cannot end in) and the program
// that opens entries of that type.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

class TAddViewer_Form : public QDialog {
  Q_OBJECT
 public:
  explicit TAddViewer_Form(QWidget* parent = nullptr);

  QLineEdit* Edit_Ext;
  QLineEdit* Edit_Exe;
  QPushButton* Button_Browse;
  QPushButton* Button_OK;
  QPushButton* Button_Cancel;

  // Asks for a program starting at Edit_Exe's text; only an executable file
  // is taken.
  void Button_BrowseClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Edit_ExtChange();
};

// The filter of the program chooser; it offers every file, as programs here
// carry no extension.
inline constexpr char16_t kViewerProgramFilter[] = u"프로그램(*.exe) (*)";

// "새 뷰어 연결": true on OK with Ext upper-cased and one leading "." removed.
bool AddViewer(QString& Ext, QString& Program);
// "뷰어 연결 편집" with the extension fixed: true on OK with both texts.
bool EditViewer(QString& Ext, QString& Program);
