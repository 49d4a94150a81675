// mofra-shell: plays the file manager for libMenu.so. It loads the library
// from its own folder, hands it the selection, lets it fill a menu and runs
// the command picked:
//   mofra-shell menu [--drop-folder DIR] PATH...      one line per item
//   mofra-shell invoke N [--drop-folder DIR] PATH...  runs the item at offset N
//   mofra-shell popup [--drop-folder DIR] PATH...     the menu at the pointer
//   mofra-shell register | unregister
#include "Menu/MenuClassIds.h"
#include "Platform/ShellInterfaces.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QTextStream>

#include <cstdio>
#include <dlfcn.h>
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
};

// Parses "[--drop-folder DIR] PATH..."; names become absolute paths.
std::optional<TSelection> ParseSelection(QStringList arguments) {
  TSelection selection;
  if (arguments.size() >= 2 && arguments.front() == u"--drop-folder") {
    selection.DropFolder = QFileInfo(arguments[1]).absoluteFilePath();
    arguments.remove(0, 2);
  }
  for (const QString& name : arguments) selection.Files.append(QFileInfo(name).absoluteFilePath());
  if (selection.Files.isEmpty()) return std::nullopt;
  return selection;
}

std::unique_ptr<TFilledMenu> FillMenu(const TExports& exports, const TSelection& selection) {
  IClassFactory* factory = nullptr;
  if (!Succeeded(exports.GetClassObject(CLSID_ContextMenu, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
    return nullptr;
  }
  IShellExtInit* init = nullptr;
  if (!Succeeded(factory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&init)))) return nullptr;
  TComPtr<IShellExtInit> initHolder(init);
  TFileListDataObject data(selection.Files);
  const TItemIdList folder{selection.DropFolder};
  if (!Succeeded(init->Initialize(selection.DropFolder.isEmpty() ? nullptr : &folder, &data, nullptr))) {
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

// The menu as a QMenu: each command item reports its offset when picked.
void BuildQMenu(QMenu& target, HMENU menu, const TFilledMenu& filled) {
  for (int i = 0; i < menu->GetMenuItemCount(); ++i) {
    const TMenuItemInfo item = menu->GetMenuItem(i);
    const QIcon icon = item.CheckedBitmap ? QIcon(QPixmap::fromImage(item.CheckedBitmap->Image)) : QIcon();
    if (item.SubMenu) {
      QMenu* sub = target.addMenu(icon, item.Caption);
      BuildQMenu(*sub, item.SubMenu, filled);
      continue;
    }
    QAction* action = target.addAction(icon, item.Caption);
    const uint32_t offset = item.CommandId - kFirstCommandId;
    action->setData(offset);
    action->setStatusTip(HelpText(filled.Handler.get(), offset));
    action->setToolTip(action->statusTip());
  }
  target.setToolTipsVisible(true);
}

int Usage() {
  std::fprintf(stderr,
               "usage: mofra-shell menu [--drop-folder DIR] PATH...\n"
               "       mofra-shell invoke N [--drop-folder DIR] PATH...\n"
               "       mofra-shell popup [--drop-folder DIR] PATH...\n"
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
  BuildQMenu(menu, filled->Menu, *filled);
  if (menu.isEmpty()) return 0;
  const QAction* chosen = menu.exec(QCursor::pos());
  if (!chosen || !chosen->data().isValid()) return 0;
  return Succeeded(Invoke(*filled, chosen->data().toUInt())) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  if (arguments.isEmpty()) return Usage();
  const QString command = arguments.takeFirst();
  // The popup needs windows; the other commands run without any.
  std::unique_ptr<QCoreApplication> application;
  if (command == u"popup") {
    application = std::make_unique<QApplication>(argc, argv);
  } else {
    application = std::make_unique<QCoreApplication>(argc, argv);
  }
  const auto exports = LoadLibraryBesideProgram(QCoreApplication::applicationFilePath());
  if (!exports) return 1;
  if (command == u"register") return Succeeded(exports->RegisterServer()) ? 0 : 1;
  if (command == u"unregister") return Succeeded(exports->UnregisterServer()) ? 0 : 1;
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
