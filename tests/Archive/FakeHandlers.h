// Lister and extracter classes for tests whose answers a test scripts.
#pragma once

#include "Exe/Archive/MFClasses.h"

#include <functional>
#include <stdexcept>

// A lister class of its own for each Tag, accepting names with the
// extension ".<Tag's letter>" unless a test replaces Accepts. List runs the
// scripted Behaviour (default: add one entry and answer 0).
template <char Tag>
class TFakeLister : public TLister {
 public:
  static inline std::function<bool(const QString&)> Accepts;
  static inline std::function<uint8_t(TFakeLister&)> Behaviour;
  static inline const TExtracterClass* Extracter = nullptr;
  static inline int Created = 0;

  TFakeLister() { ++Created; }
  static bool CanList(const QString& FileName) {
    if (Accepts) return Accepts(FileName);
    return FileName.endsWith(QStringLiteral(".") + QLatin1Char(Tag));
  }
  static const TExtracterClass* ExtracterClass() { return Extracter; }
  static const TListerClass* Class() { return ListerClassOf<TFakeLister>(); }
  static void Reset() {
    Accepts = nullptr;
    Behaviour = nullptr;
    Extracter = nullptr;
    Created = 0;
  }

  uint8_t List() override {
    if (Behaviour) return Behaviour(*this);
    auto item = std::make_unique<TFileItem>();
    item->Name = QStringLiteral("entry.txt");
    FileList->Add(std::move(item));
    return lrListed;
  }
  void Abort() override { ++aborts; }
  int aborts = 0;
};

template <char Tag>
class TFakeExtracter : public TExtracter {
 public:
  static inline std::function<bool(const QString&)> Tests;
  static bool CanExtract(const QString&) { return true; }
  static bool CanTest(const QString& FileName) { return Tests ? Tests(FileName) : true; }
  static const TExtracterClass* Class() { return ExtracterClassOf<TFakeExtracter>(); }
  uint8_t SelectionMode() override { return smByNumber; }
  bool Extract(bool) override { return true; }
};
