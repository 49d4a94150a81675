// The joining program: written at the start of piece 1 of a split-file set,
// it asks where the joined file goes, then joins the pieces beside it. It
// reads nothing but its own file and those pieces, and takes no arguments.
#include "Platform/ElfImage.h"
#include "Platform/FileSystem.h"
#include "Platform/KoreanTexts.h"
#include "SplitStub/Main_Frm.h"
#include "SplitStub/SplitJoin.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

using namespace SplitStub;

namespace {

class TStartQuestions : public TJoinStartQuestions {
 public:
  TJoinPlace AskPlace() override {
    QMessageBox box(QMessageBox::Question, kJoinCaption,
                    BoxText(QStringLiteral("현재 폴더에 파일을 하나로 합쳐넣겠습니까?\r\r"
                                           "다른 폴더에 넣으려면 아니오를 선택하십시오")),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Yes);
    switch (box.exec()) {
      case QMessageBox::Yes:
        return TJoinPlace::Here;
      case QMessageBox::No:
        return TJoinPlace::Elsewhere;
      default:
        return TJoinPlace::Cancel;
    }
  }

  QString ChooseFolder(const QString& Start) override {
    return QFileDialog::getExistingDirectory(nullptr, QStringLiteral("합쳐 넣을 경로 선택..."), Start,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  }

  bool ConfirmOverwrite(const QString& FileName) override {
    QMessageBox box(QMessageBox::Question, kJoinTitle,
                    BoxText(FileName + QStringLiteral(" 파일이 이미 존재합니다.\r\r덮어쓰시겠습니까?")),
                    QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok;
  }
};

}  // namespace

int main(int argc, char** argv) {
  // A joined file past the file-size limit fails to be written, and says
  // so, instead of the limit's signal ending the program halfway through it.
  Platform::FailWritesPastTheFileSizeLimit();
  QApplication app(argc, argv);
  Platform::UseKoreanTexts();
  const QString own = QCoreApplication::applicationFilePath();
  const auto imageSize = Platform::OwnElfImageSize();
  if (!imageSize) {
    QMessageBox::warning(nullptr, kJoinCaption, own + QStringLiteral(" 파일이 손상되었습니다."));
    return 1;
  }

  TSplitJoiner* joiner = nullptr;
  TMain_Form form(joiner);
  TSplitJoiner join(form, own, int64_t(*imageSize));
  TStartQuestions questions;
  if (!join.ChooseOutput(questions)) return 0;

  joiner = &join;
  form.show();
  form.Timer1.start();
  app.exec();
  join.Finish();
  return 0;
}
