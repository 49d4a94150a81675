// The GUI part of the shell information: the icons of the process-wide icon
// list, drawn from the desktop's icon theme when first shown.
#include "Exe/Archive/UserInterface_Shell.h"

#include <QAbstractFileIconProvider>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

#include <vector>

namespace {

// Without an icon theme: a plain one drawn here (a page with a folded corner,
// a folder with a tab).
QIcon DrawnIcon(bool folder) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(90, 90, 90), 1.5));
  if (folder) {
    painter.setBrush(QColor(236, 190, 70));
    painter.drawPolygon(QPolygonF({{2, 8}, {12, 8}, {15, 11}, {30, 11}, {30, 27}, {2, 27}}));
  } else {
    painter.setBrush(Qt::white);
    painter.drawPolygon(QPolygonF({{6, 2}, {20, 2}, {27, 9}, {27, 30}, {6, 30}}));
    painter.drawPolyline(QPolygonF({{20, 2}, {20, 9}, {27, 9}}));
  }
  return QIcon(pixmap);
}

// Without an icon theme: the platform theme's file or folder, else a drawn one.
QIcon StyleIcon(bool folder) {
  const QIcon platform = QAbstractFileIconProvider().icon(folder ? QAbstractFileIconProvider::Folder
                                                                 : QAbstractFileIconProvider::File);
  return platform.isNull() ? DrawnIcon(folder) : platform;
}

QIcon ThemeIcon(const TSystemIconName& names) {
  const QIcon generic = QIcon::fromTheme(QStringLiteral("text-x-generic"));
  const QIcon fallback = names.FallbackName.isEmpty() ? generic : QIcon::fromTheme(names.FallbackName, generic);
  const QIcon icon = QIcon::fromTheme(names.Name, fallback);
  return icon.isNull() ? StyleIcon(names.Folder) : icon;
}

// The icons made so far, by index; a null icon where none was made yet.
std::vector<QIcon>& MadeIcons() {
  static std::vector<QIcon> icons;
  return icons;
}

}  // namespace

QIcon SystemIconAt(int32_t Index) {
  const std::optional<TSystemIconName> names = SystemIconNameAt(Index);
  if (!names) return QIcon();
  std::vector<QIcon>& icons = MadeIcons();
  if (icons.size() <= size_t(Index)) icons.resize(size_t(Index) + 1);
  QIcon& icon = icons[size_t(Index)];
  // Icons need the GUI; without it there is nothing to draw them on.
  if (icon.isNull() && qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
    icon = ThemeIcon(*names);
  return icon;
}

QIcon TSystemImageList::Icon(int32_t Index) const { return SystemIconAt(Index); }

QIcon GetFileIcon(const QString& Name, bool RealFile, bool OpenIcon) {
  return SystemIconAt(ShellInfoProvider().IconIndex(Name, RealFile, OpenIcon));
}
