// The open-archive dialog: its fixed title and filter, and a preview that
// waits for the selection to rest and never draws the same name twice.
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/Dialog_OpenSave.h"
#include "Exe/UserInterface/UserInterface_DrawArcFiles.h"
#include "TestKit/UiTestKit.h"

#include <QTest>

using namespace UiTestKit;

namespace {

class OpenArchiveDialog : public UiTest {};

TEST_F(OpenArchiveDialog, ThreeQuickSelectionsPreviewOnce) {
  TMFOpenDialog dialog;
  const QString names[] = {QStringLiteral("/tmp/a.zip"), QStringLiteral("/tmp/b.zip"),
                           QStringLiteral("/tmp/c.zip")};
  for (const QString& name : names) emit dialog.currentChanged(name);
  EXPECT_EQ(dialog.PreviewCount, 0);
  // The preview waits for the choices to rest; a loaded machine may take longer.
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.PreviewCount > 0; }, 10000));
  EXPECT_EQ(dialog.PreviewCount, 1);
  EXPECT_EQ(dialog.LastPreviewName, names[2]);
  EXPECT_EQ(PreviewFileName(), names[2]);
  // The same name again is not drawn a second time.
  emit dialog.currentChanged(names[2]);
  QTest::qWait(300);
  EXPECT_EQ(dialog.PreviewCount, 1);
  EXPECT_FALSE(dialog.PreviewTimer.isActive());
}

TEST_F(OpenArchiveDialog, TitleAndFilterAreAlwaysTheArchiveOnes) {
  ArchiveFilter = QStringLiteral("압축 파일|*.zip;*.lzh|모든 파일|*.*");
  QString fileName = QStringLiteral("unchanged");
  QString title;
  QStringList filters;
  ModalAnswerer answer([&](QWidget* dialog) {
    auto* fileDialog = qobject_cast<QFileDialog*>(dialog);
    ASSERT_NE(fileDialog, nullptr);
    title = fileDialog->windowTitle();
    filters = fileDialog->nameFilters();
    fileDialog->reject();
  });
  EXPECT_FALSE(ShowOpenArchiveDialog(QStringLiteral("다른 제목"), QStringLiteral("x|*.x"), fileName));
  EXPECT_EQ(fileName, QStringLiteral("unchanged"));
  EXPECT_EQ(title, QStringLiteral("압축 열기"));
  EXPECT_EQ(filters, (QStringList{QStringLiteral("압축 파일 (*.zip *.lzh)"), QStringLiteral("모든 파일 (*.*)")}));
}

}  // namespace
