// The two menus of the main window built afresh each time they open: the
// recently opened archives (settings section "Reopen") and the recent
// extraction destinations (section "ExtractPathList").
#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/MFFolders.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/ArchiveOperations.h"
#include "Exe/UserInterface/DialogSupport.h"
#include "Exe/UserInterface/Dialog_Extract.h"
#include "Exe/UserInterface/Form_Main.h"
#include "Exe/UserInterface/MFClassesUIBond.h"
#include "Exe/UserInterface/UserInterface_Explorer.h"

#include <QAction>
#include <QActionGroup>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QWidgetAction>

#include <algorithm>

namespace {

const QString kReopenSection = QStringLiteral("Reopen");

QString MenuCaption(const QString& Text) {
  QString caption = Text;
  return caption.replace(u'&', QStringLiteral("&&"));
}

// The values of section Reopen as (name, path) pairs, sorted by name.
QList<std::pair<QString, QString>> ReadReopenValues(TSettings& Settings) {
  QList<std::pair<QString, QString>> values;
  for (const QString& name : Settings.ReadSection(kReopenSection))
    values.append({name, Settings.ReadString(kReopenSection, name, QString())});
  std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return values;
}

// Drops the values of archives that no longer exist and numbers the rest
// again from "0000" in their old order, so the list has no gaps; the list is
// rewritten in one write, so it is never lost to a write cut short.
void DropMissingReopens(TSettings& Settings) {
  const auto values = ReadReopenValues(Settings);
  TSettingValues remaining;
  for (const auto& [name, path] : values)
    if (QFileInfo(path).isFile()) remaining.append({ReopenValueName(int(remaining.size())), path});
  if (remaining.size() != values.size()) Settings.ReplaceSection(kReopenSection, remaining);
}

// A grey band with a white caption: the headings of the destination menu.
QAction* HeadingItem(QMenu* Menu, const QString& Caption) {
  auto* item = new QWidgetAction(Menu);
  auto* label = new QLabel(Caption);
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSize(9);
  label->setFont(font);
  label->setFixedHeight(16);
  label->setContentsMargins(2, 0, 0, 0);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->setAutoFillBackground(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::Window, Qt::gray);
  palette.setColor(QPalette::WindowText, Qt::white);
  label->setPalette(palette);
  item->setDefaultWidget(label);
  item->setText(Caption);
  item->setEnabled(false);
  Menu->addAction(item);
  return item;
}

}  // namespace

void TMain_Form::BuildReopenMenu(QMenu* Parent) {
  Parent->clear();
  const TMainOptions& options = MainOptions();
  const std::unique_ptr<TSettings> settings = OpenSettings();
  if (options.ReopenStatus == 0) DropMissingReopens(*settings);
  QStringList taken;  // each path behind its state letter: "T" enabled, "F" disabled
  for (const auto& [name, path] : ReadReopenValues(*settings)) {
    if (taken.size() >= options.ReopenCount) break;
    if (path.isEmpty() || IsInInternetCache(path)) continue;
    if (QFileInfo(path).isFile())
      taken << u'T' + path;
    else if (options.ReopenStatus == 1)
      taken << u'F' + path;
    else if (options.ReopenStatus != 0)
      taken << u'T' + path;
  }
  if (options.ReopenSort) taken.sort();
  auto* group = new QActionGroup(Parent);
  const QString open = document_.GetArchiveName();
  for (const QString& entry : taken) {
    const QString path = entry.mid(1);
    QAction* item = Parent->addAction(MenuCaption(options.ReopenFullPath ? path : LocalNamePart(path)));
    item->setData(path);
    item->setCheckable(true);
    item->setChecked(!open.isEmpty() && open.compare(path, Qt::CaseInsensitive) == 0);
    item->setEnabled(entry.front() == u'T');
    group->addAction(item);
    connect(item, &QAction::triggered, this, [this, path] { Menu_ReopensClick(path); });
  }
  Parent->addSeparator();
  QAction* fullPath = Parent->addAction(QStringLiteral("전체 경로명 보이기"));
  fullPath->setCheckable(true);
  fullPath->setChecked(options.ReopenFullPath);
  connect(fullPath, &QAction::triggered, this, [this, fullPath] { Menu_ReopenFullPathClick(!fullPath->isChecked()); });
  QAction* clear = Parent->addAction(QStringLiteral("목록 지우기"));
  clear->setEnabled(!taken.isEmpty());
  connect(clear, &QAction::triggered, this, [] { ClearReopen(); });
}

void TMain_Form::Menu_ReopensClick(const QString& Archive) { OpenNamedArchive(Archive); }

void TMain_Form::Menu_ReopenFullPathClick(bool WasChecked) {
  MainOptions().ReopenFullPath = !WasChecked;
  SaveOptions();
}

void TMain_Form::PopupMenu_ExtractPopup() {
  QMenu* menu = PopupMenu_Extract;
  menu->clear();
  QStringList destinations;
  LoadExtractPathList(destinations);
  destinations.sort();
  if (document_.IsOpen()) {
    // The folder named after the archive, as the extract dialog offers it.
    const QString named = FolderNamedAfter(document_.GetArchiveName());
    if (destinations.isEmpty() || destinations.first() != named) destinations.prepend(named);
  }
  auto addBlock = [&](const QString& Heading, int Tag) {
    HeadingItem(menu, Heading);
    for (const QString& path : destinations) {
      QAction* item = menu->addAction(MenuCaption(path));
      item->setData(path);
      item->setProperty("tag", Tag);
      connect(item, &QAction::triggered, this, [this, path, Tag] { ExtractMenuItemClick(path, Tag); });
      if (Tag == 0 && !menu->defaultAction()) menu->setDefaultAction(item);
    }
  };
  addBlock(QStringLiteral("- 전체 풀기 -"), 0);
  // A format that comes out only whole offers no selection: it would give
  // everything, as its extract dialog says with "전체 풀기".
  if (SelectedRowCount() > 0 && CanExtractSelection()) addBlock(QStringLiteral("- 선택 파일만 풀기 -"), 1);
  if (destinations.isEmpty()) return;
  menu->addSeparator();
  connect(menu->addAction(QStringLiteral("목록 지우기")), &QAction::triggered, this, [] { ClearExtractPathList(); });
}

void TMain_Form::ExtractMenuItemClick(const QString& Destination, int Tag) {
  TBusyScope busy(*this);
  const QString dest = Destination.endsWith(u'/') ? Destination : Destination + u'/';
  if (ActivePane() == paneArchive) {
    Extract(dest, CurrentFolderPath(), Tag == 0 ? 1 : 0, 2);
    return;
  }
  const QString archive = ExplorerSelectedArchive();
  if (archive.isEmpty()) return;
  ExtractArchive(archive, dest, QString());
  RefreshExplorer();
}
