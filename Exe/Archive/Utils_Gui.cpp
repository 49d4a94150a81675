// The parts of the shell, display and text utilities (Utils.h) that need the
// GUI library: the dialog font, placing forms on the screen, opening documents
// with the desktop, bitmaps and the clipboard. Programs without a GUI (arctool)
// link none of it.
#include "Exe/Archive/Utils.h"

#include "Exe/Archive/Options_Main.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QUrl>
#include <QVariant>

#include <memory>
#include <optional>

// ---------------------------------------------------------------------------
// Display

void InstallFontSubstitutions() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  const QStringList hangulFirst = {QStringLiteral("NanumGothic"), QStringLiteral("DejaVu Sans")};
  const QStringList latinFirst = {QStringLiteral("DejaVu Sans"), QStringLiteral("NanumGothic")};
  QFont::insertSubstitutions(QStringLiteral("굴림"), hangulFirst);
  QFont::insertSubstitutions(QStringLiteral("Tahoma"), latinFirst);
  QFont::insertSubstitutions(QStringLiteral("Verdana"), latinFirst);
}

namespace {

struct UIFontSettings {
  QString name;
  int32_t size = 0;
};

std::optional<UIFontSettings>& CachedUIFontSettings() {
  static std::optional<UIFontSettings> cached;
  return cached;
}

const UIFontSettings& UIFontSettingsOnce() {
  std::optional<UIFontSettings>& cached = CachedUIFontSettings();
  if (!cached) {
    const std::unique_ptr<TSettings> settings = OpenSettings();
    const QString section = QStringLiteral("Font");
    cached = UIFontSettings{settings->ReadString(section, QStringLiteral("Name"), QString()),
                            settings->ReadInteger(section, QStringLiteral("Size"), 0)};
  }
  return *cached;
}

}  // namespace

void ApplyUIFont(QFont& font) {
  InstallFontSubstitutions();
  if (IsWin2000OrLater() && IsKoreanCodePage()) {
    font.setFamily(QStringLiteral("Tahoma"));
    font.setPointSize(8);
  } else {
    font.setFamily(QStringLiteral("굴림"));
    font.setPointSize(9);
  }
  const UIFontSettings& stored = UIFontSettingsOnce();
  if (!stored.name.isEmpty()) font.setFamily(stored.name);
  if (stored.size > 0) font.setPointSize(stored.size);
  if (stored.size < 0) font.setPixelSize(-stored.size);  // a negative size counts pixels
}

void ForgetUIFontSettings() { CachedUIFontSettings().reset(); }

namespace {

// The outer rectangle of a widget (frameGeometry) or a window (x, y, width,
// height).
QRect FrameOf(const QObject* form) {
  const QVariant frame = form->property("frameGeometry");
  if (frame.isValid()) return frame.toRect();
  return QRect(form->property("x").toInt(), form->property("y").toInt(), form->property("width").toInt(),
               form->property("height").toInt());
}

// Moves a widget (its pos) or a window (its x and y).
void MoveForm(QObject* form, QPoint to) {
  if (form->metaObject()->indexOfProperty("pos") >= 0) {
    form->setProperty("pos", to);
  } else {
    form->setProperty("x", to.x());
    form->setProperty("y", to.y());
  }
}

// The monitor that shows a rectangle's centre.
const QScreen* ScreenOf(const QRect& rect) {
  const QScreen* screen = QGuiApplication::screenAt(rect.center());
  return screen ? screen : QGuiApplication::primaryScreen();
}

}  // namespace

void CenterForm(QObject* form) {
  if (!form) return;
  const QObject* main = MainForm();
  const QSize size = FrameOf(form).size();
  if (main && main != form) {
    const QRect mainRect = FrameOf(main);
    const QScreen* screen = ScreenOf(mainRect);
    MoveForm(form, CenteredPosition(size, mainRect, screen ? screen->availableGeometry() : mainRect));
    return;
  }
  const QScreen* screen = ScreenOf(FrameOf(form));
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  MoveForm(form, QPoint(area.x() + (area.width() - size.width()) / 2,
                        area.y() + (area.height() - size.height()) / 2));
}

// ---------------------------------------------------------------------------
// Programs, documents and files

namespace {

// A web address as it stands; a local path as a file URL of its full path,
// for a relative one would give "file:name", which the desktop's opener takes
// for no file.
QUrl TargetUrl(const QString& target) {
  const QUrl url(target);
  if (url.isValid() && url.scheme().size() > 1 && target.contains(QStringLiteral("://"))) return url;
  return QUrl::fromLocalFile(target.isEmpty() ? target : QFileInfo(target).absoluteFilePath());
}

bool HaveGuiApplication() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

void ShellOpen(const QString& target, const QString& program) {
  if (!program.isEmpty()) {
    QProcess::startDetached(program, {target});
  } else if (HaveGuiApplication()) {
    QDesktopServices::openUrl(TargetUrl(target));
  } else {
    QProcess::startDetached(QStringLiteral("xdg-open"), {target});
  }
}

EBitmapLoadError::EBitmapLoadError(const QString& what) : std::runtime_error(what.toStdString()) {}

void LoadBitmapFile(QImage& bitmap, const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EBitmapLoadError(QStringLiteral("파일을 열 수 없습니다: ") + fileName);
  QImage image;
  if (!image.load(&file, nullptr)) throw EBitmapLoadError(QStringLiteral("그림 파일이 아닙니다: ") + fileName);
  bitmap = image;
}

bool ClipboardHasFiles() {
  if (!HaveGuiApplication()) return false;
  const QClipboard* clipboard = QGuiApplication::clipboard();
  QStringList names;
  GetDroppedFiles(clipboard ? clipboard->mimeData() : nullptr, names);
  return !names.isEmpty() && !names.first().isEmpty() && QFileInfo::exists(names.first());
}
