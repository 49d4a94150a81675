/*
 * Asks where a volume that could not be found is, and returns the path the user typed or picked.
 * ShowNextVolumeForm creates the form on the stack, Fill sets the question and the suggested name,
 * and Browse can replace that name before OK is pressed. The edit's text is the only thing that
 * leaves the form, and it is copied out as it stands, without a test that the file exists.
 */
#include "Exe/UserInterface/Form_NextVolume.h"

#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/DialogSupport.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The arg() call with two strings fills both places in one pass, so an archive named "a%2.zip"
// keeps its "%2" instead of having the volume number put there.
QString NextVolumeMessageText(const QString& ArchiveName, int32_t VolumeNumber) {
  return QStringLiteral("%1파일의 %2번째 분할 파일을 찾을 수 없습니다.\r해당 파일명을 입력하여 주십시오")
      .arg(ArchiveName, QString::number(VolumeNumber));
}

TNextVolume_Form::TNextVolume_Form(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("NextVolume_Form"));
  setWindowTitle(QStringLiteral("분할 압축 파일"));
  ApplyDialogFont(this);

  Label_Msg = new QLabel(this);
  Label_Msg->setObjectName(QStringLiteral("Label_Msg"));
  Label_Msg->setWordWrap(true);
  Edit = new QLineEdit(this);
  Edit->setObjectName(QStringLiteral("Edit"));
  Edit->setMinimumWidth(360);
  Button1 = new QPushButton(QStringLiteral("찾아보기(&B)"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  // A push button in a QDialog is auto-default and would take over Enter while it has the focus.
  // With that off here and on Button_Candel, OK stays the default button.
  Button1->setAutoDefault(false);
  Button_OK = new QPushButton(QStringLiteral("확인(&O)"), this);
  Button_OK->setObjectName(QStringLiteral("Button_OK"));
  Button_OK->setDefault(true);
  Button_Candel = new QPushButton(QStringLiteral("취소"), this);
  Button_Candel->setObjectName(QStringLiteral("Button_Candel"));
  Button_Candel->setAutoDefault(false);
  connect(Button1, &QPushButton::clicked, this, &TNextVolume_Form::Browse);
  connect(Button_OK, &QPushButton::clicked, this, [this] { done(1); });
  connect(Button_Candel, &QPushButton::clicked, this, [this] { done(2); });

  auto* editRow = new QHBoxLayout;
  editRow->addWidget(Edit, 1);
  editRow->addWidget(Button1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button_OK);
  buttons->addWidget(Button_Candel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label_Msg);
  layout->addLayout(editRow);
  layout->addSpacing(6);
  layout->addLayout(buttons);
  // Ties the form to its size hint: it grows with the message that Fill sets later, and the user
  // cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TNextVolume_Form::Fill(const QString& ArchiveName, int32_t VolumeNumber,
                            const QString& FileName) {
  Edit->setText(FileName);
  // The message breaks its line with a lone carriage return; a label breaks at
  // line feeds.
  Label_Msg->setText(NextVolumeMessageText(ArchiveName, VolumeNumber).replace(u'\r', u'\n'));
}

void TNextVolume_Form::Browse() {
  // "*.*" means every file, also those without a dot.
  QFileDialog dialog(this, QStringLiteral("분할 압축 파일 찾기"), LocalFolderPart(Edit->text()),
                     FilterToQtFilter(QStringLiteral("*.*|*")));
  dialog.setObjectName(QStringLiteral("OpenDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.selectFile(Edit->text());
  // A cancelled or empty choice leaves before the edit is touched, so a typed path survives.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  Edit->setText(dialog.selectedFiles().constFirst());
}

bool ShowNextVolumeForm(const QString& ArchiveName, int32_t VolumeNumber, QString& FileName) {
  TNextVolume_Form form;
  form.Fill(ArchiveName, VolumeNumber, FileName);
  if (ExecCentered(form) != 1) return false;
  FileName = form.Edit->text();
  return true;
}
