/*
 * Stores an archive's entries in blocks and cuts what each costs in memory: short full names are
 * packed into shared character blocks, equal folder paths share one string, and display texts wait
 * until they are asked for. Add works in a fixed order: store, number, correct an escaping name,
 * then share the strings, because sharing needs the final Name and Path. TIndex keeps entry
 * numbers apart from the items, so sorting moves numbers and no item. The formatters at the end
 * make the texts that FillDisplayStrings stores.
 */
#include "Exe/Archive/MFFileList.h"

#include "Exe/Archive/Engine/dozGbls.h"
#include "Exe/Archive/MFUnicode.h"
#include "Exe/Archive/UserInterface_Shell.h"

#include <algorithm>
#include <stdexcept>

const TFileItemString& TFileItemTexts::None() {
  static const TFileItemString none;
  return none;
}

QString TailOf(const QString& Text, qsizetype From) {
  if (From <= 0) return Text;
  if (From >= Text.size()) return QString();
  // A copy of Text's data pointer holds one more reference to its memory;
  // it then begins later, as Qt's own strings do after removing a head.
  QString::DataPointer text = Text.data_ptr();
  if (!text.isMutable()) return Text.mid(From);
  // Begin and size move in this copy alone, Text keeps its own. For "ab\c.txt" and From = 3 the
  // begin moves by 3 and the size drops from 8 to 5.
  text.setBegin(text.data() + From);
  text.size -= From;
  return QString(std::move(text));
}

void TFileItem::SetComment(const QByteArray& Value) {
  // The shared box cannot be changed, so both values are copied out, one is replaced and a new box
  // is made. Assigning a fresh record instead would lose the stored name.
  TRareBytes bytes = rareBytes_;
  bytes.Comment = Value;
  rareBytes_ = bytes;
}

void TFileItem::SetStoredName(const QByteArray& Value) {
  TRareBytes bytes = rareBytes_;
  bytes.StoredName = Value;
  rareBytes_ = bytes;
}

namespace {

// Whether no extraction writes the entry, its name leaving the destination
// (see LeavesTheDestination). Only a name with "..", a leading "\" or a
// colon second can: the others are not looked at further.
bool NameLeavesTheDestination(const QString& FullName) {
  // A cheap filter that lets through harmless names such as "a..b" as well; LeavesTheDestination
  // then decides.
  const bool mayLeave =
      FullName.startsWith(u'\\') || (FullName.size() > 1 && FullName[1] == u':') || FullName.contains(u"..");
  return mayLeave && LeavesTheDestination(FullName.toUtf8().toStdString());
}

// An entry whose name leaves the destination lies in the root under its
// whole name: its folder parts would make folders of the window's tree that
// no extraction makes ("..", which passes for the way up, "c:", one without
// a name). A folder entry of such a name shows nowhere.
void PlaceEscapingNameInTheRoot(TFileItem& Item) {
  if (Item.Path.isEmpty() || !NameLeavesTheDestination(Item.FullName)) return;
  Item.Path.clear();
  if (!Item.Name.isEmpty()) Item.Name = Item.FullName;
}

}  // namespace

TFileList::~TFileList() { Clear(); }

TFileItem* TFileList::Add(std::unique_ptr<TFileItem> Item) {
  if (!Item) throw std::invalid_argument("TFileList::Add: no item");
  // A block is added just when the present ones are full: with 256 items in one block, 256 / 256
  // equals the block count of 1.
  if (size_t(count_ / kBlockItems) == blocks_.size()) blocks_.push_back(std::make_unique<TFileItem[]>(kBlockItems));
  TFileItem& slot = Slot(count_);
  slot = std::move(*Item);
  slot.Index = count_++;
  PlaceEscapingNameInTheRoot(slot);
  ShareNames(slot);
  return &slot;
}

TFileItem* TFileList::Items(int32_t Position) const {
  if (Position < 0 || Position >= count_) throw std::out_of_range("TFileList::Items");
  return &Slot(Position);
}

QString TFileList::InNameBlock(const QString& Text) {
  const qsizetype length = Text.size();
  // Names of 1024 characters or more stay out, so when a name does not fit and a new block is
  // begun, less than a sixteenth of the old one is left unused.
  if (length == 0 || length >= kNameBlockChars / 16) return Text;
  if (length + 1 > nameBlockRoom_) {
    nameBlock_ = QString(kNameBlockChars, Qt::Uninitialized);
    // The block's own pointer is taken while the list holds its only
    // reference; the names share the block from then on.
    nameBlockFree_ = nameBlock_.data_ptr().data();
    nameBlockRoom_ = kNameBlockChars;
  }
  // Written through the saved pointer: asking nameBlock_ for writable characters would detach it
  // into a copy once names share it.
  std::copy_n(reinterpret_cast<const char16_t*>(Text.constData()), length, nameBlockFree_);
  nameBlockFree_[length] = u'\0';
  QString::DataPointer name = nameBlock_.data_ptr();
  name.setBegin(nameBlockFree_);
  name.size = length;
  nameBlockFree_ += length + 1;
  // The closing zero counts too: a name of 9 characters takes 10.
  nameBlockRoom_ -= length + 1;
  return QString(std::move(name));
}

void TFileList::ShareNames(TFileItem& Item) {
  Item.FullName = InNameBlock(Item.FullName);
  const qsizetype tail = Item.FullName.size() - Item.Name.size();
  const QChar* name = Item.Name.constData();
  const bool shared = name >= Item.FullName.constData() && name < Item.FullName.constData() + Item.FullName.size();
  // Name gives up its own memory when it equals the end of FullName: for "a\b.txt" and "b.txt" the
  // tail starts at 7 - 5 = 2. The test for a negative tail must come before sliced, which requires
  // a position inside the text.
  if (!Item.Name.isEmpty() && tail >= 0 && !shared && QStringView(Item.FullName).sliced(tail) == Item.Name)
    Item.Name = TailOf(Item.FullName, tail);
  if (Item.Path.isEmpty()) return;
  const auto known = paths_.constFind(Item.Path);
  if (known == paths_.cend())
    paths_.insert(Item.Path);
  else
    Item.Path = *known;
}

void TFileList::Clear() {
  // From the end, Delete has no later items to move; from the front, each call would shift all the
  // rest.
  for (int32_t i = Count() - 1; i >= 0; --i) Delete(i);
  paths_.clear();
  nameBlock_.clear();
  nameBlockFree_ = nullptr;
  nameBlockRoom_ = 0;
  Comment.clear();
}

void TFileList::Delete(int32_t Position) {
  if (Position < 0 || Position >= count_) throw std::out_of_range("TFileList::Delete");
  // The items themselves move down one slot, so a pointer obtained earlier for this position or a
  // later one now shows another entry or an emptied slot.
  for (int32_t i = Position; i + 1 < count_; ++i) Slot(i) = std::move(Slot(i + 1));
  Slot(--count_) = TFileItem();
  // Going from 257 items to 256 empties the second block, which is freed here.
  if (count_ % kBlockItems == 0) blocks_.pop_back();
}

namespace {

QString ShownPackedSize(const TFileItem& item) {
  int64_t packed = item.PackedSize;
  if (item.Encrypted && item.ZipCryptoHeader) packed -= ZipCryptoHeaderSize;
  // A recorded size smaller than the header would come out negative: 5 - 12 is shown as 0.
  return FormatThousands(std::max<int64_t>(packed, 0));
}

}  // namespace

// Does not look at Filled itself: a second call makes all the texts again from the item's present
// values.
void TFileList::FillDisplayStrings(int32_t Position) {
  TFileItem& item = *Items(Position);
  TFileItemString& texts = *item.Strings;
  item.Filled = true;
  item.IconIndex = GetFileIconIndex(item.Name, false, false);
  texts.IndexText = Int64ToWideStr(item.Index);
  texts.SizeText = FormatThousands(item.Size);
  texts.RatioText = Int64ToWideStr(item.Ratio);
  texts.TypeName = GetFileTypeName(item.Name, false, false);
  texts.DateText = FormatItemDate(item.DateTime);
  texts.AttributesText = FormatAttributes(item.Attributes);
  texts.PackedText = ShownPackedSize(item);
  // Puts a comment of several lines on one row; a CR LF pair becomes two spaces.
  texts.CommentText = AnsiToWide(ReplaceChars(item.Comment(), '\r', '\n', ' '));
}

// The run lasts while each number equals the count so far. After 0, 1, 2 run_ is 3; adding 5 then
// stores 0, 1, 2 and appends 5. From the first stored number or saved order on, numbers go into
// the array.
void TIndex::Add(int32_t Number) {
  if (numbers_.empty() && !savedOrder_ && Number == run_) {
    ++run_;
    return;
  }
  StoreRun();
  numbers_.push_back(Number);
  // A number added after sorting belongs to the build order too, so that
  // RestoreOrder cannot lose it.
  if (savedOrder_) savedOrder_->push_back(Number);
}

void TIndex::StoreRun() {
  if (!numbers_.empty() || (run_ == 0 && reserved_ == 0)) return;
  // The extra one is room for the number that broke the run.
  numbers_.reserve(size_t(std::max(reserved_, run_ + 1)));
  for (int32_t number = 0; number < run_; ++number) numbers_.push_back(number);
  // Must return to 0, as Count adds both forms and Items chooses between them by run_.
  run_ = 0;
}

void TIndex::AddIndex(const TIndex& Other) {
  // Added to itself, the list would grow with each Add and the loop below would never reach its
  // end, so a copy is walked. StoreRun comes first because a run has nothing in numbers_ to copy.
  if (&Other == this) {
    StoreRun();
    const std::vector<int32_t> copy = numbers_;
    for (int32_t number : copy) Add(number);
    return;
  }
  for (int32_t i = 0; i < Other.Count(); ++i) Add(Other.Items(i));
}

void TIndex::Assign(const TIndex& Other) {
  // Clear would empty the source as well.
  if (&Other == this) return;
  Clear();
  AddIndex(Other);
}

void TIndex::Clear() {
  run_ = reserved_ = 0;
  numbers_.clear();
  savedOrder_.reset();
}

void TIndex::Sort(const TIndexCompare& Compare) {
  StoreRun();
  // Later sorts start from the order on screen, and the stable sort keeps ties as the sort before
  // left them; the saved order still dates from before the first sort.
  if (!savedOrder_) savedOrder_ = numbers_;
  std::stable_sort(numbers_.begin(), numbers_.end(),
                   [&Compare](int32_t a, int32_t b) { return Compare(a, b) < 0; });
}

void TIndex::RestoreOrder() {
  if (!savedOrder_) return;
  numbers_ = std::move(*savedOrder_);
  savedOrder_.reset();
}

bool TIndex::Contains(int32_t Number) const {
  if (run_ > 0) return Number >= 0 && Number < run_;
  return std::find(numbers_.begin(), numbers_.end(), Number) != numbers_.end();
}

void TIndex::Reserve(int32_t Count) {
  reserved_ = std::max(Count, 0);
  if (!numbers_.empty()) numbers_.reserve(size_t(reserved_));
}

void TIndex::Squeeze() { numbers_.shrink_to_fit(); }

QString FormatItemDate(TDateTime DateTime) {
  if (DateTime == 0) return QString();
  const TDateTimeParts parts = SplitDateTime(DateTime);
  if (!parts.Date.isValid()) return QString();
  const int hour = parts.Time.hour();
  // Hours 0 and 12 both show as 12: 00:05 gives 오전 12:05, 13:05 gives 오후 1:05.
  const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
  return QStringLiteral("%1-%2-%3 %4 %5:%6")
      .arg(parts.Date.year(), 4, 10, QLatin1Char('0'))
      .arg(parts.Date.month(), 2, 10, QLatin1Char('0'))
      .arg(parts.Date.day(), 2, 10, QLatin1Char('0'))
      .arg(hour < 12 ? QStringLiteral("오전") : QStringLiteral("오후"))
      .arg(hour12)
      .arg(parts.Time.minute(), 2, 10, QLatin1Char('0'));
}

QString FormatAttributes(int32_t Attributes) {
  static constexpr struct {
    int32_t bit;
    char letter;
  } kLetters[] = {{faReadOnly, 'R'},   {faHidden, 'H'},     {faSysFile, 'S'},
                  {faArchive, 'A'},    {faCompressed, 'C'}, {faEncrypted, 'E'}};
  QString text;
  for (const auto& entry : kLetters) {
    if (Attributes & entry.bit) text += QLatin1Char(entry.letter);
  }
  return text;
}

QString FormatThousands(int64_t Value) {
  // The magnitude as unsigned, so that the smallest int64 has one too.
  const uint64_t magnitude = Value < 0 ? 0 - uint64_t(Value) : uint64_t(Value);
  const QString digits = QString::number(magnitude);
  QString text;
  text.reserve(digits.size() + digits.size() / 3 + 1);
  if (Value < 0) text += QLatin1Char('-');
  for (qsizetype i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits from it to the end number a multiple of three:
    // in 1234567 at i = 1 (6 left) and i = 4 (3 left).
    if (i > 0 && (digits.size() - i) % 3 == 0) text += QLatin1Char(',');
    text += digits[i];
  }
  return text;
}

QString Int64ToWideStr(int64_t Value) { return QString::number(Value); }

QByteArray ReplaceChars(QByteArray Text, char A, char B, char C) {
  for (char& c : Text) {
    if (c == A || c == B) c = C;
  }
  return Text;
}
