#include "Exe/Archive/ArchiveClass_B64.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/HandlerProgress.h"
#include "Exe/Archive/HandlerStreams.h"
#include "Exe/Archive/MimeDec.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Platform/SafePath.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarker = "--=";
constexpr std::string_view kFileNameParameter = "filename";
// The name= parameter of the Content-Type line, which some mailers give an
// attachment in place of a file name.
constexpr std::string_view kTypeNameParameter = "name";
// "boundary=" and "Boundary=": the first letter is checked apart.
constexpr std::string_view kBoundaryParameterTail = "oundary=";
constexpr int64_t kLongestName = 1000;
// How far after a marker an RFC 2231 name is looked for, and how much of it
// (its pieces percent-encoded, with their folds) is read.
constexpr int64_t kExtendedNameSearch = 65536;
constexpr int64_t kLongestExtendedName = 8192;
constexpr int64_t kLongestBoundaryLine = 256;
constexpr int64_t kLongestDashRun = 256;
constexpr int64_t kSearchWindow = 65536;

std::string LowerExtension(const std::string& fileName) {
  return MimeDecode::LowerCopy(fs::path(fileName).extension().string());
}

// The first offset in [from, limit) at which the whole pattern lies before
// limit, or -1. Windows overlap by the pattern's length less one, so a
// pattern that straddles two windows is found too.
int64_t FindInFile(QIODevice& file, int64_t from, int64_t limit, std::string_view pattern) {
  const auto overlap = static_cast<int64_t>(pattern.size()) - 1;
  for (int64_t pos = from; limit - pos >= static_cast<int64_t>(pattern.size());) {
    const int64_t count = std::min(kSearchWindow, limit - pos);
    const std::string window = ReadExactlyAt(file, pos, count);
    const size_t hit = window.find(pattern);
    if (hit != std::string::npos) return pos + static_cast<int64_t>(hit);
    if (pos + count >= limit) break;
    pos += count - overlap;
  }
  return -1;
}

std::string_view TrimBlanksAndControls(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// The text of the quoted value that value starts with, up to its closing
// quote: a quote or backslash after a backslash is part of the text, as
// mailers write a name that holds one. nullopt when the quote is not closed.
std::optional<std::string> UnquotedValue(std::string_view value) {
  std::string text;
  for (size_t at = 1; at < value.size(); ++at) {
    if (value[at] == '"') return text;
    const bool escape = value[at] == '\\' && at + 1 < value.size() && (value[at + 1] == '"' || value[at + 1] == '\\');
    if (escape) ++at;
    text += value[at];
  }
  return std::nullopt;
}

// Whether the parameter found at `at` stands on its own: "name" inside
// "filename" is not the name= parameter.
bool StartsAParameter(QIODevice& file, int64_t at) {
  if (at == 0) return true;
  const char before = ReadExactlyAt(file, at - 1, 1)[0];
  return before == ';' || before == ' ' || before == '\t' || before == '\n';
}

// The value of the first `parameter`= parameter before limit: the text in
// quotes when its closing quote lies within kLongestName bytes, or a value
// without quotes (which mailers write where the name needs none) up to a
// ";", blank or line end.
std::string ReadNameParameter(QIODevice& file, int64_t from, int64_t limit, std::string_view parameter) {
  const std::string search = std::string(parameter) + '=';
  for (int64_t at = FindInFile(file, from, limit, search); at >= 0; at = FindInFile(file, at + 1, limit, search)) {
    if (!StartsAParameter(file, at)) continue;
    const int64_t valueStart = at + static_cast<int64_t>(search.size());
    const std::string value = ReadExactlyAt(file, valueStart, std::min(limit - valueStart, kLongestName + 2));
    if (!value.starts_with('"')) {
      const std::string bare = value.substr(0, value.find_first_of("; \t\r\n"));
      if (!bare.empty()) return bare;
      continue;
    }
    if (std::optional<std::string> quoted = UnquotedValue(value)) return std::move(*quoted);
  }
  return {};
}

// The name of an RFC 2231 `parameter`* parameter (whole or in pieces) soon
// after from and before limit, decoded; empty when there is none.
std::string ReadExtendedName(QIODevice& file, int64_t from, int64_t limit, std::string_view parameter) {
  const std::string search = std::string(parameter) + '*';
  const int64_t searchEnd = std::min(limit, from + kExtendedNameSearch);
  for (int64_t at = FindInFile(file, from, searchEnd, search); at >= 0; at = FindInFile(file, at + 1, searchEnd, search)) {
    if (!StartsAParameter(file, at)) continue;
    const std::string text = ReadExactlyAt(file, at, std::min(limit - at, kLongestExtendedName));
    return MimeDecode::DecodeExtendedParameter(text, parameter);
  }
  return {};
}

// The name `parameter` gives, written either way.
std::string ReadNamed(QIODevice& file, int64_t from, int64_t limit, std::string_view parameter) {
  std::string name = ReadExtendedName(file, from, limit, parameter);
  return name.empty() ? MimeDecode::DecodeHeaderWords(ReadNameParameter(file, from, limit, parameter)) : name;
}

// Where the part header that starts at from ends (its empty line), or limit.
int64_t PartHeaderEnd(QIODevice& file, int64_t from, int64_t limit) {
  int64_t end = limit;
  for (const std::string_view emptyLine : {"\n\n", "\n\r\n"}) {
    const int64_t at = FindInFile(file, from, end, emptyLine);
    if (at >= 0) end = at + 1;
  }
  return end;
}

// The attachment name after a marker, as UTF-8, with the next marker at
// limit: a filename* parameter before a filename= one (mailers that write
// both put the full name into filename*), folded lines unfolded and encoded
// words decoded; where the part header has no file name parameter, the
// name it gives in the Content-Type line, as mail readers take it. A name
// ends at a NUL, as names on disk do, and is trimmed of blanks and control
// characters.
std::string ReadAttachmentName(QIODevice& file, int64_t from, int64_t limit) {
  std::string name = ReadNamed(file, from, limit, kFileNameParameter);
  const int64_t headerEnd = PartHeaderEnd(file, from, limit);
  if (name.empty() && FindInFile(file, from, headerEnd, kFileNameParameter) < 0)
    name = ReadNamed(file, from, headerEnd, kTypeNameParameter);
  name.resize(std::min(name.find('\0'), name.size()));
  return std::string(TrimBlanksAndControls(name));
}

}  // namespace

bool IsB64File(const std::string& FileName) {
  std::error_code ec;
  if (!fs::is_regular_file(FileName, ec)) return false;
  const std::string ext = LowerExtension(FileName);
  return ext == ".b64" || ext == ".mim" || ext == ".mme";
}

namespace {

// The value of a boundary parameter whose "=" lies just before at: the text
// in quotes, or else up to a ";", blank or line end; lower-cased, after "--".
std::string ReadBoundaryValue(QIODevice& file, int64_t at) {
  const std::string text = ReadExactlyAt(file, at, std::min<int64_t>(kLongestBoundaryLine, file.size() - at));
  std::string_view value = text;
  if (value.starts_with('"')) {
    const size_t close = value.find('"', 1);
    if (close == std::string_view::npos) return {};
    value = value.substr(1, close - 1);
  } else {
    value = value.substr(0, value.find_first_of("; \t\r\n"));
  }
  return value.empty() ? std::string() : MimeDecode::LowerCopy("--" + std::string(value));
}

// Every boundary the file declares with a boundary= parameter, lower-cased
// with the leading "--", as the MIME decoder compares boundary lines.
std::vector<std::string> DeclaredBoundaries(QIODevice& file) {
  const int64_t size = file.size();
  std::vector<std::string> boundaries;
  for (int64_t at = FindInFile(file, 0, size, kBoundaryParameterTail); at >= 0;
       at = FindInFile(file, at + 1, size, kBoundaryParameterTail)) {
    if (at < 2) continue;
    const std::string before = ReadExactlyAt(file, at - 2, 2);
    const bool parameterStart = std::string_view("; \t\r\n").find(before[0]) != std::string_view::npos;
    if (!parameterStart || (before[1] != 'b' && before[1] != 'B')) continue;
    const std::string boundary = ReadBoundaryValue(file, at + static_cast<int64_t>(kBoundaryParameterTail.size()));
    if (!boundary.empty() && std::find(boundaries.begin(), boundaries.end(), boundary) == boundaries.end())
      boundaries.push_back(boundary);
  }
  return boundaries;
}

// Which of the boundaries the line at start is a line of (or the closing
// form with "--" after it), in any letter case; blanks may follow. nullopt
// when it is none of them.
std::optional<size_t> DeclaredBoundaryOfLine(QIODevice& file, int64_t start,
                                             const std::vector<std::string>& boundaries) {
  const std::string text = ReadExactlyAt(file, start, std::min<int64_t>(kLongestBoundaryLine, file.size() - start));
  std::string_view line = std::string_view(text).substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  const std::string lower = MimeDecode::LowerCopy(line);
  const auto found = std::find_if(boundaries.begin(), boundaries.end(), [&](const std::string& boundary) {
    return MimeDecode::IsBoundaryOf(lower, boundary, true);
  });
  if (found == boundaries.end()) return std::nullopt;
  return static_cast<size_t>(found - boundaries.begin());
}

// Where the line holding the marker at offset at starts, when only dashes
// stand before the marker on it; -1 otherwise. Boundaries such as
// "----=_NextPart_..." put more dashes in front of the marker.
int64_t BoundaryLineStart(QIODevice& file, int64_t at) {
  const int64_t from = std::max<int64_t>(0, at - kLongestDashRun);
  const std::string before = ReadExactlyAt(file, from, at - from);
  const size_t lastOther = before.find_last_not_of('-');
  if (lastOther == std::string::npos) return from == 0 ? 0 : -1;
  return before[lastOther] == '\n' ? from + static_cast<int64_t>(lastOther) + 1 : -1;
}

struct TBoundaryLine {
  int64_t Start = 0;      // of the line
  int64_t MarkerEnd = 0;  // just after its marker, or its first dashes
  // The boundary's place in the order the file declares them: a multipart
  // inside a part (a forwarded message above all) declares its boundary
  // after the one that encloses it.
  size_t Depth = 0;
};

// The lines of the declared boundaries, in file order, found at every line
// start that holds two dashes.
std::vector<TBoundaryLine> DeclaredBoundaryLines(QIODevice& file, const std::vector<std::string>& declared) {
  constexpr std::string_view kDashesAfterLineEnd = "\n--";
  const int64_t size = file.size();
  std::vector<TBoundaryLine> lines;
  if (const std::optional<size_t> depth = DeclaredBoundaryOfLine(file, 0, declared)) lines.push_back({0, 2, *depth});
  for (int64_t at = FindInFile(file, 0, size, kDashesAfterLineEnd); at >= 0;
       at = FindInFile(file, at + 1, size, kDashesAfterLineEnd)) {
    if (const std::optional<size_t> depth = DeclaredBoundaryOfLine(file, at + 1, declared))
      lines.push_back({at + 1, at + 3, *depth});
  }
  return lines;
}

// The lines that may start attachments, in file order. Where the file
// declares boundaries, the lines of those boundaries, whatever characters
// they are made of, and only those, so that a marker at the start of a line
// inside a part (quoted-printable "--=3D", a text line "--==== Section
// ====--") is data. Elsewhere, lines with a marker after nothing but dashes.
std::vector<TBoundaryLine> FindBoundaryLines(QIODevice& file) {
  const int64_t size = file.size();
  const std::vector<std::string> declared = DeclaredBoundaries(file);
  if (!declared.empty()) return DeclaredBoundaryLines(file, declared);
  std::vector<TBoundaryLine> lines;
  for (int64_t at = FindInFile(file, 0, size, kMarker); at >= 0;
       at = FindInFile(file, at + static_cast<int64_t>(kMarker.size()), size, kMarker)) {
    const int64_t start = BoundaryLineStart(file, at);
    if (start >= 0) lines.push_back({start, at + static_cast<int64_t>(kMarker.size())});
  }
  return lines;
}

// Where the part that the boundary line `at` starts ends: at the next line of
// its own boundary or of one that encloses it, so that a part holding a
// multipart of its own (a forwarded message) keeps the lines of the inner
// boundary; else at the file end.
int64_t PartEnd(const std::vector<TBoundaryLine>& lines, size_t at, int64_t fileSize) {
  const auto next = std::find_if(lines.begin() + static_cast<ptrdiff_t>(at) + 1, lines.end(),
                                 [&](const TBoundaryLine& line) { return line.Depth <= lines[at].Depth; });
  return next == lines.end() ? fileSize : next->Start;
}

}  // namespace

std::vector<TB64Attachment> ScanB64Attachments(QIODevice& File) {
  const std::vector<TBoundaryLine> lines = FindBoundaryLines(File);
  std::vector<TB64Attachment> attachments;
  for (size_t i = 0; i < lines.size(); ++i) {
    // The name is looked for before the next boundary line of any kind.
    const int64_t nameLimit = i + 1 < lines.size() ? lines[i + 1].Start : File.size();
    std::string name = ReadAttachmentName(File, lines[i].MarkerEnd, nameLimit);
    if (name.empty()) continue;
    const int64_t end = PartEnd(lines, i, File.size());
    attachments.push_back({std::move(name), lines[i].Start, end - lines[i].Start});
  }
  return attachments;
}

bool HoldsB64Attachments(const QString& FileName) {
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) return false;
  try {
    return !ScanB64Attachments(file).empty();
  } catch (const EHandlerStreamError&) {
    return false;
  }
}

// Unbuffered, so that pos() is the file position of the next read.
TB64Stream::TB64Stream(const QString& FileName) : QFile(FileName) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

qint64 TB64Stream::readData(char* Data, qint64 MaxSize) {
  const int64_t allowed = std::clamp<int64_t>(EndOffset - pos() + 1, 0, MaxSize);
  const qint64 got = allowed > 0 ? QFile::readData(Data, allowed) : 0;
  if (OnAdvance) OnAdvance(allowed);
  return got;
}

namespace {

// An output that could not be made or completed, by errno.
TB64ExtractResult AttachmentOutputFailure() {
  return Platform::IsDiskFull(errno) ? TB64ExtractResult::DiskFull : TB64ExtractResult::CannotCreate;
}

}  // namespace

TB64ExtractResult ExtractB64Attachment(TB64Stream& Archive, const TB64Attachment& Attachment,
                                       const std::string& DestDir, const TB64ReplaceQuestion& AskToReplace) {
  const std::optional<std::string> target = Platform::SafeJoin(DestDir, Attachment.Name);
  if (!target || IsSameFile(*target, Archive.fileName().toStdString())) return TB64ExtractResult::Refused;
  std::error_code ec;
  const fs::file_status existing = fs::symlink_status(*target, ec);
  const bool fileInTheWay = fs::exists(existing) && !fs::is_directory(existing);
  if (!Archive.seek(Attachment.Offset)) throw EHandlerStreamError("seek error: " + Archive.errorString().toStdString());
  const int64_t end = Attachment.Offset + Attachment.PackedSize;
  Archive.EndOffset = end - 1;
  TPendingOutputFile output;
  if (!output.Open(*target)) return AttachmentOutputFailure();
  TMimeDecode decoder;
  decoder.DestStream = &output;
  decoder.EndsBeforeBoundary = end < Archive.size();
  // An attachment sent without a transfer encoding may hold a uuencoded
  // block, as files were mailed before MIME: what the block carries goes to
  // the file, in place of its lines.
  decoder.OnInlineDecodeLine = [&output](TMimeDecode&, std::string_view line) {
    const std::string data = MimeDecode::DecodeUUDataLine(line);
    WriteAll(output, data.data(), static_cast<qint64>(data.size()));
  };
  decoder.DecodeFromStream(Archive);
  // The decoded file is still aside: unless committed, it is removed.
  const TReplaceAnswer answer = fileInTheWay ? AskToReplace(*target, output.size()) : TReplaceAnswer::Replace;
  if (answer == TReplaceAnswer::Keep) return TB64ExtractResult::Kept;
  if (answer == TReplaceAnswer::Stop) return TB64ExtractResult::Stopped;
  if (!output.Commit()) return AttachmentOutputFailure();
  const bool cutShort = decoder.DataCutShort || !decoder.EndsBeforeBoundary;
  return cutShort ? TB64ExtractResult::Damaged : TB64ExtractResult::Written;
}

// ---- handler classes ------------------------------------------------------

namespace {

// ExtractB64Attachment, with a stream failure (a full disk above all) named
// for the attachment before it ends the run.
TB64ExtractResult ExtractOneAttachment(TB64Stream& Archive, const TB64Attachment& Attachment,
                                       const std::string& DestDir, const TB64ReplaceQuestion& AskToReplace) {
  try {
    return ExtractB64Attachment(Archive, Attachment, DestDir, AskToReplace);
  } catch (const EHandlerStreamError& error) {
    ReportStreamFailure(QString::fromStdString(Attachment.Name), error);
    throw;
  }
}

}  // namespace

const TExtracterClass* TB64Lister::ExtracterClass() { return ExtracterClassOf<TB64Extracter>(); }

uint8_t TB64Lister::List() {
  QFile file(ArchiveFile);
  if (!file.open(QIODevice::ReadOnly)) return lrFailed;
  std::vector<TB64Attachment> attachments;
  try {
    attachments = ScanB64Attachments(file);
  } catch (const EHandlerStreamError&) {
    return lrFailed;
  }
  for (const TB64Attachment& attachment : attachments) {
    const QString name = QString::fromStdString(attachment.Name);
    CheckSetupFile(name);
    if (FileList != nullptr) {
      auto item = std::make_unique<TFileItem>();
      item->FullName = name;
      item->Name = name;
      item->PackedSize = attachment.PackedSize;
      item->DateTime = NowDateTime();
      item->Attributes = faArchive;
      item->HandlerValue1 = attachment.Offset;
      FileList->Add(std::move(item));
    }
    if (Names != nullptr) Names->append(name);
  }
  return lrListed;
}

bool TB64Extracter::Extract(bool) {
  Aborted = false;
  TExtractProgressRun progress(*this, false);
  try {
    ExtractAttachments();
  } catch (const std::exception&) {
    return false;
  }
  return !Aborted;
}

void TB64Extracter::ExtractAttachments() {
  TFileList* list = nullptr;
  std::unique_ptr<TFileList> built;
  GetFileList(list, built, *ListerClassOf<TB64Lister>());
  if (list == nullptr) throw EHandlerStreamError("the attachments cannot be listed");
  TB64Stream archive(ArchiveFile);
  if (!archive.isOpen()) throw EHandlerStreamError("the archive cannot be read");
  TProgressWindow& window = *ProgressWindow();
  TProgress& overall = window.AllProgress();
  TProgress& current = window.FileProgress();
  archive.OnAdvance = [&](int64_t bytes) {
    overall.SetPosition(overall.GetPosition() + bytes);
    current.SetPosition(current.GetPosition() + bytes);
  };
  overall.SetPosition(0);
  int64_t selectedPacked = 0;
  for (int32_t i = 0; i < Selection.Count(); ++i) selectedPacked += list->Items(Selection.Items(i))->PackedSize;
  overall.SetMax(selectedPacked);
  const std::string dest = DestPath.toStdString();
  TRunOutputs outputs;
  for (int32_t i = 0; i < Selection.Count(); ++i) {
    const TFileItem& entry = *list->Items(Selection.Items(i));
    current.SetPosition(0);
    current.SetMax(entry.PackedSize);
    window.Message().SetCaption(entry.Name);
    const TB64Attachment attachment{entry.Name.toStdString(), entry.HandlerValue1, entry.PackedSize};
    // The question gives the attachment's date as the list shows it.
    const auto askToReplace = [&](const std::string& existing, int64_t newSize) {
      return AskToReplace(QString::fromStdString(existing), newSize, entry.DateTime, OverwriteMode);
    };
    switch (ExtractOneAttachment(archive, attachment, dest, askToReplace)) {
      // An output that could not be made or kept (a folder in its way, a
      // full disk) is named: nothing of it came out.
      case TB64ExtractResult::Refused:
      case TB64ExtractResult::CannotCreate: ReportError(reCannotCreate, entry.Name); break;
      case TB64ExtractResult::Damaged:
        AddErrorLine(NamedEngineLine(entry.Name, E_DAMAGED_FILE));
        outputs.Written(entry.Name.toStdString(), OverwriteMode);
        break;
      case TB64ExtractResult::Written: outputs.Written(entry.Name.toStdString(), OverwriteMode); break;
      // Mail often carries attachments of one name.
      case TB64ExtractResult::Kept: outputs.Kept(entry.Name.toStdString(), entry.Name, OverwriteMode); break;
      // Said once: every later attachment would fail the same way.
      case TB64ExtractResult::DiskFull:
        AddErrorLine(NamedEngineLine(entry.Name, E_DISK_FULL));
        Aborted = true;
        return;
      // Cancel to the replace question ends the run, as the other formats do.
      case TB64ExtractResult::Stopped: Aborted = true; return;
    }
  }
}
