// The About box: the program's name, version and home-page link in one
// modeless window that stays on top; a second request brings it back.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

// The product's home page, opened by the About box's link and the Help menu.
inline constexpr char16_t kHomepageAddress[] = u"https://mofra.example.org/";

class TAbout_Form : public QDialog {
  Q_OBJECT
 public:
  explicit TAbout_Form(QWidget* parent = nullptr);
  ~TAbout_Form() override;

  void Label_HomepageClick();

  QLabel* Image;
  QLabel* Label_Homepage;
  QLabel* Label_Version;
  QLabel* Label_Info;
  QPushButton* Button;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Makes the About box when none exists and shows it.
void ShowAboutForm();
// The About box while it is open; nullptr otherwise.
TAbout_Form* AboutFormInstance();
// Frees an About box that is still open (program end).
void FreeAboutForm();
