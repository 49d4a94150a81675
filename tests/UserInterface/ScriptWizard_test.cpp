// The script wizard: the exact bytes of the scripts it writes, the files and
// folders its add button picks for a job that compresses them, the message
// and page of every missing input, the name preview, paging over hidden
// pages, and loading a script back with its values as written.
#include "Exe/Archive/HandlerRegistration.h"
#include "Exe/Archive/JobScript.h"
#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/UserInterface_Progress.h"
#include "Exe/UserInterface/Form_FileAdd.h"
#include "Exe/UserInterface/Form_Main.h"
#include "Exe/UserInterface/Form_ScriptWizard.h"
#include "Exe/UserInterface/JobScriptRunner.h"
#include "Exe/UserInterface/UserInterface_Explorer.h"
#include "TestKit/UiTestKit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>

#include <algorithm>
#include <string>
#include <vector>

using namespace UiTestKit;

namespace {

class ScriptWizard : public UiTest {
 protected:
  QString Q(const std::string& text) { return QString::fromStdString(text); }

  // A compress job: name, folder and two files.
  void FillCompress(TScriptWizard_Form& form) {
    form.ComboBox_Mode->setCurrentIndex(0);
    form.RadioButton_Mode1Click();
    form.Edit_ArchiveFile->setText(QStringLiteral("/backup/Daily.zip"));
    form.CheckBox_Date->setChecked(true);
    form.CheckBox_Index->setChecked(true);
    form.ComboBox_ProgressWindowCaption->setText(QStringLiteral("Nightly Backup"));
    form.Edit_ArchiveFilePath->setText(QStringLiteral("/home/Kim/Docs/"));
    form.ListBox_ArchiveFileList->addItems({QStringLiteral("Report.TXT"), QStringLiteral("사진")});
  }

  TestKit::TempDir dir;
};

QByteArray Utf16Script(const char16_t* text) {
  QByteArray bytes("\xFF\xFE", 2);
  const QString s = QString::fromUtf16(text);
  bytes.append(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
  return bytes;
}

QByteArray FileBytes(const std::string& path) {
  QFile file(QString::fromStdString(path));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(ScriptWizard, CompressScriptIsWrittenByteForByte) {
  TScriptWizard_Form form;
  FillCompress(form);
  form.Edit_AfterRun->setText(QStringLiteral("/usr/bin/Notify"));
  const std::string script = dir.file("job.mfs");
  ASSERT_TRUE(form.SaveScript(Q(script)));
  EXPECT_EQ(FileBytes(script), Utf16Script(u";Mofra Script Version 2\r\n"
                                           u"Mode=Compress\r\n"
                                           u"ArchiveFile=/backup/Daily<DATE><INDEX>.zip\r\n"
                                           u"Progress.Caption=Nightly Backup\r\n"
                                           u"Files.RootPath=/home/Kim/Docs/\r\n"
                                           u"Files.Count=2\r\n"
                                           u"Files.0=Report.TXT\r\n"
                                           u"Files.1=사진\r\n"
                                           u"After.Run=/usr/bin/Notify\r\n"));
}

// The add button opens the program's add-files dialog, in which folders are
// picked as well as files: a folder chosen with a file reaches the script,
// and the job compresses its whole tree.
TEST_F(ScriptWizard, AddPicksFoldersAsWellAsFilesAndTheJobCompressesThem) {
  if (!TestKit::HaveTool("unzip")) GTEST_SKIP() << "peer tool 'unzip' is not installed";
  TestKit::WriteFile(dir.file("src/a file.txt"), "a\n");
  TestKit::WriteFile(dir.file("src/소스 폴더/sub/b.txt"), "b\n");
  TestKit::WriteFile(dir.file("src/left out.txt"), "c\n");
  TScriptWizard_Form form;
  form.ComboBox_Mode->setCurrentIndex(0);
  form.RadioButton_Mode1Click();
  form.Edit_ArchiveFile->setText(Q(dir.file("out.zip")));
  {
    ModalScript answers({[&](QWidget* dialog) {
      auto* picker = dynamic_cast<TFileAdd_Form*>(dialog);
      ASSERT_NE(picker, nullptr);
      EXPECT_TRUE(picker->SelectOnly);
      picker->FileList->Show(Q(dir.file("src")));
      for (int row = 0; row < picker->FileList->Files.Count(); ++row) {
        const QString name = picker->FileList->Files.Items(row)->Name;
        if (name == QStringLiteral("a file.txt") || name == QStringLiteral("소스 폴더"))
          picker->ListView->selectionModel()->select(picker->ListView->model()->index(row, 0),
                                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
      }
      picker->UpdateButtons();
      Click(dialog, QStringLiteral("Button_OK"));
    }});
    Click(&form, QStringLiteral("Button_ArchiveFileAdd"));
    EXPECT_EQ(answers.Answered(), 1);
  }
  EXPECT_EQ(form.Edit_ArchiveFilePath->text(), Q(dir.file("src/")));
  QStringList listed;
  for (int row = 0; row < form.ListBox_ArchiveFileList->count(); ++row)
    listed << form.ListBox_ArchiveFileList->item(row)->text();
  EXPECT_EQ(listed, (QStringList{QStringLiteral("소스 폴더"), QStringLiteral("a file.txt")}));  // folders first

  const std::string script = dir.file("job.mfs");
  ASSERT_TRUE(form.SaveScript(Q(script)));
  RegisterHandlers();
  RunScript(Q(script), {Q(script)});
  ResetHandlerRegistries();
  ScriptRunning = false;
  CloseMainForm();
  const TestKit::ToolResult list = TestKit::RunTool({"unzip", "-Z1", dir.file("out.zip")});
  EXPECT_EQ(list.exitCode, 0) << list.output;
  std::vector<std::string> names;
  for (const QString& line : QString::fromStdString(list.output).split(u'\n', Qt::SkipEmptyParts))
    names.push_back(line.toStdString());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a file.txt", "소스 폴더/sub/b.txt"}));
}

TEST_F(ScriptWizard, ExtractScriptIsWrittenByteForByte) {
  TScriptWizard_Form form;
  form.ComboBox_Mode->setCurrentIndex(1);
  form.RadioButton_Mode1Click();
  form.Edit_ArchiveFile->setText(QStringLiteral("/data/In.zip"));
  // The name options are not offered for extraction but still written.
  form.CheckBox_Time->setChecked(true);
  form.Edit_ExtractPath->setText(QStringLiteral("/data/Out"));
  // A stale file list of the compress page is not written.
  form.ListBox_ArchiveFileList->addItem(QStringLiteral("x"));
  const std::string script = dir.file("x.mfs");
  ASSERT_TRUE(form.SaveScript(Q(script)));
  EXPECT_EQ(FileBytes(script), Utf16Script(u";Mofra Script Version 2\r\n"
                                           u"Mode=Extract\r\n"
                                           u"ArchiveFile=/data/In<TIME>.zip\r\n"
                                           u"Extract.Path=/data/Out\r\n"));
}

TEST_F(ScriptWizard, EachMissingInputShowsItsMessageOnItsPage) {
  RecordingNotifier notifier;
  const struct {
    const char* what;
    std::function<void(TScriptWizard_Form&)> spoil;
    const char16_t* message;
    int page;
  } cases[] = {
      {"no mode", [](TScriptWizard_Form& f) { f.ComboBox_Mode->setCurrentIndex(-1); }, u"작업이 선택되지 않았습니다.",
       swMode},
      {"no archive", [](TScriptWizard_Form& f) { f.Edit_ArchiveFile->clear(); }, u"압축 파일명을 입력하지 않았습니다.",
       swArchive},
      {"no files", [](TScriptWizard_Form& f) { f.ListBox_ArchiveFileList->clear(); },
       u"압축할 파일을 추가하지 않았습니다.", swAddFiles},
      {"no root folder", [](TScriptWizard_Form& f) { f.Edit_ArchiveFilePath->clear(); },
       u"압축할 파일을 추가하지 않았습니다.", swAddFiles},
      {"no extract folder",
       [](TScriptWizard_Form& f) {
         f.ComboBox_Mode->setCurrentIndex(1);
         f.RadioButton_Mode1Click();
       },
       u"압축 풀어넣을 경로를 지정하지 않았습니다", swExtractFiles},
  };
  for (const auto& c : cases) {
    TScriptWizard_Form form;
    FillCompress(form);
    c.spoil(form);
    form.ShowPage(swSave);
    notifier.Informations.clear();
    QStringList lines;
    EXPECT_FALSE(form.BuildScript(lines)) << c.what;
    EXPECT_EQ(notifier.Informations, QStringList{QString::fromUtf16(c.message)}) << c.what;
    EXPECT_EQ(form.PageIndex(), c.page) << c.what;
  }
}

TEST_F(ScriptWizard, DecliningToReplaceKeepsTheOldFile) {
  RecordingNotifier notifier;
  const std::string script = dir.file("old.mfs");
  TestKit::WriteFile(script, "old");
  TScriptWizard_Form form;
  FillCompress(form);
  notifier.Answers = {false};
  EXPECT_FALSE(form.SaveScript(Q(script)));
  ASSERT_EQ(notifier.Questions.size(), 1);
  EXPECT_TRUE(notifier.Questions[0].startsWith(QStringLiteral("다음 파일이 이미 있습니다.\r파일을 덮어 쓰시겠습니까?\r\r")));
  EXPECT_EQ(TestKit::ReadFile(script), "old");
  // A missing input after Yes leaves the old file too.
  notifier.Answers = {true};
  form.ListBox_ArchiveFileList->clear();
  EXPECT_FALSE(form.SaveScript(Q(script)));
  EXPECT_EQ(TestKit::ReadFile(script), "old");
}

// A name or path with a line break would add lines of its own to the script
// (here a command to run afterwards): the script is refused and not written.
TEST_F(ScriptWizard, ALineBreakInANameOrPathWritesNoScript) {
  RecordingNotifier notifier;
  const QString injected = QStringLiteral("\nAfter.Run=/bin/rm");
  const struct {
    const char* what;
    std::function<void(TScriptWizard_Form&)> spoil;
  } cases[] = {
      {"file name",
       [&](TScriptWizard_Form& f) { f.ListBox_ArchiveFileList->addItem(QStringLiteral("two") + injected); }},
      {"file name with CR",
       [&](TScriptWizard_Form& f) { f.ListBox_ArchiveFileList->addItem(QStringLiteral("two\rFiles.1=..")); }},
      {"root folder",
       [&](TScriptWizard_Form& f) {
         f.Edit_ArchiveFilePath->setText(QStringLiteral("/home/Kim/a") + injected + u'/');
       }},
      {"archive",
       [&](TScriptWizard_Form& f) {
         f.Edit_ArchiveFile->setText(QStringLiteral("/backup/a") + injected + QStringLiteral(".zip"));
       }},
      {"program to run",
       [&](TScriptWizard_Form& f) { f.Edit_AfterRun->setText(QStringLiteral("/usr/bin/x") + injected); }},
      {"extract folder",
       [&](TScriptWizard_Form& f) {
         f.ComboBox_Mode->setCurrentIndex(1);
         f.RadioButton_Mode1Click();
         f.Edit_ExtractPath->setText(QStringLiteral("/data/Out") + injected);
       }},
  };
  for (const auto& c : cases) {
    TScriptWizard_Form form;
    FillCompress(form);
    c.spoil(form);
    notifier.Informations.clear();
    const std::string script = dir.file(std::string(c.what) + ".mfs");
    EXPECT_FALSE(form.SaveScript(Q(script))) << c.what;
    EXPECT_EQ(notifier.Informations,
              QStringList{QStringLiteral("이름이나 경로에 줄 바꿈 문자가 들어 있어서 스크립트에 쓸 수 없습니다.")})
        << c.what;
    EXPECT_FALSE(QFile::exists(Q(script))) << c.what;
  }
}

TEST_F(ScriptWizard, PreviewShowsTheSampleSuffixes) {
  const struct {
    const char16_t* name;
    bool date, time, index;
    const char16_t* preview;
  } cases[] = {
      {u"/backup/daily.zip", true, false, true, u"daily 2004-12-25 (2).zip"},
      {u"", true, true, false, u"파일명 2004-12-25 12-00.zip"},
      {u"/a.b/plain", false, true, false, u"plain 12-00"},
      {u"/x/archive.tar.gz", false, false, false, u"archive.tar.gz"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScriptArchiveNamePreview(QString::fromUtf16(c.name), c.date, c.time, c.index),
              QString::fromUtf16(c.preview));
  }
  TScriptWizard_Form form;
  form.Edit_ArchiveFile->setText(QStringLiteral("/backup/daily.zip"));
  form.CheckBox_Date->click();
  EXPECT_EQ(form.Label_FileName->text(), QStringLiteral("daily 2004-12-25.zip"));
}

TEST_F(ScriptWizard, PagingPassesHiddenPagesAndFollowsTheMode) {
  TScriptWizard_Form form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Mofra 스크립트 마법사"));
  EXPECT_FALSE(form.Button_Prev->isEnabled());
  EXPECT_FALSE(form.PageVisible(swExtractFiles));
  QList<int> walk;
  for (int n = 0; n < 6; ++n) {
    form.Button_Next->click();
    walk << form.PageIndex();
  }
  EXPECT_EQ(walk, (QList<int>{swArchive, swProgress, swAddFiles, swAfter, swSave, swSave}));
  EXPECT_FALSE(form.Button_Next->isEnabled());

  form.ComboBox_Mode->setCurrentIndex(1);
  form.RadioButton_Mode1Click();
  EXPECT_TRUE(form.PageVisible(swExtractFiles));
  EXPECT_FALSE(form.PageVisible(swAddFiles));
  EXPECT_EQ(form.Label_000->text(), QStringLiteral("압축을 풀 압축 파일명을 입력하십시오."));
  EXPECT_TRUE(form.Panel_Option->isHidden());
  form.ShowPage(swAfter);
  form.Button_Prev->click();
  EXPECT_EQ(form.PageIndex(), swExtractFiles);
  form.Button_Prev->click();
  EXPECT_EQ(form.PageIndex(), swProgress);
}

TEST_F(ScriptWizard, LoadedScriptKeepsItsValuesAsWritten) {
  const std::string script = dir.file("Loaded.mfs");
  QFile file(Q(script));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(EncodeJobScript({QStringLiteral(";Mofra Script Version 2"), QStringLiteral("MODE=compress"),
                              QStringLiteral("archivefile=/Backup/My<date>Files<Index>.ZIP"),
                              QStringLiteral("Progress.Caption=Big Job"), QStringLiteral("Files.RootPath=/Home/Kim/"),
                              QStringLiteral("Files.Count=3"), QStringLiteral("Files.0=A.txt"),
                              QStringLiteral("Files.1="), QStringLiteral("Files.2=Sub Dir")}));
  file.close();
  TScriptWizard_Form form;
  form.LoadScript(Q(script));
  EXPECT_EQ(form.ComboBox_Mode->currentIndex(), 0);
  EXPECT_TRUE(form.CheckBox_Date->isChecked());
  EXPECT_FALSE(form.CheckBox_Time->isChecked());
  EXPECT_TRUE(form.CheckBox_Index->isChecked());
  EXPECT_EQ(form.Edit_ArchiveFile->text(), QStringLiteral("/Backup/MyFiles.ZIP"));
  EXPECT_EQ(form.ComboBox_ProgressWindowCaption->text(), QStringLiteral("Big Job"));
  EXPECT_EQ(form.Edit_ArchiveFilePath->text(), QStringLiteral("/Home/Kim/"));
  ASSERT_EQ(form.ListBox_ArchiveFileList->count(), 2);
  EXPECT_EQ(form.ListBox_ArchiveFileList->item(1)->text(), QStringLiteral("Sub Dir"));
  EXPECT_EQ(form.Edit_SaveFileName->text(), Q(script));
  EXPECT_TRUE(form.Button_Save->isEnabled());

  // Saved again, the script keeps every value's case.
  RecordingNotifier notifier;
  notifier.Answers = {true};
  ASSERT_TRUE(form.SaveScript(Q(script)));
  TJobScript saved;
  ASSERT_TRUE(saved.Load(Q(script)));
  EXPECT_EQ(saved.Value(QStringLiteral("ArchiveFile")), QStringLiteral("/Backup/MyFiles<DATE><INDEX>.ZIP"));
  EXPECT_EQ(saved.Value(QStringLiteral("Files.0")), QStringLiteral("A.txt"));
}

TEST_F(ScriptWizard, ModeWordsDecideThePages) {
  const struct {
    const char16_t* mode;
    int item;
    bool extractPages;
  } cases[] = {{u"Extract", 1, true}, {u"EXTRACT", 1, true}, {u"Compress", 0, false}, {u"Add", -1, false}};
  for (const auto& c : cases) {
    TScriptWizard_Form form;
    form.ParseScript(QStringLiteral("Mode=") + QString::fromUtf16(c.mode) +
                     QStringLiteral("\r\nExtract.Path=/Out\r\nFiles.Count=1\r\nFiles.0=a"));
    EXPECT_EQ(form.ComboBox_Mode->currentIndex(), c.item);
    EXPECT_EQ(form.PageVisible(swExtractFiles), c.extractPages);
    EXPECT_EQ(form.PageVisible(swAddFiles), !c.extractPages);
    // The file list is read for compress scripts only.
    EXPECT_EQ(form.ListBox_ArchiveFileList->count(), c.extractPages ? 0 : 1);
  }
}

// A script that holds more than the wizard's pages show (an add job with
// its mail and recycle switches, an extraction of several archives) is saved
// again with those lines as they were, after the wizard's own.
TEST_F(ScriptWizard, EditedScriptKeepsTheLinesNoPageShows) {
  const struct {
    QStringList loaded;
    int chosenMode;  // the user's pick when the script's mode is none of the combo's
    QStringList saved;
  } cases[] = {
      {{u"Mode=Add"_qs, u"ArchiveFile=/Out/old.zip"_qs, u"Files.RootPath=/Home/Kim/"_qs, u"Files.Count=1"_qs,
        u"Files.0=New.txt"_qs, u"Mail=yes"_qs, u"DeleteRootPath=yes"_qs, u"ProgressAnimationStartPos=10,20"_qs},
       0,
       {u";Mofra Script Version 2"_qs, u"Mode=Add"_qs, u"ArchiveFile=/Out/old.zip"_qs, u"Progress.Caption=Edited"_qs,
        u"Files.RootPath=/Home/Kim/"_qs, u"Files.Count=1"_qs, u"Files.0=New.txt"_qs, u"Mail=yes"_qs,
        u"DeleteRootPath=yes"_qs, u"ProgressAnimationStartPos=10,20"_qs}},
      {{u"Mode=Extract"_qs, u"ArchiveFile=multi"_qs, u"Extract.Path=folder"_qs, u"Files.Count=2"_qs,
        u"Files.0=/In/a.zip"_qs, u"Files.1=/In/b.zip"_qs, u"After.Run=/In/done.txt"_qs},
       1,
       {u";Mofra Script Version 2"_qs, u"Mode=Extract"_qs, u"ArchiveFile=multi"_qs, u"Progress.Caption=Edited"_qs,
        u"Extract.Path=folder"_qs, u"After.Run=/In/done.txt"_qs, u"Files.Count=2"_qs, u"Files.0=/In/a.zip"_qs,
        u"Files.1=/In/b.zip"_qs}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loaded.first().toStdString());
    TScriptWizard_Form form;
    form.ParseScript(c.loaded.join(u"\r\n"_qs));
    if (form.ComboBox_Mode->currentIndex() < 0) {
      form.ComboBox_Mode->setCurrentIndex(c.chosenMode);
      form.RadioButton_Mode1Click();
    }
    form.ComboBox_ProgressWindowCaption->setText(u"Edited"_qs);
    QStringList lines;
    ASSERT_TRUE(form.BuildScript(lines));
    EXPECT_EQ(lines, c.saved);
  }
}

TEST_F(ScriptWizard, MissingScriptLeavesAnEmptyWizard) {
  RecordingNotifier notifier;
  TScriptWizard_Form form;
  form.LoadScript(Q(dir.file("none.mfs")));
  EXPECT_EQ(notifier.Informations, QStringList{QStringLiteral("파일이 없습니다.")});
  EXPECT_TRUE(form.Edit_SaveFileName->text().isEmpty());
  EXPECT_FALSE(form.Button_Save->isEnabled());
}

}  // namespace
