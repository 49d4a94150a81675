// arctool's writing commands over the engine's ZIP and BH writers: kept apart from
// the handler side because the engine's stream declarations and the model's
// share names.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct TArctoolAddRequest {
  std::string Archive;
  std::vector<std::string> Paths;  // as given, relative to the current folder or absolute
  std::string Method;              // store, deflate, bzip2, ppmd; empty: deflate
  int Level = 6;                   // 0-9
  std::string Password;
};

// The archive folder ("\" separated) that keeps a stored name relative to
// the current folder: the part of folder below it, or none for a folder
// elsewhere.
std::string FolderBelowCurrent(const std::filesystem::path& folder);

// Each answers the exit status (0 done, 1 an entry failed, 2 the archive
// cannot be written or its format is not supported) and prints errors.
int ArctoolAdd(const TArctoolAddRequest& Request);
int ArctoolDelete(const std::string& Archive, const std::vector<std::string>& Names);
// Entry empty: the archive's comment.
int ArctoolComment(const std::string& Archive, const std::string& Entry, const std::string& Text);
