/*
 * Keeps a menu as an ordered vector of items behind IMenuHandle. Calls that change it first turn a
 * position or command identifier into an index through IndexOf; when that finds nothing,
 * InsertMenu appends and the others return false. Submenus are raw pointers, so Destroy frees the
 * tree below a menu, and its handles must not be used afterwards.
 */
#include "Platform/ShellMenu.h"

#include <vector>

namespace {

class TShellMenu final : public IMenuHandle {
 public:
  bool InsertMenu(uint32_t position, uint32_t flags, uint32_t idNewItem, HMENU subMenu,
                  const QString& caption) override {
    TMenuItemInfo item;
    // Other bits, such as MF_BYPOSITION, only steer the lookup and are not stored.
    item.Flags = flags & (MF_POPUP | MF_OWNERDRAW);
    item.CommandId = idNewItem;
    item.SubMenu = (flags & MF_POPUP) ? subMenu : nullptr;
    item.Caption = (flags & MF_OWNERDRAW) ? QString() : caption;
    int index = IndexOf(position, flags);
    if (index < 0) index = static_cast<int>(items_.size());
    items_.insert(items_.begin() + index, item);
    return true;
  }

  bool SetMenuItemBitmaps(uint32_t position, uint32_t flags, HBITMAP unchecked, HBITMAP checked) override {
    const int index = IndexOf(position, flags);
    if (index < 0) return false;
    items_[index].UncheckedBitmap = unchecked;
    items_[index].CheckedBitmap = checked;
    return true;
  }

  bool DeleteMenu(uint32_t position, uint32_t flags) override {
    const int index = IndexOf(position, flags);
    if (index < 0) return false;
    // Must come before erase, which drops this menu's pointer to the submenu.
    DestroyMenu(items_[index].SubMenu);
    items_.erase(items_.begin() + index);
    return true;
  }

  bool RemoveMenu(uint32_t position, uint32_t flags) override {
    const int index = IndexOf(position, flags);
    if (index < 0) return false;
    items_.erase(items_.begin() + index);
    return true;
  }

  int GetMenuItemCount() const override { return static_cast<int>(items_.size()); }
  TMenuItemInfo GetMenuItem(int position) const override { return items_.at(position); }

  void Destroy() override {
    for (const TMenuItemInfo& item : items_) DestroyMenu(item.SubMenu);
    // Requires an object made with new, as CreatePopupMenu does.
    delete this;
  }

 private:
  // The index of the item meant, or -1 when there is none.
  int IndexOf(uint32_t position, uint32_t flags) const {
    // With three items, position 3 gives -1, so InsertMenu appends.
    if (flags & MF_BYPOSITION) return position < items_.size() ? static_cast<int>(position) : -1;
    for (size_t i = 0; i < items_.size(); ++i) {
      // Among duplicate identifiers the first wins; submenus are not searched.
      if (items_[i].CommandId == position) return static_cast<int>(i);
    }
    return -1;
  }

  std::vector<TMenuItemInfo> items_;
};

}  // namespace

HMENU CreatePopupMenu() { return new TShellMenu; }
