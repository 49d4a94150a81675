// The toolkit's own texts and the MIME database's type names are Korean in
// the program, whatever the language of the desktop it runs on.
#include "Exe/Archive/UserInterface_Shell.h"
#include "Exe/UserInterface/Dialog_OpenSave.h"
#include "Exe/UserInterface/Form_Error.h"
#include "Platform/KoreanTexts.h"
#include "TestKit/UiTestKit.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

using namespace UiTestKit;

namespace {

// Checks that stock dialog captions and MIME type names come out in Korean on a desktop whose
// language is not Korean. The fixture turns the Korean texts on before a test builds a dialog;
// each test then reads captions from live widgets or asks for a type name. Captions are judged by
// HasHangul, which needs just one precomposed syllable (U+AC00 to U+D7A3), so a caption that mixes
// in Latin letters, such as "예(&Y)", still passes.
bool HasHangul(const QString& Text) {
  static const QRegularExpression hangul(QStringLiteral("[\\x{AC00}-\\x{D7A3}]"));
  return Text.contains(hangul);
}

class KoreanTexts : public UiTest {
 protected:
  KoreanTexts() {
    // The desktop speaks English here; the program still speaks Korean.
    EXPECT_NE(QLocale::system().language(), QLocale::Korean);
    EXPECT_TRUE(Platform::UseKoreanTexts()) << "Qt's Korean translations are missing (qt6-translations-l10n)";
    SetNotifier(&DialogNotifier());
  }
  ~KoreanTexts() override { ResetNotifications(); }
};

TEST_F(KoreanTexts, MessageBoxButtonsAreKorean) {
  QStringList captions;
  // Has to exist before AskYesNo is called, since that call returns only once its box is closed.
  // The captions are read before the click because the click ends the box.
  ModalAnswerer answer([&](QWidget* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* button : box->buttons()) captions << button->text();
    box->button(QMessageBox::No)->click();
  });
  EXPECT_FALSE(AskYesNo(QStringLiteral("덮어쓸까요?")));
  // Without this count, an empty list would let the loop below pass unchecked.
  ASSERT_EQ(captions.size(), 2);
  for (const QString& caption : captions) EXPECT_TRUE(HasHangul(caption)) << caption.toStdString();
}

TEST_F(KoreanTexts, FileDialogLabelsAndButtonsAreKorean) {
  TMFSaveDialog dialog;
  dialog.show();
  // These are the object names of the labels in Qt's own file dialog; a native dialog would have
  // no such child widgets.
  for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
    auto* label = Child<QLabel>(&dialog, QLatin1String(name));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(HasHangul(label->text())) << name << ": " << label->text().toStdString();
  }
  auto* buttons = dialog.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  for (QAbstractButton* button : buttons->buttons())
    EXPECT_TRUE(HasHangul(button->text())) << button->text().toStdString();
}

TEST_F(KoreanTexts, TypeNamesComeInKoreanFromTheMimeDatabase) {
  const struct {
    const char* name;
    const char16_t* typeName;
  } cases[] = {
      {"보고서.txt", u"일반 텍스트 문서"},
      {"main.h", u"C 헤더"},
  };
  // The test creates neither file, so the type has to follow from the name alone.
  for (const auto& c : cases)
    EXPECT_EQ(GetFileTypeName(QString::fromUtf8(c.name), true, false), QString::fromUtf16(c.typeName)) << c.name;
}

}  // namespace
