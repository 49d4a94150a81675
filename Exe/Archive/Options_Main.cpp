/*
 * Keeps the program's options in memory and stores them as text in the current user's registry
 * settings. TSettings turns typed reads and writes into text values, falling back on a caller's
 * default when a value is missing or unreadable. A table of rows links each option's stored name,
 * default text and field, and small visitors use it to set defaults, read and write. Defaults must
 * be in place before a load, because loading only overlays what is stored. The recent archives and
 * the viewer list have sections of their own; recent archives are read and written directly in the
 * settings, while viewers are kept in a list.
 */
#include "Exe/Archive/Options_Main.h"

#include "Exe/Archive/Utils.h"
#include "Platform/Registry.h"


#include <algorithm>
#include <cctype>
#include <array>
#include <variant>

namespace {

using Platform::RegistryKey;
using Platform::RegistryRoot;

// ---------------------------------------------------------------------------
// Text encodings of values

struct NamedColor {
  // The table of these is searched both ways, by value in ColorToText and by name in TextToColor,
  // so names and values both have to stay unique for a colour to survive a save and a load.
  const char* name;
  TColor value;
};

// Standard colours first, then the system colours (FF0000nn).
constexpr std::array<NamedColor, 52> kNamedColors = {{
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
    {"clNone", 0x1FFFFFFF},
    {"clDefault", 0x20000000},
    {"clScrollBar", kSystemColorBase | 0},
    {"clBackground", kSystemColorBase | 1},
    {"clActiveCaption", kSystemColorBase | 2},
    {"clInactiveCaption", kSystemColorBase | 3},
    {"clMenu", kSystemColorBase | 4},
    {"clWindow", kSystemColorBase | 5},
    {"clWindowFrame", kSystemColorBase | 6},
    {"clMenuText", kSystemColorBase | 7},
    {"clWindowText", kSystemColorBase | 8},
    {"clCaptionText", kSystemColorBase | 9},
    {"clActiveBorder", kSystemColorBase | 10},
    {"clInactiveBorder", kSystemColorBase | 11},
    {"clAppWorkSpace", kSystemColorBase | 12},
    {"clHighlight", kSystemColorBase | 13},
    {"clHighlightText", kSystemColorBase | 14},
    {"clBtnFace", kSystemColorBase | 15},
    {"clBtnShadow", kSystemColorBase | 16},
    {"clGrayText", kSystemColorBase | 17},
    {"clBtnText", kSystemColorBase | 18},
    {"clInactiveCaptionText", kSystemColorBase | 19},
    {"clBtnHighlight", kSystemColorBase | 20},
    {"cl3DDkShadow", kSystemColorBase | 21},
    {"cl3DLight", kSystemColorBase | 22},
    {"clInfoText", kSystemColorBase | 23},
    {"clInfoBk", kSystemColorBase | 24},
    {"clHotLight", kSystemColorBase | 26},
    {"clGradientActiveCaption", kSystemColorBase | 27},
    {"clGradientInactiveCaption", kSystemColorBase | 28},
    {"clMenuHighlight", kSystemColorBase | 29},
    {"clMenuBar", kSystemColorBase | 30},
}};

}  // namespace

// A value with a name is written by name, so 0x0000FF becomes "clRed". Others become "$" and eight
// hex digits: 0xFFFFD9 gives "$00FFFFD9". System colour index 25 has no table entry and so is
// written as hex too.
QString ColorToText(TColor color) {
  for (const NamedColor& named : kNamedColors) {
    if (named.value == color) return QString::fromLatin1(named.name);
  }
  return QStringLiteral("$%1").arg(color, 8, 16, QLatin1Char('0')).toUpper();
}

// Tries a colour name, then "$" with hex digits, then a decimal number, ignoring outer spaces and
// the case of names. Text that fits none of them gives no value, which lets ReadColor use its
// default.
std::optional<TColor> TextToColor(const QString& text) {
  const QString trimmed = text.trimmed();
  for (const NamedColor& named : kNamedColors) {
    if (trimmed.compare(QLatin1String(named.name), Qt::CaseInsensitive) == 0) return named.value;
  }
  if (trimmed.startsWith(QLatin1Char('$'))) {
    const QString digits = trimmed.mid(1);
    // The check below 128 keeps isxdigit within the range it is defined for. Testing each
    // character also refuses a sign, an inner space or a "0x" after the "$".
    const bool allHex = std::all_of(digits.begin(), digits.end(),
                                    [](QChar c) { return c.unicode() < 128 && isxdigit(c.unicode()) != 0; });
    // Eight hex digits fill exactly 32 bits, so a ninth is refused instead of being cut off by the
    // cast. A lone "$" is refused as well.
    if (digits.isEmpty() || digits.size() > 8 || !allHex) return std::nullopt;
    return static_cast<TColor>(digits.toULongLong(nullptr, 16));
  }
  // A negative number keeps its bit pattern: -16777211 is FF000005, the value of clWindow.
  if (const std::optional<int32_t> number = TextToInteger(trimmed)) return static_cast<TColor>(*number);
  return std::nullopt;
}

// Accepts decimal text with outer spaces, so " 70 " gives 70 and "070" is also 70, not octal.
// Empty text, "0x1F" and numbers beyond the int range, such as 3000000000, give no value.
std::optional<int32_t> TextToInteger(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok, 10);
  if (!ok) return std::nullopt;
  return static_cast<int32_t>(value);
}

// ---------------------------------------------------------------------------
// TSettings

TSettings::TSettings(const QString& keyPath) : keyPath_(keyPath) {
  // SectionPath joins by plain concatenation and depends on this closing backslash: "A\B" becomes
  // "A\B\", and section "Columns" then gives "A\B\Columns\".
  if (!keyPath_.endsWith(QLatin1Char('\\'))) keyPath_ += QLatin1Char('\\');
  // A key that cannot be made reads as empty; writing to it changes nothing.
  RegistryKey(RegistryRoot::CurrentUser, keyPath_, /*create=*/true);
}

// An empty section stands for the settings key itself. EraseSection and ReplaceSection build their
// path here too, so an empty name passed to them targets the whole key.
QString TSettings::SectionPath(const QString& section) const {
  return section.isEmpty() ? keyPath_ : keyPath_ + section + QLatin1Char('\\');
}

// The default replaces a missing value only; a stored empty text is returned as it is.
QString TSettings::ReadString(const QString& section, const QString& name, const QString& def) const {
  return Platform::ReadRegistryValue(RegistryRoot::CurrentUser, SectionPath(section), name).value_or(def);
}

// The default serves two cases, a missing value and a text that is not a number, so a damaged
// entry behaves as if it had never been written.
int32_t TSettings::ReadInteger(const QString& section, const QString& name, int32_t def) const {
  const std::optional<QString> text = Platform::ReadRegistryValue(RegistryRoot::CurrentUser, SectionPath(section), name);
  if (!text) return def;
  return TextToInteger(*text).value_or(def);
}

// Goes through the integer reader, so "2" or "-1" also count as true, while a word such as "yes"
// is no number and yields the default.
bool TSettings::ReadBool(const QString& section, const QString& name, bool def) const {
  return ReadInteger(section, name, def ? 1 : 0) != 0;
}

TColor TSettings::ReadColor(const QString& section, const QString& name, TColor def) const {
  const std::optional<QString> text = Platform::ReadRegistryValue(RegistryRoot::CurrentUser, SectionPath(section), name);
  if (!text) return def;
  return TextToColor(*text).value_or(def);
}

// Tells only whether a value is there; it may still hold text that ReadInteger or ReadColor would
// turn down in favour of the default.
bool TSettings::ValueExists(const QString& section, const QString& name) const {
  return Platform::ReadRegistryValue(RegistryRoot::CurrentUser, SectionPath(section), name).has_value();
}

QString BoolText(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

QString IntegerText(int32_t value) { return QString::number(value); }

// The single-value writers all end here and drop the result of WriteValues. A caller that needs to
// know whether the write succeeded calls WriteValues itself, as SaveOptions does.
void TSettings::WriteString(const QString& section, const QString& name, const QString& value) {
  WriteValues(section, {{name, value}});
}

bool TSettings::WriteValues(const QString& section, const TSettingValues& values) {
  return RegistryKey(RegistryRoot::CurrentUser, SectionPath(section)).WriteStrings(values);
}

void TSettings::WriteInteger(const QString& section, const QString& name, int32_t value) {
  WriteString(section, name, IntegerText(value));
}

void TSettings::WriteBool(const QString& section, const QString& name, bool value) {
  WriteString(section, name, BoolText(value));
}

void TSettings::WriteColor(const QString& section, const QString& name, TColor value) {
  WriteString(section, name, ColorToText(value));
}

QStringList TSettings::ReadSection(const QString& section) const {
  return RegistryKey(RegistryRoot::CurrentUser, SectionPath(section)).ValueNames();
}

TSettingValues TSettings::ReadSectionValues(const QString& section) const {
  return RegistryKey(RegistryRoot::CurrentUser, SectionPath(section)).ReadValues();
}

void TSettings::EraseSection(const QString& section) {
  Platform::DeleteRegistryKey(RegistryRoot::CurrentUser, SectionPath(section));
}

// Erasing first removes names that are not in the new list, which a plain write would leave
// behind. An empty list therefore just clears the section.
void TSettings::ReplaceSection(const QString& section, const TSettingValues& values) {
  // Has to be a named local: it then lives until the function returns and spans both the erase and
  // the write, where an unnamed temporary would end on this line.
  const Platform::RegistryBatch batch;
  EraseSection(section);
  if (!values.isEmpty()) WriteValues(section, values);
}

void TSettings::DeleteKey(const QString& section, const QString& name) {
  RegistryKey(RegistryRoot::CurrentUser, SectionPath(section)).DeleteValue(name);
}

std::unique_ptr<TSettings> OpenSettings(const QString& subKey) {
  QString path = QString::fromUtf16(kSettingsRoot);
  // The name is appended without adding a separator, so it must already fit the end of the root
  // path. The TSettings constructor adds only the closing backslash.
  if (!subKey.isEmpty()) path += subKey;
  return std::make_unique<TSettings>(path);
}

// ---------------------------------------------------------------------------
// The option table

namespace {

const QString kOptionsSection = QStringLiteral("Options");
const QString kReopenSection = QStringLiteral("Reopen");
const QString kViewersSection = QStringLiteral("Viewers");
const QString kExtractPathListSection = QStringLiteral("ExtractPathList");

// Decides which part of LoadOptions reads a row. Saving and setting defaults ignore the group.
enum class OptionGroup { A, B };

using OptionField = std::variant<bool TMainOptions::*, int32_t TMainOptions::*, TColor TMainOptions::*,
                                 QString TMainOptions::*>;

// One option. The default is text in the stored form and goes through the same parsers as a stored
// value. The type held in the variant picks the visitor overload, so a new option needs a field, a
// row and a larger array size. If a row is removed and the size stays, the array ends in a row
// with a null name and a null field pointer.
struct OptionRow {
  const char16_t* name;
  const char16_t* defaultText;
  OptionGroup group;
  OptionField field;
};

// Every stored option in the order it is read and written.
const std::array<OptionRow, 74> kOptionRows = {{
    {u"ExtractCurrentFolder", u"1", OptionGroup::A, &TMainOptions::ExtractCurrentFolder},
    {u"ExtractSubFolder", u"0", OptionGroup::A, &TMainOptions::ExtractSubFolder},
    {u"ExtractAuto", u"1", OptionGroup::A, &TMainOptions::ExtractAuto},
    {u"ExtractNewFolder", u"1", OptionGroup::A, &TMainOptions::ExtractNewFolder},
    {u"ExtractFileNameFolder", u"0", OptionGroup::A, &TMainOptions::ExtractFileNameFolder},
    {u"MakeExe", u"1", OptionGroup::A, &TMainOptions::MakeExe},
    {u"EMail", u"0", OptionGroup::A, &TMainOptions::EMail},
    {u"ArchiveAndEMail", u"0", OptionGroup::A, &TMainOptions::ArchiveAndEMail},
    {u"Preview", u"1", OptionGroup::A, &TMainOptions::Preview},
    {u"ArchiveToZip", u"1", OptionGroup::A, &TMainOptions::ArchiveToZip},
    {u"ArchiveToExe", u"0", OptionGroup::A, &TMainOptions::ArchiveToExe},
    {u"ArchiveToCab", u"0", OptionGroup::A, &TMainOptions::ArchiveToCab},
    {u"ArchiveToIso", u"0", OptionGroup::A, &TMainOptions::ArchiveToIso},
    {u"ArchiveFromMofra", u"1", OptionGroup::A, &TMainOptions::ArchiveFromMofra},
    {u"ArchiveToFolderName", u"1", OptionGroup::A, &TMainOptions::ArchiveToFolderName},
    {u"SubMenu", u"0", OptionGroup::A, &TMainOptions::SubMenu},
    {u"Icon", u"1", OptionGroup::A, &TMainOptions::Icon},
    {u"Magnat", u"1", OptionGroup::A, &TMainOptions::Magnat},
    {u"MagnatPower", u"10", OptionGroup::A, &TMainOptions::MagnatPower},
    {u"ListViewGridLines", u"1", OptionGroup::A, &TMainOptions::ListViewGridLines},
    {u"ListTreeSkin", u"1", OptionGroup::A, &TMainOptions::ListTreeSkin},
    {u"RaitoIsGraph", u"1", OptionGroup::A, &TMainOptions::RaitoIsGraph},
    {u"TreeViewLine", u"1", OptionGroup::A, &TMainOptions::TreeViewLine},
    {u"TreeViewColor", u"clWindow", OptionGroup::A, &TMainOptions::TreeViewColor},
    {u"ListViewColor", u"clWindow", OptionGroup::A, &TMainOptions::ListViewColor},
    {u"TreeViewFontColor", u"clWindowText", OptionGroup::A, &TMainOptions::TreeViewFontColor},
    {u"ListViewFontColor", u"clWindowText", OptionGroup::A, &TMainOptions::ListViewFontColor},
    {u"PreviewBackColor", u"$00FFFFD9", OptionGroup::A, &TMainOptions::PreviewBackColor},
    {u"PreviewFontColor", u"clMenuText", OptionGroup::A, &TMainOptions::PreviewFontColor},
    {u"PreviewCommentColor", u"clInfoBk", OptionGroup::A, &TMainOptions::PreviewCommentColor},
    {u"PreviewComment", u"1", OptionGroup::A, &TMainOptions::PreviewComment},
    {u"ShellExecAnimation", u"1", OptionGroup::A, &TMainOptions::ShellExecAnimation},
    {u"PreviewHeight4", u"103", OptionGroup::A, &TMainOptions::PreviewHeight4},
    {u"PreviewWidth", u"265", OptionGroup::A, &TMainOptions::PreviewWidth},
    {u"PreviewLeftWidth", u"140", OptionGroup::A, &TMainOptions::PreviewLeftWidth},
    {u"PreviewAutoExtract", u"1", OptionGroup::A, &TMainOptions::PreviewAutoExtract},
    {u"PreviewSetup", u"1", OptionGroup::A, &TMainOptions::PreviewSetup},
    {u"BmpToJpg", u"1", OptionGroup::A, &TMainOptions::BmpToJpg},
    {u"JpegCompressionQuality", u"70", OptionGroup::A, &TMainOptions::JpegCompressionQuality},
    {u"SendMailAndDelete", u"0", OptionGroup::A, &TMainOptions::SendMailAndDelete},
    {u"SaveExtractPath", u"0", OptionGroup::A, &TMainOptions::SaveExtractPath},
    {u"RowSelect", u"1", OptionGroup::A, &TMainOptions::RowSelect},
    {u"UseSetup", u"0", OptionGroup::A, &TMainOptions::UseSetup},
    {u"CloseAfterDownload", u"1", OptionGroup::A, &TMainOptions::CloseAfterDownload},
    {u"DefaultDeflateType", u"normal", OptionGroup::A, &TMainOptions::DefaultDeflateType},
    {u"LastDeflateType", u"0", OptionGroup::A, &TMainOptions::LastDeflateType},
    {u"AfterArchive", u"0", OptionGroup::A, &TMainOptions::AfterArchive},
    {u"ExplorerDeflateType", u"normal", OptionGroup::A, &TMainOptions::ExplorerDeflateType},
    {u"SplitFileExtIsOld", u"0", OptionGroup::A, &TMainOptions::SplitFileExtIsOld},
    {u"FileExplorerShowHidden", u"1", OptionGroup::A, &TMainOptions::FileExplorerShowHidden},
    {u"FileExplorerColorItem", u"1", OptionGroup::A, &TMainOptions::FileExplorerColorItem},
    {u"FileExplorerGridLine", u"1", OptionGroup::A, &TMainOptions::FileExplorerGridLine},
    {u"FileExplorerShow", u"0", OptionGroup::A, &TMainOptions::FileExplorerShow},
    {u"Reopen", u"1", OptionGroup::A, &TMainOptions::Reopen},
    {u"ReopenStatus", u"0", OptionGroup::A, &TMainOptions::ReopenStatus},
    {u"ReopenCount", u"10", OptionGroup::A, &TMainOptions::ReopenCount},
    {u"ReopenSort", u"1", OptionGroup::A, &TMainOptions::ReopenSort},
    {u"ReopenFullPath", u"0", OptionGroup::A, &TMainOptions::ReopenFullPath},
    {u"TaskAnimation", u"1", OptionGroup::A, &TMainOptions::TaskAnimation},
    {u"Widget", u"default", OptionGroup::A, &TMainOptions::Widget},
    {u"WidgetFade", u"1", OptionGroup::A, &TMainOptions::WidgetFade},
    {u"ExplorerMenu", u"1", OptionGroup::B, &TMainOptions::ExplorerMenu},
    {u"NewFolder", u"1", OptionGroup::B, &TMainOptions::NewFolder},
    {u"MofraFolder", u"1", OptionGroup::B, &TMainOptions::MofraFolder},
    {u"Cmd", u"0", OptionGroup::B, &TMainOptions::Cmd},
    {u"MofraFolderRandom", u"0", OptionGroup::B, &TMainOptions::MofraFolderRandom},
    {u"ModifyMFFolder", u"0", OptionGroup::B, &TMainOptions::ModifyMFFolder},
    {u"NewFolderAnimation", u"1", OptionGroup::B, &TMainOptions::NewFolderAnimation},
    {u"ExplorerThumbnail", u"1", OptionGroup::B, &TMainOptions::ExplorerThumbnail},
    {u"ExplorerThumbnailDate", u"0", OptionGroup::B, &TMainOptions::ExplorerThumbnailDate},
    {u"ExplorerThumbnailSize", u"0", OptionGroup::B, &TMainOptions::ExplorerThumbnailSize},
    {u"ExplorerThumbnailBackColor", u"clMenu", OptionGroup::B, &TMainOptions::ExplorerThumbnailBackColor},
    {u"ExplorerThumbnailTextColor", u"clWindowText", OptionGroup::B, &TMainOptions::ExplorerThumbnailTextColor},
    {u"ExplorerThumbnailInfoBackColor", u"clInfoBk", OptionGroup::B, &TMainOptions::ExplorerThumbnailInfoBackColor},
}};

// Helpers that apply one row to one TMainOptions, by the type of its field.
struct DefaultSetter {
  TMainOptions& options;
  const QString text;
  // A default text that cannot be parsed silently becomes false or 0 here, so a typing error in
  // the table shows up only as a wrong default. "70" gives 70, and "clWindow" goes through the
  // colour names.
  void operator()(bool TMainOptions::*field) const { options.*field = TextToInteger(text).value_or(0) != 0; }
  void operator()(int32_t TMainOptions::*field) const { options.*field = TextToInteger(text).value_or(0); }
  void operator()(TColor TMainOptions::*field) const { options.*field = TextToColor(text).value_or(0); }
  void operator()(QString TMainOptions::*field) const { options.*field = text; }
};

struct RowReader {
  TMainOptions& options;
  const TSettings& settings;
  const QString name;
  void operator()(bool TMainOptions::*field) const {
    // The field's present value is passed as the default, so a missing or unreadable entry leaves
    // the field unchanged. The other overloads do the same, which is why the defaults have to be
    // applied before reading.
    options.*field = settings.ReadBool(kOptionsSection, name, options.*field);
  }
  void operator()(int32_t TMainOptions::*field) const {
    options.*field = settings.ReadInteger(kOptionsSection, name, options.*field);
  }
  void operator()(TColor TMainOptions::*field) const {
    options.*field = settings.ReadColor(kOptionsSection, name, options.*field);
  }
  void operator()(QString TMainOptions::*field) const {
    options.*field = settings.ReadString(kOptionsSection, name, options.*field);
  }
};

struct RowText {
  // The reverse of RowReader: each overload writes text that the matching reader turns back into
  // the same value.
  const TMainOptions& options;
  QString operator()(bool TMainOptions::*field) const { return BoolText(options.*field); }
  QString operator()(int32_t TMainOptions::*field) const { return IntegerText(options.*field); }
  QString operator()(TColor TMainOptions::*field) const { return ColorToText(options.*field); }
  QString operator()(QString TMainOptions::*field) const { return options.*field; }
};

void ApplyDefaults(TMainOptions& options) {
  for (const OptionRow& row : kOptionRows)
    std::visit(DefaultSetter{options, QString::fromUtf16(row.defaultText)}, row.field);
}

// Visits only the rows of one group; fields of the other group keep what they hold.
void ReadGroup(TMainOptions& options, const TSettings& settings, OptionGroup group) {
  for (const OptionRow& row : kOptionRows) {
    if (row.group == group) std::visit(RowReader{options, settings, QString::fromUtf16(row.name)}, row.field);
  }
}

// Brings hand-edited or damaged values back into range after group A is read. A quality outside 1
// to 100 becomes 100, not the nearest limit, so -5 and 150 both give 100.
void ClampLoadedValues(TMainOptions& options) {
  if (options.JpegCompressionQuality <= 0 || options.JpegCompressionQuality > 100)
    options.JpegCompressionQuality = 100;
  // 3 becomes 5 and 50 becomes 30. AddToReopen counts on the lower limit: it starts shifting at
  // count - 2, which is then at least 3.
  options.ReopenCount = std::clamp(options.ReopenCount, 5, 30);
  // Makes the name independent of case, so code comparing it can expect lower case after a load.
  options.Widget = options.Widget.toLower();
}

TMainOptions MakeDefaultOptions() {
  TMainOptions options;
  ApplyDefaults(options);
  return options;
}

}  // namespace

// The one shared options object, filled with defaults on the first call and so usable before
// LoadOptions has run. Callers get a reference, and their changes stay in memory until they are
// saved.
TMainOptions& MainOptions() {
  static TMainOptions options = MakeDefaultOptions();
  return options;
}

// Assigns into the existing object, so references handed out earlier stay valid and see the
// defaults. The stored options are not touched.
void ResetMainOptions() { MainOptions() = MakeDefaultOptions(); }

int MainOptionCount() { return static_cast<int>(kOptionRows.size()); }

// Part 1 reads group A and the viewers, part 2 reads group B, 0 reads both, and other numbers read
// nothing. Values are laid over the current ones, so a second load does not bring back the default
// of a missing entry; call ResetMainOptions first for that.
void LoadOptions(int part) {
  const std::unique_ptr<TSettings> settings = OpenSettings();
  TMainOptions& options = MainOptions();
  if (part == 0 || part == 1) {
    ReadGroup(options, *settings, OptionGroup::A);
    ClampLoadedValues(options);
    LoadViewers();
  }
  if (part == 0 || part == 2) ReadGroup(options, *settings, OptionGroup::B);
}

// Writes both groups and the viewer list whatever was loaded before. After LoadOptions(1) alone,
// group B would be stored with its in-memory values, and a viewer list that was never loaded would
// empty its section.
bool SaveOptions() {
  const std::unique_ptr<TSettings> settings = OpenSettings();
  TSettingValues values;
  for (const OptionRow& row : kOptionRows)
    values.append({QString::fromUtf16(row.name), std::visit(RowText{MainOptions()}, row.field)});
  // The result covers the options only; the outcome of saving the viewers is not reported.
  const bool stored = settings->WriteValues(kOptionsSection, values);
  SaveViewers();
  return stored;
}

// Stores just these two values, so other option changes still waiting in memory are not written
// along with them.
void SaveDeflateType() {
  const std::unique_ptr<TSettings> settings = OpenSettings();
  settings->WriteValues(kOptionsSection,
                        {{QStringLiteral("DefaultDeflateType"), MainOptions().DefaultDeflateType},
                         {QStringLiteral("LastDeflateType"), BoolText(MainOptions().LastDeflateType)}});
}

// ---------------------------------------------------------------------------
// Recent archives

namespace {

// Puts path in slot 0 after moving slot k to k + 1 for k = from down to 0.
void PushReopenSlots(TSettings& settings, int from, const QString& path) {
  // All old slots are read into the list before anything is written, so no slot is overwritten
  // before it has been copied. With from = 2, slots 2, 1 and 0 go to 3, 2 and 1, and path takes
  // slot 0. A missing slot is passed on as an empty string.
  TSettingValues values;
  for (int k = from; k >= 0; --k)
    values.append({ReopenValueName(k + 1), settings.ReadString(kReopenSection, ReopenValueName(k), QString())});
  values.append({ReopenValueName(0), path});
  settings.WriteValues(kReopenSection, values);
}

}  // namespace

QString ReopenValueName(int index) {
  // The sign stands before four padded digits, so -3 gives "-0003" where 3 gives "0003". Widening
  // to 64 bits lets even the smallest int be negated.
  if (index < 0) return QStringLiteral("-%1").arg(-static_cast<qint64>(index), 4, 10, QLatin1Char('0'));
  return QStringLiteral("%1").arg(index, 4, 10, QLatin1Char('0'));
}

// Local file names on Linux tell case apart, so two paths that differ only in
// case are two archives and are compared exactly.
void AddToReopen(const QString& path) {
  // An empty path or one that is not on a fixed drive leaves the list as it was.
  if (path.isEmpty() || !IsOnFixedDrive(path)) return;
  const std::unique_ptr<TSettings> settings = OpenSettings();
  const int count = MainOptions().ReopenCount;
  for (int i = 0; i < count; ++i) {
    const QString stored = settings->ReadString(kReopenSection, ReopenValueName(i), QString());
    if (stored != path) continue;
    // Moves a known path to the front. Shifting stops at its own old slot, so it is not listed
    // twice and later slots stay put: adding c to a, b, c, d finds i = 2, shifts slots 1 and 0,
    // and gives c, a, b, d. At i = 0 nothing needs writing.
    if (i > 0) PushReopenSlots(*settings, i - 1, stored);
    return;
  }
  // A new path pushes the last one out: with a count of 10, slot 8 moves to slot 9 and replaces
  // the oldest entry.
  PushReopenSlots(*settings, count - 2, path);
}

void ClearReopen() { OpenSettings()->EraseSection(kReopenSection); }

void ClearExtractPathList() { OpenSettings()->EraseSection(kExtractPathListSection); }

// ---------------------------------------------------------------------------
// Viewers

QList<TViewer>& ViewerList() {
  // The single list behind loading, saving and lookup; a change made through the reference affects
  // GetViewer at once but is stored only by SaveViewers.
  static QList<TViewer> viewers;
  return viewers;
}

// The program path is kept whole: a path cut short would name another file.
// Each link is read as its name and value, so that an extension holding "="
// comes back as it was stored.
void LoadViewers() {
  QList<TViewer>& viewers = ViewerList();
  // Without this a second load would double the entries. It also discards changes that have not
  // been saved.
  viewers.clear();
  const std::unique_ptr<TSettings> settings = OpenSettings();
  for (const auto& [ext, program] : settings->ReadSectionValues(kViewersSection)) {
    if (!ext.isEmpty()) viewers.append({ext, program});
  }
  // GetViewer takes the first match, so order matters when extensions differ only in case; the
  // stable sort keeps such entries in the order they were read.
  std::stable_sort(viewers.begin(), viewers.end(), [](const TViewer& a, const TViewer& b) {
    return a.Ext.compare(b.Ext, Qt::CaseInsensitive) < 0;
  });
}

// Replaces the whole section so that a viewer removed from the list also disappears from the
// settings. Extensions are stored in upper case, "txt" as "TXT", which does not disturb the lookup
// because it ignores case.
void SaveViewers() {
  const std::unique_ptr<TSettings> settings = OpenSettings();
  TSettingValues values;
  for (const TViewer& viewer : ViewerList()) values.append({viewer.Ext.toUpper(), viewer.Program});
  settings->ReplaceSection(kViewersSection, values);
}

QString GetViewer(const QString& fileName) {
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  const qsizetype separator =
      std::max({fileName.lastIndexOf(QLatin1Char('\\')), fileName.lastIndexOf(QLatin1Char('/')),
                fileName.lastIndexOf(QLatin1Char(':'))});
  // A dot before the last separator belongs to a folder: in "C:\a.b\readme" the dot is at 4 and
  // the separator at 6, so there is no extension. "x.tar.gz" looks up "gz", and a name ending in a
  // dot finds nothing.
  if (dot < 0 || dot < separator) return QString();
  const QString ext = fileName.mid(dot + 1);
  if (ext.isEmpty()) return QString();
  for (const TViewer& viewer : ViewerList()) {
    if (viewer.Ext.compare(ext, Qt::CaseInsensitive) == 0) return viewer.Program;
  }
  return QString();
}

// ---------------------------------------------------------------------------
// Compression level texts

QString DeflateTypeToStr(uint8_t level) {
  // Level 2 and unknown levels share "normal", so a level of 9 comes back from StrToDeflateType as
  // 2.
  switch (level) {
    case 0: return QStringLiteral("store");
    case 1: return QStringLiteral("fast");
    case 3: return QStringLiteral("extra");
    default: return QStringLiteral("normal");
  }
}

// The comparison is exact, so "Fast" or an empty text falls through to 2, the normal level. For
// levels 0 to 3 this undoes DeflateTypeToStr.
uint8_t StrToDeflateType(const QString& text) {
  if (text == QLatin1String("extra")) return 3;
  if (text == QLatin1String("normal")) return 2;
  if (text == QLatin1String("fast")) return 1;
  if (text == QLatin1String("store")) return 0;
  return 2;
}
