/*
 * Runs a modal folder chooser whose dialog lives on the stack of Execute. Execute builds the tree
 * and buttons, then calls the virtual operations around the event loop: CreateControls and
 * InitControls before it, AfterExecute when it ends, Accept only with a chosen folder,
 * DestroyControls last. The child widgets belong to the dialog, so the member pointers are
 * borrowed and ForgetDialog nulls them before the dialog goes. Selection changes pass through
 * CurrentChanged to SelChanged unless quiet_ is set.
 */
#include "Exe/UserInterface/Dialog_SelectDirectory.h"

#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/DialogSupport.h"

#include <QApplication>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>

namespace {

constexpr QSize kBrowserSize(320, 380);

// The far edge is tested first: start 900 and length 320 in an area of 0 to 1000 gives 680. An
// item longer than the area can therefore get a start before areaStart, as length 1200 at start 0
// gives -200.
int KeptInside(int start, int length, int areaStart, int areaLength) {
  if (start + length > areaStart + areaLength) return areaStart + areaLength - length;
  if (start < areaStart) return areaStart;
  return start;
}

// Clears a flag when the scope ends, also through an exception.
struct TQuietScope {
  bool& flag;
  TQuietScope(bool& f, bool value) : flag(f) { flag = value; }
  ~TQuietScope() { flag = false; }
};

QString WithTrailingSlash(const QString& path) {
  return path.endsWith(u'/') ? path : path + u'/';
}

}  // namespace

QString DeepestExistingFolder(const QString& Path) {
  // With the slash in place, each turn drops it and then the last name, until an existing folder
  // or an empty path is left.
  QString path = Path.isEmpty() ? Path : WithTrailingSlash(Path);
  while (!path.isEmpty() && !QFileInfo(path).isDir()) {
    path.chop(1);
    path = LocalFolderPart(path);
  }
  if (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
  return path;
}

QPoint PlaceDialogPosition(QSize Size, const std::optional<QRect>& Reference, const QRect& Screen,
                           const QRect& Monitor) {
  const QRect over = Reference.value_or(Screen);
  // A 320 by 380 dialog over a window at (100, 100) of 800 by 600 gets x = 100 + 480 / 2 = 340 and
  // y = 100 + 220 / 3 = 173.
  const int x = over.x() + (over.width() - Size.width()) / 2;
  const int y = over.y() + (over.height() - Size.height()) / 3;
  return {KeptInside(x, Size.width(), Monitor.x(), Monitor.width()),
          KeptInside(y, Size.height(), Monitor.y(), Monitor.height())};
}

TSelectDirectoryDialog::TSelectDirectoryDialog() = default;

TSelectDirectoryDialog::~TSelectDirectoryDialog() { delete dialog_; }

QSize TSelectDirectoryDialog::GetDialogSize() { return dialog_ ? dialog_->size() : kBrowserSize; }

void TSelectDirectoryDialog::SelChanged(const QString& Path) {
  if (OnSelChange) OnSelChange(Path);
}

void TSelectDirectoryDialog::PlaceControl(QWidget* Control, int Left, int Top, int Width, int Height,
                                          const QString& Caption) {
  Control->setGeometry(Left, Top, Width, Height);
  // Caption reaches push buttons only; other widgets just get their geometry.
  if (auto* button = qobject_cast<QPushButton*>(Control)) button->setText(Caption);
}

bool TSelectDirectoryDialog::Execute() {
  QDialog dialog(QApplication::activeWindow() ? QApplication::activeWindow() : MainWidget(),
                 Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  dialog_ = &dialog;
  dialog.setObjectName(QStringLiteral("SelectDirectoryDialog"));
  ApplyDialogFont(&dialog);
  dialog.resize(kBrowserSize);

  model_ = new QFileSystemModel(&dialog);
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  model_->setRootPath(QStringLiteral("/"));
  tree_ = new QTreeView(&dialog);
  tree_->setObjectName(QStringLiteral("TreeView"));
  tree_->setModel(model_);
  for (int column = 1; column < model_->columnCount(); ++column) tree_->hideColumn(column);
  tree_->header()->hide();
  tree_->setSortingEnabled(true);  // folders by name
  tree_->sortByColumn(0, Qt::AscendingOrder);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setGeometry(10, 10, kBrowserSize.width() - 20, kBrowserSize.height() - 60);
  ok_ = new QPushButton(QStringLiteral("확인"), &dialog);
  ok_->setObjectName(QStringLiteral("OKButton"));
  ok_->setDefault(true);
  ok_->setGeometry(kBrowserSize.width() - 220, kBrowserSize.height() - 40, 100, 25);
  cancel_ = new QPushButton(QStringLiteral("취소"), &dialog);
  cancel_->setObjectName(QStringLiteral("CancelButton"));
  cancel_->setGeometry(kBrowserSize.width() - 110, kBrowserSize.height() - 40, 100, 25);
  QObject::connect(ok_, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(cancel_, &QPushButton::clicked, &dialog, &QDialog::reject);
  // Folders are read in the background: keep the selection in view as they arrive.
  const auto keepInView = [this] {
    if (tree_->currentIndex().isValid()) tree_->scrollTo(tree_->currentIndex());
  };
  QObject::connect(model_, &QFileSystemModel::directoryLoaded, &dialog, keepInView);
  QObject::connect(model_, &QFileSystemModel::layoutChanged, &dialog, keepInView);
  // setModel gives the tree a new selection model, so this connection has to follow it.
  QObject::connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, &dialog,
                   [this](const QModelIndex& current) { CurrentChanged(current); });

  bool chosen = false;
  try {
    InitDialog();
    if (!Directory.isEmpty()) SelectFolder(Directory, true);
    // The choice is read while the tree still exists; a cancelled dialog yields an empty string,
    // which skips Accept and returns false.
    const QString chosenPath = dialog.exec() == QDialog::Accepted ? ChosenFolder() : QString();
    AfterExecute();
    if (!chosenPath.isEmpty()) {
      chosen = true;
      // Directory is set before Accept so that an override can read the result, and the controls
      // are still there because DestroyControls comes later.
      Directory = WithTrailingSlash(chosenPath);
      Accept();
    }
  } catch (...) {
    DestroyControls();
    ForgetDialog();
    throw;
  }
  DestroyControls();
  ForgetDialog();
  return chosen;
}

void TSelectDirectoryDialog::ForgetDialog() {
  dialog_ = nullptr;
  model_ = nullptr;
  tree_ = nullptr;
  ok_ = nullptr;
  cancel_ = nullptr;
}

void TSelectDirectoryDialog::InitDialog() {
  // The size comes first because PlaceDialog centres by it, and InitControls last because it fills
  // what CreateControls made.
  dialog_->setFixedSize(GetDialogSize());
  PlaceDialog();
  dialog_->setWindowTitle(Title);
  CreateControls();
  InitControls();
}

void TSelectDirectoryDialog::PlaceDialog() {
  QWidget* reference = QApplication::activeWindow();
  if (!reference || reference == dialog_) reference = MainWidget();
  std::optional<QRect> referenceRect;
  if (reference) referenceRect = reference->frameGeometry();
  const QScreen* screen = reference && reference->screen() ? reference->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  // The full screen area centres the dialog when there is no reference window; the available area,
  // without task bars and docks, bounds it.
  dialog_->move(PlaceDialogPosition(dialog_->size(), referenceRect, screen->geometry(), screen->availableGeometry()));
}

void TSelectDirectoryDialog::SelectFolder(const QString& Path, bool Quiet) {
  // setCurrentIndex emits currentChanged before it returns, so the flag needs to hold only for
  // this scope.
  TQuietScope scope(quiet_, Quiet);
  Directory = Path;
  // Before Execute there is no tree, and the call just stores the start folder.
  if (!tree_) return;
  const QString folder = DeepestExistingFolder(Path);
  if (folder.isEmpty()) return;
  const QModelIndex index = model_->index(folder);
  if (!index.isValid()) return;
  tree_->setCurrentIndex(index);
  tree_->scrollTo(index);
}

void TSelectDirectoryDialog::CurrentChanged(const QModelIndex& current) {
  if (quiet_ || !current.isValid()) return;
  SelChanged(model_->filePath(current));
}

QString TSelectDirectoryDialog::ChosenFolder() const {
  const QModelIndex current = tree_->currentIndex();
  return current.isValid() ? model_->filePath(current) : QString();
}
