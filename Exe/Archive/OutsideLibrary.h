// A library that a handler loads by name at run time (dlopen), as the
// handler would load a library of another maker: its functions are bound by
// name, and a missing library or function takes the handler's
// missing-library path.
//
// Where every such library is found, for every handler, the engine's RAR and
// ACE readers and the shell extension alike (OutsideLibraryFolder in
// dozBase.h):
// 1. the folder MOFRA_LIBRARY_DIR names, when that variable is set;
// 2. else the folder the running module was given: the shell extension gives
//    its own folder, arctool the build's program folder;
// 3. else the real folder of the running program, links resolved, so that a
//    link to the program (PREFIX/bin/mofra) finds the program folder
//    (PREFIX/lib/mofra).
// The build puts every one of them beside Mofra; no other place is searched.
#pragma once

#include <QString>

#include <cstdint>
#include <utility>

struct TFileItem;

class TOutsideLibrary {
 public:
  // FileName: the library's file name (Platform/OutsideLibraries.h).
  explicit TOutsideLibrary(const char* FileName) : fileName_(FileName) {}
  ~TOutsideLibrary() { Free(); }
  TOutsideLibrary(const TOutsideLibrary&) = delete;
  TOutsideLibrary& operator=(const TOutsideLibrary&) = delete;

  // The folder the library is loaded from, ending in "/" (see above).
  static QString Folder();
  QString Path() const { return Folder() + QString::fromLatin1(fileName_); }

  // Loads the library and binds every (target, name) pair; true only when the
  // library loaded and every name was found. When not, nothing stays bound or
  // loaded.
  template <class... Function>
  bool Load(std::pair<Function*, const char*>... Bindings) {
    if (!Open()) return false;
    const bool all = (Bind(Bindings.first, Bindings.second) && ...);
    if (!all) {
      ((*Bindings.first = nullptr), ...);
      Free();
    }
    return all;
  }
  bool Loaded() const { return handle_ != nullptr; }
  void Free();

 private:
  bool Open();
  void* Symbol(const char* Name) const;
  template <class Function>
  bool Bind(Function* Target, const char* Name) {
    *Target = reinterpret_cast<Function>(Symbol(Name));
    return *Target != nullptr;
  }

  const char* fileName_;
  void* handle_ = nullptr;
};

// The share of an archive saved by packing, in percent: 0 when either size
// is 0 or less, otherwise 100 minus the rounded packed-to-size percentage
// (halves round to even), that percentage held to the int range.
int32_t PackingRatio(int64_t PackedSize, int64_t Size);

// Fills Name and Path from FullName ("\" between folders): a folder entry
// (faDirectory) gets no name and its full name as path; any other is split
// after its last "\" or ":". A non-empty path ends in "\" and loses one
// leading "\".
void SetNameAndPath(TFileItem& Item);
