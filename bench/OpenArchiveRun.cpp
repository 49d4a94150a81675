// The program opening an archive from its command line, as `Mofra ARCHIVE`
// does, and quitting once the entry list has been drawn with the entries in
// it: the whole path a user waits for, timed and measured from outside.
//
//     open_archive_run ARCHIVE [all]     (QT_QPA_PLATFORM=offscreen or a display)
//
// With "all" the list then shows every entry at once (the first view tab),
// as a user who picks that view does.
// Exits 0 when the list shows at least one entry, 1 when it shows none, 2 on
// a wrong command line.
#include "Exe/Startup.h"
#include "Exe/UserInterface/Form_Main.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QTreeView>

#include <cstdio>

namespace {

// Draws the main window's entry list as the screen would show it (every
// visible row asks for its texts and icons) and answers its row count.
int DrawEntryList(TMain_Form* form) {
  QTreeView* list = form ? form->ListView : nullptr;
  if (!list || !list->model()) return 0;
  QCoreApplication::processEvents();
  list->grab();
  return list->model()->rowCount();
}

}  // namespace

int main(int argc, char** argv) {
  TMofraApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Mofra"));
  QStringList arguments = QCoreApplication::arguments();
  arguments.removeFirst();
  const bool allEntries = arguments.size() == 2 && arguments[1] == QLatin1String("all");
  if (arguments.size() != 1 && !allEntries) {
    std::fputs("usage: open_archive_run ARCHIVE [all]\n", stderr);
    return 2;
  }
  InitializeProgram();
  RunStartup(arguments.mid(0, 1));
  TMain_Form* form = MainFormInstance();
  if (form && allEntries) form->SelectTab(TMain_Form::vkAll);
  const int rows = DrawEntryList(form);
  std::printf("%d rows\n", rows);
  FinalizeProgram();
  return rows > 0 ? 0 : 1;
}
