// The progress window stays alive while the archive engine works on the GUI
// thread, as the program sets itself up: its timers fire (the remaining time
// appears), and its cancel button stops a real ZIP job, leaving no archive.
#include "Exe/Startup.h"
#include "Exe/Archive/UserInterface_Progress.h"
#include "Exe/UserInterface/ArchiveOperations.h"
#include "Exe/UserInterface/Form_Progress.h"
#include "Exe/UserInterface/UserInterface_ProgressControls.h"
#include "TestKit/UiTestKit.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <filesystem>
#include <random>

using namespace UiTestKit;

namespace {

namespace fs = std::filesystem;

QString Q(const std::string& text) { return QString::fromStdString(text); }

class JobProgress : public UiTest {
 protected:
  void SetUp() override {
    InitializeProgram();
    auto owned = std::make_unique<TProgressForm>();
    progress = owned.get();
    SetProgressWindow(std::move(owned));
    // Some 24 MB in 240 files under Korean folder names: a job of a second
    // or more, long enough for many passes of the event loop.
    std::mt19937 random(47);
    for (int folder = 0; folder < 6; ++folder) {
      for (int file = 0; file < 40; ++file) {
        std::string data(100000, '\0');
        for (char& c : data) c = char(random() % 5 == 0 ? random() : 'a' + random() % 3);
        TestKit::WriteFile(dir.file("src/자료 " + std::to_string(folder) + "/문서_" + std::to_string(file) + ".dat"),
                           data);
      }
    }
    watcher.setInterval(5);
  }
  void TearDown() override {
    watcher.stop();
    FinalizeProgram();
  }

  // Compresses the tree into NAME as the main window's commands do.
  bool Compress(const std::string& name) {
    return CompressFiles(Q(dir.file(name)), Q(dir.file("src/")), {Q(dir.file("src"))}, false, QByteArray(), 2, 0,
                         false, QString());
  }

  // The dialog of the running job, or null.
  TProgress_Form* Form() const { return progress->Active ? progress->Form() : nullptr; }

  TestKit::TempDir dir;
  TProgressForm* progress = nullptr;
  QTimer watcher;
};

// The first estimate comes three seconds into a job and the next ones half a
// second apart; the watcher brings every tick forward, so a job of any length
// shows it once 5 % is done (on an idle machine this job takes less than half
// a second).
TEST_F(JobProgress, RemainingTimeAppearsWhileTheEngineCompresses) {
  QString shown;
  int64_t shownAt = -1;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    TProgress_Form* form = Form();
    if (!form) return;
    if (form->Timer_Time.isActive() && form->Timer_Time.remainingTime() > 1) form->Timer_Time.start(1);
    if (shown.isEmpty() && !form->StaticText_Time->text().isEmpty()) {
      shown = form->StaticText_Time->text();
      shownAt = form->AllPart->GetPosition();
    }
  });
  watcher.start();
  ASSERT_TRUE(Compress("all.zip"));
  EXPECT_TRUE(shown.endsWith(QStringLiteral("남았습니다."))) << shown.toStdString();
  EXPECT_GE(shownAt, 5);
  EXPECT_LT(shownAt, 100);
  const TestKit::ToolResult test = TestKit::RunTool({"unzip", "-tq", dir.file("all.zip")});
  EXPECT_EQ(test.exitCode, 0) << test.output;
}

TEST_F(JobProgress, CancelDuringTheEngineRunLeavesNoArchive) {
  int clickedAt = -1;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    TProgress_Form* form = Form();
    if (!form || clickedAt >= 0 || form->AllPart->GetPosition() < 10) return;
    clickedAt = int(form->AllPart->GetPosition());
    form->Button_Abort->click();
  });
  watcher.start();
  EXPECT_FALSE(Compress("cancelled.zip"));
  EXPECT_GE(clickedAt, 10);
  EXPECT_LT(clickedAt, 100);
  EXPECT_FALSE(fs::exists(dir.file("cancelled.zip")));
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string(), "src");
}

}  // namespace
