/*
 * Turns a file name into an icon index and a type description, asking either the installed
 * provider or the desktop's MIME database. Where caching applies, a name ending in a dot and three
 * ASCII letters is answered from a slot per extension, and the provider is asked only to fill that
 * slot; otherwise it is asked directly. The desktop provider registers icon names in a list that
 * only grows, so its indexes outlive the caches. Caches and list have no locking, so callers must
 * keep to one thread.
 */
#include "Exe/Archive/UserInterface_Shell.h"

#include <QHash>
#include <QMimeDatabase>
#include <QMimeType>
#include <QStringList>

#include <vector>

namespace {

// The process-wide icon list: an icon-theme name (with the name to fall back
// on, and whether it shows a folder) per index. The icons themselves are made
// by the GUI part (UserInterface_ShellIcons.cpp) when first drawn, so indexes
// can be handed out without a GUI.
class SystemIconList {
 public:
  int32_t IndexOf(const QString& name, const QString& fallbackName, bool folder) {
    // The name alone identifies an entry: a known name keeps the fallback and folder flag of its
    // first registration, and the new ones are ignored.
    const auto found = indexByName_.constFind(name);
    if (found != indexByName_.constEnd()) return *found;
    const int32_t index = int32_t(entries_.size());
    entries_.push_back({name, fallbackName, folder});
    indexByName_.insert(name, index);
    return index;
  }

  std::optional<TSystemIconName> At(int32_t index) const {
    if (index < 0 || index >= Count()) return std::nullopt;
    return entries_[size_t(index)];
  }

  int32_t Count() const { return int32_t(entries_.size()); }

 private:
  std::vector<TSystemIconName> entries_;
  QHash<QString, int32_t> indexByName_;
};

SystemIconList& SystemIcons() {
  static SystemIconList list;
  return list;
}

// Answers from the MIME database and the desktop's icon theme.
class DesktopShellInfo final : public TShellInfoProvider {
 public:
  int32_t IconIndex(const QString& Name, bool RealFile, bool OpenIcon) override {
    const QMimeType type = TypeOf(Name, RealFile);
    const bool folder = type.inherits(QStringLiteral("inode/directory"));
    // Only folders have an opened form here; for other types OpenIcon makes no difference.
    if (folder && OpenIcon)
      return SystemIcons().IndexOf(QStringLiteral("folder-open"), QStringLiteral("folder"), true);
    return SystemIcons().IndexOf(type.iconName(), type.genericIconName(), folder);
  }

  QString TypeName(const QString& Name, bool RealFile) override {
    const QMimeType type = TypeOf(Name, RealFile);
    // The database's catch-all type means it does not know the name.
    if (!type.isValid() || type.isDefault()) return QString();
    return type.comment();
  }

 private:
  QMimeType TypeOf(const QString& name, bool realFile) const {
    // MatchExtension looks at the name only, so an archive entry is never opened on disk;
    // MatchDefault may also read the contents.
    return database_.mimeTypeForFile(
        name, realFile ? QMimeDatabase::MatchDefault : QMimeDatabase::MatchExtension);
  }
  QMimeDatabase database_;
};

// Both lists hold 26 * 26 * 26 = 17576 slots inside the object, so they live on the heap.
struct ShellCaches {
  std::unique_ptr<TImageIndexList> imageIndexes = std::make_unique<TImageIndexList>();
  std::unique_ptr<TFileTypeList> fileTypes = std::make_unique<TFileTypeList>();
};

std::unique_ptr<ShellCaches> caches;
TShellInfoProvider* installedProvider = nullptr;

ShellCaches& Caches() {
  if (!caches) caches = std::make_unique<ShellCaches>();
  return *caches;
}


// Reads the letters as a base-26 number. With first 'a', ".zip" gives 25, 8 and 15, so 25 * 676 +
// 8 * 26 + 15 = 17123, within the 17576 slots. The range check must stay, because the lists index
// their arrays without one.
int ThreeLetterKey(const QString& ext, char16_t first) {
  if (ext.size() != 4) return -1;
  int key = 0;
  for (int i = 1; i < 4; ++i) {
    const char16_t c = ext[i].unicode();
    if (c < first || c > first + 25) return -1;
    key = key * 26 + (c - first);
  }
  return key;
}

// Changes ASCII letters only, so the length stays the same and other scripts are left alone, which
// a full toUpper does not promise.
QString UpperAsciiLetters(QString text) {
  for (QChar& c : text) {
    if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 'a' + 'A');
  }
  return text;
}

// For an unknown type ".XYZ" gives "XYZ 파일"; an empty extension or a lone dot gives "파일".
QString TypeNameOrFallback(const QString& name, const QString& upperExt, bool realFile) {
  const QString answer = ShellInfoProvider().TypeName(name, realFile);
  if (!answer.isEmpty()) return answer;
  const QString bareExt = upperExt.mid(1);
  return bareExt.isEmpty() ? QStringLiteral("파일") : bareExt + QStringLiteral(" 파일");
}

}  // namespace

void SetShellInfoProvider(TShellInfoProvider* Provider) {
  // The cached answers came from the previous provider, so they are dropped together with it.
  installedProvider = Provider;
  caches.reset();
}

TShellInfoProvider& ShellInfoProvider() {
  if (installedProvider != nullptr) return *installedProvider;
  static DesktopShellInfo desktop;
  return desktop;
}

int ImageIndexKey(const QString& Ext) { return ThreeLetterKey(Ext, u'a'); }
int FileTypeKey(const QString& Ext) { return ThreeLetterKey(Ext, u'A'); }

// Scans from the end, so "C:\dir.x\readme" stops at the backslash and has no extension, while
// "a.tar.gz" gives ".GZ".
QString ExtractUpperExt(const QString& Name) {
  for (qsizetype i = Name.size() - 1; i >= 0; --i) {
    const QChar c = Name[i];
    if (c == QLatin1Char('.')) return UpperAsciiLetters(Name.mid(i));
    if (c == QLatin1Char('\\') || c == QLatin1Char(':')) break;
  }
  return QString();
}

int32_t GetFileIconIndex(const QString& Name, bool RealFile, bool OpenIcon) {
  if (!RealFile && !OpenIcon) {
    const qsizetype dot = Name.lastIndexOf(QLatin1Char('.'));
    // Lower-casing lets "A.ZIP" and "b.zip" share one slot; the first name asked fills it for
    // both.
    const int key = dot < 0 ? -1 : ImageIndexKey(Name.mid(dot).toLower());
    if (key >= 0) {
      TImageIndexList& list = *Caches().imageIndexes;
      if (!list.Filled(key)) list.Fill(key, ShellInfoProvider().IconIndex(Name, false, false));
      return list.Index(key);
    }
  }
  return ShellInfoProvider().IconIndex(Name, RealFile, OpenIcon);
}

QString GetFileTypeName(const QString& Name, bool NoCache, bool RealFile) {
  const QString ext = ExtractUpperExt(Name);
  // Key -1 stands for every case that bypasses the cache: no extension, NoCache, or an extension
  // that is not three ASCII letters.
  const int key = ext.isEmpty() || NoCache ? -1 : FileTypeKey(ext);
  if (key < 0) return TypeNameOrFallback(Name, ext, RealFile);
  TFileTypeList& list = *Caches().fileTypes;
  if (!list.Filled(key)) list.Fill(key, ext, TypeNameOrFallback(Name, ext, RealFile));
  return list.TypeName(key);
}

int32_t TSystemImageList::Count() const { return SystemIconCount(); }

std::unique_ptr<TSystemImageList> CreateSystemImageList() {
  return std::make_unique<TSystemImageList>(32);
}

std::unique_ptr<TSystemImageList> CreateSmallSystemImageList() {
  return std::make_unique<TSystemImageList>(16);
}

int32_t SystemIconIndexOf(const QString& ThemeIconName) {
  return SystemIcons().IndexOf(ThemeIconName, QString(), false);
}

std::optional<TSystemIconName> SystemIconNameAt(int32_t Index) { return SystemIcons().At(Index); }
int32_t SystemIconCount() { return SystemIcons().Count(); }

// The next cached lookup makes new, empty caches.
void FreeShellCaches() { caches.reset(); }
