// DOS names on host folders: 8.3 names, aliases for the other host names,
// mounts, DOS paths of host files and the confinement of paths to their drive.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/dos/dos_machine.h"
#include "virtualpc/dos/dos_names.h"

namespace {

using dos_test::DosMachine;

// Tests the naming rules first on their own and then through whole paths. The DosNames tests hand
// literal names, or a temporary host folder, straight to the vpc functions, so they need no
// machine. The DosDrives tests build a DosMachine, put host files below its drive and reach them
// through the DosOpen family or pc.dos(). Those DOS calls take no machine argument, so the
// DosMachine has to be alive before the first of them.
TEST(DosNames, ValidityAndNormalForm) {
  struct Case {
    const char* name;
    // Validity and normal form are separate answers: "NAME." is not valid yet normalizes to
    // "NAME", and "hminfo.ini" is valid although only its upper-case form is the normal one.
    bool valid83;
    const char* normal;  // nullptr: refused
  } cases[] = {
      {"HMINFO.INI", true, "HMINFO.INI"},
      {"hminfo.ini", true, "HMINFO.INI"},
      {"A", true, "A"},
      {"12345678.123", true, "12345678.123"},
      {"LONGFILENAME.TEXT", false, "LONGFILE.TEX"},  // DOS cuts the parts
      {"READ ME.TXT", false, nullptr},
      {"A*.TXT", false, nullptr},
      {"WHAT?", false, nullptr},
      {".PROFILE", false, nullptr},
      {"NAME.", false, "NAME"},
      {"A.B.C", false, nullptr},
      {"$~!#%&-@.{}_", true, "$~!#%&-@.{}_"},
      {"", false, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vpc::IsValid83(c.name), c.valid83) << c.name;
    auto normal = vpc::NormalizeDosName(c.name);
    if (c.normal == nullptr) {
      EXPECT_FALSE(normal.has_value()) << c.name << " gave " << normal.value_or("");
    } else {
      EXPECT_EQ(normal.value_or("(refused)"), c.normal) << c.name;
    }
  }
}

TEST(DosNames, WildcardsWorkOnTheBlankPaddedFields) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.*", "COMMAND.COM", true},   {"*.*", "README", true},
      {"*", "README", true},          {"*", "README.TXT", false},
      {"*.COM", "COMMAND.COM", true}, {"*.COM", "COMMAND.EXE", false},
      {"C*.*", "COMMAND.COM", true},  {"?O*.*", "IO.SYS", true},
      {"?O*.*", "COMMAND.COM", true}, {"??.SYS", "IO.SYS", true},
      {"??.SYS", "MSDOS.SYS", false}, {"IO.???", "IO.SYS", true},
      {"IO.???", "IO", true},         {"win.ini", "WIN.INI", true},
      {"AB*CD.*", "ABXYZ.TXT", true},  // text after "*" in a field is ignored
  };
  for (const Case& c : cases)
    EXPECT_EQ(vpc::MatchesPattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

TEST(DosNames, HostNamesThatAreNot83GetAliases) {
  testing_support::TempFolder folder;
  // "Program Files/" is created before "Program Data/" but gets the later tail, so the aliases
  // can't depend on the order of creation. README.TXT and readme.txt need a host file system that
  // tells case apart.
  for (const char* name : {"Program Files/", "Program Data/", "README.TXT", "readme.txt",
                           "archive.tar.gz", "My Documents/", ".hidden", "io.sys"}) {
    std::string host(name);
    // A trailing slash in the list marks a folder; the other names become small files.
    if (host.back() == '/')
      std::filesystem::create_directories(folder.path() / host);
    else
      folder.Write(host, "1234");
  }
  std::vector<std::pair<std::string, std::string>> listed;
  for (const vpc::DosDirEntry& entry : vpc::ListDosDirectory(folder.path()))
    listed.emplace_back(entry.hostName, entry.dosName);
  // Host names sorted; valid names claim their own name first.
  std::vector<std::pair<std::string, std::string>> expected = {
      {".hidden", "HIDDEN~1"},      {"My Documents", "MYDOCU~1"},
      {"Program Data", "PROGRA~1"}, {"Program Files", "PROGRA~2"},
      {"README.TXT", "README.TXT"}, {"archive.tar.gz", "ARCHIV~1.GZ"},
      {"io.sys", "IO.SYS"},         {"readme.txt", "README~1.TXT"},
  };
  // Comparing whole vectors checks the order of the listing as well as each pair. Sorting is by
  // byte value: "." comes before capitals, and capitals before small letters, which is why
  // README.TXT keeps the plain name and readme.txt gets a tail.
  EXPECT_EQ(listed, expected);
}

// The tail takes its room from the base so that both together stay within 8 characters: 6 + "~1",
// 5 + "~10", 4 + "~100".
TEST(DosNames, LongAliasTailsShortenTheBase) {
  vpc::AliasParts parts = vpc::AliasBase("Program Files");
  EXPECT_EQ(vpc::MakeAlias(parts, 1), "PROGRA~1");
  EXPECT_EQ(vpc::MakeAlias(parts, 10), "PROGR~10");
  EXPECT_EQ(vpc::MakeAlias(parts, 100), "PROG~100");
  // A name made of dots alone leaves no character for the base, so "_" takes its place.
  EXPECT_EQ(vpc::MakeAlias(vpc::AliasBase("...."), 1), "_~1");
}

// Each part of a path is looked up in its own host folder: PROGRA~1 leads to "Program Files", then
// INTERN~1 to "Internet Explorer" inside it. Both kinds of slash separate parts.
TEST(DosDrives, AliasesAndCaseResolveToTheHostFiles) {
  DosMachine pc;
  pc.Put("Program Files/Internet Explorer/iexplore.exe", "IE");
  pc.Put("Windows/win.ini", "[windows]\r\n");
  EXPECT_EQ(dos_test::ReadThrough("C:\\PROGRA~1\\INTERN~1\\IEXPLORE.EXE"), "IE");
  EXPECT_EQ(dos_test::ReadThrough("c:/progra~1/intern~1/IExplore.Exe"), "IE");
  // Called without a mode, ReadThrough returns the CR LF as stored, so host bytes can be compared
  // directly.
  EXPECT_EQ(dos_test::ReadThrough("C:\\WINDOWS\\WIN.INI"), "[windows]\r\n");
  int error = 0;
  // The long host name is no way in, since its blank makes it an invalid DOS name. The bad part is
  // a folder, hence the path error.
  EXPECT_EQ(DosOpen("C:\\Program Files\\x", DosOpenMode::kReadText, &error), nullptr);
  EXPECT_EQ(error, kDosPathNotFound);
  // A new file is created under its DOS name.
  EXPECT_EQ(dos_test::WriteThrough("c:\\windows\\new.txt", "x"), kDosOk);
  // The existing folder keeps its host spelling "Windows"; only the newly made file is in
  // capitals.
  EXPECT_TRUE(pc.HostExists("Windows/NEW.TXT"));
}

TEST(DosDrives, MountsAndDosPathsOfHostFiles) {
  DosMachine pc;
  pc.Put("tools/HMINFO.EXE", "");
  pc.Put("Program Files/app.exe", "");
  // DriveFolder gives the folder with links resolved, so a temporary folder reached through a link
  // would not compare equal without canonical().
  std::filesystem::path drive = std::filesystem::canonical(pc.drive());
  EXPECT_EQ(pc.dos().DriveFolder('c'), drive);
  EXPECT_EQ(pc.dos().DosPath(drive / "tools" / "HMINFO.EXE"), "C:\\TOOLS\\HMINFO.EXE");
  EXPECT_EQ(pc.dos().DosPath(drive / "Program Files" / "app.exe"), "C:\\PROGRA~1\\APP.EXE");
  EXPECT_EQ(pc.dos().DosPath(drive), "C:\\");
  EXPECT_EQ(pc.dos().DosPath("/"), "");  // no drive shows the rest of the host file system

  // The drive with the longest matching folder names a file.
  pc.dos().Mount('d', drive / "tools");
  // C: still contains this file too, but D: is mounted deeper, so its shorter DOS path wins until
  // the unmount below.
  EXPECT_EQ(pc.dos().DosPath(drive / "tools" / "HMINFO.EXE"), "D:\\HMINFO.EXE");
  EXPECT_EQ(pc.dos().HostPath("D:\\HMINFO.EXE"), drive / "tools" / "HMINFO.EXE");
  pc.dos().Unmount('D');
  EXPECT_FALSE(pc.dos().DriveFolder('D').has_value());
  EXPECT_FALSE(pc.dos().HostPath("D:\\HMINFO.EXE").has_value());
  EXPECT_EQ(pc.dos().DosPath(drive / "tools" / "HMINFO.EXE"), "C:\\TOOLS\\HMINFO.EXE");
}

TEST(DosDrives, CurrentDirectoryPerDrive) {
  DosMachine pc;
  pc.Put("tools/TALVIK.DAT", "tools");
  pc.Put("ROOT.TXT", "root");
  // The relative paths below all start from this directory, so the test stops here if the change
  // fails.
  ASSERT_TRUE(pc.dos().SetCurrentDirectory("c:\\tools"));
  EXPECT_EQ(pc.dos().CurrentDirectory(), "C:\\TOOLS");
  EXPECT_EQ(dos_test::ReadThrough("TALVIK.DAT"), "tools");
  EXPECT_EQ(dos_test::ReadThrough("C:TALVIK.DAT"), "tools");  // the drive's own directory
  EXPECT_EQ(dos_test::ReadThrough("..\\ROOT.TXT"), "root");
  EXPECT_EQ(dos_test::ReadThrough("\\ROOT.TXT"), "root");
  // Traced from C:\TOOLS: "." stays, ".." reaches the root, TOOLS goes down again and the second
  // "." stays.
  EXPECT_EQ(dos_test::ReadThrough(".\\..\\TOOLS\\.\\TALVIK.DAT"), "tools");

  // A missing folder, a file and an unmounted drive are all refused, and a refused change leaves
  // the current directory as it was.
  EXPECT_FALSE(pc.dos().SetCurrentDirectory("C:\\MISSING"));
  EXPECT_FALSE(pc.dos().SetCurrentDirectory("C:\\ROOT.TXT"));
  EXPECT_FALSE(pc.dos().SetCurrentDirectory("Q:\\"));
  EXPECT_EQ(pc.dos().CurrentDirectory(), "C:\\TOOLS");

  // D: shows the same host folder as C:, so only the directory remembered for each drive decides
  // what a relative name finds. TALVIK.DAT exists only in tools and ROOT.TXT only in the root,
  // which proves that C: kept \TOOLS while D: became current.
  pc.dos().Mount('D', pc.drive());
  ASSERT_TRUE(pc.dos().SetCurrentDirectory("D:\\"));
  EXPECT_EQ(dos_test::ReadThrough("C:TALVIK.DAT"), "tools");
  EXPECT_EQ(dos_test::ReadThrough("ROOT.TXT"), "root");
}

// Paths that try to leave drive C: (mounted on <folder>/c, with a secret
// file in <folder>): every one is refused, for reading and for writing, and
// nothing outside the drive is touched.
TEST(DosDrives, NoPathLeavesItsDrive) {
  DosMachine pc;
  testing_support::TempFolder folder;
  const std::filesystem::path& outside = folder.path();
  std::filesystem::path secret = folder.Write("SECRET.TXT", "secret");
  std::filesystem::create_directories(outside / "c" / "TOOLS");
  // A path through this link contains no "..", so counting the parts of a path is not enough to
  // refuse it; the host links have to be resolved as well.
  std::filesystem::create_directory_symlink(outside, outside / "c" / "UP");
  std::filesystem::create_symlink(secret, outside / "c" / "LINK.TXT");
  pc.dos().Mount('C', outside / "c");
  // One level below the root, the first ".." is still allowed and the second one leaves the drive.
  // "C:\TOOLS\..\TOOLS\..\..\SECRET.TXT" runs through depths 1, 0, 1, 0 and only then above the
  // root.
  ASSERT_TRUE(pc.dos().SetCurrentDirectory("C:\\TOOLS"));

  const char* escaping[] = {
      "..\\..\\SECRET.TXT",
      "\\..\\SECRET.TXT",
      "C:\\..\\SECRET.TXT",
      "C:..\\..\\SECRET.TXT",
      "../../SECRET.TXT",
      "..\\.\\..\\SECRET.TXT",
      "C:/TOOLS/../../SECRET.TXT",
      "C:\\TOOLS\\..\\TOOLS\\..\\..\\SECRET.TXT",
      "\\\\..\\\\..\\SECRET.TXT",
      "...\\SECRET.TXT",
      "C:\\UP\\SECRET.TXT",  // a host link to the folder above the drive
      "C:\\LINK.TXT",        // a host link to a file outside
  };
  for (const char* path : escaping) {
    SCOPED_TRACE(path);
    int error = 0;
    EXPECT_EQ(DosOpen(path, DosOpenMode::kReadBinary, &error), nullptr);
    // A refused path reports the same error as a missing folder, so the caller can't tell that
    // something exists there.
    EXPECT_EQ(error, kDosPathNotFound);
    EXPECT_EQ(DosOpen(path, DosOpenMode::kWriteText, &error), nullptr);
    EXPECT_EQ(error, kDosPathNotFound);
    // For the calls below only failure is required; which error they give is left open.
    EXPECT_NE(DosDelete(path), kDosOk);
    EXPECT_NE(DosSetAttributes(path, kAttrReadOnly), kDosOk);
    DosSearch search;
    EXPECT_NE(DosFindFirst(path, kAttrAnyFile, search), kDosOk);
    EXPECT_FALSE(pc.dos().HostPath(path).has_value());
  }
  for (const char* up : {"..\\..", "C:\\..", "C:\\UP", "..\\..\\.."}) {
    EXPECT_FALSE(pc.dos().SetCurrentDirectory(up)) << up;
  }
  EXPECT_EQ(pc.dos().CurrentDirectory(), "C:\\TOOLS");
  // Read through the host, because the DOS calls under test could not show this file.
  std::ifstream in(secret);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "secret");
  // The iterator doesn't descend into folders and {} is its end, so this counts only the direct
  // entries and would notice a file created beside the drive.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), {}), 2);  // c, SECRET.TXT
}

}  // namespace
