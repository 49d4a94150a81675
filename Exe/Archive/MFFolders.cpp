/*
 * Arranges an archive's entries as a folder tree, as groups by extension or by date, as one flat
 * list, or as a search result. Update gives the root every entry number and calls Build, which
 * puts files into FileEntries and passes other numbers to subfolders; in the folder tree a
 * subfolder is split further only when its own Build runs. Nodes hold entry numbers, so a changed
 * TFileList needs Clear and a new Update. Lookup, insertion and sorting of subfolders share
 * CompareFolderText, and the binary search depends on that order.
 */
#include "Exe/Archive/MFFolders.h"

#include "Exe/Archive/MFUnicode.h"
#include "Exe/Archive/UserInterface_Shell.h"
#include "Platform/MessagePump.h"

#include <QCollator>
#include <QLocale>
#include <QSet>

#include <algorithm>

namespace {

// Real folders in the tree keep their trailing "\" in Name, so a stored folder "..\" is not
// mistaken for this one.
const QString kParentName = QStringLiteral("..");

// From the last "." to the end, dot included; empty without a dot.
QString ExtensionOf(const QString& Name) {
  // "a.tar.gz" gives ".gz"; a dot at position 0 counts too, so ".profile" is all extension.
  const qsizetype dot = Name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : Name.mid(dot);
}

template <typename T>
int Order(T A, T B) {
  // Compared and not subtracted, since the difference of two 64-bit sizes need not fit an int.
  return A < B ? -1 : (B < A ? 1 : 0);
}

// Where the first Depth folder names of an archive path end: just after its
// Depth-th "\"; the path's end when it is not that deep. Folders shown as
// one may be spelt in texts of different lengths (a name composed in one
// entry, decomposed in another), so a level is found by counting names.
qsizetype FolderLevelEnd(const QString& Path, qsizetype Depth) {
  // In "a\bc\" depth 0 ends at 0, depth 1 at 2 and depth 2 at 5; depth 3 finds no further "\" and
  // gives the length, 5.
  qsizetype end = 0;
  for (qsizetype level = 0; level < Depth; ++level) {
    const qsizetype slash = Path.indexOf(QLatin1Char('\\'), end);
    if (slash < 0) return Path.size();
    end = slash + 1;
  }
  return end;
}

// The shell keeps one type name per extension: sorting by type makes no
// display texts.
QString TypeNameOf(const TFileItem& Item) {
  // Item is const, so texts not yet made read as empty and the shell's name is used.
  const QString& shown = Item.Strings->TypeName;
  return shown.isEmpty() ? GetFileTypeName(Item.Name, false, false) : shown;
}

// The mask a search text makes when it holds "*" (any run of characters) or
// "?" (one character), matched against a whole subject; an empty pattern
// when the text holds neither.
QRegularExpression SearchMask(const QString& ComposedText, bool CaseSensitive) {
  QString pattern;
  qsizetype literalStart = 0;
  for (qsizetype i = 0; i < ComposedText.size(); ++i) {
    const QChar c = ComposedText[i];
    if (c != u'*' && c != u'?') continue;
    // The stretch between two wildcards is escaped, so that its dots and brackets stand for
    // themselves: "a.b*" becomes "a\.b.*".
    pattern += QRegularExpression::escape(QStringView(ComposedText).mid(literalStart, i - literalStart));
    pattern += c == u'*' ? QStringLiteral(".*") : QStringLiteral(".");
    literalStart = i + 1;
  }
  // Each wildcard adds at least a dot, so the pattern is empty here only when there was none.
  // PassesTextTest tells the two kinds of search apart by this.
  if (pattern.isEmpty()) return {};
  pattern += QRegularExpression::escape(QStringView(ComposedText).mid(literalStart));
  QRegularExpression::PatternOptions options = QRegularExpression::DotMatchesEverythingOption;
  if (!CaseSensitive) options |= QRegularExpression::CaseInsensitiveOption;
  // Anchored at both ends, "*.txt" does not find "a.txt.bak".
  return QRegularExpression(QRegularExpression::anchoredPattern(pattern), options);
}

}  // namespace

int CompareFolderText(const QString& A, const QString& B) {
  static const QCollator collator = [] {
    QCollator c{QLocale(QLocale::Korean, QLocale::SouthKorea)};
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  // Lower-casing both sides keeps case out of the result even where the collator's backend does
  // not honour the setting.
  return collator.compare(A.toLower(), B.toLower());
}

qsizetype FolderSpellingLength(const QString& Path, const QString& Folder) {
  // The plain prefix test settles paths spelt like Folder; just the others are cut at the same
  // depth and compared by the collator. The result is the length of the folder part in Path's own
  // spelling, or -1 when Path lies elsewhere; an empty Folder gives 0.
  if (Path.startsWith(Folder, Qt::CaseInsensitive)) return Folder.size();
  const qsizetype end = FolderLevelEnd(Path, Folder.count(QLatin1Char('\\')));
  return CompareFolderText(Path.left(end), Folder) == 0 ? end : -1;
}

// ---------------------------------------------------------------------------
// TFolder

TFolder::TFolder(TFileList* Owner) : Owner(Owner) {}

TFolder::~TFolder() { Clear(); }

TFolder* TFolder::SubFolders(int32_t Position) { return subFolders_.at(size_t(Position)).get(); }

TFileItem* TFolder::Files(int32_t Position) { return Entry(FileEntries.Items(Position)); }

void TFolder::Update() {
  if (Updated) return;
  Name.clear();
  Path.clear();
  // Clear also resets Built, without which Build would return at once, and Updated, which is
  // therefore set last.
  Clear();
  for (int32_t i = 0; i < Owner->Count(); ++i) AllEntries.Add(i);
  Build();
  Updated = true;
}

// Leaves Name and Path alone, but resets the flags, so that the folder can be built and sorted
// afresh.
void TFolder::Clear() {
  while (!subFolders_.empty()) subFolders_.pop_back();
  AllEntries.Clear();
  FileEntries.Clear();
  Built = Updated = HasSubFolders = Sorted = Descending = false;
  SortKey = 0;
}

// Position must be the one FindSubFolder gave, save for the ".." entry at 0, or the order that its
// search needs is broken. The returned pointer stays good when more folders are inserted, since
// just the owning pointers move.
TFolder* TFolder::AddSubFolder(const QString& SubName, const QString& SubPath, int32_t Position) {
  std::unique_ptr<TFolder> folder = NewFolder();
  folder->ParentFolder = this;
  folder->Name = SubName;
  folder->Path = SubPath;
  TFolder* added = folder.get();
  subFolders_.insert(subFolders_.begin() + Position, std::move(folder));
  HasSubFolders = true;
  return added;
}

// Binary search, valid while the subfolders stand in ascending order, as they do during Build. On
// a miss Position is where the name belongs: looking for "b\" among "a\" and "c\" ends with low =
// 1.
bool TFolder::FindSubFolder(const QString& SubName, int32_t& Position) const {
  int32_t low = 0;
  int32_t high = int32_t(subFolders_.size()) - 1;
  while (low <= high) {
    const int32_t middle = (low + high) / 2;
    const int order = CompareFolderText(subFolders_[size_t(middle)]->Name, SubName);
    if (order == 0) {
      Position = middle;
      return true;
    }
    if (order < 0)
      low = middle + 1;
    else
      high = middle - 1;
  }
  Position = low;
  return false;
}

QStringList TFolder::StoredPaths(bool StoredBytes) const {
  const qsizetype depth = Path.count(QLatin1Char('\\'));
  QStringList paths;
  // The views point into the items' own Path strings, which stay in place during this call; text
  // is copied just for a spelling not met before.
  QSet<QStringView> seen;
  for (int32_t i = 0; i < AllEntries.Count(); ++i) {
    const TFileItem& item = *Entry(AllEntries.Items(i));
    const QStringView spelling = QStringView(item.Path).left(FolderLevelEnd(item.Path, depth));
    // Folders whose stored bytes differ can read alike once bytes have become replacement
    // characters, and seen would then merge them. These entries are told apart by the stored name,
    // cut at the same depth.
    if (StoredBytes && !item.StoredName().isEmpty() && spelling.contains(QChar::ReplacementCharacter)) {
      const QString stored = BytesToName(item.StoredName());
      const QString storedSpelling = stored.left(FolderLevelEnd(stored, depth));
      if (!paths.contains(storedSpelling)) paths << storedSpelling;
    } else if (!seen.contains(spelling)) {
      seen.insert(spelling);
      paths << spelling.toString();
    }
  }
  return paths;
}

// The comparison ignores case, so ".TXT" and ".txt" share a group, named after the first one met.
// Numbers go straight into the group's FileEntries; its AllEntries stays empty.
void TFolder::AddToGroup(const QString& Key, int32_t Number) {
  int32_t position = 0;
  TFolder* group = FindSubFolder(Key, position) ? subFolders_[size_t(position)].get()
                                                : AddSubFolder(Key, Path + Key, position);
  group->FileEntries.Add(Number);
}

void TFolder::SqueezeSubFolders() {
  for (const std::unique_ptr<TFolder>& sub : subFolders_) {
    sub->AllEntries.Squeeze();
    sub->FileEntries.Squeeze();
  }
}

int TFolder::CompareEntries(uint8_t Key, int32_t A, int32_t B) const {
  TFileItem& a = *Entry(A);
  TFileItem& b = *Entry(B);
  int order = 0;
  switch (Key) {
    case 1: order = Order(a.Size, b.Size); break;
    case 2: order = Order(a.PackedSize, b.PackedSize); break;
    case 3: order = Order(a.Ratio, b.Ratio); break;
    case 4: order = CompareFolderText(TypeNameOf(a), TypeNameOf(b)); break;
    case 5: order = Order(a.DateTime, b.DateTime); break;
    case 6: order = Order(a.Attributes, b.Attributes); break;
    case 7: order = CompareFolderText(a.Path, b.Path); break;
    case 8: order = CompareFolderText(AnsiToWide(a.Comment()), AnsiToWide(b.Comment())); break;
    default: break;
  }
  // Ties go to the name and then the path; key 0 has no case of its own and so sorts by name.
  // Descending turns the tie-breaks round as well.
  if (order == 0) order = CompareFolderText(a.Name, b.Name);
  if (order == 0 && Key != 7) order = CompareFolderText(a.Path, b.Path);
  return Descending ? -order : order;
}

void TFolder::Sort(uint8_t Key) {
  // Reads the former SortKey and Sorted, so it must come before they are set: the same key again
  // reverses the direction, another key starts ascending.
  Descending = Key == SortKey && Sorted ? !Descending : false;
  SortKey = Key;
  Sorted = true;
  // A key at or above FolderSortKeyCount stands for no column and brings back the build order of
  // the files.
  if (Key < FolderSortKeyCount)
    FileEntries.Sort([this, Key](int32_t a, int32_t b) { return CompareEntries(Key, a, b); });
  else
    FileEntries.RestoreOrder();
  if (subFolders_.size() > 1) SortSubFolders();
}

void TFolder::SortSubFolders() {
  std::stable_sort(subFolders_.begin(), subFolders_.end(),
                   [this](const std::unique_ptr<TFolder>& a, const std::unique_ptr<TFolder>& b) {
                     const bool aParent = a->Name == kParentName;
                     const bool bParent = b->Name == kParentName;
                     // ".." stays first in both directions. For two such entries the answer is
                     // false, as a strict ordering requires.
                     if (aParent || bParent) return aParent && !bParent;
                     const int order = CompareFolderText(a->Name, b->Name);
                     return Descending ? order > 0 : order < 0;
                   });
}

// With Sorted off, the next Sort starts ascending even for the same key. Subfolders stay where the
// last sort put them.
void TFolder::Unsort() {
  Sorted = false;
  FileEntries.RestoreOrder();
}

// ---------------------------------------------------------------------------
// The five kinds

void TAllFolder::Build() {
  if (Built) return;
  const auto isFile = [this](int32_t Number) { return !Entry(Number)->Name.isEmpty(); };
  int32_t files = 0;
  // Counted in a pass of its own, so that the exact room is known before the first number is
  // added. A folder entry has an empty Name and is left out.
  for (int32_t i = 0; i < AllEntries.Count(); ++i) files += isFile(AllEntries.Items(i));
  FileEntries.Reserve(files);
  for (int32_t i = 0; i < AllEntries.Count(); ++i) {
    const int32_t number = AllEntries.Items(i);
    if (isFile(number)) FileEntries.Add(number);
  }
  HasSubFolders = false;
  Built = true;
}

QString TDirectoryFolder::GetCaption() {
  return Name.endsWith(QLatin1Char('\\')) ? Name.chopped(1) : Name;
}

// Splits the entries one level deep, by what follows this folder's part of each Path. In folder
// "a\" the path "a\b\c\" has start 2 and its next "\" at 3, so the entry goes to subfolder "b\";
// the path "a\" has no further "\", so a file there belongs to this folder.
void TDirectoryFolder::Build() {
  if (Built) return;
  const bool showProgress = !ParentFolder && Progress && Progress->GetVisible();
  const int32_t count = AllEntries.Count();
  if (showProgress) {
    Progress->SetPosition(0);
    // The build moves the bar through the upper half, from count to twice count, one step for each
    // entry.
    Progress->SetMax(int64_t(count) * 2);
    Progress->SetPosition(count);
  }
  // Each entry spells this folder its own way (see FolderLevelEnd).
  const qsizetype depth = Path.count(QLatin1Char('\\'));
  for (int32_t i = 0; i < count; ++i) {
    const int32_t number = AllEntries.Items(i);
    const TFileItem& item = *Entry(number);
    const qsizetype start = FolderLevelEnd(item.Path, depth);
    const qsizetype slash = item.Path.indexOf(QLatin1Char('\\'), start);
    if (slash < 0) {
      if (!item.Name.isEmpty()) FileEntries.Add(number);
    } else {
      const QString subName = item.Path.mid(start, slash + 1 - start);
      int32_t position = 0;
      TFolder* sub = FindSubFolder(subName, position) ? SubFolders(position)
                                                      : AddSubFolder(subName, Path + subName, position);
      sub->AllEntries.Add(number);
      // A further "\" after the subfolder's part shows that it has folders of its own, which is
      // thus known before its Build has run.
      if (!sub->HasSubFolders && item.Path.indexOf(QLatin1Char('\\'), slash + 1) >= 0) sub->HasSubFolders = true;
    }
    if (showProgress) Progress->SetPosition(Progress->GetPosition() + 1);
  }
  SqueezeSubFolders();
  // Must follow the loop: ".." at position 0 stands outside the sorted order that FindSubFolder
  // needs. The root has no parent and gets no such entry.
  if (ParentFolder) AddSubFolder(kParentName, kParentName, 0);
  if (showProgress) Progress->SetVisible(false);
  Built = true;
}

QString TFileTypeFolder::GetCaption() {
  // Made at the first call and kept; Name is the extension, so the caption ends in, say, "
  // (.txt)".
  if (TypeCaption.isEmpty())
    TypeCaption = GetFileTypeName(Name, false, false) + QStringLiteral(" (") + Name + QLatin1Char(')');
  return TypeCaption;
}

int32_t TFileTypeFolder::ImageIndex() {
  if (TypeIconIndex < 0) TypeIconIndex = GetFileIconIndex(Name, false, false);
  return TypeIconIndex;
}

void TFileTypeFolder::Build() {
  if (Built) return;
  for (int32_t i = 0; i < AllEntries.Count(); ++i) {
    const int32_t number = AllEntries.Items(i);
    const QString& name = Entry(number)->Name;
    // Names without a dot share the group with the empty key.
    if (!name.isEmpty()) AddToGroup(ExtensionOf(name), number);
  }
  SqueezeSubFolders();
  // AddSubFolder has set this to true for the groups, so it is put back after the last one is
  // made.
  HasSubFolders = false;
  Built = true;
}

// The time of day is dropped. A value outside the representable span has an invalid date, whose
// text is empty, so such entries form one group.
QString TFileDateFolder::DateGroupName(TDateTime DateTime) {
  return SplitDateTime(DateTime).Date.toString(QStringLiteral("yyyy-MM-dd"));
}

void TFileDateFolder::Build() {
  if (Built) return;
  for (int32_t i = 0; i < AllEntries.Count(); ++i) {
    const int32_t number = AllEntries.Items(i);
    const TFileItem& item = *Entry(number);
    if (!item.Name.isEmpty()) AddToGroup(DateGroupName(item.DateTime), number);
  }
  SqueezeSubFolders();
  HasSubFolders = false;
  Built = true;
}

// ---------------------------------------------------------------------------
// Search

// "txt", ".txt" and "*.txt", as users type an extension in file dialogs,
// all name the extension ".txt".
void TSearchFolder::SetExtension(const QString& Value) {
  // Drops the "*" alone and keeps the dot. An empty value stays empty and, with UseExtension,
  // finds the names that have no dot.
  const QString typed = Value.startsWith(QLatin1String("*.")) ? Value.mid(1) : Value;
  Extension = !typed.isEmpty() && !typed.startsWith(QLatin1Char('.')) ? QLatin1Char('.') + typed : typed;
}

// Both texts composed (NFC): a name stored decomposed, as archives made on
// macOS hold Korean names, holds the text typed that looks the same.
bool TSearchFolder::MatchesText(const QString& Subject, const QString& ComposedText) const {
  // QString::contains would find an empty text in every name.
  if (ComposedText.isEmpty()) return false;  // an empty text occurs nowhere
  return Subject.normalized(QString::NormalizationForm_C)
      .contains(ComposedText, CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

// A text with "*" or "?" is a mask, as users type them in file dialogs:
// "*.txt" finds the names that end in ".txt", and with TextInPath also the
// entries whose stored path matches ("문서\*.txt"). Any other text is
// looked for inside the name, or inside the folder path with TextInPath.
bool TSearchFolder::PassesTextTest(const TFileItem& Item, const QString& ComposedText) const {
  if (mask_.pattern().isEmpty())
    return MatchesText(Item.Name, ComposedText) || (TextInPath && MatchesText(Item.Path, ComposedText));
  const auto matches = [this](const QString& Subject) {
    return mask_.match(Subject.normalized(QString::NormalizationForm_C)).hasMatch();
  };
  // With the path included, "*" runs across "\" too: "a\*.txt" also finds "a\b\c.txt".
  return matches(Item.Name) || (TextInPath && matches(Item.Path + Item.Name));
}

// An entry must pass each test that is switched on. The extension must equal LowerExtension whole,
// so the caller lower-cases it beforehand.
bool TSearchFolder::Passes(const TFileItem& Item, const QString& ComposedText, const QString& LowerExtension) const {
  if (Item.Name.isEmpty()) return false;
  if (UseText && !PassesTextTest(Item, ComposedText)) return false;
  if (UseExtension && ExtensionOf(Item.Name).toLower() != LowerExtension) return false;
  if (UseDate && !(DateFrom <= Item.DateTime && Item.DateTime <= DateTo)) return false;
  // The limit itself passes either way: with SizeLimit 100 an entry of 100 bytes is both "at most"
  // and "at least".
  if (UseSize && (SizeAtMost ? Item.Size > SizeLimit : Item.Size < SizeLimit)) return false;
  return true;
}

bool TSearchFolder::Search() {
  Aborted = false;
  FileEntries.Clear();
  if (Progress) {
    Progress->SetPosition(0);
    Progress->SetMax(100);
  }
  const QString composedText = Text.normalized(QString::NormalizationForm_C);
  // Made once from the composed text and before the loop, because PassesTextTest reads mask_ for
  // every entry.
  mask_ = SearchMask(composedText, CaseSensitive);
  const QString lowerExtension = Extension.toLower();
  const int32_t count = Owner->Count();
  // Aborted is read again on each round, since it can change while ProcessMessages runs.
  for (int32_t i = 0; i < count && !Aborted; ++i) {
    if (Passes(*Entry(i), composedText, lowerExtension)) FileEntries.Add(i);
    // Widened first, as i * 100 exceeds 32 bits from i = 21,474,837 on. With 200 entries, i = 50
    // gives 25.
    if (Progress) Progress->SetPosition(int64_t(i) * 100 / count);
    Platform::ProcessMessages();
  }
  // A search broken off leaves an empty result and not the part found so far.
  if (Aborted) FileEntries.Clear();
  // The new result is in listing order: no column may claim another order.
  SortKey = 0;
  Sorted = false;
  return !Aborted;
}
