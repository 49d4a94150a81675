// Per-entry header lists that extractors and writers build before a run and
// then work through by index, and E_RAISE, the exception the engine raises.
//
// Records live in a deque, so a record handed out by GetRecord stays where it
// is while more records are added; changes made through it stay in the list.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "Exe/Archive/Engine/dozConsts.h"

// The engine's exception. Carries the text of an engine message; the number is
// kept as well so callers need not match texts.
class E_RAISE : public std::runtime_error {
 public:
  explicit E_RAISE(const std::string& message, int32_t code = 0)
      : std::runtime_error(message), code_(code) {}
  int32_t ECode() const { return code_; }

 private:
  int32_t code_;
};

// A list of fixed records, each optionally with a block of raw header bytes.
// A list is filled either with an extra block for every record or with none.
template <class Record>
class THeaderObj {
 public:
  static constexpr size_t RecordSize = sizeof(Record);

  // Appends a copy of Record, and of Extra when one is given with a length
  // above 0. False (and nothing added) when memory runs out.
  bool AddRecord(const Record& record, const void* extra, size_t extraLength) {
    try {
      RecordList.push_back(record);
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (extra != nullptr && extraLength > 0) {
      try {
        const auto* bytes = static_cast<const uint8_t*>(extra);
        ExtraList.emplace_back(bytes, bytes + extraLength);
      } catch (const std::bad_alloc&) {
        RecordList.pop_back();
        return false;
      }
    }
    ++RecordCount;
    return true;
  }

  // Record Index, as the list holds it. Index must lie in 0 .. RecordCount - 1.
  Record* GetRecord(int32_t index) { return &RecordList.at(static_cast<size_t>(index)); }
  const Record* GetRecord(int32_t index) const { return &RecordList.at(static_cast<size_t>(index)); }

  // The extra block of record Index (empty when the list carries none).
  const std::vector<uint8_t>& GetExtra(int32_t index) const {
    return ExtraList.at(static_cast<size_t>(index));
  }
  bool HasExtras() const { return !ExtraList.empty(); }

  virtual void ClearList() {
    ExtraList.clear();
    RecordList.clear();
    RecordCount = 0;
  }
  void DoneList() { ClearList(); }

  virtual ~THeaderObj() = default;

  uint32_t RecordCount = 0;
  std::deque<std::vector<uint8_t>> ExtraList;
  std::deque<Record> RecordList;
};

// The extractors' record: 24 raw bytes whose layout each format's extractor
// defines (attributes, disk, offsets...). Use ReadRecord/WriteRecord with a
// trivially copyable struct of at most 24 bytes.
struct alignas(8) TUnBaseRecord {
  std::array<uint8_t, 24> Bytes{};
};
static_assert(sizeof(TUnBaseRecord) == 24);

class TUnBaseHeaderObj : public THeaderObj<TUnBaseRecord> {
 public:
  void InitList() { ClearList(); }

  template <class T>
  static TUnBaseRecord MakeRecord(const T& value) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(TUnBaseRecord));
    TUnBaseRecord record;
    std::memcpy(record.Bytes.data(), &value, sizeof(T));
    return record;
  }
  template <class T>
  bool AddRecordAs(const T& value, const void* extra = nullptr, size_t extraLength = 0) {
    return AddRecord(MakeRecord(value), extra, extraLength);
  }
  template <class T>
  T ReadRecord(int32_t index) const {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(TUnBaseRecord));
    T value;
    std::memcpy(&value, GetRecord(index)->Bytes.data(), sizeof(T));
    return value;
  }
  template <class T>
  void WriteRecord(int32_t index, const T& value) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(TUnBaseRecord));
    std::memcpy(GetRecord(index)->Bytes.data(), &value, sizeof(T));
  }
};

// Appends a copy of Record to a collector list (the extraction engine's
// alternate outputs); always True unless memory runs out.
inline bool AppendCopy(TUnBaseHeaderObj& collector, const TUnBaseRecord& record) {
  return collector.AddRecord(record, nullptr, 0);
}

// The update engine's per-entry record.
struct TCompressFileInfo {
  std::string SourcePath;          // file to add, or empty for an entry of the old archive
  uint8_t Action = 0;              // the update engine's entry action
  int64_t LocalHeaderOffset = 0;   // in the old archive, or in the new one once written
  uint16_t HighUnpackedSize = 0;   // upper 16 bits of the sizes
  uint16_t HighPackedSize = 0;
  bool EncryptedHeader = false;
  TEncryptionMethod EncryptionMethod = emNone;
  std::string Comment;             // entry comment bytes as stored (length = size)
  int64_t OldCentralExtraPos = 0;  // position of the old central extra field
  std::array<uint8_t, 11> AesExtra{};
  int32_t ReplacesEntry = -1;      // the old entry a file of this run takes the place of
};

class TCompressHeaderObj : public THeaderObj<TCompressFileInfo> {
 public:
  void InitList() { ClearList(); }

  // Appends Name, RootLength and the record with its extra block together.
  bool AddEntry(const TCompressFileInfo& info, uint16_t extraLength, int16_t rootLength,
                const void* extra, const std::string& name) {
    try {
      NameList.push_back(name);
      RootLengthList.push_back(rootLength);
    } catch (const std::bad_alloc&) {
      TrimNamesTo(RecordCount);
      return false;
    }
    if (!AddRecord(info, extra, extraLength)) {
      TrimNamesTo(RecordCount);
      return false;
    }
    return true;
  }

  void ClearList() override {
    THeaderObj::ClearList();
    NameList.clear();
    RootLengthList.clear();
    ListChanged = false;
  }

  std::deque<std::string> NameList;
  std::deque<int16_t> RootLengthList;
  bool ListChanged = false;

 private:
  void TrimNamesTo(size_t count) {
    if (NameList.size() > count) NameList.resize(count);
    if (RootLengthList.size() > count) RootLengthList.resize(count);
  }
};
