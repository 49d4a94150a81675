/*
 * Writes texts with WriteRegString and checks what ReadRegString gives back, for stored, empty and
 * missing values and for a store that cannot be written. The tests go through the local Read
 * helper and turn to the Platform functions where the stored state itself matters. Each test holds
 * its own ConfigDirGuard.
 */
#include "Exe/Archive/WideReg.h"

#include "TestKit/TestKit.h"

#include <sys/stat.h>

#include <filesystem>

using Platform::RegistryRoot;

namespace {

// The variable starts as "stale", so a read that fails without clearing its output shows up
// instead of passing for an empty value.
QString Read(const QString& subKey, const QString& name, RegistryRoot root = RegistryRoot::ClassesRoot) {
  QString value = QStringLiteral("stale");
  ReadRegString(subKey, name, root, value);
  return value;
}

}  // namespace

TEST(WideRegTest, WrittenTextsReadBackWholeUnderEveryRoot) {
  TestKit::ConfigDirGuard config;
  const QString sixty(60, QLatin1Char('x'));
  const QString korean = QStringLiteral("Mofra ZIP 파일");
  for (RegistryRoot root : {RegistryRoot::ClassesRoot, RegistryRoot::CurrentUser, RegistryRoot::LocalMachine}) {
    WriteRegString(QStringLiteral(".zip"), QStringLiteral("MofraSave"), sixty, root);
    WriteRegString(QStringLiteral("Mofra2.zip\\shell\\open"), QString(), korean, root);
    EXPECT_EQ(Read(QStringLiteral(".zip"), QStringLiteral("MofraSave"), root), sixty);
    EXPECT_EQ(Read(QStringLiteral("Mofra2.zip\\shell\\open"), QString(), root), korean);
  }
}

TEST(WideRegTest, EmptyValueIsStoredAndReadsEmpty) {
  TestKit::ConfigDirGuard config;
  WriteRegString(QStringLiteral(".alz"), QStringLiteral("MofraSave"), QString(), RegistryRoot::ClassesRoot);
  // Read gives an empty text for a missing value too, so the store is asked directly: an optional
  // holding an empty text means the value exists.
  EXPECT_EQ(Platform::ReadRegistryValue(RegistryRoot::ClassesRoot, QStringLiteral(".alz"), QStringLiteral("MofraSave")),
            std::optional<QString>(QString()));
  EXPECT_EQ(Read(QStringLiteral(".alz"), QStringLiteral("MofraSave")), QString());
}

TEST(WideRegTest, MissingKeyOrValueReadsEmpty) {
  TestKit::ConfigDirGuard config;
  // One value under one root, then three misses: another key, another name, and the same key under
  // another root.
  WriteRegString(QStringLiteral(".zip"), QString(), QStringLiteral("Mofra2.zip"), RegistryRoot::ClassesRoot);
  EXPECT_EQ(Read(QStringLiteral(".nokey"), QString()), QString());
  EXPECT_EQ(Read(QStringLiteral(".zip"), QStringLiteral("NoValue")), QString());
  EXPECT_EQ(Read(QStringLiteral(".zip"), QString(), RegistryRoot::CurrentUser), QString());
}

// Run as an ordinary user: root could write the read-only file anyway.
TEST(WideRegTest, UnwritableStandInChangesNothingAndRaisesNothing) {
  TestKit::ConfigDirGuard config;
  WriteRegString(QStringLiteral(".zip"), QString(), QStringLiteral("before"), RegistryRoot::ClassesRoot);
  const std::string file = Platform::RegistryFilePath(RegistryRoot::ClassesRoot).toStdString();
  const std::string before = TestKit::ReadFile(file);
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  // The folder is locked as well, since a file can be replaced by renaming another over it, which
  // needs write access to the folder only.
  ASSERT_EQ(chmod(config.path().c_str(), 0555), 0);
  EXPECT_TRUE(TestKit::RunAsOrdinaryUser([] {
    EXPECT_NO_THROW(WriteRegString(QStringLiteral(".zip"), QString(), QStringLiteral("after"), RegistryRoot::ClassesRoot));
    EXPECT_NO_THROW(WriteRegString(QStringLiteral(".new"), QStringLiteral("x"), QStringLiteral("y"), RegistryRoot::ClassesRoot));
    EXPECT_EQ(Read(QStringLiteral(".zip"), QString()), QStringLiteral("before"));
    EXPECT_EQ(Read(QStringLiteral(".new"), QStringLiteral("x")), QString());
  }));
  // Gives the owner full access to the folder again before the guard is destroyed.
  chmod(config.path().c_str(), 0700);
  EXPECT_EQ(TestKit::ReadFile(file), before);
}
