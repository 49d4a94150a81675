// Renders one of the program's windows, filled with sample values, to a PNG
// for review:  uishot NAME -o FILE.png   (uishot --list names the windows).
// Run under xvfb-run for the desktop's fonts, or with QT_QPA_PLATFORM=offscreen.
#include "Exe/Archive/MFDateTime.h"
#include "Exe/Archive/UserInterface_Shell.h"
#include "Exe/UserInterface/Form_Exchange.h"
#include "Exe/UserInterface/Form_Input.h"
#include "Exe/UserInterface/Form_NextVolume.h"

#include <QApplication>
#include <QDate>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

struct TShot {
  const char* name;
  std::function<std::unique_ptr<QWidget>()> make;
};

TDateTime SampleDate(int day, int hour) {
  return ComposeDateTime(QDate(2024, 3, day), QTime(hour, 5, 30));
}

std::unique_ptr<QWidget> MakeExchange() {
  auto form = std::make_unique<TExchange_Form>();
  static auto images = CreateSystemImageList();
  form->Fill(QStringLiteral("이 폴더에 이미 '%s' 파일이 있습니다."), QStringLiteral("/tmp/out/보고서.txt"),
             images.get(), 1234567, SampleDate(2, 9), 7654321, SampleDate(3, 15));
  return form;
}

std::unique_ptr<QWidget> MakePassword(bool skip) {
  auto form = std::make_unique<TPassword_Form>();
  form->Fill(QStringLiteral("패스워드"), QStringLiteral("패스워드를 입력하세요.\r\n\r\n<문서/계획.hwp>"),
             "secret", kPasswordMaskChar, skip);
  return form;
}

std::unique_ptr<QWidget> MakeNextVolume() {
  auto form = std::make_unique<TNextVolume_Form>();
  form->Fill(QStringLiteral("/tmp/자료.zip"), 2, QStringLiteral("/tmp/자료.z02"));
  return form;
}

const TShot kShots[] = {
    {"exchange", MakeExchange},
    {"password", [] { return MakePassword(true); }},
    {"password-noskip", [] { return MakePassword(false); }},
    {"nextvolume", MakeNextVolume},
};

int Usage() {
  std::fputs("usage: uishot NAME -o FILE.png | uishot --list\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 2 && args[1] == QLatin1String("--list")) {
    for (const TShot& shot : kShots) std::puts(shot.name);
    return 0;
  }
  if (args.size() != 4 || args[2] != QLatin1String("-o")) return Usage();
  for (const TShot& shot : kShots) {
    if (args[1] != QLatin1String(shot.name)) continue;
    std::unique_ptr<QWidget> window = shot.make();
    window->adjustSize();
    window->show();
    QCoreApplication::processEvents();
    if (!window->grab().save(args[3], "PNG")) {
      std::fprintf(stderr, "uishot: cannot write %s\n", qPrintable(args[3]));
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "uishot: no window named %s\n", qPrintable(args[1]));
  return Usage();
}
