#include "Exe/Archive/FileAssociations.h"

#include "Exe/Archive/DesktopIntegration.h"
#include "Exe/Archive/MFArchiveExtList.h"
#include "Exe/Archive/MFCommonConsts.h"
#include "Exe/Archive/MimeApps.h"
#include "Exe/Archive/WideReg.h"
#include "Platform/Registry.h"

#include <QStringList>

#include <algorithm>

namespace {

using Platform::RegistryRoot;

QString ReadClassesValue(const QString& subKey, const QString& name) {
  QString value;
  ReadRegString(subKey, name, RegistryRoot::ClassesRoot, value);
  return value;
}

void WriteClassesValue(const QString& subKey, const QString& name, const QString& value) {
  WriteRegString(subKey, name, value, RegistryRoot::ClassesRoot);
}

QString SavedName() { return QString::fromUtf16(kSavedAssociationName); }

QString IconNumberOf(const QString& ext) {
  for (const TExtInfo& info : ExtInfos) {
    if (info.Ext == ext) return info.IconNo;
  }
  return QString();
}

QString& ProgramOverride() {
  static QString program;
  return program;
}

QString OurDesktopId() { return QString::fromUtf16(kDesktopFileId); }

// The MIME types of every extension associated now.
QStringList AssociatedMimeTypes() {
  QStringList types;
  for (const TExtInfo& info : ExtInfos) {
    if (!IsAssociated(info.Ext)) continue;
    const QString type = DesktopMimeType(info.Ext);
    if (!types.contains(type)) types << type;
  }
  return types;
}

// Another extension of the table with the same type is associated.
bool TypeKeptByAnother(const QString& ext, const QString& type) {
  return std::any_of(ExtInfos.begin(), ExtInfos.end(), [&](const TExtInfo& info) {
    return info.Ext != ext && DesktopMimeType(info.Ext) == type && IsAssociated(info.Ext);
  });
}

// One apply: the registry and the desktop's lists are read once and written
// once at the end, together with the launcher and our own MIME types.
struct TAssociationRun {
  Platform::RegistryBatch Registry;
  TMimeApps Desktop;
  bool OwnTypesTouched = false;
  bool Changed = false;
};

// The value the extension had before: the registry's own, else the desktop's
// default application of its type other than ours.
QString PreviousAssociation(const QString& ext, const TMimeApps& desktop) {
  const QString value = ReadClassesValue(ext, QString());
  if (!value.isEmpty()) return value;
  return desktop.DefaultApplication(DesktopMimeType(ext), OurDesktopId());
}

void WriteProgId(const QString& ext) {
  const QString progId = ProgIdOf(ext);
  WriteClassesValue(ext, QString(), progId);
  WriteClassesValue(progId, QString(), QStringLiteral("%1 %2 파일").arg(ProductName, ext.mid(1).toUpper()));
  WriteClassesValue(progId + QStringLiteral("\\DefaultIcon"), QString(), AppIconsPath + u',' + IconNumberOf(ext));
  WriteClassesValue(progId + QStringLiteral("\\shell\\open"), QString(), QStringLiteral("%1으로 열기(&O)").arg(ProductName));
  WriteClassesValue(progId + QStringLiteral("\\shell\\open\\command"), QString(), OpenCommand());
  if (ext.toLower() == QLatin1String(".zip")) {
    const QString shellNew = progId + QStringLiteral("\\ShellNew");
    WriteClassesValue(shellNew, QStringLiteral("FileName"), GetModulePath() + QStringLiteral("ShellNew.dat"));
    WriteClassesValue(shellNew, QStringLiteral("NullFile"), QString());
  }
}

// Registry and desktop, each where it is not ours yet.
void Associate(TAssociationRun& run, const QString& ext, const QString& type) {
  if (!IsAssociated(ext)) {
    const QString previous = PreviousAssociation(ext, run.Desktop);
    if (!BelongsToProgram(previous)) WriteClassesValue(ext, SavedName(), previous);
    WriteProgId(ext);
  }
  run.Desktop.MakeDefault(OurDesktopId(), type);
  run.OwnTypesTouched |= IsOwnMimeType(type);
}

// The registry's saved value comes back; the desktop's type is given back
// unless another extension of it stays associated. True when anything changed.
bool Release(TAssociationRun& run, const QString& ext, const QString& type) {
  bool changed = false;
  if (IsAssociated(ext)) {
    QString saved = ReadClassesValue(ext, SavedName());
    if (BelongsToProgram(saved)) saved.clear();
    WriteClassesValue(ext, QString(), saved);
    changed = true;
  }
  if (!TypeKeptByAnother(ext, type)) changed |= run.Desktop.Withdraw(OurDesktopId(), type);
  run.OwnTypesTouched |= changed && IsOwnMimeType(type);
  return changed;
}

// An extension checked that is not ours in both places is associated (and
// the launcher written again, in case it went); one unchecked is released.
bool Apply(TAssociationRun& run, const QString& ext, bool checked) {
  const QString type = DesktopMimeType(ext);
  bool changed = true;
  if (!checked) {
    changed = Release(run, ext, type);
  } else if (IsAssociated(ext) && run.Desktop.DefaultApplication(type) == OurDesktopId()) {
    return false;
  } else {
    Associate(run, ext, type);
  }
  run.Changed |= changed;
  return changed;
}

// Our own MIME types are installed while an extension of one of them is
// associated; with the last of them released they leave the desktop again.
void UpdateOwnMimeTypes(const QStringList& associatedTypes) {
  if (std::any_of(associatedTypes.begin(), associatedTypes.end(), IsOwnMimeType))
    WriteArchiveMimeTypes(UserDataFolder());
  else
    RemoveArchiveMimeTypes();
}

// What the run changed reaches the desktop's files.
void Finish(TAssociationRun& run) {
  if (!run.Changed) return;
  const QStringList associatedTypes = AssociatedMimeTypes();
  if (run.OwnTypesTouched) UpdateOwnMimeTypes(associatedTypes);
  WriteDesktopEntry(AssociationProgram(), associatedTypes);
  run.Desktop.Save();
}

}  // namespace

QString ProgIdOf(const QString& Ext) { return QString::fromUtf16(kProgIdPrefix) + Ext; }

bool IsAssociated(const QString& Ext) {
  return ReadClassesValue(Ext, QString()).compare(ProgIdOf(Ext), Qt::CaseInsensitive) == 0;
}

bool BelongsToProgram(const QString& Value) { return Value.startsWith(QLatin1String("mofra"), Qt::CaseInsensitive); }

QString AssociationProgram() {
  return ProgramOverride().isEmpty() ? GetModulePath() + ProductName : ProgramOverride();
}

void SetAssociationProgram(const QString& Program) { ProgramOverride() = Program; }

QString OpenCommand() { return QStringLiteral("\"%1\" \"%2\"").arg(AssociationProgram(), QStringLiteral("%1")); }

bool IsAssociatedOnDesktop(const QString& Ext) {
  return IsAssociated(Ext) && TMimeApps().DefaultApplication(DesktopMimeType(Ext)) == OurDesktopId();
}

bool ApplyAssociation(const QString& Ext, bool Checked) {
  TAssociationRun run;
  const bool changed = Apply(run, Ext, Checked);
  Finish(run);
  return changed;
}

bool ApplyAssociations(const QList<std::pair<QString, bool>>& Items) {
  ResetIconCache();
  bool changed = false;
  {
    TAssociationRun run;
    for (const auto& [ext, checked] : Items) Apply(run, ext, checked);
    Finish(run);
    changed = run.Changed;
  }
  if (changed) NotifyAssociationsChanged();
  return changed;
}

void RemoveDesktopAssociations() {
  TMimeApps desktop;
  for (const QString& type : ArchiveMimeTypes()) desktop.Withdraw(OurDesktopId(), type);
  desktop.Save();
  WriteDesktopEntry(AssociationProgram(), {});
  RemoveArchiveMimeTypes();
  NotifyAssociationsChanged();
}

QStringList ArchiveMimeTypes() {
  QStringList types;
  for (const TExtInfo& info : ExtInfos) {
    const QString type = DesktopMimeType(info.Ext);
    if (!types.contains(type)) types << type;
  }
  return types;
}

void WriteArchiveMimeTypes(const QString& DataFolder) {
  QStringList exts, icons;
  for (const TExtInfo& info : ExtInfos) {
    exts << info.Ext;
    icons << info.IconNo;
  }
  WriteOwnMimeTypes(DataFolder, exts, icons);
}

void RemoveArchiveMimeTypes() {
  QStringList exts;
  for (const TExtInfo& info : ExtInfos) exts << info.Ext;
  RemoveOwnMimeTypes(exts);
}
