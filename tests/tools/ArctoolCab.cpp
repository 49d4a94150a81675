#include "ArctoolCab.h"

#include <cstdio>
#include <filesystem>
#include <map>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozMakeCab.h"

namespace fs = std::filesystem;

namespace {

enum : int { exOk = 0, exEntryFailed = 1, exCannotOpen = 2 };

// The longest folder every file is in.
fs::path CommonFolderOf(const std::vector<std::string>& files) {
  fs::path common = fs::path(files.front()).parent_path();
  for (const std::string& file : files) {
    const fs::path folder = fs::path(file).parent_path();
    fs::path shared;
    for (auto a = common.begin(), b = folder.begin(); a != common.end() && b != folder.end() && *a == *b; ++a, ++b)
      shared /= *a;
    common = shared;
  }
  return common;
}

}  // namespace

bool IsCabName(const std::string& archive) { return LowerCaseText(fs::path(archive).extension().string()) == ".cab"; }

int ArctoolAddCab(const TArctoolAddRequest& Request) {
  static const std::map<std::string, TCompressMethod> methods = {{"", cmMsZip}, {"store", cmStore}, {"mszip", cmMsZip}};
  const auto method = methods.find(Request.Method);
  if (method == methods.end()) {
    std::fprintf(stderr, "arctool: unknown method %s\n", Request.Method.c_str());
    return exCannotOpen;
  }
  bool failed = false;
  // Every file named or below a folder named, by its full path: the
  // cabinet takes them in one run.
  std::vector<std::string> files;
  for (const std::string& path : Request.Paths) {
    const fs::path full = fs::absolute(path).lexically_normal();
    if (!fs::exists(full)) {
      std::fprintf(stderr, "arctool: %s does not exist\n", path.c_str());
      failed = true;
    } else if (!fs::is_directory(full)) {
      files.push_back(full.string());
    } else {
      for (const auto& item : fs::recursive_directory_iterator(full))
        if (item.is_regular_file()) files.push_back(item.path().string());
    }
  }
  if (files.empty()) return exEntryFailed;
  TMakeCab cab;
  cab.OnError = [&](TZipCommon&, const std::string& file, const std::string& extended, const std::string&,
                    int32_t code) {
    std::fprintf(stderr, "<%s>\t%s %s\n", file.c_str(), LoadStr(code).c_str(), extended.c_str());
    failed = true;
  };
  cab.SetArchiveFile(fs::absolute(Request.Archive).string());
  cab.SetCompressMethod(method->second);
  cab.SetTempDir(fs::absolute(Request.Archive).parent_path().string());
  // Names are stored relative to the files' common folder (the writer's
  // own choice for this setting), with that folder's place below the
  // current folder in front.
  cab.StoredDirNames = sdExplorer_Auto;
  cab.UseFileScan = false;
  EngineContext().ArchiveBaseDir = FolderBelowCurrent(CommonFolderOf(files));
  cab.SetFileSpec(files);
  const int32_t written = cab.Compress();
  EngineContext().ArchiveBaseDir.clear();
  if (written == 0 && !failed) failed = true;
  return failed ? exEntryFailed : exOk;
}
