#include "Exe/Archive/Engine/dozGbls.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <string_view>
#include <system_error>
#include <thread>

#include "Exe/Archive/Engine/EngineContext.h"
#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozStreams.h"
#include "Platform/FileSystem.h"
#include "Platform/WorkFolder.h"

namespace fs = std::filesystem;

namespace {

// Length of the UTF-8 sequence a lead byte starts; 1 for ASCII and for bytes
// that cannot start a sequence.
size_t SequenceLength(uint8_t lead) {
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

// Length of the character at pos: a whole UTF-8 sequence, or 1 for a byte
// that starts none (a name in another code page), so that the bytes after
// it, a "." among them, are never taken into it.
size_t CharLength(std::string_view text, size_t pos) {
  const size_t length = SequenceLength(static_cast<uint8_t>(text[pos]));
  if (length > text.size() - pos) return 1;
  for (size_t i = 1; i < length; ++i)
    if ((static_cast<uint8_t>(text[pos + i]) & 0xC0) != 0x80) return 1;
  return length;
}

bool IsMultiByteLead(std::string_view text, size_t pos) { return CharLength(text, pos) > 1; }

std::string InvalidMaskMessage(std::string_view mask, size_t index) {
  return "'" + std::string(mask) + "' is an invalid mask at (" + std::to_string(index + 1) + ")";
}

}  // namespace

// ---- masks ------------------------------------------------------------------

TInternalMask::State TInternalMask::MakeState(Kind kind) {
  State state;
  state.kind = kind;
  return state;
}

TInternalMask::State TInternalMask::MakeLiteral(char literal) {
  State state;
  state.literal = literal;
  return state;
}

TInternalMask::TInternalMask(std::string_view mask) {
  bool pendingSkip = false;
  int skipStates = 0;
  // At most one state per byte of the mask and the end of the name.
  states_.reserve(mask.size() + 1);
  auto push = [&](State state, size_t index) {
    state.skipTo = pendingSkip;
    if (pendingSkip && ++skipStates > kMaxSkipStates)
      throw EMaskException(InvalidMaskMessage(mask, index));
    pendingSkip = false;
    states_.push_back(state);
  };

  size_t i = 0;
  while (i < mask.size()) {
    const char c = mask[i];
    if (c == '*') {
      pendingSkip = true;
      ++i;
    } else if (c == '?') {
      // "*?" is the same as "*".
      if (!pendingSkip) push(MakeState(Kind::AnyChar), i);
      ++i;
    } else if (c == '[') {
      State state = MakeState(Kind::Set);
      state.index = static_cast<uint32_t>(sets_.size());
      Members& members = sets_.emplace_back();
      ++i;
      if (i < mask.size() && mask[i] == '!') {
        state.negate = true;
        ++i;
      }
      bool any = false;
      int previous = -1;
      while (i < mask.size() && mask[i] != ']') {
        if (IsMultiByteLead(mask, i)) {
          // A multi-byte character cannot be a member of a set.
          i += CharLength(mask, i);
          previous = -1;
          continue;
        }
        if (mask[i] == '-') {
          if (previous < 0 || i + 1 >= mask.size()) throw EMaskException(InvalidMaskMessage(mask, i));
          const auto last = static_cast<uint8_t>(mask[i + 1]);
          for (int m = previous; m <= last; ++m) members.written.set(static_cast<size_t>(m));
          for (int m = UpCaseAscii(char(previous)) & 0xFF; m <= (UpCaseAscii(char(last)) & 0xFF); ++m)
            members.upper.set(static_cast<size_t>(m));
          any = true;
          previous = last;
          i += 2;
          continue;
        }
        previous = static_cast<uint8_t>(mask[i]);
        members.written.set(static_cast<size_t>(previous));
        members.upper.set(static_cast<size_t>(static_cast<uint8_t>(UpCaseAscii(mask[i]))));
        any = true;
        ++i;
      }
      if (i >= mask.size() || !any)
        throw EMaskException(InvalidMaskMessage(mask, std::min(i, mask.size() - 1)));
      ++i;  // the "]"
      push(state, i - 1);
    } else if (IsMultiByteLead(mask, i)) {
      const size_t length = CharLength(mask, i);
      State state = MakeState(Kind::MultiByte);
      state.index = static_cast<uint32_t>(multiBytes_.size());
      state.length = static_cast<uint8_t>(length);
      multiBytes_.append(mask.substr(i, length));
      push(state, i);
      i += length;
    } else {
      push(MakeLiteral(c), i);
      ++i;
    }
  }
  push(MakeLiteral('\0'), mask.empty() ? 0 : mask.size() - 1);
}

bool TInternalMask::MatchesAt(const State& state, const Subject& subject, size_t pos) const {
  const std::string_view name = subject.name;
  const bool atEnd = pos >= name.size();
  const bool caseCounts = subject.letterCase == TLetterCase::Counts;
  switch (state.kind) {
    case Kind::Literal:
      if (state.literal == '\0') return atEnd || (subject.dotAdded && pos + 1 == name.size());
      return !atEnd && (caseCounts ? name[pos] == state.literal : UpCaseAscii(name[pos]) == UpCaseAscii(state.literal));
    case Kind::AnyChar:
      return !atEnd;
    case Kind::Set: {
      if (atEnd) return false;
      const Members& members = sets_[state.index];
      const bool member = caseCounts ? members.written[static_cast<uint8_t>(name[pos])]
                                     : members.upper[static_cast<uint8_t>(UpCaseAscii(name[pos]))];
      return member != state.negate;
    }
    case Kind::MultiByte:
      return name.substr(pos, state.length) == std::string_view(multiBytes_).substr(state.index, state.length);
  }
  return false;
}

// The first position from pos on at which the state can match; name.size()
// when none (only the end-of-name literal matches there).
size_t TInternalMask::FindFrom(const State& state, const Subject& subject, size_t pos) const {
  if (state.kind == Kind::AnyChar) return pos;
  while (pos < subject.name.size() && !MatchesAt(state, subject, pos)) pos += CharLength(subject.name, pos);
  return pos;
}

bool TInternalMask::TryStates(const Subject& subject, size_t pos, size_t first,
                              std::vector<std::pair<size_t, size_t>>& stack) const {
  const std::string_view name = subject.name;
  for (size_t s = first; s < states_.size(); ++s) {
    const State& state = states_[s];
    if (state.skipTo) {
      pos = FindFrom(state, subject, pos);
      if (pos < name.size()) stack.emplace_back(pos + CharLength(name, pos), s);
    }
    if (!MatchesAt(state, subject, pos)) return false;
    if (pos < name.size()) pos += state.kind == Kind::MultiByte ? state.length : CharLength(name, pos);
  }
  return true;
}

bool TInternalMask::Matches(std::string_view name, TLetterCase letterCase) const {
  std::string text(name);
  const bool dotAdded = text.find('.') == std::string::npos;
  if (dotAdded) text += '.';
  const Subject subject{text, dotAdded, letterCase};
  std::vector<std::pair<size_t, size_t>> stack;
  stack.reserve(kMaxSkipStates);
  if (TryStates(subject, 0, 0, stack)) return true;
  // A (position, state) pair that was tried once fails the same way again;
  // skipping repeats keeps many "*" against a long name from taking forever.
  std::vector<bool> tried((text.size() + 1) * states_.size(), false);
  while (!stack.empty()) {
    const auto [pos, state] = stack.back();
    stack.pop_back();
    const size_t key = pos * states_.size() + state;
    if (tried[key]) continue;
    tried[key] = true;
    if (TryStates(subject, pos, state, stack)) return true;
  }
  return false;
}

bool TInternalMask::IsWrittenOut() const {
  return std::none_of(states_.begin(), states_.end(), [this](const State& state) {
    const bool wildSet = state.kind == Kind::Set && (state.negate || sets_[state.index].written.count() != 1);
    return state.skipTo || state.kind == Kind::AnyChar || wildSet;
  });
}

bool MatchesMask(std::string_view name, std::string_view mask, TLetterCase letterCase) {
  if (mask.empty()) return true;
  return TInternalMask(mask).Matches(name, letterCase);
}

bool MasksEveryName(std::string_view mask) { return mask.empty() || mask == "*" || mask == "*.*"; }

TLetterCase LetterCaseOfLine(const std::string& rawLine) {
  // Lines over stored names may separate their folders with "\".
  const std::string line = ToForwardSlashes(rawLine);
  const std::string name = ExtractName(line);
  const std::string writtenOut = MasksEveryName(name) ? ExtractPath(line) : line;
  try {
    return TInternalMask(writtenOut).IsWrittenOut() ? TLetterCase::Counts : TLetterCase::Ignored;
  } catch (const EMaskException&) {
    return TLetterCase::Ignored;  // the line's own match reports the mask
  }
}

namespace {

// A line every part of which stands for itself: no mask character, and no
// part ending with "." (a mask "name." also takes "name"). It names files
// only, one by its path or, without a folder, any of its name.
bool NamesFilesLiterally(std::string_view line) {
  return !line.empty() && line.find_first_of("*?[") == std::string_view::npos && line.back() != '.' &&
         line.back() != '/' && line.find("./") == std::string_view::npos;
}

}  // namespace

TFileSpecMatcher::TFileSpecMatcher(const std::vector<std::string>& lines) {
  bool anyMaskError = false;
  for (const std::string& rawLine : lines) {
    Line compiled;
    const std::string line = ToForwardSlashes(rawLine);
    const size_t slash = line.rfind('/');
    std::string_view mask = line;
    if (slash != std::string::npos) {
      compiled.hasFolder = true;
      std::string folder = line.substr(0, slash + 1);
      const size_t first = folder.find_first_not_of(" \t");
      const size_t last = folder.find_last_not_of(" \t");
      folder = first == std::string::npos ? std::string() : folder.substr(first, last - first + 1);
      if (!(line.size() > 1 && line[1] == ':') && line[0] != '/') folder = "/" + folder;
      compiled.folder = LowerCaseText(folder);
      compiled.folderAsWritten = std::move(folder);
      mask = std::string_view(line).substr(slash + 1);
    }
    compiled.wholeFolder = MasksEveryName(mask);
    if (!mask.empty()) {
      try {
        compiled.mask.emplace(mask);
      } catch (const EMaskException& error) {
        compiled.maskError = error.what();
        anyMaskError = true;
      }
    }
    if (NamesFilesLiterally(line))
      (compiled.hasFolder ? filePaths_ : fileNames_)[compiled.folderAsWritten + std::string(mask)].push_back(
          lines_.size());
    else
      maskedLines_.push_back(lines_.size());
    lines_.push_back(std::move(compiled));
  }
  if (anyMaskError) {
    filePaths_.clear();
    fileNames_.clear();
    maskedLines_.resize(lines_.size());
    std::iota(maskedLines_.begin(), maskedLines_.end(), size_t{0});
  }
}

bool TFileSpecMatcher::MatchesName(const Line& line, const std::string& fileName, TLetterCase letterCase) const {
  if (!line.maskError.empty()) throw EMaskException(line.maskError);
  return !line.mask || line.mask->Matches(fileName, letterCase);
}

bool TFileSpecMatcher::Matches(bool contains, const std::string& pathName,
                               const std::string& fileName, uint32_t attr) const {
  const std::string path = LowerCaseText(ToForwardSlashes(pathName));
  for (const Line& line : lines_) {
    if (!line.hasFolder) {
      if (MatchesName(line, fileName, TLetterCase::Ignored)) return true;
      continue;
    }
    const std::string& folder = line.folder;
    if (path.size() < folder.size()) continue;
    const bool folderMatches = contains ? path.find(folder) != std::string::npos
                                        : path.compare(path.size() - folder.size(), folder.size(), folder) == 0;
    if (!folderMatches) continue;
    if ((attr & 0x10) != 0) return true;
    if (MatchesName(line, fileName, TLetterCase::Ignored)) return true;
  }
  return false;
}

namespace {

// A stored name as the lines give paths: from the root with a leading "/",
// a folder's ending with "/".
std::string StoredEntryPath(const std::string& storedName, bool folder) {
  std::string path = RemoveSlash("/" + ToForwardSlashes(storedName));
  if (folder) path += '/';
  return path;
}

}  // namespace

bool TFileSpecMatcher::NamesStoredEntry(const std::string& storedName, bool folder) const {
  const std::string path = StoredEntryPath(storedName, folder);
  if (!folder && (filePaths_.contains(path) || fileNames_.contains(ExtractName(path)))) return true;
  for (const size_t line : maskedLines_)
    if (LineNamesStoredEntry(lines_[line], path, folder)) return true;
  return false;
}

std::vector<size_t> TFileSpecMatcher::LinesNamingStoredEntry(const std::string& storedName, bool folder) const {
  const std::string path = StoredEntryPath(storedName, folder);
  std::vector<size_t> named;
  const auto take = [&](const auto& literal, const std::string& key) {
    if (const auto found = literal.find(key); found != literal.end())
      named.insert(named.end(), found->second.begin(), found->second.end());
  };
  if (!folder) {
    take(filePaths_, path);
    take(fileNames_, ExtractName(path));
  }
  for (const size_t line : maskedLines_)
    if (LineNamesStoredEntry(lines_[line], path, folder)) named.push_back(line);
  return named;
}

namespace {

// One folder of a line against one folder of a stored path: the same name,
// or a match of the line's folder as a mask ("d1*" takes "d10").
bool StoredFolderNamed(const std::string& lineFolder, const std::string& pathFolder) {
  if (lineFolder == pathFolder) return true;
  try {
    return MatchesMask(pathFolder, lineFolder, TLetterCase::Counts);
  } catch (const EMaskException&) {
    return false;  // no mask: the name itself, which did not match
  }
}

}  // namespace

// The length of Path's leading folders that a line's folder (leading and
// trailing "/") names folder by folder, or npos.
size_t TFileSpecMatcher::StoredFolderPrefix(const std::string& lineFolder, const std::string& path) {
  if (lineFolder.empty() || lineFolder[0] != '/') return std::string::npos;
  size_t linePos = 1;
  size_t pathPos = 1;
  while (linePos < lineFolder.size()) {
    const size_t lineEnd = lineFolder.find('/', linePos);
    const size_t pathEnd = path.find('/', pathPos);
    if (pathEnd == std::string::npos) return std::string::npos;
    if (!StoredFolderNamed(lineFolder.substr(linePos, lineEnd - linePos), path.substr(pathPos, pathEnd - pathPos)))
      return std::string::npos;
    linePos = lineEnd + 1;
    pathPos = pathEnd + 1;
  }
  return std::min(pathPos, path.size());
}

// Path: the entry's name from the root with a leading "/", a folder's with a
// trailing one.
bool TFileSpecMatcher::LineNamesStoredEntry(const Line& line, const std::string& path, bool folder) const {
  if (!line.hasFolder)
    return line.wholeFolder || (!folder && MatchesName(line, ExtractName(path), TLetterCase::Counts));
  const size_t prefix = StoredFolderPrefix(line.folderAsWritten, path);
  if (prefix == std::string::npos) return false;
  const std::string below = path.substr(prefix);
  // The line's folder itself, or something inside one of its subfolders.
  if (below.empty() || below.find('/') != std::string::npos) return line.wholeFolder;
  return MatchesName(line, below, TLetterCase::Counts);
}

std::string MatchPathMask(std::string path, std::string mask, bool partial, TLetterCase letterCase) {
  std::string result;
  std::string unscanned;
  bool lastMatched = false;
  while (!path.empty()) {
    std::string component;
    SplitFirst(path, std::string_view(&kDirDelim, 1), component);
    unscanned = mask;
    lastMatched = false;
    while (!unscanned.empty()) {
      std::string maskComponent;
      SplitFirst(unscanned, std::string_view(&kDirDelim, 1), maskComponent);
      if (MatchesMask(component, maskComponent, letterCase)) {
        result += component;
        result += kDirDelim;
        lastMatched = true;
        break;
      }
    }
  }
  if (!unscanned.empty()) result.clear();
  if (!partial && !lastMatched) result.clear();
  return result;
}

bool MatchDirMask(const std::string& dir, const std::string& mask, std::string& matched, bool partial,
                  TLetterCase letterCase) {
  const std::string normalDir = StripLeadingSlash(ToForwardSlashes(dir));
  const std::string normalMask = StripLeadingSlash(ToForwardSlashes(mask));
  matched = MatchPathMask(normalDir, normalMask, partial, letterCase);
  return !matched.empty() && matched.size() <= normalDir.size();
}

// ---- paths and names --------------------------------------------------------

std::string AppendSlash(const std::string& path) {
  if (path.empty() || IsDirDelim(path.back())) return path;
  return path + kDirDelim;
}

std::string RemoveSlash(const std::string& path) {
  if (!path.empty() && IsDirDelim(path.back())) return path.substr(0, path.size() - 1);
  return path;
}

std::string AppendPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return {};
  return AppendSlash(dir) + name;
}

std::string StripLeadingSlash(const std::string& path) {
  if (path.size() > 1 && IsDirDelim(path.front())) return AppendSlash(path.substr(1));
  return AppendSlash(path);
}

std::string NormalizeSeparators(const std::string& name) {
  // Neither "/", "\" nor 0xFF occurs inside a UTF-8 or CP949 multi-byte
  // character, so a byte-wise replacement is safe for both.
  std::string result = name;
  for (char& c : result)
    if (c == '\\' || static_cast<uint8_t>(c) == 0xFF) c = kDirDelim;
  const auto isTrimmed = [](char c) { return static_cast<uint8_t>(c) <= 0x20; };
  const auto first = std::find_if_not(result.begin(), result.end(), isTrimmed);
  const auto last = std::find_if_not(result.rbegin(), result.rend(), isTrimmed).base();
  return first < last ? std::string(first, last) : std::string();
}

void ReplaceChar(char* first, char* last, char from, char to) {
  while (first < last) {
    auto* const found = static_cast<char*>(std::memchr(first, from, static_cast<size_t>(last - first)));
    if (found == nullptr) return;
    *found = to;
    first = found + 1;
  }
}

std::string ToForwardSlashes(std::string name) {
  ReplaceChar(name.data(), name.data() + name.size(), '\\', '/');
  return name;
}

std::string StoredFormOfLocalName(std::string name) {
  ReplaceChar(name.data(), name.data() + name.size(), '\\', '_');
  return name;
}

std::string ToBackslashes(std::string name) {
  ReplaceChar(name.data(), name.data() + name.size(), '/', '\\');
  return name;
}

std::string ConfinedArchivePath(std::string_view path) {
  std::vector<std::string_view> parts;
  for (size_t start = 0; start < path.size();) {
    const size_t end = std::min(path.find('\\', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string confined;
  for (const std::string_view part : parts) {
    if (!confined.empty()) confined += '\\';
    confined += part;
  }
  if (!confined.empty() && path.back() == '\\') confined += '\\';
  return confined;
}

size_t LeadingCurrentFolderLength(std::string_view name) {
  size_t length = 0;
  while (name.size() > length + 2 && name.substr(length, 2) == ".\\") length += 2;
  return length;
}

std::string CleanPath(const std::string& path) {
  std::string result;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsDirDelim(path[end])) ++end;
    std::string part = path.substr(start, end - start);
    while (!part.empty() && (part.back() == ' ' || part.back() == '.')) part.pop_back();
    if (!part.empty()) {
      result += part;
      result += kDirDelim;
    }
    start = end + 1;
  }
  return result;
}

void SplitFirst(std::string& text, std::string_view separator, std::string& first) {
  const size_t at = separator.empty() ? std::string::npos : text.find(separator);
  if (at == std::string::npos) {
    first = std::move(text);
    text.clear();
    return;
  }
  first = text.substr(0, at);
  text.erase(0, at + separator.size());
}

uint8_t CountSeparators(std::string_view path) {
  const auto count = std::count(path.begin(), path.end(), kDirDelim);
  return static_cast<uint8_t>(std::min<std::ptrdiff_t>(count, 255));
}

std::string ShallowestFolder(const std::vector<std::string>& names) {
  if (names.empty()) return {};
  std::string folder = ExtractPath(names.front());
  uint8_t depth = CountSeparators(names.front());
  for (size_t i = 1; i < names.size(); ++i) {
    const uint8_t count = CountSeparators(names[i]);
    if (count >= 1 && count <= depth) {
      folder = ExtractPath(names[i]);
      depth = count;
    }
  }
  return folder;
}

bool IsUNCPath(std::string_view path) {
  return path.size() >= 3 && path[0] == '\\' && path[1] == '\\';
}

char LastChar(std::string_view text) {
  if (text.empty()) return '\0';
  size_t pos = text.size() - 1;
  // Step back over UTF-8 continuation bytes to the lead byte.
  while (pos > 0 && (static_cast<uint8_t>(text[pos]) & 0xC0) == 0x80 && text.size() - pos < 4) --pos;
  return text[pos];
}

char UpCaseAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string LowerCaseText(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string UpperCaseText(std::string text) {
  for (char& c : text) c = UpCaseAscii(c);
  return text;
}

int CompareStrCase(std::string_view a, std::string_view b) { return a.compare(b); }

int CompareStrNoCase(std::string_view a, std::string_view b) {
  return UpperCaseText(std::string(a)).compare(UpperCaseText(std::string(b)));
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (UpCaseAscii(text[i]) != UpCaseAscii(prefix[i])) return false;
  return true;
}

size_t UuBeginPrefixLength(std::string_view line) {
  // Mode 999 marks a set whose every volume holds a file of its own.
  constexpr std::string_view kPerVolumeFilesMode = "999 ";
  for (const std::string_view prefix : {std::string_view("begin "), std::string_view("begin-base64 ")}) {
    if (!StartsWithNoCase(line, prefix)) continue;
    const std::string_view mode = line.substr(prefix.size());
    const size_t digits = std::min(mode.find_first_not_of("01234567"), mode.size());
    if ((digits == 3 || digits == 4) && digits < mode.size() && mode[digits] == ' ') return prefix.size();
    if (mode.starts_with(kPerVolumeFilesMode)) return prefix.size();
  }
  return 0;
}

namespace {
// "\" is a character of a local name, not a separator.
size_t LastDelim(const std::string& fileName) { return fileName.rfind(kDirDelim); }
}  // namespace

std::string ExtractPath(const std::string& fileName) {
  const size_t at = LastDelim(fileName);
  return at == std::string::npos ? std::string() : fileName.substr(0, at + 1);
}

std::string ExtractDir(const std::string& fileName) {
  const size_t at = LastDelim(fileName);
  if (at == std::string::npos) return {};
  return at == 0 ? fileName.substr(0, 1) : fileName.substr(0, at);
}

std::string ExtractName(const std::string& fileName) {
  const size_t at = LastDelim(fileName);
  return at == std::string::npos ? fileName : fileName.substr(at + 1);
}

std::string ExtractExt(const std::string& fileName) {
  const std::string name = ExtractName(fileName);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ExtractDrive(const std::string&) { return {}; }

std::string ChangeExt(const std::string& fileName, const std::string& ext) {
  const std::string oldExt = ExtractExt(fileName);
  return fileName.substr(0, fileName.size() - oldExt.size()) + ext;
}

std::string WithExtension(const std::string& fileName, const std::string& ext) {
  return CompareStrNoCase(ExtractExt(fileName), ext) == 0 ? fileName : ChangeExt(fileName, ext);
}

std::string NameApartFromWrapper(const std::string& name, const std::string& wrapperName) {
  if (name != wrapperName) return name;
  const std::string ext = ExtractExt(name);
  return ChangeExt(name, "") + "(2)" + ext;
}

std::string ExpandName(const std::string& fileName) {
  std::error_code ec;
  const fs::path full = fs::absolute(fs::path(fileName), ec);
  if (ec) return fileName;
  std::string result = full.lexically_normal().string();
  // Keep a trailing separator the caller gave (a folder).
  if (!fileName.empty() && IsDirDelim(fileName.back())) return AppendSlash(result);
  if (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

std::string GetCurrentDir() {
  std::error_code ec;
  const fs::path current = fs::current_path(ec);
  return ec ? std::string() : current.string();
}

// ---- folders and files ------------------------------------------------------

// A local path: only "/" separates its folders ("\" is a character of a name
// here), and the folders above it are made along with it.
bool ForceDirs(std::string path) {
  if (path.empty()) throw std::runtime_error(LoadStr(E_CANNOT_CREATE_DIR));
  return CreateDirectories(path);
}

bool CreateDirectories(const std::string& path) {
  if (DirectoryExists(path)) return true;
  // errno keeps why a folder could not be made.
  return Platform::MakeFolders(ExpandName(AppendSlash(path))) && DirectoryExists(path);
}

bool CreateDir(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

bool RemoveDir(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

void RemoveDirs(std::string path) {
  path = RemoveSlash(path);
  while (!path.empty() && RemoveDir(path)) {
    const std::string parent = ExtractDir(path);
    if (parent == path) break;
    path = parent;
  }
}

bool DirectoryExists(const std::string& path) {
  if (path.empty()) return false;
  // A link to a folder counts as a folder.
  const std::string bare = path.size() > 1 ? RemoveSlash(path) : path;
  struct stat st {};
  return ::stat(bare.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExistsAttr(const std::string& name, uint32_t& attributes) {
  attributes = 0;
  if (name.empty()) return false;
  const uint32_t found = Platform::AttributesOf(name);
  if (found == Platform::kInvalidAttributes || (found & Platform::kAttrDirectory) != 0) return false;
  attributes = found;
  return true;
}

bool FileExists(const std::string& name) {
  uint32_t attributes = 0;
  return FileExistsAttr(name, attributes);
}

namespace {

// The desktop's trash folder ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash);
// a relative $XDG_DATA_HOME counts as unset, as the desktop's rules say, and
// the home folder is the one the settings use.
std::string TrashFolder() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/')
    return AppendSlash(data) + "Trash/";
  if (const std::string home = Platform::HomeFolder(); !home.empty())
    return AppendSlash(home) + ".local/share/Trash/";
  return {};
}

std::string TrashInfoDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// Percent-encodes a path for a .trashinfo file.
std::string EncodeTrashPath(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string result;
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-_.~", c) != nullptr) {
      result += static_cast<char>(c);
    } else {
      result += '%';
      result += kHex[c >> 4];
      result += kHex[c & 15];
    }
  }
  return result;
}

// The device of a path, or of its nearest existing parent.
bool DeviceOf(std::string path, dev_t& device) {
  for (;;) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      device = st.st_dev;
      return true;
    }
    if (path.empty() || path == "/") return false;
    path = ExtractDir(RemoveSlash(path));
    if (path.empty()) path = "/";
  }
}

// The top folder of the file system that holds an existing path: the last
// parent on the same device.
std::string MountTopOf(const std::string& path, dev_t device) {
  std::string top = ExtractDir(ExpandName(path));
  while (top.size() > 1) {
    std::string parent = ExtractDir(top);
    if (parent.empty()) parent = "/";
    struct stat st {};
    if (::lstat(parent.c_str(), &st) != 0 || st.st_dev != device) break;
    top = parent;
  }
  return top.empty() ? std::string("/") : top;
}

// A folder of this user's that a trash may use: an existing real folder (not
// a link) owned by the user, or one made now with mode 0700.
bool OwnTrashFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0) return true;
  struct stat st {};
  return errno == EEXIST && ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::getuid();
}

// The trash of a file system's top folder: $top/.Trash/$uid when the
// administrator made $top/.Trash (a real folder with the sticky bit), else
// $top/.Trash-$uid.
std::string TopFolderTrash(const std::string& top) {
  const std::string uid = std::to_string(::getuid());
  const std::string shared = AppendSlash(top) + ".Trash";
  struct stat st {};
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0 &&
      OwnTrashFolder(shared + "/" + uid))
    return shared + "/" + uid + "/";
  const std::string own = AppendSlash(top) + ".Trash-" + uid;
  return OwnTrashFolder(own) ? own + "/" : std::string();
}

// Where a file goes to the trash without being copied: the home trash when it
// is on the file's file system, else the trash of the file's own file system.
// pathBase gets the folder that the trash records paths relative to ("" for
// absolute paths). "" when no trash can take the file.
std::string TrashFor(const std::string& name, std::string& pathBase) {
  pathBase.clear();
  struct stat file {};
  if (::lstat(name.c_str(), &file) != 0) return {};
  const std::string home = TrashFolder();
  dev_t homeDevice{};
  if (!home.empty() && DeviceOf(home, homeDevice) && homeDevice == file.st_dev) return home;
  const std::string top = MountTopOf(name, file.st_dev);
  const std::string trash = TopFolderTrash(top);
  if (!trash.empty()) pathBase = AppendSlash(top);
  return trash;
}

}  // namespace

bool MoveToTrash(const std::string& name) {
  std::string pathBase;
  const std::string trash = TrashFor(name, pathBase);
  if (trash.empty() || !CreateDirectories(trash + "files") || !CreateDirectories(trash + "info"))
    return false;
  std::string recordedPath = ExpandName(name);
  if (!pathBase.empty() && recordedPath.rfind(pathBase, 0) == 0) recordedPath.erase(0, pathBase.size());
  const std::string base = ExtractName(RemoveSlash(name));
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string entry = attempt == 0 ? base : base + "." + std::to_string(attempt);
    const std::string info = trash + "info/" + entry + ".trashinfo";
    const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    const std::string text = "[Trash Info]\nPath=" + EncodeTrashPath(recordedPath) +
                             "\nDeletionDate=" + TrashInfoDate() + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (written && ::rename(name.c_str(), (trash + "files/" + entry).c_str()) == 0) return true;
    ::unlink(info.c_str());
    return false;
  }
  return false;
}

bool EraseFile(const std::string& name, int mode) {
  // Removing a name needs write permission on its folder only, so the file's
  // own read-only state does not stand in the way here.
  if (!FileExists(name)) return false;
  if (mode == 1) return MoveToTrash(name);
  return DeleteFileRaw(name);
}

bool DeleteFileRaw(const std::string& name) { return ::unlink(name.c_str()) == 0; }

bool MoveFileRaw(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool IsPlainFile(const std::string& name) {
  const uint32_t attributes = Platform::AttributesOf(name);
  if (attributes == Platform::kInvalidAttributes) return false;
  return (attributes & (Platform::kAttrDirectory | Platform::kAttrReadOnly |
                        Platform::kAttrSystem | Platform::kAttrHidden)) == 0;
}

bool IsFolderTreeEmpty(const std::string& dir) {
  if (!DirectoryExists(dir)) return false;
  std::error_code ec;
  fs::recursive_directory_iterator it(fs::path(dir), fs::directory_options::none, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Links are never followed: a link counts as a file.
    if (!it->is_directory(ec) || it->is_symlink(ec)) return false;
  }
  return !ec;  // a part that could not be read may hold files
}

std::string GetSystemTempDir() {
  return AppendSlash(Platform::TemporaryFolder());
}

int CreateTempFileIn(const std::string& dir, std::string& name) {
  const std::string folder = !dir.empty() && DirectoryExists(dir) ? dir : GetSystemTempDir();
  if (!DirectoryExists(folder)) CreateDirectories(folder);
  std::string pattern = AppendSlash(folder) + "MFXXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  name = fd < 0 ? std::string() : pattern;
  return fd;
}

namespace {

constexpr size_t kRewriteNameRoom = 200;  // of the target's name, so the whole fits a file name
constexpr std::string_view kRewriteRandom = "XXXXXX";

// "MF-<target's name>-", the target's name cut at a character boundary when
// it is long.
std::string RewritePrefix(const std::string& target) {
  std::string name = ExtractName(target);
  if (name.size() > kRewriteNameRoom) {
    name.resize(kRewriteNameRoom);
    while (!name.empty() && (static_cast<uint8_t>(name.back()) & 0xC0) == 0x80) name.pop_back();
    if (!name.empty() && (static_cast<uint8_t>(name.back()) & 0x80) != 0) name.pop_back();
  }
  return "MF-" + name + "-";
}

// Removes the rewrite files for the target that a process that has ended
// left in folder.
void RemoveStaleRewriteFiles(const std::string& folder, const std::string& prefix) {
  const int opened = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) return;
  Platform::RemoveWorkFilesOfEndedProcesses(opened, prefix);
  ::close(opened);
}

// Notes where this process makes rewrite files, each place once.
void RememberRewritePlace(const std::string& folder, const std::string& prefix) {
  std::vector<TRewritePlace>& places = EngineContext().RewritePlaces;
  const TRewritePlace place{ExpandName(folder), prefix};
  if (std::find(places.begin(), places.end(), place) == places.end()) places.push_back(place);
}

}  // namespace

void RemoveUnfinishedRewriteFiles() {
  for (const TRewritePlace& place : EngineContext().RewritePlaces)
    Platform::RemoveWorkFilesOfThisProcess(place.Folder, place.Prefix);
}

int CreateRewriteFileFor(const std::string& target, const std::string& folder, std::string& name) {
  const std::string place = !folder.empty() && DirectoryExists(folder) ? folder : GetSystemTempDir();
  const std::string prefix = RewritePrefix(target);
  RemoveStaleRewriteFiles(place, prefix);
  RememberRewritePlace(place, prefix);
  std::string pattern = AppendSlash(place) + prefix + std::to_string(::getpid()) + "-" + std::string(kRewriteRandom);
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  name = fd < 0 ? std::string() : pattern;
  return fd;
}

uint32_t ModeForReplacement(const std::string& target, bool runnable) {
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) return info.st_mode & 07777;
  return (runnable ? 0777 : 0666) & ~Platform::FileCreationMask();
}

bool SyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  errno = error;
  return synced;
}

std::string GetTempFileNameIn(const std::string& dir) {
  std::string name;
  const int fd = CreateTempFileIn(dir, name);
  if (fd >= 0) ::close(fd);
  return name;
}

bool CanCreateIn(const std::string& fileName) {
  const std::string folder = ExtractDir(ExpandName(fileName));
  if (DirectoryExists(folder)) {
    std::string probe;
    const int fd = CreateTempFileIn(folder, probe);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
  }
  // Find the deepest folder that exists, so that only what we create is
  // removed again (never a folder that was there before).
  std::string existing = folder;
  while (!existing.empty() && !DirectoryExists(existing)) {
    const std::string parent = ExtractDir(existing);
    if (parent == existing) break;
    existing = parent;
  }
  if (!CreateDirectories(folder)) return false;
  for (std::string created = folder; created.size() > existing.size(); created = ExtractDir(created))
    if (!RemoveDir(created)) break;
  return true;
}

std::string GetShortPath(const std::string& name) { return name; }

std::string GetLongPath(const std::string& name) {
  char* resolved = ::realpath(name.c_str(), nullptr);
  if (resolved == nullptr) throw std::runtime_error(name + ": " + std::strerror(errno));
  std::string result(resolved);
  std::free(resolved);
  return result;
}

uint32_t FileAgeOf(const std::string& name) {
  const std::optional<std::time_t> modified = FileModifiedTimeOf(name);
  return modified ? FileTimeToDosTime(*modified) : 0xFFFFFFFFu;
}

std::optional<std::time_t> FileModifiedTimeOf(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return std::nullopt;
  return st.st_mtime;
}

// ---- dates ------------------------------------------------------------------

uint32_t FileTimeToDosTime(std::time_t fileTime) {
  std::tm local{};
  if (localtime_r(&fileTime, &local) == nullptr) return 0x00210000u;
  const int year = local.tm_year + 1900;
  // DOS dates hold 1980 to 2107.
  if (year < 1980) return 0x00210000u;
  if (year > 2107) return 0xFF9FBF7Du;
  const uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) |
                        (static_cast<uint32_t>(local.tm_mon + 1) << 5) |
                        static_cast<uint32_t>(local.tm_mday);
  const uint32_t time = (static_cast<uint32_t>(local.tm_hour) << 11) |
                        (static_cast<uint32_t>(local.tm_min) << 5) |
                        static_cast<uint32_t>(std::min(local.tm_sec, 59) / 2);
  return (date << 16) | time;
}

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (month == 2 && IsLeapYear(year)) ? 29 : kDays[month - 1];
}

// Counts in 400-year eras that start on March 1st, so that the leap day ends
// its year; 719468 is the day number of 1970-01-01 and 25569 its serial.
int64_t SerialOfDate(int year, int month, int day) {
  const int64_t y = month <= 2 ? year - 1 : year;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t mp = (month + 9) % 12;
  const int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t daysSince1970 = era * 146097 + doe - 719468;
  return daysSince1970 + 25569;
}

TCivilDate DateOfSerial(int64_t serial) {
  const int64_t z = serial - 25569 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
  return {year, month, day};
}

bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return false;
  date = static_cast<TDateTime>(SerialOfDate(year, month, day));
  return true;
}

TDateTime EncodeDateOrDefault(int year, int month, int day) {
  TDateTime date = 0;
  return TryEncodeDate(year, month, day, date) ? date : kInvalidDosDateTime;
}

TDateTime DosTimeToDateTime(uint32_t packed) {
  if (packed == 0) packed = kDefaultPackedDosTime;
  const int hour = static_cast<int>((packed >> 11) & 0x1F);
  const int minute = static_cast<int>((packed >> 5) & 0x3F);
  const int second = static_cast<int>(packed & 0x1F) * 2;
  if (hour > 23 || minute > 59 || second > 59) return kInvalidDosDateTime;
  const TDateTime date = EncodeDateOrDefault(static_cast<int>(packed >> 25) + 1980,
                                             static_cast<int>((packed >> 21) & 0x0F),
                                             static_cast<int>((packed >> 16) & 0x1F));
  return date + (hour * 3600 + minute * 60 + second) / 86400.0;
}

// ---- arithmetic, names and tests --------------------------------------------

namespace {

// part * 100 / total in whole numbers, halves to the even neighbour, the way
// the program has always rounded; Wide holds part * 200.
template <typename Wide>
uint8_t RoundedPercent(int64_t total, int64_t part) {
  const Wide scaled = static_cast<Wide>(part) * 100;
  const auto whole = static_cast<uint64_t>(total);
  auto quotient = static_cast<uint8_t>(scaled / whole);
  const Wide twiceRest = 2 * (scaled % whole);
  if (twiceRest > whole || (twiceRest == whole && (quotient & 1) != 0)) ++quotient;
  return quotient;
}

}  // namespace

uint8_t Percent(int64_t total, int64_t part) {
  if (total <= 0 || part <= 0) return 0;
  if (part >= total) return 100;
  // Progress asks for every piece of every entry: sizes below 2^56 bytes,
  // all there are, take 64-bit steps.
  return total < (int64_t{1} << 56) ? RoundedPercent<uint64_t>(total, part)
                                    : RoundedPercent<unsigned __int128>(total, part);
}

int32_t SavedPercent(int64_t size, int64_t packed) {
  if (size <= 0 || packed >= size) return 0;
  const long double saved = static_cast<long double>(size) - static_cast<long double>(packed);
  return static_cast<int32_t>(std::nearbyint(saved * 100.0L / static_cast<long double>(size)));
}

namespace {
constexpr std::array<const char*, 4> kDeflateNames = {"DFLT-N", "DFLT-X", "DFLT-F", "DFLT-S"};
constexpr std::array<const char*, 4> kBhNames = {"BZip2-N", "BZip2-X", "BZip2-F", "BZip2-S"};
constexpr std::array<const char*, 4> kDeflate64Names = {"DFLT-64N", "DFLT-64X", "DFLT-64F",
                                                        "DFLT-64S"};
}  // namespace

void CompressionOptionName(TArcType arcType, uint32_t options, std::string& name) {
  const bool bh = IsBhArcType(arcType);
  // Option bits 7 and above name no table entry: the normal level.
  const uint32_t index = options <= 6 ? options / 2 : 0;
  name = bh ? kBhNames[index] : kDeflateNames[index];
}

std::string Deflate64OptionName(uint32_t options) {
  return kDeflate64Names[options <= 6 ? options / 2 : 0];
}

void VolumeInfo(const std::string& name, TArcType arcType, std::string& letter, int32_t& number) {
  number = 0;
  std::string defaultExt;
  switch (arcType) {
    case atAce: letter = "C"; defaultExt = "Ace"; break;
    case atArj: letter = "a"; defaultExt = "Arj"; break;
    case atJar:
    case atJarExe: letter = "j"; defaultExt = "Jar"; break;
    default: return;
  }
  if (name.empty()) return;
  std::string ext = ExtractExt(name);
  ext = ext.empty() ? defaultExt : ext.substr(1);

  number = -1;
  for (size_t i = ext.size(); i-- > 0;) {
    if (ext[i] < '0' || ext[i] > '9') continue;
    int32_t value = 0;
    const char* first = ext.data() + i;
    const char* last = ext.data() + ext.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last)
      throw std::invalid_argument("'" + ext.substr(i) + "' is not a valid volume number");
    number = value;
    if (i == ext.size() - 1) letter = ext.substr(0, 1);
  }
  if (number == -1)
    number = IsArjArcType(arcType) ? 1 : 0;
  else
    number += 1;
}

void LoadExtensionList(std::vector<std::string>& list) {
  std::string text = LoadStr(E_ALL_ARCHIVES_FILTER);
  const size_t bar = text.find('|');
  if (bar == std::string::npos) return;
  text.erase(0, bar + 1);
  int added = 0;
  while (!text.empty() && added < 101) {
    std::string item;
    SplitFirst(text, ";", item);
    const size_t dot = item.find('.');
    list.push_back(LowerCaseText(dot == std::string::npos ? std::string() : item.substr(dot)));
    ++added;
  }
}

bool IsKnownArcType(TArcType arcType) { return IsValidArcType(arcType); }

bool IsBZip2Header(const uint8_t bytes[10]) {
  return std::memcmp(bytes, "BZh", 3) == 0 && std::memcmp(bytes + 4, "1AY&SY", 6) == 0;
}

bool IsCompressSignature(uint16_t value) {
  return value == 0x1E1F || value == 0x8B1F || value == 0x9D1F || value == 0x9E1F ||
         value == 0xA01F;
}

bool IsEndOfCentralSignature(uint32_t value) { return value == 0x06054B50u || value == 0x06054C50u; }

bool SameBytes(const void* a, const void* b, size_t count) {
  return count == 0 || std::memcmp(a, b, count) == 0;
}

size_t UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<size_t>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

uint32_t SwapWords(uint32_t value) { return (value << 16) | (value >> 16); }

uint32_t AttributeSetToWin(const TdozFileAttributes& set) {
  static constexpr std::array<std::pair<TdozFileAttribute, uint32_t>, 9> kBits = {{
      {fsReadOnly, 0x01}, {fsHidden, 0x02}, {fsSysFile, 0x04}, {fsVolumeID, 0x08},
      {fsDirectory, 0x10}, {fsArchive, 0x20}, {fsCompressed, 0x800}, {fsEncrypted, 0x4000},
      {fsReparsePoints, 0x400},
  }};
  uint32_t bits = 0;
  for (const auto& [member, bit] : kBits)
    if (set.Contains(member)) bits |= bit;
  return bits;
}

uint32_t KeepFileAttributes(uint32_t attributes) {
  return attributes & (0x80u | 0x20u | 0x01u | 0x02u | 0x08u | 0x04u | 0x10u | 0x4000u);
}

// ---- texts from streams -----------------------------------------------------

void ReadZString(TStream32& stream, int64_t& offset, std::string& text) {
  char buffer[256];
  stream.Seek(offset, soBeginning);
  const int32_t got = std::max<int32_t>(stream.Read(buffer, sizeof buffer), 0);
  const char* end = std::find(buffer, buffer + got, '\0');
  text.assign(buffer, static_cast<size_t>(end - buffer));
  offset += static_cast<int64_t>(text.size()) + 1;
}

void ReadFixedString(TStream32& stream, int32_t length, std::string& text) {
  char buffer[511];
  const int32_t wanted = std::clamp<int32_t>(length, 0, sizeof buffer);
  const int32_t got = wanted > 0 ? std::max<int32_t>(stream.Read(buffer, wanted), 0) : 0;
  text.assign(buffer, static_cast<size_t>(got));
}

void ReadFixedStringAt(TStream32& stream, int64_t& offset, int32_t length, std::string& text) {
  stream.Seek(offset, soBeginning);
  ReadFixedString(stream, length, text);
  offset += length;
}

void ReadToken(const char* chars, size_t end, size_t& pos, std::string& text) {
  text.clear();
  while (text.size() < 255 && pos < end) {
    text += chars[pos];
    const size_t next = pos + 1;
    if (next >= end || chars[next] == '\r' || chars[next] == '\n' || chars[next] == '\0' ||
        chars[next] == '"') {
      pos = end;
      return;
    }
    pos = next;
  }
}
