/*
 * Holds the visible-column flags of the archive list as six shared sets plus one switch, and moves
 * them between memory and the settings. One table ties each set to its stored name and built-in
 * default; loading, saving and resetting all walk that table. A load falls back on whatever a set
 * holds at that moment, so with nothing stored the defaults from start-up stay in place. Views get
 * a reference to the shared set, so a change made through it is what the next save writes.
 */
#include "Exe/Archive/Options_Columns.h"

#include "Exe/Archive/Options_Main.h"

namespace {

constexpr TColumnSet kCommonDefault = {true, true, false, true, true, true, true, true, true};
constexpr TColumnSet kAllDefault = {true, true, true, true, true, true, true, true, true};
constexpr TColumnSet kFolderDefault = {true, true, false, true, true, true, true, false, true};
constexpr TColumnSet kFileTypeDefault = {true, true, false, true, false, true, true, true, true};
constexpr TColumnSet kFileDateDefault = {true, true, false, true, true, false, true, true, true};
constexpr TColumnSet kSearchDefault = {true, true, true, true, true, true, true, true, true};

// Ties a stored name to the live set and to the default it returns to. A set left out of the table
// below would be neither loaded, saved nor reset.
struct StoredSet {
  const char16_t* name;
  TColumnSet* set;
  const TColumnSet* defaults;
};

// In the order the sets are read and written.
const std::array<StoredSet, 6> kStoredSets = {{
    {u"Common", &CommonColumnSet, &kCommonDefault},
    {u"All", &AllColumnSet, &kAllDefault},
    {u"Folder", &FolderColumnSet, &kFolderDefault},
    {u"FileType", &FileTypeColumnSet, &kFileTypeDefault},
    {u"FileDate", &FileDateColumnSet, &kFileDateDefault},
    {u"Search", &SearchColumnSet, &kSearchDefault},
}};

QString ColumnsSection() { return QStringLiteral("Columns"); }
QString OptionsSection() { return QStringLiteral("Options"); }
QString CommonColumnsName() { return QStringLiteral("CommonColumns"); }

// "Folder" and 7 make "Folder7". Flags are stored by position, so reordering the columns would
// hand stored flags to other columns.
QString ElementName(const QString& setName, int element) { return setName + QString::number(element); }

}  // namespace

const std::array<TColumnInfo, ColumnCount> ColumnInfos = {{
    {u"이름", 130, false},
    {u"원본 크기", 70, true},
    {u"압축 크기", 70, true},
    {u"압축률", 53, true},
    {u"종류", 120, false},
    {u"수정한 날짜", 150, false},
    {u"특성", 60, false},
    {u"경로", 100, false},
    {u"설명", 100, false},
}};

TColumnSet CommonColumnSet = kCommonDefault;
TColumnSet AllColumnSet = kAllDefault;
TColumnSet FolderColumnSet = kFolderDefault;
TColumnSet FileTypeColumnSet = kFileTypeDefault;
TColumnSet FileDateColumnSet = kFileDateDefault;
TColumnSet SearchColumnSet = kSearchDefault;
bool CommonColumns = false;

TColumnSet& GetColumnSet(int viewKind) {
  if (CommonColumns) return CommonColumnSet;
  // GetColumnSetOfKind answers an unknown number with the common set, so a kind such as 7 has to
  // become 4 before it is passed on.
  const bool listedKind = viewKind >= 0 && viewKind <= 3;
  return GetColumnSetOfKind(listedKind ? viewKind : 4);  // every other view shows the search set
}

TColumnSet& GetColumnSetOfKind(int kind) {
  switch (kind) {
    case 0: return AllColumnSet;
    case 1: return FolderColumnSet;
    case 2: return FileTypeColumnSet;
    case 3: return FileDateColumnSet;
    case 4: return SearchColumnSet;
    default: return CommonColumnSet;
  }
}

namespace {

void ReadSet(const TSettings& settings, TColumnSet& set, const QString& name) {
  for (int element = 0; element < ColumnCount; ++element)
    set[element] = settings.ReadBool(ColumnsSection(), ElementName(name, element), set[element]);
  // Comes after the loop to override it: a stored "All0" of 0 still leaves the name column
  // visible.
  set[0] = true;
}

void AppendSetValues(TSettingValues& values, const TColumnSet& set, const QString& name) {
  for (int element = 0; element < ColumnCount; ++element)
    values.append({ElementName(name, element), BoolText(set[element])});
}

}  // namespace

void LoadColumnSet(TColumnSet& set, const QString& name) { ReadSet(*OpenSettings(), set, name); }

void SaveColumnSet(const TColumnSet& set, const QString& name) {
  TSettingValues values;
  AppendSetValues(values, set, name);
  OpenSettings()->WriteValues(ColumnsSection(), values);
}

void LoadColumnSets() {
  const std::unique_ptr<TSettings> settings = OpenSettings();
  for (const StoredSet& stored : kStoredSets) ReadSet(*settings, *stored.set, QString::fromUtf16(stored.name));
  CommonColumns = settings->ReadBool(OptionsSection(), CommonColumnsName(), CommonColumns);
}

void SaveColumnSets() {
  const std::unique_ptr<TSettings> settings = OpenSettings();
  // Six sets of nine flags make 54 values, gathered for a single write; the switch follows on its
  // own because it lives in another section.
  TSettingValues values;
  for (const StoredSet& stored : kStoredSets) AppendSetValues(values, *stored.set, QString::fromUtf16(stored.name));
  settings->WriteValues(ColumnsSection(), values);
  settings->WriteBool(OptionsSection(), CommonColumnsName(), CommonColumns);
}

void ResetColumnSets() {
  // Changes memory only; the stored values stay as they are until SaveColumnSets runs.
  for (const StoredSet& stored : kStoredSets) *stored.set = *stored.defaults;
  CommonColumns = false;
}
