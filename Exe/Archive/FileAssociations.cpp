#include "Exe/Archive/FileAssociations.h"

#include "Exe/Archive/DesktopIntegration.h"
#include "Exe/Archive/MFArchiveExtList.h"
#include "Exe/Archive/MFCommonConsts.h"
#include "Exe/Archive/WideReg.h"

#include <QStringList>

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

void WriteOwnTypesOfTable() {
  QStringList exts, icons;
  for (const TExtInfo& info : ExtInfos) {
    exts << info.Ext;
    icons << info.IconNo;
  }
  WriteOwnMimeTypes(exts, icons);
}

// The value the extension had before: the registry's own, else the desktop's
// default application of its type.
QString PreviousAssociation(const QString& ext) {
  const QString value = ReadClassesValue(ext, QString());
  if (!value.isEmpty()) return value;
  return QueryDefaultApplication(DesktopMimeType(ext));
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

void Associate(const QString& ext) {
  const QString previous = PreviousAssociation(ext);
  if (!BelongsToProgram(previous)) WriteClassesValue(ext, SavedName(), previous);
  WriteProgId(ext);
  const QString type = DesktopMimeType(ext);
  if (IsOwnMimeType(type)) WriteOwnTypesOfTable();
  WriteDesktopEntry(AssociationProgram(), AssociatedMimeTypes());
  SetDefaultApplication(QString::fromUtf16(kDesktopFileId), type);
}

void Release(const QString& ext) {
  QString saved = ReadClassesValue(ext, SavedName());
  if (BelongsToProgram(saved)) saved.clear();
  WriteClassesValue(ext, QString(), saved);
  const QString type = DesktopMimeType(ext);
  const QStringList stillAssociated = AssociatedMimeTypes();
  WriteDesktopEntry(AssociationProgram(), stillAssociated);
  if (stillAssociated.contains(type)) return;  // another extension of the type keeps it
  if (saved.endsWith(QLatin1String(".desktop")))
    SetDefaultApplication(saved, type);
  else
    RemoveDefaultApplication(QString::fromUtf16(kDesktopFileId), type);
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

bool ApplyAssociation(const QString& Ext, bool Checked) {
  if (IsAssociated(Ext) == Checked) return false;
  if (Checked)
    Associate(Ext);
  else
    Release(Ext);
  return true;
}

bool ApplyAssociations(const QList<std::pair<QString, bool>>& Items) {
  ResetIconCache();
  bool changed = false;
  for (const auto& [ext, checked] : Items) changed |= ApplyAssociation(ext, checked);
  if (changed) NotifyAssociationsChanged();
  return changed;
}
