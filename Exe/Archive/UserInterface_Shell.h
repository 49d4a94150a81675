// Icons and type names of file types, asked by name (entries of an archive are
// not real files) and cached per three-letter extension, so that a listing of
// thousands of entries asks the desktop only once per type.
//
// Icon indexes point into one process-wide icon list; an index handed out stays
// valid, and means the same icon, for the rest of the run. The list holds the
// icons' theme names; the icons are drawn by the GUI part
// (UserInterface_ShellIcons.cpp), which only programs with a GUI link.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class QIcon;

// What the desktop knows about a file type. The default answers through the
// MIME database and the icon theme; tests install their own.
class TShellInfoProvider {
 public:
  virtual ~TShellInfoProvider() = default;
  // RealFile: Name is an existing local file whose contents may be examined;
  // otherwise only the name counts. OpenIcon asks for the opened form (folders).
  virtual int32_t IconIndex(const QString& Name, bool RealFile, bool OpenIcon) = 0;
  // The type's description; empty when the desktop does not know the type.
  virtual QString TypeName(const QString& Name, bool RealFile) = 0;
};

// Installs Provider (not owned) and empties both caches; nullptr goes back to
// the desktop provider.
void SetShellInfoProvider(TShellInfoProvider* Provider);
// The installed provider, else the desktop's.
TShellInfoProvider& ShellInfoProvider();

// One slot for every extension of exactly three letters a to z.
class TImageIndexList {
 public:
  static constexpr int SlotCount = 26 * 26 * 26;
  bool Filled(int Key) const { return slots_[Key].filled; }
  int32_t Index(int Key) const { return slots_[Key].index; }
  void Fill(int Key, int32_t Index) { slots_[Key] = {true, Index}; }

 private:
  struct Slot {
    bool filled = false;
    int32_t index = 0;
  };
  std::array<Slot, SlotCount> slots_{};
};

// One slot for every extension of exactly three letters A to Z.
class TFileTypeList {
 public:
  static constexpr int SlotCount = 26 * 26 * 26;
  bool Filled(int Key) const { return slots_[Key].filled; }
  const QString& Ext(int Key) const { return slots_[Key].ext; }
  const QString& TypeName(int Key) const { return slots_[Key].typeName; }
  void Fill(int Key, const QString& Ext, const QString& TypeName) {
    slots_[Key] = {true, Ext, TypeName};
  }

 private:
  struct Slot {
    bool filled = false;
    QString ext;
    QString typeName;
  };
  std::array<Slot, SlotCount> slots_{};
};

// Slot of a four-character text (dot, then three letters): lower-case a to z
// for the icon cache, upper-case A to Z for the type-name cache; -1 for any
// other text. The first character is not examined.
int ImageIndexKey(const QString& Ext);
int FileTypeKey(const QString& Ext);

// The text from the last of ".", "\" and ":" when that character is a dot,
// with a to z upper-cased; empty otherwise.
QString ExtractUpperExt(const QString& Name);

// The index of Name's icon in the process-wide icon list. Names that are not
// real files with the closed icon are cached per three-letter extension.
int32_t GetFileIconIndex(const QString& Name, bool RealFile, bool OpenIcon);

// The type name of Name, cached per three-letter extension unless NoCache; an
// unknown type gives the extension without its dot and " 파일" ("파일" alone for
// a name without an extension).
QString GetFileTypeName(const QString& Name, bool NoCache, bool RealFile);

// The large icon of Name's type, asked of the provider every time (GUI part).
QIcon GetFileIcon(const QString& Name, bool RealFile, bool OpenIcon);

// A view onto the process-wide icon list at one icon size. It shares the
// icons: freeing it leaves the list and every index as they are.
class TSystemImageList {
 public:
  explicit TSystemImageList(int IconSize) : iconSize_(IconSize) {}
  int IconSize() const { return iconSize_; }
  bool ShareImages() const { return true; }
  int32_t Count() const;
  // The icon at Index; a null icon for an index not handed out (GUI part).
  QIcon Icon(int32_t Index) const;

 private:
  int iconSize_;
};

std::unique_ptr<TSystemImageList> CreateSystemImageList();       // 32 x 32
std::unique_ptr<TSystemImageList> CreateSmallSystemImageList();  // 16 x 16

// The process-wide icon list that the desktop provider fills: one icon-theme
// name per index, icons made when first drawn.
struct TSystemIconName {
  QString Name;
  QString FallbackName;  // the theme's icon to show when it has no Name
  bool Folder = false;
};
int32_t SystemIconIndexOf(const QString& ThemeIconName);
// The names at Index; none for an index not handed out.
std::optional<TSystemIconName> SystemIconNameAt(int32_t Index);
// The icon at Index, made on its first call when a GUI application runs; a
// null icon for an index not handed out or without a GUI (GUI part).
QIcon SystemIconAt(int32_t Index);
int32_t SystemIconCount();

// The caches are made on first use; this frees them (shutdown and tests).
void FreeShellCaches();
