// The entries of an open archive: TFileList holds one TFileItem per entry in
// listing order (an entry's number is its position), TIndex a sortable list of
// entry numbers that can return to its build order. Also the formatters of the
// texts the list views show.
#pragma once

#include "Exe/Archive/MFDateTime.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QSharedData>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

// Attribute bits of an entry.
enum : int32_t {
  faReadOnly = 0x01,
  faHidden = 0x02,
  faSysFile = 0x04,
  faDirectory = 0x10,
  faArchive = 0x20,
  faCompressed = 0x800,
  faEncrypted = 0x4000,
};

// Size of the header that traditional ZIP encryption puts before the data.
inline constexpr int64_t ZipCryptoHeaderSize = 12;

// Display texts of an entry, made the first time a view shows it.
struct TFileItemString {
  QString TypeName;
  QString SizeText;
  QString PackedText;
  QString RatioText;
  QString DateText;
  QString AttributesText;
  QString Spare1;  // nothing fills the two spare texts
  QString Spare2;
  QString CommentText;
  QString IndexText;
};

// An entry's display texts, held only once they are made: a list of 100,000
// entries of which a view shows a screenful carries no texts for the rest.
// Read through a const item before they are made, they are all empty;
// written through a non-const one, they come into being.
class TFileItemTexts {
 public:
  TFileItemTexts() = default;
  TFileItemTexts(const TFileItemTexts& Other) { *this = Other; }
  TFileItemTexts& operator=(const TFileItemTexts& Other) {
    if (this != &Other) texts_ = Other.texts_ ? std::make_unique<TFileItemString>(*Other.texts_) : nullptr;
    return *this;
  }
  TFileItemTexts(TFileItemTexts&&) noexcept = default;
  TFileItemTexts& operator=(TFileItemTexts&&) noexcept = default;

  const TFileItemString* operator->() const { return texts_ ? texts_.get() : &None(); }
  TFileItemString* operator->() {
    if (!texts_) texts_ = std::make_unique<TFileItemString>();
    return texts_.get();
  }
  const TFileItemString& operator*() const { return *operator->(); }
  TFileItemString& operator*() { return *operator->(); }
  bool Made() const { return texts_ != nullptr; }

 private:
  static const TFileItemString& None();
  std::unique_ptr<TFileItemString> texts_;
};

// A value that most entries leave empty, such as an entry's comment: the
// record holds one pointer, null while the value is empty, else to a box
// that copies of the record share (a new value gets a new box, so a box
// never changes). Reads as the value it holds (an empty one when none).
template <typename T>
class TRareValue {
 public:
  TRareValue() = default;
  TRareValue(const T& Value) { *this = Value; }
  TRareValue& operator=(const T& Value) {
    box_ = Value.isEmpty() ? nullptr : new TBox(Value);
    return *this;
  }

  const T& Value() const { return box_ ? box_->Value : Empty(); }
  operator const T&() const { return Value(); }
  operator QByteArrayView() const
    requires std::is_same_v<T, QByteArray>
  {
    return Value();
  }
  bool isEmpty() const { return !box_; }
  friend bool operator==(const TRareValue& A, const T& B) { return A.Value() == B; }
  friend bool operator==(const TRareValue& A, const char* B) { return A.Value() == B; }

 private:
  struct TBox : QSharedData {
    explicit TBox(const T& Given) : Value(Given) {}
    const T Value;
  };
  static const T& Empty() {
    static const T none;
    return none;
  }
  QExplicitlySharedDataPointer<TBox> box_;
};

// One entry. The fields are ordered by size so that the record packs
// tightly: an archive may list hundreds of thousands of them.
struct TFileItem {
  int32_t Index = 0;   // position in its TFileList, set by Add
  int32_t Number = 0;  // the entry's number in the handler's outside library, else 0
  int32_t Ratio = 0;   // percent, as the lister computes it
  int32_t Attributes = 0;
  uint32_t CRC = 0;
  int32_t IconIndex = 0;  // index in the process-wide icon list, set with the texts
  uint16_t HandlerWord = 0;
  uint16_t HandlerWord2 = 0;
  bool Encrypted = false;
  bool Filled = false;  // display texts made
  // Encrypted with the traditional ZIP cipher, whose 12-byte header is counted
  // in PackedSize; the shown packed size leaves it out. Other kinds of
  // encryption have no such header.
  bool ZipCryptoHeader = false;
  int64_t Size = 0;
  int64_t PackedSize = 0;  // includes the 12-byte header when ZipCryptoHeader is set
  TDateTime DateTime = 0;  // local time; 0 = none
  int64_t HandlerValue1 = 0;
  int64_t HandlerValue2 = 0;
  QString FullName;  // path inside the archive, "\" between parts
  // File-name part; empty for a folder entry. TFileList::Add lets it share
  // FullName's memory.
  QString Name;
  // Folder part: ends in "\" when not empty, never begins with one. Entries
  // of one folder share one copy (TFileList::Add).
  QString Path;
  TRareValue<QString> HandlerText;  // for the handler's own use
  TFileItemTexts Strings;

  // 8-bit, as the engine hands it over (see AnsiToWide).
  const QByteArray& Comment() const { return rareBytes_.Value().Comment; }
  void SetComment(const QByteArray& Value);
  // The name's bytes as the archive stores them ("\" between parts), kept
  // only when FullName may not give them back: a name made in another code
  // page reads with a replacement character for each byte that is no UTF-8.
  const QByteArray& StoredName() const { return rareBytes_.Value().StoredName; }
  void SetStoredName(const QByteArray& Value);

 private:
  // The comment and the stored name behind one pointer: few entries have
  // either, and every entry of a long list would pay for a second pointer.
  struct TRareBytes {
    QByteArray Comment;
    QByteArray StoredName;
    bool isEmpty() const { return Comment.isEmpty() && StoredName.isEmpty(); }
  };
  TRareValue<TRareBytes> rareBytes_;
};

// The part of Text from From to its end, sharing Text's memory (a tail ends
// where Text ends, so it keeps its terminating zero); a copy when Text does
// not own its characters.
QString TailOf(const QString& Text, qsizetype From);

class TFileList {
 public:
  TFileList() = default;
  ~TFileList();
  TFileList(const TFileList&) = delete;
  TFileList& operator=(const TFileList&) = delete;

  // Takes the item over (it moves into the list's own storage, so pointers
  // to the given item are no longer valid); its Index becomes its position.
  // Returns the item as the list holds it.
  TFileItem* Add(std::unique_ptr<TFileItem> Item);
  // Disposes every item, last first, and clears Comment.
  void Clear();
  // Disposes one item; the items after it move up and keep their Index.
  void Delete(int32_t Position);
  int32_t Count() const { return count_; }
  // Throws std::out_of_range for a position outside the list.
  TFileItem* Items(int32_t Position) const;

  // Makes the entry's display texts and icon index, once.
  void FillDisplayStrings(int32_t Position);

  QString Comment;  // the archive comment

 private:
  // Items live in blocks of this many, each allocated once: no allocation
  // and no pointer per item, and an item never moves while entries are added.
  static constexpr int32_t kBlockItems = 256;

  TFileItem& Slot(int32_t Position) const {
    return blocks_[size_t(Position / kBlockItems)][Position % kBlockItems];
  }
  // Moves the item's FullName into the shared name block, lets its Name share
  // that FullName and its Path the copy that earlier entries of its folder
  // hold.
  void ShareNames(TFileItem& Item);
  // Text as a string inside the current name block: full names lie side by
  // side there, each ending in a zero, instead of one allocation (header and
  // allocator overhead) each. Every such string holds a reference to the
  // block, so the block lives as long as any of them; one that is changed
  // while the block is shared gets a copy of its own, as Qt strings do.
  // Long texts keep their own memory.
  QString InNameBlock(const QString& Text);

  static constexpr qsizetype kNameBlockChars = 16384;

  std::vector<std::unique_ptr<TFileItem[]>> blocks_;
  int32_t count_ = 0;
  QSet<QString> paths_;  // one copy of every folder path in the list
  QString nameBlock_;                  // the block being filled; holds one reference
  char16_t* nameBlockFree_ = nullptr;  // where the next name goes
  qsizetype nameBlockRoom_ = 0;        // characters left in the block
};

// Answers negative, zero or positive for two entry numbers.
using TIndexCompare = std::function<int(int32_t, int32_t)>;

// A list that holds 0, 1, 2, ... in that order, as an index of every entry
// does, keeps only their count until another number breaks the run; the
// numbers of a longer list lie in one array.
class TIndex {
 public:
  void Add(int32_t Number);
  void AddIndex(const TIndex& Other);
  void Assign(const TIndex& Other);
  // Empties the list and forgets the order saved by Sort.
  void Clear();
  // The first sort saves the current order for RestoreOrder.
  void Sort(const TIndexCompare& Compare);
  // Puts back the order from before the first sort; nothing when unsorted.
  void RestoreOrder();
  int32_t Count() const { return run_ + int32_t(numbers_.size()); }
  // Throws std::out_of_range for a position outside the list.
  int32_t Items(int32_t Position) const {
    if (run_ == 0) return numbers_.at(size_t(Position));
    if (Position < 0 || Position >= run_) throw std::out_of_range("TIndex::Items");
    return Position;
  }
  bool Contains(int32_t Number) const;
  bool HasSavedOrder() const { return savedOrder_.has_value(); }
  // Room for Count numbers in all, so that storing them allocates once; a
  // list that stays a run of 0, 1, 2, ... allocates nothing.
  void Reserve(int32_t Count);
  // Gives back the room that growing left unused.
  void Squeeze();

 private:
  // Turns the run of 0, 1, 2, ... into stored numbers.
  void StoreRun();

  int32_t run_ = 0;  // the list is 0 .. run_ - 1 while numbers_ is empty
  int32_t reserved_ = 0;  // room to take when the numbers are first stored
  std::vector<int32_t> numbers_;
  std::optional<std::vector<int32_t>> savedOrder_;
};

// "yyyy-mm-dd 오전|오후 h:nn" on a 12-hour clock, whatever the locale; "" for 0.
QString FormatItemDate(TDateTime DateTime);
// R, H, S, A, C, E for the bits 1, 2, 4, 0x20, 0x800 and 0x4000 that are set.
QString FormatAttributes(int32_t Attributes);
// Decimal digits with "," between groups of three (1234567 gives 1,234,567).
QString FormatThousands(int64_t Value);
QString Int64ToWideStr(int64_t Value);
// Every A and every B in Text becomes C.
QByteArray ReplaceChars(QByteArray Text, char A, char B, char C);
