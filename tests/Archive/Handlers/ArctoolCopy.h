// arctool for a test step run as an ordinary user.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// The build tree may lie in a folder the ordinary user cannot enter (a
// checkout in a private temporary folder): that user runs a copy of arctool
// and the libraries it loads, placed in `folder`; the step loads them from
// there (UseArctoolCopyIn).
inline std::string CopyArctoolInto(const std::string& folder) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms(0755));
  fs::copy_file(ARCTOOL_PATH, folder + "/arctool");
  for (const fs::directory_entry& entry : fs::directory_iterator(MOFRA_BUILD_DIR))
    if (entry.path().extension() == ".so") fs::copy_file(entry.path(), fs::path(folder) / entry.path().filename());
  return folder + "/arctool";
}

// Points the loader and the program's library search at the copy in
// `folder`, for the ordinary user's step.
inline void UseArctoolCopyIn(const std::string& folder) {
  setenv("LD_LIBRARY_PATH", folder.c_str(), 1);
  setenv("MOFRA_LIBRARY_DIR", folder.c_str(), 1);
}
