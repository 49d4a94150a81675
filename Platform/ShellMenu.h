// Menu handles as the file-manager extension fills them: a menu is an object
// behind the abstract IMenuHandle, items are inserted by position with a
// command identifier, a caption or the owner-drawn flag, an optional submenu
// and an optional pair of check-mark bitmaps. The host shows what it finds
// there; each side frees the menus it made itself (DestroyMenu).
#pragma once

#include <QImage>
#include <QString>

#include <cstdint>

inline constexpr uint32_t MF_STRING = 0x0000;
inline constexpr uint32_t MF_BYCOMMAND = 0x0000;
inline constexpr uint32_t MF_POPUP = 0x0010;
inline constexpr uint32_t MF_OWNERDRAW = 0x0100;
inline constexpr uint32_t MF_BYPOSITION = 0x0400;

// A bitmap held by the library for as long as it is loaded; menus keep only
// pointers to it.
struct TMenuBitmap {
  QString Name;
  QImage Image;
};
using HBITMAP = const TMenuBitmap*;

class IMenuHandle;
using HMENU = IMenuHandle*;

struct TMenuItemInfo {
  uint32_t Flags = 0;  // MF_STRING, MF_OWNERDRAW, MF_POPUP
  uint32_t CommandId = 0;
  QString Caption;
  HMENU SubMenu = nullptr;
  HBITMAP UncheckedBitmap = nullptr;
  HBITMAP CheckedBitmap = nullptr;
};

class IMenuHandle {
 public:
  // Inserts before the item at position (by position) or before the item with
  // that command identifier; a position past the end appends. With MF_POPUP,
  // subMenu is the item's submenu; idNewItem is the item's command identifier
  // in every case.
  virtual bool InsertMenu(uint32_t position, uint32_t flags, uint32_t idNewItem, HMENU subMenu,
                          const QString& caption) = 0;
  virtual bool SetMenuItemBitmaps(uint32_t position, uint32_t flags, HBITMAP unchecked, HBITMAP checked) = 0;
  // Takes an item out; DeleteMenu also destroys its submenu, RemoveMenu does not.
  virtual bool DeleteMenu(uint32_t position, uint32_t flags) = 0;
  virtual bool RemoveMenu(uint32_t position, uint32_t flags) = 0;
  virtual int GetMenuItemCount() const = 0;
  virtual TMenuItemInfo GetMenuItem(int position) const = 0;
  // Frees the menu and its submenus with the code of the side that made it.
  virtual void Destroy() = 0;

 protected:
  ~IMenuHandle() = default;
};

// A new empty menu of this side.
HMENU CreatePopupMenu();
inline void DestroyMenu(HMENU menu) {
  if (menu) menu->Destroy();
}
