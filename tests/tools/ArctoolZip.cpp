/*
 * Adds, deletes and comments archive entries through the engine's writer classes and turns each
 * outcome into an exit status. The archive's extension picks the writer for adding; deleting and
 * commenting take ZIP names only. Each run owns a TWriter, whose error handler prints a line and
 * sets a flag that the command reads once the engine is done. Adding also hands the engine a base
 * folder through the shared EngineContext, set just before Compress and cleared right after.
 */
#include "ArctoolZip.h"

#include <cstdio>
#include <filesystem>
#include <map>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozBlakHole.h"
#include "Exe/Archive/Engine/dozZip.h"

namespace fs = std::filesystem;

namespace {

enum : int { exOk = 0, exEntryFailed = 1, exCannotOpen = 2 };

// The writer's report that the archive already holds the files as they are.
constexpr int32_t kNothingToDo = 25272;

std::string ExtensionOf(const std::string& archive) { return LowerCaseText(fs::path(archive).extension().string()); }

bool IsZipName(const std::string& archive) {
  const std::string ext = ExtensionOf(archive);
  return ext == ".zip" || ext == ".jar";
}

// A writer on the archive that prints its errors and remembers that one came.
template <class TWriterClass = TZip>
struct TWriter {
  // The error handler captures this, so a TWriter has to stay where it was built: a copied or
  // moved one would still set the flag of the first.
  explicit TWriter(const std::string& archive) {
    zip.SetArchiveFile(fs::absolute(archive).string());
    zip.DeleteOptions = doFinal;
    zip.OnError = [this](TZipCommon&, const std::string& file, const std::string& extended, const std::string&,
                         int32_t code) {
      // These two codes are neither printed nor counted, so adding files the archive already holds
      // unchanged still ends with 0.
      if (code == E_USER_CANCELLED || code == kNothingToDo) return;
      std::fprintf(stderr, "<%s>\t%s %s\n", file.c_str(), LoadStr(code).c_str(), extended.c_str());
      failed = true;
    };
  }
  TWriterClass zip;
  bool failed = false;
};

using TMethodNames = std::map<std::string, TCompressMethod>;
// The empty name is the default when no method is given. The two tables differ in their last
// entry: ppmd is known for ZIP only and fuse for BH only.
const TMethodNames kZipMethods = {
    {"", cmDeflate}, {"store", cmStore}, {"deflate", cmDeflate}, {"bzip2", cmBz2}, {"ppmd", cmPPMDi}};
const TMethodNames kBhMethods = {
    {"", cmDeflate}, {"store", cmStore}, {"deflate", cmDeflate}, {"bzip2", cmBz2}, {"fuse", cmFuse}};

template <class TWriterClass>
bool SetMethod(TWriterClass& zip, const TMethodNames& methods, const std::string& name) {
  const auto found = methods.find(name);
  if (found == methods.end()) return false;
  zip.SetCompressMethod(found->second);
  return true;
}

// Levels 1-3 give dtDeflateF, 4-6 dtDeflateN and 7 or more dtDeflateX, so the request's default of
// 6 is dtDeflateN.
TDeflateType DeflateTypeOf(int level) {
  if (level <= 0) return dtDeflateS;
  if (level <= 3) return dtDeflateF;
  return level <= 6 ? dtDeflateN : dtDeflateX;
}

template <class TWriterClass>
int AddWith(const TArctoolAddRequest& Request, const TMethodNames& methods) {
  bool failed = false;
  // One run per path: a file is taken as it is, a folder with its tree.
  for (const std::string& path : Request.Paths) {
    const fs::path full = fs::absolute(path).lexically_normal();
    if (!fs::exists(full)) {
      std::fprintf(stderr, "arctool: %s does not exist\n", path.c_str());
      failed = true;
      continue;
    }
    TWriter<TWriterClass> writer(Request.Archive);
    TWriterClass& zip = writer.zip;
    // Checked before Compress, so an unknown method returns with nothing added.
    if (!SetMethod(zip, methods, Request.Method)) {
      std::fprintf(stderr, "arctool: unknown method %s\n", Request.Method.c_str());
      return exCannotOpen;
    }
    zip.DeflateType = DeflateTypeOf(Request.Level);
    if (!Request.Password.empty()) zip.SetPassword(Request.Password);
    zip.SetTempDir(fs::absolute(Request.Archive).parent_path().string());
    zip.StoredDirNames = sdRelative;
    zip.RelativeDir = byList;
    const bool folder = fs::is_directory(full);
    zip.RecurseDirs = folder;
    // What the command names replaces the archive's entry of that name.
    zip.OnReplaceFile = [](TZipCommon&, const std::string&, const std::string&, TDateTime, TDateTime, int64_t, int64_t,
                           int32_t, int32_t, bool& replace) { replace = true; };
    // With /work as current folder, both the folder /work/src and the file /work/src/a.txt have
    // the base /work/src, which becomes "src\".
    const fs::path base = folder ? full : full.parent_path();
    EngineContext().ArchiveBaseDir = FolderBelowCurrent(base);
    zip.SetFileSpec({folder ? AppendSlash(full.string()) + "*" : full.string()});
    zip.Compress();
    EngineContext().ArchiveBaseDir.clear();
    // A failure is kept while the remaining paths still get their run.
    failed |= writer.failed;
  }
  return failed ? exEntryFailed : exOk;
}

}  // namespace

// The archive folder ("\" separated) that keeps a stored name relative to
// the current folder: the part of folder below it, or none for a folder
// elsewhere.
std::string FolderBelowCurrent(const fs::path& folder) {
  const fs::path relative = folder.lexically_relative(fs::current_path());
  // Compares the whole first part, so /other seen from /work ("../other") gives none, while a
  // folder named "..x" below the current one is kept.
  if (relative.empty() || relative == "." || *relative.begin() == "..") return {};
  return ToBackslashes(AppendSlash(relative.string()));
}

int ArctoolAdd(const TArctoolAddRequest& Request) {
  if (IsZipName(Request.Archive)) return AddWith<TZip>(Request, kZipMethods);
  if (ExtensionOf(Request.Archive) == ".bh") return AddWith<TBlakHole>(Request, kBhMethods);
  std::fprintf(stderr, "arctool: only .zip, .jar and .bh archives can be written yet\n");
  return exCannotOpen;
}

int ArctoolDelete(const std::string& Archive, const std::vector<std::string>& Names) {
  if (!IsZipName(Archive) || !fs::is_regular_file(Archive)) return exCannotOpen;
  TWriter writer(Archive);
  writer.zip.Switch = swDelete;
  std::vector<std::string> spec;
  for (const std::string& name : Names) spec.push_back(ToBackslashes(name));
  writer.zip.SetFileSpec(spec);
  const int32_t deleted = writer.zip.Compress();
  // Fewer deletions than names fails the command even without a reported error: two for three
  // names gives 1.
  return writer.failed || deleted < static_cast<int32_t>(Names.size()) ? exEntryFailed : exOk;
}

int ArctoolComment(const std::string& Archive, const std::string& Entry, const std::string& Text) {
  if (!IsZipName(Archive) || !fs::is_regular_file(Archive)) return exCannotOpen;
  TWriter writer(Archive);
  TZip& zip = writer.zip;
  const int32_t count = zip.OpenForComments();
  if (count == 0) return exCannotOpen;
  if (Entry.empty()) {
    zip.SetArchiveComment(Text);
  } else {
    int32_t index = -1;
    for (int32_t i = 0; i < count && index < 0; ++i) {
      std::string name, comment;
      uint16_t length = 0;
      zip.GetFileComment(i, name, length, comment);
      // Both names are brought to "/", so either separator finds the entry; the first match ends
      // the loop.
      if (ToForwardSlashes(name) == ToForwardSlashes(Entry)) index = i;
    }
    if (index < 0) {
      std::fprintf(stderr, "arctool: no entry %s\n", Entry.c_str());
      zip.CloseComments(false);
      return exEntryFailed;
    }
    zip.SetFileComment(index, Text);
  }
  // CloseComments stands first so that it runs in any case, and errors it reports are in the flag
  // when that is read.
  return zip.CloseComments(true) && !writer.failed ? exOk : exEntryFailed;
}
