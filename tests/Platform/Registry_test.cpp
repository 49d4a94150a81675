/*
 * Pins down the settings store that keeps one INI file per registry root in a configuration
 * directory. Apart from the table of base folders, the tests start with a ConfigDirGuard, so that
 * key paths lead to files in a directory of their own. A typical test writes through one
 * RegistryKey and checks through another object, a free function or the raw bytes on disk, which
 * shows that nothing rests on state inside the writer. A RegistryBatch is a scope: writes made
 * while it lives are readable in the process and reach the file when the outermost one is
 * destroyed. Tests that change environment variables put them back, and tests that need a second
 * process or a resource limit fork and leave the child with _exit.
 */
#include "Platform/Registry.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cstdlib>
#include <optional>
#include <thread>
#include <ostream>

#include "TestKit/TestKit.h"

// Lets failure messages show QString values.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

using namespace Platform;

namespace {

// The key most tests share. Its first part becomes the INI section and the rest is joined with the
// value name, so the value Kept stands in the file as Mofra\4.0\Options\Kept=yes below [Software].
const QString kOptions = QStringLiteral("Software\\Mofra\\4.0\\Options");

// Walks down the order of precedence: MOFRA_CONFIG_DIR is taken as it stands, XDG_CONFIG_HOME gets
// /Mofra added, and the home folder comes last. Each variable has to be out of the way before the
// next one can decide.
TEST(Registry, ConfigDirectoryFollowsTheEnvironment) {
  TestKit::ConfigDirGuard config;
  EXPECT_EQ(ConfigDirectory(), QString::fromStdString(config.path()));
  EXPECT_EQ(RegistryFilePath(RegistryRoot::CurrentUser), QString::fromStdString(config.path() + "/HKCU.ini"));
  EXPECT_EQ(RegistryFilePath(RegistryRoot::LocalMachine), QString::fromStdString(config.path() + "/HKLM.ini"));
  EXPECT_EQ(RegistryFilePath(RegistryRoot::ClassesRoot), QString::fromStdString(config.path() + "/HKCR.ini"));

  unsetenv("MOFRA_CONFIG_DIR");
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  // Copied, because the pointer from getenv may no longer be valid once setenv changes the same
  // variable.
  const std::string savedXdg = oldXdg ? oldXdg : "";
  setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
  EXPECT_EQ(ConfigDirectory(), QStringLiteral("/somewhere/config/Mofra"));
  // A relative value is passed over, so the answer falls back to .config in the home folder and
  // not to config/Mofra below the current one.
  setenv("XDG_CONFIG_HOME", "config", 1);
  EXPECT_EQ(ConfigDirectory(), QDir::homePath() + QStringLiteral("/.config/Mofra"));
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_TRUE(ConfigDirectory().endsWith(QStringLiteral("/.config/Mofra")));
  // The variable is unset at this point, so there is something to put back only if it was set at
  // the start.
  if (oldXdg) setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
}

// A base-folder variable that names no absolute path counts as unset: the
// settings and the desktop files stay in the home folder wherever the program
// is started, instead of a folder of that name below the current one.
TEST(Registry, UserBaseFolderTakesOnlyAnAbsoluteValue) {
  // The optional keeps "unset" apart from "set to an empty string", which restore needs to bring
  // back the exact state. It also owns a copy of the text, which the setenv calls below cannot
  // change.
  const std::optional<std::string> oldHome =
      std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
  const std::optional<std::string> oldData =
      std::getenv("XDG_DATA_HOME") ? std::optional<std::string>(std::getenv("XDG_DATA_HOME")) : std::nullopt;
  // A fixed home folder makes the fallback a plain literal: /home/user plus .local/share gives
  // /home/user/.local/share.
  setenv("HOME", "/home/user", 1);
  const struct {
    const char* value;  // nullptr: unset
    const char* folder;
  } cases[] = {
      {"/data/place", "/data/place"},
      {nullptr, "/home/user/.local/share"},
      {"", "/home/user/.local/share"},
      {"relative/share", "/home/user/.local/share"},
      {"./share", "/home/user/.local/share"},
      {"~/share", "/home/user/.local/share"},
  };
  for (const auto& c : cases) {
    if (c.value)
      setenv("XDG_DATA_HOME", c.value, 1);
    else
      unsetenv("XDG_DATA_HOME");
    // The row with ~/share expects no expansion: the tilde is the shell's business, and without it
    // the value is just a relative path. A failed expectation does not leave the test, so the
    // environment is still restored below.
    EXPECT_EQ(UserBaseFolder("XDG_DATA_HOME", QStringLiteral(".local/share")), QString::fromUtf8(c.folder))
        << (c.value ? c.value : "(unset)");
  }
  const auto restore = [](const char* name, const std::optional<std::string>& value) {
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  };
  restore("HOME", oldHome);
  restore("XDG_DATA_HOME", oldData);
}

// Started without a usable $HOME (a service, an emptied environment), the
// program keeps its settings in the home folder the user database gives,
// not below the root of the file system.
TEST(Registry, WithoutAHomeVariableTheUserDatabaseGivesTheHomeFolder) {
  // getpwuid returns static storage that a later call may overwrite. The expected path is
  // therefore built from it before ConfigDirectory() is asked.
  const passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  const QString expected = QString::fromLocal8Bit(user->pw_dir) + QStringLiteral("/.config/Mofra");
  TestKit::ConfigDirGuard config;
  unsetenv("MOFRA_CONFIG_DIR");
  // saved and old run in parallel: old[i] holds the former value of the variable saved[i], or
  // nothing if it was unset.
  const char* saved[] = {"HOME", "XDG_CONFIG_HOME"};
  std::optional<std::string> old[2];
  for (int i = 0; i < 2; ++i)
    if (const char* value = std::getenv(saved[i])) old[i] = value;
  // Without this a usable XDG_CONFIG_HOME would answer first and HOME would never be looked at.
  unsetenv("XDG_CONFIG_HOME");
  // The cast gives the list one element type; a bare nullptr next to string literals would not let
  // it be deduced.
  for (const char* home : {static_cast<const char*>(nullptr), "", "relative/home"}) {
    if (home)
      setenv("HOME", home, 1);
    else
      unsetenv("HOME");
    EXPECT_EQ(ConfigDirectory(), expected) << (home ? home : "(unset)");
  }
  for (int i = 0; i < 2; ++i)
    if (old[i])
      setenv(saved[i], old[i]->c_str(), 1);
    else
      unsetenv(saved[i]);
}

// ReadString returns an optional: an engaged but empty string for a value that is there without
// text, nullopt for one that is not there. Code that tests only for emptiness would mix up the
// two.
TEST(Registry, MissingValueDiffersFromEmptyValue) {
  TestKit::ConfigDirGuard config;
  // The last argument asks for the key to be created. With false, or without it, opening a key
  // leaves the store as it is.
  RegistryKey key(RegistryRoot::CurrentUser, kOptions, true);
  ASSERT_TRUE(key.WriteString("Empty", ""));
  EXPECT_EQ(key.ReadString("Empty"), QString());
  EXPECT_TRUE(key.ValueExists("Empty"));
  EXPECT_EQ(key.ReadString("Missing"), std::nullopt);
  EXPECT_FALSE(key.ValueExists("Missing"));

  // A key that does not exist reads as missing values and makes nothing.
  RegistryKey absent(RegistryRoot::CurrentUser, "Software\\Nobody", false);
  EXPECT_FALSE(absent.Exists());
  EXPECT_EQ(absent.ReadString("Empty"), std::nullopt);
  EXPECT_FALSE(RegistryKeyExists(RegistryRoot::CurrentUser, "Software\\Nobody"));
}

TEST(Registry, ValuesRoundTripAsText) {
  TestKit::ConfigDirGuard config;
  RegistryKey key(RegistryRoot::CurrentUser, kOptions, true);
  // Covers what INI syntax can give a meaning to: separators, comment signs, brackets, quotes,
  // backslashes, line breaks and blanks at the edges. Each text is stored under v and its index,
  // so v1 holds "a, b, c" and v3 must come back with both of its blanks.
  const QStringList values = {"plain",        "a, b, c",     "@at the start", " padded ",   "line\nbreak",
                              "tab\there",    "한글 값",      "=;#[]",         "\"quoted\"", "back\\slash",
                              "100%",         "true",        "0",             "😀"};
  for (int i = 0; i < values.size(); ++i) ASSERT_TRUE(key.WriteString(QString("v%1").arg(i), values[i]));
  RegistryKey reread(RegistryRoot::CurrentUser, kOptions);
  for (int i = 0; i < values.size(); ++i) EXPECT_EQ(reread.ReadString(QString("v%1").arg(i)), values[i]) << i;
}

// Lookup ignores case, but the first spelling is the one that stays. Writing SHOWGRID changes the
// existing ShowGrid instead of adding a second value, so one name is left, in its old spelling and
// with the new text.
TEST(Registry, NamesMatchWithoutCaseAndKeepTheirSpelling) {
  TestKit::ConfigDirGuard config;
  RegistryKey writer(RegistryRoot::CurrentUser, kOptions, true);
  ASSERT_TRUE(writer.WriteString("ShowGrid", "1"));

  RegistryKey other(RegistryRoot::CurrentUser, "SOFTWARE\\mofra\\4.0\\OPTIONS");
  EXPECT_TRUE(other.Exists());
  EXPECT_EQ(other.Path(), kOptions);  // the spelling in the file
  EXPECT_EQ(other.ReadString("showgrid"), QString("1"));
  ASSERT_TRUE(other.WriteString("SHOWGRID", "0"));

  EXPECT_EQ(writer.ValueNames(), QStringList{"ShowGrid"});
  EXPECT_EQ(writer.ReadString("ShowGrid"), QString("0"));
  // Only direct children are listed: 4.0 and Options lie deeper and do not appear.
  EXPECT_EQ(RegistryKey(RegistryRoot::CurrentUser, "Software").SubKeyNames(), QStringList{"Mofra"});
}

TEST(Registry, ABatchWritesEveryPairInOrder) {
  TestKit::ConfigDirGuard config;
  // Opened without asking for creation, so it is the write that brings the key into being.
  RegistryKey key(RegistryRoot::CurrentUser, "Software\\Mofra\\4.0\\Reopen");
  // Four pairs but three names, since 0001 comes twice. The names are also out of order, which
  // shows that the pairs are applied as given and not sorted first.
  ASSERT_TRUE(key.WriteStrings({{"0001", "a"}, {"0000", "b"}, {"0001", "c"}, {"Extra", ""}}));
  EXPECT_TRUE(key.Exists());
  EXPECT_EQ(key.ValueNames().size(), 3);
  EXPECT_EQ(key.ReadString("0000"), QString("b"));
  EXPECT_EQ(key.ReadString("0001"), QString("c"));  // the later pair wins
  EXPECT_EQ(key.ReadString("extra"), QString(""));
}

TEST(Registry, ChangesAreSeenByOtherKeyObjectsAtOnce) {
  TestKit::ConfigDirGuard config;
  RegistryKey first(RegistryRoot::CurrentUser, kOptions, true);
  RegistryKey second(RegistryRoot::CurrentUser, kOptions);
  ASSERT_TRUE(first.WriteString("Value", "one"));
  EXPECT_EQ(second.ReadString("Value"), QString("one"));
  // Deletes under another spelling than the one written; the first object must see this without
  // being opened again.
  ASSERT_TRUE(second.DeleteValue("value"));
  EXPECT_EQ(first.ReadString("Value"), std::nullopt);
  EXPECT_TRUE(first.Exists());  // the key outlives its last value
}

// Within a batch the process reads what was written, groups and all, from
// any thread, while the file on disk keeps the old state until the
// outermost batch ends; then everything is in the file.
// A batch walks each key once until its thread writes: what the batch
// creates, writes or deletes is read back at once, by any spelling.
TEST(Registry, ABatchReadsBackItsOwnChanges) {
  TestKit::ConfigDirGuard config;
  // Declared after the guard and therefore destroyed before it, so the batch ends while the
  // configuration directory is still the test's own.
  const RegistryBatch batch;
  const QString columns = QStringLiteral("Software\\Mofra\\4.0\\Columns");
  // Asking for the absent key first is deliberate. Whatever the batch remembers about it now is
  // out of date after the write below, and the next read must not answer from it.
  EXPECT_FALSE(ReadRegistryValue(RegistryRoot::CurrentUser, columns, "Size").has_value());
  EXPECT_FALSE(RegistryKeyExists(RegistryRoot::CurrentUser, columns));
  ASSERT_TRUE(RegistryKey(RegistryRoot::CurrentUser, columns, true).WriteString("Size", "80"));
  EXPECT_EQ(ReadRegistryValue(RegistryRoot::CurrentUser, "software\\MOFRA\\4.0\\columns", "size"), QString("80"));
  EXPECT_TRUE(RegistryKeyExists(RegistryRoot::CurrentUser, columns));
  // Deletes the parent of Columns, not Columns itself. What was remembered about a key below the
  // deleted one has to go as well.
  ASSERT_TRUE(DeleteRegistryKey(RegistryRoot::CurrentUser, "Software\\Mofra\\4.0"));
  EXPECT_FALSE(ReadRegistryValue(RegistryRoot::CurrentUser, columns, "Size").has_value());
  EXPECT_FALSE(RegistryKeyExists(RegistryRoot::CurrentUser, columns));
}

TEST(Registry, ABatchKeepsTheFileUntilItsOutermostEnd) {
  TestKit::ConfigDirGuard config;
  RegistryKey options(RegistryRoot::CurrentUser, kOptions, true);
  // Written outside a batch so that the value is on disk before the snapshot two lines further
  // down is taken.
  ASSERT_TRUE(options.WriteString("Value", "before"));
  const std::string file = RegistryFilePath(RegistryRoot::CurrentUser).toStdString();
  const std::string onDisk = TestKit::ReadFile(file);
  // Reads on a thread of its own, which does not hold the batch. The join comes before the return,
  // so seen is complete and not shared when it is handed back.
  const auto readElsewhere = [] {
    std::optional<QString> seen;
    std::thread([&] { seen = ReadRegistryValue(RegistryRoot::CurrentUser, kOptions, "Value"); }).join();
    return seen;
  };
  {
    const RegistryBatch outer;
    {
      const RegistryBatch inner;
      ASSERT_TRUE(RegistryKey(RegistryRoot::CurrentUser, kOptions).WriteString("Value", "during"));
      // A second root in the same batch: each root has its own file, and the changes to both have
      // to be kept back and read back.
      ASSERT_TRUE(RegistryKey(RegistryRoot::ClassesRoot, ".zip", true).WriteString("", "Mofra2.zip"));
      EXPECT_EQ(ReadRegistryValue(RegistryRoot::CurrentUser, kOptions, "value"), QString("during"));
      EXPECT_TRUE(RegistryKeyExists(RegistryRoot::ClassesRoot, ".zip"));
      EXPECT_EQ(RegistryKey(RegistryRoot::CurrentUser, "Software\\Mofra").SubKeyNames(), QStringList{"4.0"});
    }
    // The inner batch has ended, but the outer one is still open, so the bytes on disk must equal
    // the snapshot while another thread already reads the new text.
    EXPECT_EQ(TestKit::ReadFile(file), onDisk);
    EXPECT_EQ(readElsewhere(), QString("during"));
    // This key was created in the inner batch and is deleted in the outer one, so the end of the
    // batch must not bring it back.
    ASSERT_TRUE(DeleteRegistryKey(RegistryRoot::ClassesRoot, ".zip"));
    EXPECT_FALSE(RegistryKeyExists(RegistryRoot::ClassesRoot, ".zip"));
  }
  EXPECT_NE(TestKit::ReadFile(file), onDisk);
  // Searches the raw text, not the store, so that an answer from memory cannot pass for a written
  // file. The full line ends in Options\Value=during.
  EXPECT_NE(TestKit::ReadFile(file).find("Value=during"), std::string::npos) << TestKit::ReadFile(file);
  EXPECT_FALSE(RegistryKeyExists(RegistryRoot::ClassesRoot, ".zip"));
}

TEST(Registry, SpecialCharactersInNamesRoundTrip) {
  TestKit::ConfigDirGuard config;
  // Names such as %25 and %2F already look like escapes and must come back as they are, not as %
  // and /. In a value name the backslash is an ordinary character, though it separates the parts
  // of a key path. The empty name is a valid one too.
  const QStringList names = {"a/b", "a\\b", "100%", "%25", "%2F", "%%", "%@", "General", " spaced ",
                             "x=y", "한글 이름", "", ".zip"};
  {
    RegistryKey key(RegistryRoot::ClassesRoot, "Types", true);
    for (int i = 0; i < names.size(); ++i) ASSERT_TRUE(key.WriteString(names[i], QString::number(i)));
  }
  RegistryKey key(RegistryRoot::ClassesRoot, "Types");
  // The order of the names is not part of what is checked, so both lists are sorted before they
  // are compared.
  QStringList stored = key.ValueNames();
  stored.sort();
  QStringList expected = names;
  expected.sort();
  EXPECT_EQ(stored, expected);
  // The stored number is the index of the name. Had two names been turned into the same entry, the
  // earlier one would read back the number of the later one.
  for (int i = 0; i < names.size(); ++i) EXPECT_EQ(key.ReadString(names[i]), QString::number(i)) << names[i].toStdString();

  // Key names may hold "/" and "%" (but "\" separates them).
  RegistryKey ext(RegistryRoot::ClassesRoot, "Types\\.tar/gz\\50%", true);
  ASSERT_TRUE(ext.WriteString("", "default"));
  EXPECT_EQ(RegistryKey(RegistryRoot::ClassesRoot, "Types").SubKeyNames(), QStringList{".tar/gz"});
  EXPECT_EQ(RegistryKey(RegistryRoot::ClassesRoot, "types\\.TAR/GZ").SubKeyNames(), QStringList{"50%"});
  EXPECT_EQ(RegistryKey(RegistryRoot::ClassesRoot, "Types\\.tar/gz\\50%").ReadString(""), QString("default"));
  // The slash in .tar/gz belongs to the name. Were it taken as a separator, a key .tar would exist
  // here.
  EXPECT_FALSE(RegistryKeyExists(RegistryRoot::ClassesRoot, "Types\\.tar"));
}

TEST(Registry, EmptyKeysPersistAndHideTheirMarker) {
  TestKit::ConfigDirGuard config;
  RegistryKey created(RegistryRoot::LocalMachine, "Software\\Empty\\Deep", true);
  EXPECT_TRUE(created.Exists());
  // No value has been written yet: creating the key is enough to make the file, otherwise an empty
  // key would be gone at the next start.
  EXPECT_TRUE(QFile::exists(RegistryFilePath(RegistryRoot::LocalMachine)));
  RegistryKey reopened(RegistryRoot::LocalMachine, "Software\\Empty\\Deep");
  EXPECT_TRUE(reopened.Exists());
  // Whatever entry holds the place of the empty key in the file must show up neither as a value
  // nor as a sub-key.
  EXPECT_TRUE(reopened.ValueNames().isEmpty());
  EXPECT_TRUE(reopened.SubKeyNames().isEmpty());
  // Other roots are separate files.
  EXPECT_FALSE(RegistryKeyExists(RegistryRoot::CurrentUser, "Software\\Empty"));
}

TEST(Registry, SubKeysAndDeleteKey) {
  TestKit::ConfigDirGuard config;
  const auto root = RegistryRoot::CurrentUser;
  // Creating Inner brings A into being as well, so A is listed below although it was never created
  // by name.
  RegistryKey(root, "Software\\Mofra\\A\\Inner", true).WriteString("x", "1");
  RegistryKey(root, "Software\\Mofra\\B", true);
  // This object stays open through both deletions, and its later answers have to follow them.
  RegistryKey mofra(root, "Software\\Mofra");
  QStringList subKeys = mofra.SubKeyNames();
  subKeys.sort();
  EXPECT_EQ(subKeys, (QStringList{"A", "B"}));

  RegistryKey a(root, "software\\mofra\\a");
  // Takes the whole subtree along, Inner included, and finds A by its lower-case spelling.
  ASSERT_TRUE(a.DeleteKey());
  EXPECT_FALSE(a.Exists());
  EXPECT_FALSE(RegistryKeyExists(root, "Software\\Mofra\\A\\Inner"));
  EXPECT_EQ(mofra.SubKeyNames(), QStringList{"B"});
  // Removing the last sub-key leaves the parent in place.
  ASSERT_TRUE(DeleteRegistryKey(root, "Software\\Mofra\\B"));
  EXPECT_TRUE(mofra.Exists());
  EXPECT_TRUE(mofra.SubKeyNames().isEmpty());
  // Deleting what is not there is not a failure; a root cannot be deleted.
  EXPECT_TRUE(DeleteRegistryKey(root, "Software\\Nothing"));
  EXPECT_FALSE(DeleteRegistryKey(root, ""));
}

TEST(Registry, WriteFailureIsReportedWhenTheFolderCannotBeMade) {
  TestKit::TempDir dir;
  // A plain file stands where a parent folder would be needed. Making a folder below it fails for
  // every user, root included, so this test needs no change of user.
  TestKit::WriteFile(dir.file("plain-file"), "x");
  TestKit::ConfigDirGuard guard;
  // Set after the guard, because it replaces the directory the guard has just put in place.
  setenv("MOFRA_CONFIG_DIR", dir.file("plain-file/Mofra").c_str(), 1);
  RegistryKey key(RegistryRoot::CurrentUser, kOptions, true);
  // The constructor has no return value, so a failed creation shows in Exists(). The object stays
  // usable: writes return false and reads find nothing.
  EXPECT_FALSE(key.Exists());
  EXPECT_FALSE(key.WriteString("Value", "1"));
  EXPECT_EQ(key.ReadString("Value"), std::nullopt);
}

TEST(Registry, WriteFailureIsReportedWhenTheFileCannotBeReplaced) {
  // A folder where the INI file belongs cannot be replaced, not even by root.
  TestKit::ConfigDirGuard config;
  ASSERT_EQ(mkdir((config.path() + "/HKCU.ini").c_str(), 0700), 0);
  RegistryKey key(RegistryRoot::CurrentUser, kOptions, true);
  EXPECT_FALSE(key.WriteString("Value", "1"));
}

TEST(Registry, WriteFailureIsReportedInAReadOnlyFolder) {
  // Permission bits do not hold root back, so the body runs as an ordinary user; otherwise the
  // write would go through in a test run by root.
  EXPECT_TRUE(TestKit::RunAsOrdinaryUser([] {
    TestKit::ConfigDirGuard config;
    RegistryKey key(RegistryRoot::CurrentUser, kOptions, true);
    ASSERT_TRUE(key.WriteString("Value", "1"));
    // Closes both ways to a new content: without write permission on the folder no file can be
    // made or renamed there, and mode 0400 on the file keeps it from being written in place.
    ASSERT_EQ(chmod(config.path().c_str(), 0500), 0);
    ASSERT_EQ(chmod((config.path() + "/HKCU.ini").c_str(), 0400), 0);
    EXPECT_FALSE(key.WriteString("Value", "2"));
    // Gives the folder its write permission back so that its contents can be removed at the end.
    chmod(config.path().c_str(), 0700);
    EXPECT_EQ(key.ReadString("Value"), QString("1"));
  }));
}

// Two instances of the program writing their settings at the same time,
// value by value and in batches: no value of either is lost.
TEST(Registry, TwoProcessesWritingAtOnceKeepEveryValue) {
  TestKit::ConfigDirGuard config;
  // Written before the forks, so both children start from a file with a value that neither of them
  // touches. It is lost if one of them writes back an outdated copy or starts a new file.
  ASSERT_TRUE(RegistryKey(RegistryRoot::CurrentUser, kOptions, true).WriteString("Kept", "yes"));
  constexpr int kValues = 120;
  const auto writeAll = [](const QString& section, bool batched) {
    std::optional<RegistryBatch> batch;
    for (int i = 0; i < kValues; ++i) {
      // emplace destroys the batch it holds before it makes the next one, so the batches follow
      // each other and do not nest. With 120 values there are twelve, starting at 0, 10, 20 and so
      // on, and the last one ends when the lambda returns.
      if (batched && i % 10 == 0) batch.emplace();  // ten values a batch
      RegistryKey(RegistryRoot::CurrentUser, kOptions + "\\" + section, true).WriteString(QString::number(i), section);
    }
  };
  std::vector<pid_t> children;
  // Both children are started before either is waited for; waiting inside this loop would make
  // them write one after the other.
  for (const auto& [section, batched] : {std::pair{QString("First"), false}, std::pair{QString("Second"), true}}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      writeAll(section, batched);
      // _exit runs no destructors of this scope and no exit handlers, so the child cannot take
      // down the guard's directory that its sibling and the parent still use. The last batch has
      // already ended inside writeAll.
      _exit(0);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(ReadRegistryValue(RegistryRoot::CurrentUser, kOptions, "Kept"), QString("yes"));
  for (const QString section : {"First", "Second"}) {
    const RegistryKey key(RegistryRoot::CurrentUser, kOptions + "\\" + section);
    // Each child wrote the names 0 to 119 below its own key. A smaller count means that one
    // process has overwritten what the other had just added.
    EXPECT_EQ(key.ValueNames().size(), kValues) << section.toStdString();
  }
}

// Settings files with lines that are no values, or names that no key path
// reaches: cut short while written, edited by hand. A write goes through,
// says so, and keeps the values that were readable; inside a batch as well,
// and nothing is left beside the file.
struct DamagedFile {
  const char* what;
  // The whole content of HKCU.ini at the start of the test.
  const char* text;
};

// Every text begins with the same two good lines, Kept and Gone\Old, and has its damage after
// them. One test body can therefore expect the same values from all of them.
const DamagedFile kDamagedFiles[] = {
    {"a line without a value",
     "[Software]\nMofra\\4.0\\Options\\Kept=yes\nMofra\\4.0\\Gone\\Old=1\nthis line lost its value\n"},
    {"a file cut inside a name",
     "[Software]\nMofra\\4.0\\Options\\Kept=yes\nMofra\\4.0\\Gone\\Old=1\nMofra\\4.0\\Options\\Rea"},
    {"a section header cut short",
     "[Software]\nMofra\\4.0\\Options\\Kept=yes\nMofra\\4.0\\Gone\\Old=1\n[Softw"},
    {"an empty section header",
     "[Software]\nMofra\\4.0\\Options\\Kept=yes\nMofra\\4.0\\Gone\\Old=1\n[]\nStray=1\n"},
    {"a section header that starts with a separator",
     "[Software]\nMofra\\4.0\\Options\\Kept=yes\nMofra\\4.0\\Gone\\Old=1\n[\\Software]\nStray=1\n"},
    {"a name with an empty part",
     "[Software]\nMofra\\4.0\\Options\\Kept=yes\nMofra\\4.0\\Gone\\Old=1\nMofra\\4.0\\\\Stray=1\n"},
};

TEST(Registry, WritesToADamagedFileSucceedAndKeepWhatWasReadable) {
  for (const bool batched : {false, true}) {
    for (const DamagedFile& damaged : kDamagedFiles) {
      SCOPED_TRACE(std::string(damaged.what) + (batched ? ", in a batch" : ""));
      // Made anew in each round, so that no file repaired by an earlier case is met by the next
      // one.
      TestKit::ConfigDirGuard config;
      TestKit::WriteFile(config.path() + "/HKCU.ini", damaged.text);
      {
        // The start reads the settings in a batch that writes nothing.
        const RegistryBatch reading;
        EXPECT_EQ(ReadRegistryValue(RegistryRoot::CurrentUser, kOptions, "Kept"), QString("yes"));
      }
      {
        std::optional<RegistryBatch> batch;
        // Both rounds share the code below; the optional stays empty in the plain one, where each
        // call writes for itself.
        if (batched) batch.emplace();
        EXPECT_TRUE(DeleteRegistryKey(RegistryRoot::CurrentUser, "Software\\Mofra\\4.0\\Gone"));
        RegistryKey key(RegistryRoot::CurrentUser, kOptions, true);
        EXPECT_TRUE(key.WriteString("Value", "1"));
        EXPECT_TRUE(key.WriteString("Other", "2"));
      }
      // Read only after the block has closed, so that in the batched round the changes have been
      // written out.
      RegistryKey reread(RegistryRoot::CurrentUser, kOptions);
      EXPECT_EQ(reread.ReadString("Kept"), QString("yes"));
      EXPECT_EQ(reread.ReadString("Value"), QString("1"));
      EXPECT_EQ(reread.ReadString("Other"), QString("2"));
      EXPECT_FALSE(RegistryKeyExists(RegistryRoot::CurrentUser, "Software\\Mofra\\4.0\\Gone"));
      // Exactly one plain file may be left, whatever helper files the write used on its way.
      EXPECT_EQ(QDir(QString::fromStdString(config.path())).entryList(QDir::Files), QStringList{"HKCU.ini"})
          << "a spare or check file was left";
    }
  }
}

// The file itself may be written, but its read-only folder takes no lock
// file: the write does not happen and says so.
TEST(Registry, AWriteToADamagedFileInAReadOnlyFolderFails) {
  EXPECT_TRUE(TestKit::RunAsOrdinaryUser([] {
    TestKit::ConfigDirGuard config;
    const std::string file = config.path() + "/HKCU.ini";
    TestKit::WriteFile(file, kDamagedFiles[0].text);
    ASSERT_EQ(chmod(config.path().c_str(), 0500), 0);
    RegistryKey key(RegistryRoot::CurrentUser, kOptions);
    EXPECT_FALSE(key.WriteString("Value", "1"));
    chmod(config.path().c_str(), 0700);
    // Compares the bytes, damage included: a failed write must not even have tidied the file.
    EXPECT_EQ(TestKit::ReadFile(file), kDamagedFiles[0].text);
  }));
}

}  // namespace

// The disk fills while the settings are written (a cap on the size of files
// the writing process may make stands in for it): the file is afterwards the
// old one, whole, and the write says it failed, or the whole new one; never
// one cut short, outside a batch and at a batch's end alike.
TEST(Registry, AWriteCutShortByAFullDiskKeepsTheOldFileAndSaysSo) {
  for (const bool batched : {false, true}) {
    TestKit::ConfigDirGuard config;
    {
      // Gathers the 401 writes of this block, so that the file is written at the end of the batch
      // and not for every value.
      RegistryBatch batch;
      RegistryKey recent(RegistryRoot::CurrentUser, kOptions + "\\Recent", true);
      for (int i = 0; i < 400; ++i)
        recent.WriteString(QString::number(i), QString("/home/user/문서/보관함 %1/archive-%1.zip").arg(i));
      RegistryKey(RegistryRoot::CurrentUser, kOptions + "\\Window", true).WriteString("Geometry", "100,100,800,600");
    }
    const QDir folder(QString::fromStdString(config.path()));
    // Takes the file from the listing. If there were none, value(0) would give an empty name and
    // the open below would fail.
    const QString file = folder.filePath(folder.entryList(QDir::Files).value(0));
    QFile before(file);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray old = before.readAll();
    // Makes sure that both caps lie inside the file: 16384 bytes is then well short of its end.
    ASSERT_GT(old.size(), 20000);
    // One cap cuts the write in the middle, the other only in its last bytes. A file of 30000
    // bytes gets a cap of 29992, and the new content, longer by one value, cannot fit under it.
    for (const rlim_t cap : {rlim_t(16384), rlim_t(old.size() - 8)}) {
      // The limit is set in a child because an ordinary process cannot raise a hard limit again
      // once it has lowered it.
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write fail with an error, as it would on a full disk.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{cap, cap};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::optional<RegistryBatch> batch;
        if (batched) batch.emplace();
        const bool said = RegistryKey(RegistryRoot::CurrentUser, kOptions, true).WriteString("New", "value");
        // Ends the batch by hand, since _exit would skip its destructor and the write under test
        // would never take place.
        batch.reset();
        // The exit code carries the answer to the parent: 1 if the write claimed success, 0 if it
        // reported the failure.
        _exit(said ? 1 : 0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      // Inside a batch WriteString answers before anything goes to disk, so its result says
      // nothing about the cap and is not judged.
      if (!batched) {
        EXPECT_EQ(WEXITSTATUS(status), 0) << "a write cut short said it went through, cap " << cap;
      }
      QFile after(file);
      ASSERT_TRUE(after.open(QIODevice::ReadOnly));
      EXPECT_EQ(after.readAll(), old) << "batched " << batched << ", cap " << cap;
      EXPECT_EQ(folder.entryList(QDir::Files).size(), 1)
          << "a spare or check file was left";
    }
    EXPECT_EQ(ReadRegistryValue(RegistryRoot::CurrentUser, kOptions + "\\Window", "Geometry"),
              QString("100,100,800,600"));
    // The same write without the cap must now go through, which also shows that the failed
    // attempts left nothing behind that blocks it.
    EXPECT_TRUE(RegistryKey(RegistryRoot::CurrentUser, kOptions, true).WriteString("New", "value"));
    EXPECT_EQ(ReadRegistryValue(RegistryRoot::CurrentUser, kOptions, "New"), QString("value"));
  }
}
