// The file-replace, password and next-volume questions: every button's code,
// the texts the handlers' values produce, and what the answers leave behind.
#include "Archive/ShellInfoFake.h"
#include "Exe/UserInterface/DialogSupport.h"
#include "Exe/UserInterface/Form_Exchange.h"
#include "Exe/UserInterface/Form_Input.h"
#include "Exe/UserInterface/Form_NextVolume.h"
#include "Exe/UserInterface/QueryDialogs.h"
#include "Platform/Registry.h"
#include "TestKit/UiTestKit.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace UiTestKit;

namespace {

// The tests that open a modal dialog share one order: a ModalAnswerer holding the reactions is
// built first, then the blocking Show call runs and returns the answer. The lambda acts while the
// dialog is up, so texts to check are copied into locals there and compared after the call has
// returned. The other tests fill a form object directly and read its controls without a modal
// loop.
class SmallDialogs : public UiTest {};

TDateTime At(int year, int month, int day, int hour, int minute, int second) {
  return ComposeDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

// A label that is not found reads as an empty string; the null check keeps the missing pointer
// from being dereferenced.
QString LabelText(QWidget* dialog, const char* name) {
  auto* label = Child<QLabel>(dialog, QLatin1String(name));
  return label ? label->text() : QString();
}

// The file's name part takes the place of %s: "/tmp/a.txt" is announced as 'a.txt', without its
// folder.
const QString kExtractFormat = QStringLiteral("이 폴더에 이미 '%s' 파일이 있습니다.");

// ---------------------------------------------------------------------------
// File replace

TEST_F(SmallDialogs, ExchangeButtonsGiveTheirCodes) {
  // Button1 is the yes-to-all button, whose 8 is compared with mrYesToAll further down, and
  // Button2 is cancel. Buttons are looked up by object name, so renaming one in the form breaks
  // these strings.
  const struct {
    const char* button;
    int32_t code;
  } cases[] = {{"Button_Yes", 6}, {"Button1", 8}, {"Button_No", 7}, {"Button2", 2}};
  for (const auto& c : cases) {
    // A new answerer for each round, because each call opens its own dialog. Capturing c by
    // reference is sound, as the answerer does not outlive the iteration.
    ModalAnswerer answer([&](QWidget* dialog) { Click(dialog, QLatin1String(c.button)); });
    EXPECT_EQ(ShowExchangeForm(kExtractFormat, QStringLiteral("/tmp/a.txt"), nullptr, 1, 1, 2, 2),
              c.code)
        << c.button;
    // Shows that the code came from the click on a dialog that really appeared.
    EXPECT_TRUE(answer.Answered());
  }
}

TEST_F(SmallDialogs, ExchangeClosedWindowCancelsAndAltF4IsSwallowed) {
  bool stillOpenAfterAltF4 = false;
  ModalAnswerer answer([&](QWidget* dialog) {
    QTest::keyClick(dialog, Qt::Key_F4, Qt::AltModifier);
    // Has to be read before close(), which hides the window whatever Alt+F4 did.
    stillOpenAfterAltF4 = dialog->isVisible();
    // Ends the modal call; without it ShowExchangeForm would keep waiting after the swallowed key.
    // The result is 2, the same as the cancel button's.
    dialog->close();
  });
  EXPECT_EQ(ShowExchangeForm(kExtractFormat, QStringLiteral("/tmp/a.txt"), nullptr, 0, 0, 0, 0), 2);
  EXPECT_TRUE(stillOpenAfterAltF4);
}

TEST_F(SmallDialogs, ExchangeShowsNamePartSizesAndDates) {
  TExchange_Form form;
  // Size and date come in pairs, the existing file first and the new one second, and land in the
  // labels ending in 1 and 2.
  form.Fill(kExtractFormat, QStringLiteral("/home/u/out/보고서 2024.txt"), nullptr, 1234567,
            At(2024, 3, 2, 9, 5, 7), 1, At(2024, 3, 2, 21, 0, 0));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("파일 바꾸기 확인"));
  EXPECT_EQ(form.Label_Msg->text(), QStringLiteral("이 폴더에 이미 '보고서 2024.txt' 파일이 있습니다."));
  EXPECT_EQ(form.Label2->text(), QStringLiteral("기존 파일을"));
  EXPECT_EQ(form.Label5->text(), QStringLiteral("이 파일로 바꾸시겠습니까?"));
  EXPECT_EQ(form.Label_Size1->text(), QStringLiteral("1,234,567 Byte"));
  // The hour has no leading zero while minutes and seconds do, and the half of the day stands
  // before it: 21:00:00 becomes 오후 9:00:00.
  EXPECT_EQ(form.Label_Date1->text(), QStringLiteral("2024-03-02 오전 9:05:07"));
  EXPECT_EQ(form.Label_Size2->text(), QStringLiteral("1 Byte"));
  EXPECT_EQ(form.Label_Date2->text(), QStringLiteral("2024-03-02 오후 9:00:00"));
  const QStringList captions = {form.Button_Yes->text(), form.Button1->text(), form.Button_No->text(),
                                form.Button2->text()};
  EXPECT_EQ(captions, (QStringList{QStringLiteral("예(&Y)"), QStringLiteral("전부 예(&A)"),
                                   QStringLiteral("아니오(&N)"), QStringLiteral("취소")}));
}

// The file could not be read: its labels are empty and the question stands.
TEST_F(SmallDialogs, ExchangeUnknownSizeAndDateLeaveLabelsEmpty) {
  QString size, date, message;
  ModalAnswerer answer([&](QWidget* dialog) {
    size = LabelText(dialog, "Label_Size1");
    date = LabelText(dialog, "Label_Date1");
    message = LabelText(dialog, "Label_Msg");
    Click(dialog, QStringLiteral("Button_No"));
  });
  // Only the first pair is unknown (0, 0). The other wording of the format also shows that the
  // caller's text is used, not one fixed in the form.
  EXPECT_EQ(ShowExchangeForm(QStringLiteral("이 압축 파일 안에 이미 '%s' 파일이 있습니다."),
                             QStringLiteral("/data/x.bin"), nullptr, 0, 0, 5, At(2020, 1, 1, 0, 0, 0)),
            7);
  // Qt compares a null and an empty QString as equal, so either one passes here.
  EXPECT_EQ(size, QString());
  EXPECT_EQ(date, QString());
  EXPECT_EQ(message, QStringLiteral("이 압축 파일 안에 이미 'x.bin' 파일이 있습니다."));
}

TEST_F(SmallDialogs, ExchangeDateAndSizeTexts) {
  // Zero stands for an unknown date, so no real day is shown for it.
  EXPECT_EQ(ExchangeDateText(0), QString());
  // Twelve-hour clock: hour 0 is written as 오전 12, and in the next check hour 12 stays 12 but as
  // 오후.
  EXPECT_EQ(ExchangeDateText(At(2024, 12, 31, 0, 0, 1)), QStringLiteral("2024-12-31 오전 12:00:01"));
  EXPECT_EQ(ExchangeDateText(At(1999, 1, 5, 12, 30, 0)), QStringLiteral("1999-01-05 오후 12:30:00"));
  EXPECT_EQ(ExchangeSizeText(0), QString());
  EXPECT_EQ(ExchangeSizeText(999), QStringLiteral("999 Byte"));
  // Larger than 32 bits can hold (4,294,967,295 at most), so a size narrowed on its way to the
  // text would show up here.
  EXPECT_EQ(ExchangeSizeText(5000000000LL), QStringLiteral("5,000,000,000 Byte"));
}

// A name that itself holds "%s" or "%%" is shown as it stands.
TEST_F(SmallDialogs, ExchangeMessageFillsOnlyTheFormatsPlaceholder) {
  // "%%" in the format collapses to one "%", while the same characters in the name stay. Replacing
  // "%%" after the name was inserted would damage the name and fail here.
  EXPECT_EQ(ExchangeMessageText(QStringLiteral("'%s' 100%%"), QStringLiteral("/a/b%s%%.txt")),
            QStringLiteral("'b%s%%.txt' 100%"));
  EXPECT_EQ(ExchangeMessageText(QStringLiteral("'%s'"), QStringLiteral("plain")), QStringLiteral("'plain'"));
}

TEST_F(SmallDialogs, ExchangeIconsAskForTheRealFileWhenItExists) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("old.txt"), "x");
  FakeShellInfo shell;
  auto images = CreateSystemImageList();
  TExchange_Form form;
  form.Fill(kExtractFormat, QString::fromStdString(dir.file("old.txt")), images.get(), 1, 0, 1, 0);
  // The fake keeps the latest icon question, so this looks at what Fill asked last.
  EXPECT_TRUE(shell.lastIconQuestion.realFile);
  EXPECT_FALSE(shell.lastIconQuestion.openIcon);
  // Must hold before the next comparison, since two null pixmaps would give equal images and prove
  // nothing.
  ASSERT_FALSE(form.Image_Icon1->pixmap().isNull());
  EXPECT_EQ(form.Image_Icon1->pixmap().toImage(), form.Image_Icon2->pixmap().toImage());

  // Refilling the same form overwrites the recorded question; for a path that is not on disk the
  // icon is no longer asked of the real file.
  form.Fill(kExtractFormat, QString::fromStdString(dir.file("missing.txt")), images.get(), 1, 0, 1, 0);
  EXPECT_FALSE(shell.lastIconQuestion.realFile);
}

// ---------------------------------------------------------------------------
// Password

TEST_F(SmallDialogs, PasswordOkReturnsTheTypedText) {
  // Starts with another value, so that the replacement by the typed text can be seen.
  QByteArray password = "old";
  ModalAnswerer answer([](QWidget* dialog) {
    auto* edit = Child<QLineEdit>(dialog, QStringLiteral("Edit"));
    edit->setText(QStringLiteral("새암호-1"));
    Click(dialog, QStringLiteral("Button_OK"));
  });
  EXPECT_EQ(ShowPasswordForm(QStringLiteral("패스워드"), QStringLiteral("패스워드를 입력하세요."), password,
                             kPasswordMaskChar, false),
            0);
  // The password comes back as UTF-8 bytes; the Korean letters would not survive a narrower
  // encoding.
  EXPECT_EQ(QString::fromUtf8(password), QStringLiteral("새암호-1"));
}

TEST_F(SmallDialogs, PasswordCancelPassAndCloseKeepThePassword) {
  const struct {
    // The action is a function because two of the cases press no button: closing the window and
    // Escape must both give 1, like cancel.
    std::function<void(QWidget*)> act;
    uint8_t code;
  } cases[] = {
      {[](QWidget* d) { Click(d, QStringLiteral("Button_Cancel")); }, 1},
      {[](QWidget* d) { Click(d, QStringLiteral("Button_Pass")); }, 2},
      {[](QWidget* d) { d->close(); }, 1},
      {[](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); }, 1},
  };
  for (const auto& c : cases) {
    QByteArray password = "kept";
    ModalAnswerer answer([&](QWidget* dialog) {
      // Typed text differs from the stored "kept", so an answer that wrote the edit back would be
      // noticed.
      Child<QLineEdit>(dialog, QStringLiteral("Edit"))->setText(QStringLiteral("typed"));
      c.act(dialog);
    });
    // The last argument is true because the Button_Pass case needs that button on the dialog.
    EXPECT_EQ(ShowPasswordForm(QStringLiteral("패스워드"), QString(), password, kPasswordMaskChar, true),
              c.code);
    EXPECT_EQ(password, "kept");
  }
}

TEST_F(SmallDialogs, PasswordWithoutSkipCentresTwoButtons) {
  TPassword_Form withSkip;
  withSkip.Fill(QStringLiteral("패스워드"), QStringLiteral("m"), "", kPasswordMaskChar, true);
  withSkip.show();
  EXPECT_TRUE(withSkip.Button_Pass->isVisible());

  TPassword_Form form;
  form.Fill(QStringLiteral("암호"), QStringLiteral("메시지"), "abc", kPasswordMaskChar, false);
  // isVisible() is false for every child of a window that is not shown, so without show() the
  // check on Button_Pass would pass for the wrong reason.
  form.show();
  EXPECT_FALSE(form.Button_Pass->isVisible());
  EXPECT_EQ(form.Button_OK->x(), 94);
  EXPECT_EQ(form.Button_Cancel->x(), 206);
  EXPECT_EQ(form.Button_OK->y(), form.Button_Cancel->y());
  // QRect::right() is left + width - 1, so the 1 is added to get the true outer edge of the pair
  // before halving.
  const int middle = (form.Button_OK->geometry().left() + form.Button_Cancel->geometry().right() + 1) / 2;
  EXPECT_EQ(middle, form.width() / 2);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("암호"));
  EXPECT_EQ(form.Edit->text(), QStringLiteral("abc"));
}

TEST_F(SmallDialogs, PasswordBoxUnmasksAndMasksAgain) {
  TPassword_Form form;
  form.Fill(QStringLiteral("패스워드"), QString(), "secret", kPasswordMaskChar, false);
  form.show();
  EXPECT_EQ(form.CheckBox->text(), QStringLiteral("패스워드 보이기"));
  EXPECT_EQ(form.Edit->echoMode(), QLineEdit::Password);
  // One mask character for each of the six letters of "secret"; displayText() gives what is drawn,
  // text() the real content.
  EXPECT_EQ(form.Edit->displayText(), QString(6, QChar(0x25CF)));

  // Selects everything first, so that the checks below can tell that unmasking drops the selection
  // and puts the cursor behind the last character.
  form.Edit->selectAll();
  form.CheckBox->setChecked(true);
  EXPECT_EQ(form.Edit->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(form.Edit->displayText(), QStringLiteral("secret"));
  EXPECT_FALSE(form.Edit->hasSelectedText());
  EXPECT_EQ(form.Edit->cursorPosition(), 6);

  form.CheckBox->setChecked(false);
  EXPECT_EQ(form.Edit->echoMode(), QLineEdit::Password);
  EXPECT_EQ(form.Edit->text(), QStringLiteral("secret"));
}

TEST_F(SmallDialogs, PasswordOtherMaskCharacterIsShown) {
  TPassword_Form form;
  form.Fill(QStringLiteral("p"), QString(), "abc", QLatin1Char('*'), false);
  EXPECT_EQ(form.Edit->displayText(), QStringLiteral("***"));
  // A null character switches masking off, so the plain text is displayed.
  form.SetPasswordChar(QChar());
  EXPECT_EQ(form.Edit->displayText(), QStringLiteral("abc"));
}

// ---------------------------------------------------------------------------
// Next volume

TEST_F(SmallDialogs, NextVolumeMessageText) {
  // The name holds "%1" on purpose: with chained QString::arg calls the number 3 would land inside
  // the name instead of in the sentence.
  EXPECT_EQ(NextVolumeMessageText(QStringLiteral("/d/자료%1.zip"), 3),
            QStringLiteral("/d/자료%1.zip파일의 3번째 분할 파일을 찾을 수 없습니다.\r해당 파일명을 입력하여 주십시오"));
}

TEST_F(SmallDialogs, NextVolumeOkTakesTheEditAndCancelKeepsTheName) {
  // An empty edit confirmed with OK is a valid answer: the result is true and the name becomes
  // empty. Only cancelling keeps "guess.z02".
  const struct {
    QString typed;
    std::function<void(QWidget*)> act;
    bool result;
    QString after;
  } cases[] = {
      {QStringLiteral("/d/a.z02"), [](QWidget* d) { Click(d, QStringLiteral("Button_OK")); }, true,
       QStringLiteral("/d/a.z02")},
      {QString(), [](QWidget* d) { Click(d, QStringLiteral("Button_OK")); }, true, QString()},
      {QStringLiteral("/x"), [](QWidget* d) { Click(d, QStringLiteral("Button_Candel")); }, false,
       QStringLiteral("guess.z02")},
      {QStringLiteral("/x"), [](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); }, false,
       QStringLiteral("guess.z02")},
  };
  for (const auto& c : cases) {
    // Passed in as the proposal shown in the edit and changed in place on OK, hence set anew in
    // each round.
    QString fileName = QStringLiteral("guess.z02");
    QString shownName, title;
    ModalAnswerer answer([&](QWidget* dialog) {
      auto* edit = Child<QLineEdit>(dialog, QStringLiteral("Edit"));
      shownName = edit->text();
      title = dialog->windowTitle();
      edit->setText(c.typed);
      c.act(dialog);
    });
    EXPECT_EQ(ShowNextVolumeForm(QStringLiteral("/d/a.zip"), 2, fileName), c.result);
    EXPECT_EQ(fileName, c.after);
    EXPECT_EQ(shownName, QStringLiteral("guess.z02"));
    EXPECT_EQ(title, QStringLiteral("분할 압축 파일"));
  }
}

TEST_F(SmallDialogs, NextVolumeBrowseStartsInTheEditsFolderAndTakesThePick) {
  TestKit::TempDir dir;
  TestKit::WriteFile(dir.file("parts/set.z02"), "piece");
  const QString folder = QString::fromStdString(dir.file("parts"));
  TNextVolume_Form form;
  // The edit holds "set.z0", a file that does not exist: the browse dialog needs only its folder
  // part to start in.
  form.Fill(QStringLiteral("set.zip"), 2, folder + QStringLiteral("/set.z0"));
  QString startFolder, title;
  ModalAnswerer answer([&](QWidget* dialog) {
    auto* files = qobject_cast<QFileDialog*>(dialog);
    ASSERT_NE(files, nullptr);
    startFolder = files->directory().absolutePath();
    title = files->windowTitle();
    ChooseFile(files, folder + QStringLiteral("/set.z02"));
    // QFileDialog::done is protected, while the virtual one in QDialog is public; calling through
    // the base pointer still runs the override and ends the dialog as accepted.
    static_cast<QDialog*>(files)->done(QDialog::Accepted);
  });
  form.Browse();
  EXPECT_EQ(startFolder, folder);
  EXPECT_EQ(title, QStringLiteral("분할 압축 파일 찾기"));
  EXPECT_EQ(form.Edit->text(), folder + QStringLiteral("/set.z02"));
}

// The handlers' questions reach these dialogs once they are installed.
TEST_F(SmallDialogs, InstalledIntoTheModelsQuestionProcedures) {
  // Empties the procedures first, so that the check below does not depend on which tests ran
  // before.
  ResetNotifications();
  EXPECT_FALSE(ExchangeQueryProc);
  InstallQueryDialogs();
  // An assertion that stops the test, because the blocks below call all three procedures.
  ASSERT_TRUE(ExchangeQueryProc && PasswordQueryProc && NextVolumeQueryProc);
  QStringList titles;
  {
    ModalAnswerer answer([&](QWidget* d) {
      titles << d->windowTitle();
      Click(d, QStringLiteral("Button1"));
    });
    EXPECT_EQ(ExchangeQueryProc(kExtractFormat, QStringLiteral("/t/a"), nullptr, 1, 0, 1, 0), mrYesToAll);
  }
  {
    QByteArray password;
    ModalAnswerer answer([&](QWidget* d) {
      titles << d->windowTitle();
      Click(d, QStringLiteral("Button_Pass"));
    });
    EXPECT_EQ(PasswordQueryProc(QStringLiteral("패스워드"), QString(), password, kPasswordMaskChar, true), pqSkip);
  }
  {
    QString name = QStringLiteral("a.z01");
    ModalAnswerer answer([&](QWidget* d) {
      titles << d->windowTitle();
      Click(d, QStringLiteral("Button_OK"));
    });
    EXPECT_TRUE(NextVolumeQueryProc(QStringLiteral("a.zip"), 1, name));
  }
  // The titles in calling order show that each procedure opens its own dialog and not one of the
  // others.
  EXPECT_EQ(titles, (QStringList{QStringLiteral("파일 바꾸기 확인"), QStringLiteral("패스워드"),
                                 QStringLiteral("분할 압축 파일")}));
  // The procedures are shared by the whole process, so they are cleared again for the tests that
  // follow.
  ResetNotifications();
}

TEST(DialogSupport, LocalPathParts) {
  // Only the slash separates: a colon is an ordinary character of the name, not the end of a drive
  // part.
  EXPECT_EQ(LocalNamePart(QStringLiteral("/a/b:c.txt")), QStringLiteral("b:c.txt"));
  EXPECT_EQ(LocalNamePart(QStringLiteral("plain")), QStringLiteral("plain"));
  // The folder keeps its final slash, so folder and name joined give the path again; a bare name
  // has an empty folder.
  EXPECT_EQ(LocalFolderPart(QStringLiteral("/a/b.txt")), QStringLiteral("/a/"));
  EXPECT_EQ(LocalFolderPart(QStringLiteral("b.txt")), QString());
}

// A typed "~" (a dialog's edit, a job script's paths) starts at the home folder
// the settings use: $HOME when it is absolute, else the user database's entry,
// never the root of the file system or a folder below the current one.
TEST(DialogSupport, ATypedTildeStartsAtTheHomeFolderTheSettingsUse) {
  const passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  // Copied at once, because getpwuid returns storage that a later call may overwrite.
  const QString database = QString::fromLocal8Bit(user->pw_dir);
  const char* old = std::getenv("HOME");
  // Copied into a string, because setenv may invalidate the pointer from getenv. The optional
  // keeps an unset HOME apart from an empty one for the restore at the end.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  const struct {
    const char* home;  // nullptr: unset
    QString start;
  } cases[] = {
      {"/home/someone", QStringLiteral("/home/someone")},
      {nullptr, database},
      {"", database},
      {"relative/home", database},
  };
  for (const auto& c : cases) {
    if (c.home)
      setenv("HOME", c.home, 1);
    else
      unsetenv("HOME");
    // A std::string must not be built from a null pointer, so the unset case gets a name of its
    // own.
    const std::string label = c.home ? c.home : "(unset)";
    // "/x" is the folder a relative path would start from; it must not appear in the result, as
    // "~" is replaced by the home folder. These checks do not stop the test on failure, so the
    // restore of HOME below is still reached.
    EXPECT_EQ(PathTypedIn(QStringLiteral("~/Documents/a b.zip"), QStringLiteral("/x")),
              c.start + QStringLiteral("/Documents/a b.zip"))
        << label;
    EXPECT_EQ(PathTypedIn(QStringLiteral("~"), QStringLiteral("/x")), c.start) << label;
    EXPECT_EQ(Platform::HomeFolderPath(), c.start) << label;
  }
  // HOME belongs to the whole process, so later tests would otherwise run with the last case's
  // "relative/home".
  if (saved)
    setenv("HOME", saved->c_str(), 1);
  else
    unsetenv("HOME");
}

}  // namespace
