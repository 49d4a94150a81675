#include "Exe/Archive/Engine/dozUUDecode.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string_view>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozGbls.h"

namespace {

constexpr size_t kBlock = 32768;
constexpr size_t kMaxHeaderLine = 256;
// What is kept of a line: far more than any encoder writes on one (a UU or
// XX line carries at most 63 bytes, a Base64 line of uuencode -m 57).
constexpr size_t kLongestLine = 1 << 20;
constexpr size_t kBase64LineLength = 76;
constexpr int32_t kUnexpectedEndOfLine = 25177;
constexpr int32_t kEolNotFound = 25178;
constexpr int32_t kLineBeforeBegin = 25241;
constexpr int16_t kNotInAlphabet = -1;

const std::string kXxAlphabet = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const std::string kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string UuAlphabet() {
  std::string alphabet = "`";
  for (char c = 0x21; c <= 0x5F; ++c) alphabet += c;
  return alphabet;
}

bool IsDecimal(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  const size_t digits = i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  return i > digits;
}

// "end", alone or followed by a blank. A data line may start with those three
// letters too (a Base64 line, or an XX or UU line of some lengths) and is
// decoded.
bool IsEndLine(const std::string& line) {
  return StartsWithNoCase(line, "end") && (line.size() == 3 || line[3] == ' ' || line[3] == '\t');
}

enum class TEncodedLine : uint8_t { Data, End, NextFile };

// What a line inside an encoded file is: its end line, the "====" line of a
// "begin-base64" block and the boundary line of the MIME part it is in end
// it; the begin line of another file starts that file, and the one before
// it was cut short (no data line starts that way).
TEncodedLine KindOfLine(const std::string& line, bool base64Block) {
  if (line.rfind("--=", 0) == 0 || IsEndLine(line) || (base64Block && line.rfind("====", 0) == 0))
    return TEncodedLine::End;
  return UuBeginPrefixLength(line) != 0 ? TEncodedLine::NextFile : TEncodedLine::Data;
}

constexpr std::string_view kBase64Header = "Content-Transfer-Encoding: Base64";
constexpr std::string_view kAttachmentLine = "Content-Disposition: attachment; filename=\"";
constexpr size_t kLongestEncodedName = 255;

class EQuietEnd {};

// The line's first character, read in the alphabet, counts the bytes the line
// holds: four characters for every three of them follow (an encoder may add a
// character or two after them).
bool LengthFitsCount(const std::string& line, const std::string& alphabet) {
  if (line.empty()) return false;
  const size_t count = alphabet.find(line[0]);
  if (count == std::string::npos) return false;
  const size_t expected = 1 + (count + 2) / 3 * 4;
  return line.size() >= expected && line.size() <= expected + 2;
}

}  // namespace

// ---------------------------------------------------------------------------
// Lines

TTextLineReader::TTextLineReader(TStream32& stream) : stream_(stream), bufferOffset_(stream.Position()) {
  unread_ = std::max<int64_t>(stream.Size() - stream.Position(), 0);
}

bool TTextLineReader::Fill() {
  if (unread_ <= 0) return false;
  std::string block(static_cast<size_t>(std::min<int64_t>(unread_, kBlock)), '\0');
  const int32_t n = stream_.Read(block.data(), static_cast<int32_t>(block.size()));
  if (n <= 0) {
    unread_ = 0;
    return false;
  }
  unread_ -= n;
  buffer_.erase(0, at_);
  bufferOffset_ += static_cast<int64_t>(at_);
  at_ = 0;
  buffer_.append(block, 0, static_cast<size_t>(n));
  return true;
}

bool TTextLineReader::ReadLine(std::string& line) {
  if (putBack_) {
    putBack_ = false;
    line = backLine_;
    lineOffset_ = backOffset_;
    lineEnded_ = backEnded_;
    return true;
  }
  if (at_ >= buffer_.size() && !Fill()) return false;
  lineOffset_ = bufferOffset_ + static_cast<int64_t>(at_);
  // A line is read whole however long it is, but only its first
  // kLongestLine bytes are kept: the rest goes as it is read, so that a text
  // without line feeds never sits in memory whole.
  line.clear();
  for (;;) {
    const size_t end = buffer_.find('\n', at_);
    const size_t stop = end == std::string::npos ? buffer_.size() : end;
    line.append(buffer_, at_, std::min(stop - at_, kLongestLine - line.size()));
    at_ = end == std::string::npos ? buffer_.size() : end + 1;
    lineEnded_ = end != std::string::npos;
    if (lineEnded_ || !Fill()) break;
  }
  line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
  return true;
}

void TTextLineReader::PutBack(const std::string& line) {
  putBack_ = true;
  backLine_ = line;
  backOffset_ = lineOffset_;
  backEnded_ = lineEnded_;
}

// ---------------------------------------------------------------------------
// Volume names

std::string TUUDecode::UUVolumeName(int32_t number) const {
  const std::string digits = std::to_string(number);
  const std::string folder = ExtractPath(FArchiveFile);
  const std::string file = FArchiveFile.substr(folder.size());
  const size_t dot = file.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string base = hasExtension ? file.substr(0, dot) : file;
  const std::string extension = hasExtension ? file.substr(dot) : std::string();
  if (NextVolumeName == nvChangeExt) {
    if (!hasExtension) return FArchiveFile + digits;
    const size_t kept = digits.size() >= 3 ? 0 : 3 - digits.size();
    return folder + base + "." + extension.substr(1, kept) + digits;
  }
  if (VolumeLongFilenames) {
    const size_t kept = digits.size() >= 8 ? 0 : 8 - digits.size();
    return folder + base.substr(0, kept) + digits + extension;
  }
  const size_t kept = base.size() > digits.size() ? base.size() - digits.size() : 0;
  return folder + base.substr(0, kept) + digits + extension;
}

// ---------------------------------------------------------------------------
// Header search

void TUUDecode::UseAlphabet(const std::string& alphabet) {
  std::fill(std::begin(FTable), std::end(FTable), kNotInAlphabet);
  for (size_t i = 0; i < alphabet.size() && i < 64; ++i) {
    int16_t& slot = FTable[static_cast<uint8_t>(alphabet[i])];
    if (slot == kNotInAlphabet) slot = static_cast<int16_t>(i);
  }
  FTable[static_cast<uint8_t>(' ')] = 0;
}

bool TUUDecode::SearchHeader(TTextLineReader& reader, int64_t maxLines, TEncodedFileHeader& header,
                             std::string& alphabet) {
  std::string line;
  alphabet.clear();
  for (int64_t count = 0; count < maxLines && reader.ReadLine(line); ++count) {
    if (line.size() > kMaxHeaderLine) line.resize(kMaxHeaderLine);
    if (std::optional<TEncodedFileHeader> found = EncodedFileHeader(line, reader)) {
      header = std::move(*found);
      FBase64Block = header.Base64Block;
      FPerVolumeFiles = header.Mode == "999";
      if (FPerVolumeFiles) SetArcType(atZipMV);
      if (header.Mime) {
        // The part's header lines end at a blank line; the data follows.
        std::string next;
        while (reader.ReadLine(next) && !next.empty()) {}
        while (reader.ReadLine(next) && next.empty()) {}
        reader.PutBack(next);
      }
      return true;
    }
    if (line.rfind("table", 0) == 0) {
      std::string part;
      for (int i = 0; i < 2 && reader.ReadLine(part); ++i) alphabet += part.substr(0, 32);
    } else if (line.rfind("charmap", 0) == 0) {
      alphabet = line.size() > 8 ? line.substr(8, 64) : std::string();
    } else if (line.rfind("size", 0) == 0) {
      if (!IsDecimal(line.size() > 5 ? line.substr(5) : std::string())) throw EQuietEnd();
    }
  }
  return false;
}

// The alphabet of the file's data lines: Base64 for a MIME part and a
// "begin-base64" block; after a begin line the one a "table" or "charmap"
// line gave, else UU or XX as the first data line shows. False, reported,
// when the first data line is neither.
bool TUUDecode::UseFileAlphabet(TTextLineReader& reader, const TEncodedFileHeader& header,
                                const std::string& alphabet) {
  FFullLineChar = 'h';
  if (header.Mime || header.Base64Block) {
    Algorithm = B64Decode;
    UseAlphabet(kBase64Alphabet);
    return true;
  }
  Algorithm = uudecode;
  std::string next;
  const bool more = reader.ReadLine(next);
  if (more) reader.PutBack(next);
  const char first = more && !next.empty() ? next[0] : '\0';
  if (!alphabet.empty()) {
    FFullLineChar = first;
    UseAlphabet(alphabet);
  } else if (first == 'M') {
    FFullLineChar = 'M';
    UseAlphabet(UuAlphabet());
  } else if (first == 'h') {
    UseAlphabet(kXxAlphabet);
  } else if (LengthFitsCount(next, UuAlphabet()) && !LengthFitsCount(next, kXxAlphabet)) {
    // A short first line whose length fits its count in the UU alphabet
    // only.
    FFullLineChar = 'M';
    UseAlphabet(UuAlphabet());
  } else if (LengthFitsCount(next, kXxAlphabet) && !LengthFitsCount(next, UuAlphabet())) {
    UseAlphabet(kXxAlphabet);
  } else {
    DoError(FArchiveFile, "", CurrentVolumeName, E_UNSUPPORTED_METHOD);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Decoding

TUUDecode::TLineKind TUUDecode::DecodeLine(const std::string& line, std::string& bytes) {
  bytes.clear();
  switch (KindOfLine(line, FBase64Block)) {
    case TEncodedLine::End: return TLineKind::End;
    case TEncodedLine::NextFile: return TLineKind::NextFile;
    case TEncodedLine::Data: break;
  }
  auto value = [&](char c) { return FTable[static_cast<uint8_t>(c)]; };
  if (Algorithm == B64Decode) {
    if (line.size() <= 3) return TLineKind::Data;
    int16_t group[4] = {0, 0, 0, 0};
    for (size_t at = 0; at + 4 <= line.size(); at += 4) {
      for (int i = 0; i < 4; ++i) {
        const int16_t v = value(line[at + i]);
        if (v != kNotInAlphabet) group[i] = v;
      }
      const int count = line[at + 2] == '=' ? 1 : line[at + 3] == '=' ? 2 : 3;
      const uint8_t out[3] = {static_cast<uint8_t>(group[0] << 2 | group[1] >> 4),
                              static_cast<uint8_t>(group[1] << 4 | group[2] >> 2),
                              static_cast<uint8_t>(group[2] << 6 | group[3])};
      bytes.append(reinterpret_cast<const char*>(out), static_cast<size_t>(count));
    }
    return TLineKind::Data;
  }
  if (line.empty() || value(line[0]) == kNotInAlphabet) return TLineKind::Data;
  // An encoder that writes 0 as a blank ends many lines in blanks, and mail
  // on its way often cuts them off: once the text has shown such blanks, the
  // characters missing at the end of a line are blanks and the line gives
  // all the bytes its count says. Otherwise the count is cut to what the
  // line's characters hold, six bits each: a short line (a text cut inside
  // it) writes no bytes it does not carry.
  if (line.find(' ', 1) != std::string::npos) FBlankForZero = true;
  const auto stated = static_cast<size_t>(value(line[0]));
  const size_t carried = (line.size() - 1) * 3 / 4;
  const size_t count = FBlankForZero ? stated : std::min(stated, carried);
  for (size_t g = 0; bytes.size() < count; ++g) {
    int16_t v[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
      const size_t at = 1 + g * 4 + static_cast<size_t>(i);
      if (at < line.size()) v[i] = std::max<int16_t>(value(line[at]), 0);
    }
    bytes += static_cast<char>(v[0] << 2 | v[1] >> 4);
    bytes += static_cast<char>(v[1] << 4 | v[2] >> 2);
    bytes += static_cast<char>(v[2] << 6 | v[3]);
  }
  bytes.resize(count);
  if (line[0] == FFullLineChar && line.size() > 61 && value(line[61]) != kNotInAlphabet && line[61] != ' ')
    DoError(CurrentFileName, "", CurrentVolumeName, kUnexpectedEndOfLine);
  return TLineKind::Data;
}

// The name is read as the lister reads it (UTF-8 as it is, otherwise the OEM
// code page), so that the file written is the entry listed.
bool TUUDecode::OpenOutput(TStream32*& output, const std::string& fileName) {
  std::string name = StoredNameToAnsi(fileName);
  BuildOutputName(name);
  if (!BeginEntry(false)) return false;
  if (!OpenOutputFile(output, CurrentFileName, StoredName)) {
    OutputFailed(CurrentFileName, 0);
    return false;
  }
  return true;
}

void TUUDecode::CloseOutput(TStream32*& output, bool kept) {
  delete output;
  output = nullptr;
  CommitOutputFile(kept);
  if (OnEnd && !GetCancel()) OnEnd(*this, WritingMode() ? CurrentFileName : StoredName, kept);
}

// The next volume, its lines skipped up to the first data line or a "begin"
// line (whose name comes back in newName).
bool TUUDecode::OpenContinuation(std::unique_ptr<TTextLineReader>& reader, std::unique_ptr<TStream32>& volume,
                                 std::string& line, std::string& newName) {
  ++FVolume;
  std::string name = UUVolumeName(FVolume);
  if (!AskForVolume(name, FVolume)) return false;
  auto file = std::make_unique<TFileStream32>(name, fmOpenRead | fmShareDenyWrite);
  if (file->Handle() < 0) {
    DoError(name, "", std::to_string(FVolume), E_CANNOT_OPEN);
    return false;
  }
  reader.reset();
  volume = std::move(file);
  CurrentVolumeName = name;
  reader = std::make_unique<TTextLineReader>(*volume);
  newName = FPerVolumeFiles ? StoredFormOfLocalName(ExtractName(name)) : std::string();
  while (reader->ReadLine(line)) {
    if (StartsWithNoCase(line, "begin ")) {
      newName = line.substr(6);
      const size_t blank = newName.find(' ');
      newName = blank == std::string::npos ? newName : newName.substr(blank + 1);
      return reader->ReadLine(line);
    }
    const bool data = Algorithm == B64Decode ? line.size() == kBase64LineLength : !line.empty() && line[0] == FFullLineChar;
    if (data) {
      DoError(CurrentFileName, "line starting with " + std::to_string(static_cast<uint8_t>(line[0])) +
                                   " found before \"begin\"",
              CurrentVolumeName, kLineBeforeBegin);
      return true;
    }
  }
  return false;
}

// A data line of the full length: for UU and XX its count character says
// so; a Base64 line holds whole groups and no padding.
bool TUUDecode::IsFullDataLine(const std::string& line) const {
  if (Algorithm == B64Decode) return line.size() % 4 == 0 && line.find('=') == std::string::npos;
  return line[0] == FFullLineChar;
}

// The text ended before the file's end line: it goes on in the next volume
// when that is there, when the text ends as a volume does, and in a set with
// a file in each volume; otherwise the text was cut short, and nobody is
// asked for a volume that was never made.
bool TUUDecode::MayGoOnInNextVolume(bool volumeLikeEnd) const {
  return volumeLikeEnd || FPerVolumeFiles || FileExists(UUVolumeName(FVolume + 1));
}

void TUUDecode::DecodeFile(std::unique_ptr<TTextLineReader>& reader, std::unique_ptr<TStream32>& volume,
                           const std::string& fileName) {
  TStream32* output = nullptr;
  if (!OpenOutput(output, fileName)) return;
  std::string line;
  std::string bytes;
  std::string pending;
  bool ended = false;
  bool cut = false;
  // Whether the text so far ends as a volume of a set does: a splitter cuts
  // it after a line of the full length.
  bool volumeLikeEnd = false;
  // Set while a block is written: what ends the decoding then is a write
  // that failed (a full disk above all), reported where it failed.
  bool writing = false;
  auto flush = [&] {
    if (pending.empty()) return;
    const int32_t n = static_cast<int32_t>(pending.size());
    writing = true;
    if (WriteProc(output, reinterpret_cast<uint8_t*>(pending.data()), false, 0, n, 1) != n) {
      pending.clear();
      RaiseError(CurrentFileName, "", CurrentVolumeName, E_WRITE_ERROR);
    }
    writing = false;
    pending.clear();
  };
  try {
    while (!GetCancel()) {
      TLineKind kind = TLineKind::NextVolume;
      if (reader->ReadLine(line)) {
        kind = DecodeLine(line, bytes);
        if (!line.empty()) volumeLikeEnd = reader->LineEnded() && IsFullDataLine(line);
      }
      if (kind == TLineKind::Data) {
        pending += bytes;
        if (pending.size() >= kBlock) flush();
        continue;
      }
      flush();
      if (kind == TLineKind::End) {
        ended = true;
        break;
      }
      if (kind == TLineKind::NextFile) reader->PutBack(line);
      cut = kind == TLineKind::NextFile || !MayGoOnInNextVolume(volumeLikeEnd);
      if (cut) break;
      std::string newName;
      if (!OpenContinuation(reader, volume, line, newName)) break;
      if (FPerVolumeFiles) {
        CloseOutput(output, true);
        if (!OpenOutput(output, newName)) return;
      }
      reader->PutBack(line);
    }
  } catch (...) {
    pending.clear();
  }
  // A file that was not all written goes; what was decoded of a text cut
  // short stays, as far as it goes (the text has no check), and is said to
  // be damaged.
  if (cut)
    DoError(CurrentFileName, "", CurrentVolumeName, E_DAMAGED_FILE);
  else if (!writing && !ended)
    DoError(CurrentFileName, "", CurrentVolumeName, kEolNotFound);
  CloseOutput(output, !writing);
}

// Every file the text holds, one after another; a file that is not wanted
// (or whose lines are neither UU nor XX) is passed over to its end.
void TUUDecode::ExtractArchive(TStream32& archive) {
  std::unique_ptr<TStream32> volume;
  std::unique_ptr<TTextLineReader> reader = std::make_unique<TTextLineReader>(archive);
  FVolume = 1;
  FPerVolumeFiles = false;
  FBlankForZero = false;
  try {
    TEncodedFileHeader header;
    std::string alphabet;
    // The first header is looked for among the first lines only; the files
    // after it follow whatever text stands between them.
    int64_t maxLines = MaxHeaderLines;
    while (!GetCancel() && SearchHeader(*reader, maxLines, header, alphabet)) {
      maxLines = std::numeric_limits<int64_t>::max();
      if (IsWantedByFileSpec(StoredNameToAnsi(header.Name), "*") && UseFileAlphabet(*reader, header, alphabet))
        DecodeFile(reader, volume, header.Name);
      else if (!SkipToEndOfEncodedFile(*reader, header.Base64Block))
        break;
    }
  } catch (const EQuietEnd&) {
    // The run ends without a word of its own.
  }
}

// ---------------------------------------------------------------------------
// The files of a text, as the lister shows them

std::optional<TEncodedFileHeader> EncodedFileHeader(const std::string& wholeLine, TTextLineReader& reader) {
  const std::string line = wholeLine.substr(0, kMaxHeaderLine);
  TEncodedFileHeader header;
  if (line.size() > 32 && StartsWithNoCase(line, kBase64Header)) {
    std::string next;
    if (!reader.ReadLine(next)) return std::nullopt;
    if (!StartsWithNoCase(next, kAttachmentLine)) {
      reader.PutBack(next);
      return std::nullopt;
    }
    header.Mime = true;
    header.Name = next.substr(kAttachmentLine.size(), kLongestEncodedName);
    header.Name.resize(std::min(header.Name.find_first_of(std::string_view("\"\0", 2)), header.Name.size()));
    return header;
  }
  // A begin line in any case and with its mode: "BEGIN 644 NAME" names its
  // file, and a text line such as "begin now" is text.
  const size_t prefix = UuBeginPrefixLength(line);
  if (prefix == 0) return std::nullopt;
  header.Base64Block = prefix > std::string_view("begin ").size();
  std::string rest = line.substr(prefix);
  size_t digits = 0;
  while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
  header.Mode = rest.substr(0, digits);
  rest.erase(0, digits);
  if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  // The rest of the line is the name, blanks and all.
  header.Name = rest.substr(0, std::min(rest.find('\0'), kLongestEncodedName));
  return header;
}

bool SkipToEndOfEncodedFile(TTextLineReader& reader, bool base64Block) {
  std::string line;
  while (reader.ReadLine(line)) {
    const TEncodedLine kind = KindOfLine(line, base64Block);
    if (kind == TEncodedLine::NextFile) reader.PutBack(line);
    if (kind != TEncodedLine::Data) return true;
  }
  return false;
}

std::vector<TEncodedFile> FindEncodedFiles(TStream32& stream, int64_t firstWithin) {
  TTextLineReader reader(stream);
  std::vector<TEncodedFile> files;
  std::string line;
  bool found = false;
  while (reader.ReadLine(line) && (found || reader.LineOffset() < firstWithin)) {
    const int64_t offset = reader.LineOffset();
    const std::optional<TEncodedFileHeader> header = EncodedFileHeader(line, reader);
    if (!header) continue;
    found = true;
    if (!header->Name.empty()) files.push_back({header->Name, offset});
    if (!SkipToEndOfEncodedFile(reader, header->Base64Block)) break;
  }
  return files;
}
