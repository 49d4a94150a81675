// The entries of an open archive: TFileList holds one TFileItem per entry in
// listing order (an entry's number is its position), TIndex a sortable list of
// entry numbers that can return to its build order. Also the formatters of the
// texts the list views show.
#pragma once

#include "Exe/Archive/MFDateTime.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

struct TFileItem {
  int32_t Index = 0;   // position in its TFileList, set by Add
  int32_t Number = 0;  // the entry's number in the handler's outside library, else 0
  QString FullName;    // path inside the archive, "\" between parts
  QString Name;         // file-name part; empty for a folder entry
  QString Path;         // folder part: ends in "\" when not empty, never begins with one
  int64_t Size = 0;
  int64_t PackedSize = 0;  // includes the 12-byte header when ZipCryptoHeader is set
  int32_t Ratio = 0;       // percent, as the lister computes it
  TDateTime DateTime = 0;  // local time; 0 = none
  int32_t Attributes = 0;
  QByteArray Comment;  // 8-bit, as the engine hands it over (see AnsiToWide)
  bool Encrypted = false;
  uint32_t CRC = 0;
  int32_t IconIndex = 0;    // index in the process-wide icon list, set with the texts
  QString HandlerText;      // for the handler's own use
  uint16_t HandlerWord = 0;
  int64_t HandlerValue1 = 0;
  int64_t HandlerValue2 = 0;
  uint16_t HandlerWord2 = 0;
  bool Filled = false;  // display texts made
  TFileItemString Strings;
  // Encrypted with the traditional ZIP cipher, whose 12-byte header is counted
  // in PackedSize; the shown packed size leaves it out. Other kinds of
  // encryption have no such header.
  bool ZipCryptoHeader = false;
};

class TFileList {
 public:
  TFileList() = default;
  ~TFileList();
  TFileList(const TFileList&) = delete;
  TFileList& operator=(const TFileList&) = delete;

  // Takes ownership; the item's Index becomes its position. Returns the item.
  TFileItem* Add(std::unique_ptr<TFileItem> Item);
  // Disposes every item, last first, and clears Comment.
  void Clear();
  // Disposes one item; the items after it keep their Index.
  void Delete(int32_t Position);
  int32_t Count() const { return int32_t(items_.size()); }
  // Throws std::out_of_range for a position outside the list.
  TFileItem* Items(int32_t Position) const { return items_.at(size_t(Position)).get(); }

  // Makes the entry's display texts and icon index, once.
  void FillDisplayStrings(int32_t Position);

  QString Comment;  // the archive comment

 private:
  std::vector<std::unique_ptr<TFileItem>> items_;
};

// Answers negative, zero or positive for two entry numbers.
using TIndexCompare = std::function<int(int32_t, int32_t)>;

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
  int32_t Count() const { return int32_t(numbers_.size()); }
  // Throws std::out_of_range for a position outside the list.
  int32_t Items(int32_t Position) const { return numbers_.at(size_t(Position)); }
  bool Contains(int32_t Number) const;
  bool HasSavedOrder() const { return savedOrder_.has_value(); }

 private:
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
