#include "Exe/Archive/ArchiveClass_B64.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include "Exe/Archive/MimeDec.h"
#include "Platform/SafePath.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarker = "--=";
constexpr std::string_view kFileNameParameter = "filename=\"";
constexpr int64_t kLongestName = 1000;
constexpr int64_t kSearchWindow = 65536;

std::string LowerExtension(const std::string& fileName) {
  std::string ext = fs::path(fileName).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

std::string ReadAt(TStream32& file, int64_t offset, int64_t count) {
  std::string bytes(static_cast<size_t>(count), '\0');
  file.SetPosition(offset);
  file.ReadBuffer(bytes.data(), static_cast<int32_t>(count));
  return bytes;
}

// The first offset in [from, limit) at which the whole pattern lies before
// limit, or -1. Windows overlap by the pattern's length less one, so a
// pattern that straddles two windows is found too.
int64_t FindInFile(TStream32& file, int64_t from, int64_t limit, std::string_view pattern) {
  const auto overlap = static_cast<int64_t>(pattern.size()) - 1;
  for (int64_t pos = from; limit - pos >= static_cast<int64_t>(pattern.size());) {
    const int64_t count = std::min(kSearchWindow, limit - pos);
    const std::string window = ReadAt(file, pos, count);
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

// The attachment name after a marker: the text in quotes after the first
// filename=" whose closing quote lies before the next marker (at limit) and
// within kLongestName bytes.
std::string ReadAttachmentName(TStream32& file, int64_t from, int64_t limit) {
  for (int64_t at = FindInFile(file, from, limit, kFileNameParameter); at >= 0;
       at = FindInFile(file, at + 1, limit, kFileNameParameter)) {
    const int64_t nameStart = at + static_cast<int64_t>(kFileNameParameter.size());
    const int64_t close = FindInFile(file, nameStart, std::min(limit, nameStart + kLongestName + 1), "\"");
    if (close >= 0) return std::string(TrimBlanksAndControls(ReadAt(file, nameStart, close - nameStart)));
  }
  return {};
}

}  // namespace

bool IsB64File(const std::string& FileName) {
  std::error_code ec;
  if (!fs::is_regular_file(FileName, ec)) return false;
  const std::string ext = LowerExtension(FileName);
  return ext == ".b64" || ext == ".mim" || ext == ".mme";
}

std::vector<TB64Attachment> ScanB64Attachments(TStream32& File) {
  const int64_t size = File.Size();
  std::vector<int64_t> markers;
  for (int64_t at = FindInFile(File, 0, size, kMarker); at >= 0;
       at = FindInFile(File, at + static_cast<int64_t>(kMarker.size()), size, kMarker))
    markers.push_back(at);

  std::vector<TB64Attachment> attachments;
  for (size_t i = 0; i < markers.size(); ++i) {
    const int64_t end = i + 1 < markers.size() ? markers[i + 1] : size;
    const std::string name =
        ReadAttachmentName(File, markers[i] + static_cast<int64_t>(kMarker.size()), end);
    if (name.empty()) continue;
    attachments.push_back({MimeDecode::DecodeHeaderWords(name), markers[i], end - markers[i]});
  }
  return attachments;
}

TB64Stream::TB64Stream(const std::string& FileName) : TFileStream32(FileName, fmOpenRead | fmShareDenyNone) {}

int32_t TB64Stream::Read(void* Buffer, int32_t Count) {
  const int64_t left = EndOffset - Position() + 1;
  const auto allowed = static_cast<int32_t>(std::clamp<int64_t>(left, 0, Count));
  const int32_t got = allowed > 0 ? TFileStream32::Read(Buffer, allowed) : 0;
  if (OnAdvance) OnAdvance(allowed);
  return got;
}

TB64ExtractResult ExtractB64Attachment(TB64Stream& Archive, const TB64Attachment& Attachment,
                                       const std::string& DestDir) {
  const std::optional<std::string> target = Platform::SafeJoin(DestDir, Attachment.Name);
  if (!target) return TB64ExtractResult::Refused;
  std::error_code ec;
  fs::create_directories(fs::path(*target).parent_path(), ec);
  Archive.SetPosition(Attachment.Offset);
  Archive.EndOffset = Attachment.Offset + Attachment.PackedSize - 1;
  TFileStream32 output(*target, fmCreate);
  if (output.Handle() < 0) return TB64ExtractResult::CannotCreate;
  TMimeDecode decoder;
  decoder.DestStream = &output;
  try {
    decoder.DecodeFromStream(Archive);
  } catch (...) {
    output.CloseHandle();
    ::unlink(target->c_str());
    throw;
  }
  return TB64ExtractResult::Written;
}
