// mofra-shell: plays the file manager for libMenu.so. It loads the library
// from its own folder, hands it the selection, lets it fill a menu and runs
// the command picked:
//   mofra-shell menu [--drop-folder DIR] PATH...      one line per item
//   mofra-shell invoke N [--drop-folder DIR] PATH...  runs the item at offset N
//   mofra-shell popup [--drop-folder DIR] PATH...     the menu at the pointer
//   mofra-shell menu|popup --background DIR           the menu of a folder's background
//   mofra-shell invoke N --background DIR
//   mofra-shell drop ARCHIVE PATH...                  PATHs dropped onto ARCHIVE
//   mofra-shell thumbnail -s SIZE IN OUT              IN's thumbnail as a PNG
//   mofra-shell register | unregister
#include "Menu/MenuClassIds.h"
#include "Platform/KoreanTexts.h"
#include "Platform/ShellInterfaces.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QWidgetAction>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <optional>

namespace {

// Command identifiers start at 1, so that 0 stays "none".
constexpr uint32_t kFirstCommandId = 1;
constexpr uint32_t kLastCommandId = 0x7FFF;

struct TExports {
  DllGetClassObjectProc GetClassObject = nullptr;
  DllRegisterServerProc RegisterServer = nullptr;
  DllUnregisterServerProc UnregisterServer = nullptr;
};

std::optional<TExports> LoadLibraryBesideProgram(const QString& programPath) {
  const QString path = QFileInfo(programPath).absolutePath() + u"/libMenu.so"_qs;
  void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "mofra-shell: %s\n", dlerror());
    return std::nullopt;
  }
  TExports exports;
  exports.GetClassObject = reinterpret_cast<DllGetClassObjectProc>(dlsym(handle, "DllGetClassObject"));
  exports.RegisterServer = reinterpret_cast<DllRegisterServerProc>(dlsym(handle, "DllRegisterServer"));
  exports.UnregisterServer = reinterpret_cast<DllUnregisterServerProc>(dlsym(handle, "DllUnregisterServer"));
  if (!exports.GetClassObject || !exports.RegisterServer || !exports.UnregisterServer) return std::nullopt;
  return exports;
}

struct TReleaser {
  void operator()(IUnknown* object) const {
    if (object) object->Release();
  }
};
template <typename T>
using TComPtr = std::unique_ptr<T, TReleaser>;

// A context menu filled for a selection; the menu object is released before
// the menu it filled is destroyed, as a file manager does.
struct TFilledMenu {
  HMENU Menu = CreatePopupMenu();
  TComPtr<IContextMenu3> Handler;
  ~TFilledMenu() {
    Handler.reset();
    DestroyMenu(Menu);
  }
};

struct TSelection {
  QString DropFolder;
  QStringList Files;
  QString Background;  // the folder of a background menu
};

// Parses "[--drop-folder DIR] PATH..." or "--background DIR"; names become
// absolute paths.
std::optional<TSelection> ParseSelection(QStringList arguments) {
  TSelection selection;
  if (arguments.size() == 2 && arguments.front() == u"--background") {
    selection.Background = QFileInfo(arguments[1]).absoluteFilePath();
    return selection;
  }
  if (arguments.size() >= 2 && arguments.front() == u"--drop-folder") {
    selection.DropFolder = QFileInfo(arguments[1]).absoluteFilePath();
    arguments.remove(0, 2);
  }
  for (const QString& name : arguments) {
    if (name == u"--background") return std::nullopt;
    selection.Files.append(QFileInfo(name).absoluteFilePath());
  }
  if (selection.Files.isEmpty()) return std::nullopt;
  return selection;
}

std::unique_ptr<TFilledMenu> FillMenu(const TExports& exports, const TSelection& selection) {
  const bool background = !selection.Background.isEmpty();
  IClassFactory* factory = nullptr;
  if (!Succeeded(exports.GetClassObject(background ? CLSID_NewFolderMenu : CLSID_ContextMenu, IID_IClassFactory,
                                        reinterpret_cast<void**>(&factory)))) {
    return nullptr;
  }
  IShellExtInit* init = nullptr;
  if (!Succeeded(factory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&init)))) return nullptr;
  TComPtr<IShellExtInit> initHolder(init);
  TFileListDataObject data(selection.Files);
  const TItemIdList folder{background ? selection.Background : selection.DropFolder};
  const bool withFolder = background || !selection.DropFolder.isEmpty();
  if (!Succeeded(init->Initialize(withFolder ? &folder : nullptr, background ? nullptr : &data, nullptr))) {
    return nullptr;
  }
  IContextMenu3* handler = nullptr;
  if (!Succeeded(init->QueryInterface(IID_IContextMenu3, reinterpret_cast<void**>(&handler)))) return nullptr;
  auto filled = std::make_unique<TFilledMenu>();
  filled->Handler.reset(handler);
  handler->QueryContextMenu(filled->Menu, 0, kFirstCommandId, kLastCommandId, CMF_EXPLORE);
  return filled;
}

QString HelpText(IContextMenu* handler, uint32_t offset) {
  char buffer[2048] = {};
  handler->GetCommandString(offset, GCS_HELPTEXTA, nullptr, buffer, sizeof buffer);
  return QString::fromUtf8(buffer);
}

QString BitmapName(const TMenuItemInfo& item) {
  return item.CheckedBitmap ? item.CheckedBitmap->Name : u"-"_qs;
}

void PrintMenu(QTextStream& out, const TFilledMenu& filled, HMENU menu, const QString& indent) {
  for (int i = 0; i < menu->GetMenuItemCount(); ++i) {
    const TMenuItemInfo item = menu->GetMenuItem(i);
    if (item.SubMenu) {
      out << indent << "-\t" << item.Caption << "\t\t" << BitmapName(item) << '\n';
      PrintMenu(out, filled, item.SubMenu, indent + u"  "_qs);
      continue;
    }
    const uint32_t offset = item.CommandId - kFirstCommandId;
    const QString caption = (item.Flags & MF_OWNERDRAW) ? u"(owner-drawn)"_qs : item.Caption;
    out << indent << offset << '\t' << caption << '\t' << HelpText(filled.Handler.get(), offset) << '\t'
        << BitmapName(item) << '\n';
  }
}

HRESULT Invoke(const TFilledMenu& filled, uint32_t offset) {
  TCmInvokeCommandInfo info;
  info.Verb = offset;
  info.Point = QCursor::pos();
  return filled.Handler->InvokeCommand(info);
}

// An owner-drawn item of the popup: sized and painted by the menu handler
// through its menu messages; a click reports the item's offset.
class TOwnerDrawnItem final : public QWidget {
 public:
  TOwnerDrawnItem(IContextMenu3* handler, std::function<void()> clicked)
      : handler_(handler), clicked_(std::move(clicked)) {
    TMeasureItemStruct measure;
    handler_->HandleMenuMsg2(WM_MEASUREITEM, 0, reinterpret_cast<intptr_t>(&measure), nullptr);
    setFixedSize(static_cast<int>(measure.ItemWidth), static_cast<int>(measure.ItemHeight));
    setMouseTracking(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    TDrawItemStruct draw;
    draw.Painter = &painter;
    draw.ItemRect = rect();
    draw.ItemState = underMouse() ? ODS_SELECTED : 0;
    // The drawing thread may finish after this item is gone.
    draw.Invalidate = [item = QPointer<QWidget>(this)] {
      QMetaObject::invokeMethod(qApp, [item] {
        if (item) item->update();
      }, Qt::QueuedConnection);
    };
    handler_->HandleMenuMsg2(WM_DRAWITEM, 0, reinterpret_cast<intptr_t>(&draw), nullptr);
  }
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }
  void mouseReleaseEvent(QMouseEvent*) override { clicked_(); }

 private:
  IContextMenu3* handler_;
  std::function<void()> clicked_;
};

// The menu as a QMenu: each command item reports its offset when picked;
// an owner-drawn item reports it through Clicked and closes the menu.
void BuildQMenu(QMenu& target, HMENU menu, const TFilledMenu& filled, const std::function<void(uint32_t)>& clicked) {
  for (int i = 0; i < menu->GetMenuItemCount(); ++i) {
    const TMenuItemInfo item = menu->GetMenuItem(i);
    const QIcon icon = item.CheckedBitmap ? QIcon(QPixmap::fromImage(item.CheckedBitmap->Image)) : QIcon();
    if (item.SubMenu) {
      QMenu* sub = target.addMenu(icon, item.Caption);
      BuildQMenu(*sub, item.SubMenu, filled, clicked);
      continue;
    }
    const uint32_t offset = item.CommandId - kFirstCommandId;
    if (item.Flags & MF_OWNERDRAW) {
      auto* action = new QWidgetAction(&target);
      action->setDefaultWidget(new TOwnerDrawnItem(filled.Handler.get(), [clicked, offset] { clicked(offset); }));
      action->setStatusTip(HelpText(filled.Handler.get(), offset));
      action->setToolTip(action->statusTip());
      target.addAction(action);
      continue;
    }
    QAction* action = target.addAction(icon, item.Caption);
    action->setData(offset);
    action->setStatusTip(HelpText(filled.Handler.get(), offset));
    action->setToolTip(action->statusTip());
  }
  target.setToolTipsVisible(true);
}

// A new object of the class, loaded with a file as a file manager hands one
// over; nullptr when the class gives none.
TComPtr<IPersistFile> LoadedObject(const TExports& exports, const GUID& classId, const QString& path) {
  IClassFactory* factory = nullptr;
  if (!Succeeded(exports.GetClassObject(classId, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
    return nullptr;
  }
  IPersistFile* file = nullptr;
  if (!Succeeded(factory->CreateInstance(nullptr, IID_IPersistFile, reinterpret_cast<void**>(&file)))) return nullptr;
  TComPtr<IPersistFile> holder(file);
  file->Load(QFileInfo(path).absoluteFilePath(), 0);
  return holder;
}

// Draws the thumbnail of an archive, SIZE pixels square, into the PNG file
// output, the way a file manager drives the extractor.
int RunThumbnail(const TExports& exports, int size, const QString& input, const QString& output) {
  const TComPtr<IPersistFile> file = LoadedObject(exports, CLSID_ExtractImage, input);
  if (!file) return 1;
  IExtractImage* extractor = nullptr;
  if (!Succeeded(file->QueryInterface(IID_IExtractImage, reinterpret_cast<void**>(&extractor)))) return 1;
  TComPtr<IExtractImage> extractorHolder(extractor);
  QString location;
  uint32_t priority = 0;
  uint32_t flags = 0;
  extractor->GetLocation(location, priority, QSize(size, size), 32, flags);
  QImage* bitmap = nullptr;
  if (!Succeeded(extractor->Extract(bitmap)) || !bitmap) return 1;
  const std::unique_ptr<QImage> picture(bitmap);
  return picture->save(output, "PNG") ? 0 : 1;
}

// Drops the files onto the archive as a file manager would: the drop
// handler is loaded with the archive, the drag enters, and the drop follows
// when the handler takes it. No file manager here drops onto files itself.
int RunDrop(const TExports& exports, const QString& archive, const QStringList& files) {
  const TComPtr<IPersistFile> file = LoadedObject(exports, CLSID_DropHandlers, archive);
  if (!file) return 1;
  IDropTarget* target = nullptr;
  if (!Succeeded(file->QueryInterface(IID_IDropTarget, reinterpret_cast<void**>(&target)))) return 1;
  TComPtr<IDropTarget> targetHolder(target);
  TFileListDataObject data(files);
  uint32_t effect = DROPEFFECT_COPY;
  target->DragEnter(&data, 0, QCursor::pos(), effect);
  if (effect == DROPEFFECT_NONE) {
    std::fprintf(stderr, "mofra-shell: the first dropped item does not exist\n");
    return 1;
  }
  return Succeeded(target->Drop(&data, 0, QCursor::pos(), effect)) ? 0 : 1;
}

struct TThumbnailRequest {
  int Size = 0;
  QString Input;
  QString Output;
};

// "-s SIZE IN OUT".
std::optional<TThumbnailRequest> ParseThumbnailRequest(const QStringList& arguments) {
  if (arguments.size() != 4 || arguments[0] != u"-s") return std::nullopt;
  bool number = false;
  const int size = arguments[1].toInt(&number);
  if (!number || size <= 0) return std::nullopt;
  return TThumbnailRequest{size, arguments[2], arguments[3]};
}

int Usage() {
  std::fprintf(stderr,
               "usage: mofra-shell menu [--drop-folder DIR] PATH... | --background DIR\n"
               "       mofra-shell invoke N [--drop-folder DIR] PATH... | --background DIR\n"
               "       mofra-shell popup [--drop-folder DIR] PATH... | --background DIR\n"
               "       mofra-shell drop ARCHIVE PATH...\n"
               "       mofra-shell thumbnail -s SIZE IN OUT\n"
               "       mofra-shell register | unregister\n");
  return 2;
}

int RunMenu(const TExports& exports, const TSelection& selection) {
  const auto filled = FillMenu(exports, selection);
  if (!filled) return 1;
  QTextStream out(stdout);
  PrintMenu(out, *filled, filled->Menu, QString());
  return 0;
}

int RunInvoke(const TExports& exports, uint32_t offset, const TSelection& selection) {
  const auto filled = FillMenu(exports, selection);
  if (!filled) return 1;
  return Succeeded(Invoke(*filled, offset)) ? 0 : 1;
}

int RunPopup(const TExports& exports, const TSelection& selection) {
  const auto filled = FillMenu(exports, selection);
  if (!filled) return 1;
  QMenu menu;
  std::optional<uint32_t> drawnClicked;
  BuildQMenu(menu, filled->Menu, *filled, [&](uint32_t offset) {
    drawnClicked = offset;
    menu.close();
  });
  if (menu.isEmpty()) return 0;
  const QAction* chosen = menu.exec(QCursor::pos());
  std::optional<uint32_t> offset = drawnClicked;
  if (!offset && chosen && chosen->data().isValid()) offset = chosen->data().toUInt();
  if (!offset) return 0;
  return Succeeded(Invoke(*filled, *offset)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  if (arguments.isEmpty()) return Usage();
  const QString command = arguments.takeFirst();
  // The popup needs windows; a thumbnail is drawn off screen, also where
  // the file manager runs thumbnailers with no display; a background menu
  // reads the clipboard and may show the marked-folder dialog; the other
  // commands run without any (there the marked-folder item of a selection
  // only says that it needs them), so that their messages come out as lines.
  // A thumbnailer leaves nothing behind: where the session names no runtime
  // folder, the one the windowing code wants is private and goes at the end.
  std::optional<QTemporaryDir> runtimeFolder;
  std::unique_ptr<QCoreApplication> application;
  if (command == u"thumbnail") {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
      runtimeFolder.emplace();
      if (runtimeFolder->isValid()) qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder->path()));
    }
    application = std::make_unique<QApplication>(argc, argv);
  } else if (command == u"popup" || arguments.contains(u"--background"_qs)) {
    application = std::make_unique<QApplication>(argc, argv);
    // The windows it may show (the menu, the library's dialogs) speak
    // Korean in the toolkit's own texts too.
    Platform::UseKoreanTexts();
  } else {
    application = std::make_unique<QCoreApplication>(argc, argv);
  }
  const auto exports = LoadLibraryBesideProgram(QCoreApplication::applicationFilePath());
  if (!exports) return 1;
  if (command == u"register") return Succeeded(exports->RegisterServer()) ? 0 : 1;
  if (command == u"unregister") return Succeeded(exports->UnregisterServer()) ? 0 : 1;
  if (command == u"thumbnail") {
    const auto request = ParseThumbnailRequest(arguments);
    if (!request) return Usage();
    return RunThumbnail(*exports, request->Size, request->Input, request->Output);
  }
  if (command == u"drop") {
    const auto selection = ParseSelection(arguments);
    if (!selection || selection->Files.size() < 2 || !selection->DropFolder.isEmpty()) return Usage();
    return RunDrop(*exports, selection->Files.front(), selection->Files.mid(1));
  }
  std::optional<uint32_t> offset;
  if (command == u"invoke") {
    bool number = false;
    offset = arguments.isEmpty() ? 0 : arguments.takeFirst().toUInt(&number);
    if (!number) return Usage();
  }
  const auto selection = ParseSelection(arguments);
  if (!selection) return Usage();
  if (command == u"menu") return RunMenu(*exports, *selection);
  if (command == u"invoke") return RunInvoke(*exports, *offset, *selection);
  if (command == u"popup") return RunPopup(*exports, *selection);
  return Usage();
}
