// The command interpreter: program search, children that print, redirection,
// batch files, internal commands, exit codes and programs that are missing.
// The child is this test program started as CHILD.EXE (child_program.cpp).
#include <gtest/gtest.h>

#include <string>

#include "tests/dos/dos_machine.h"

namespace {

using dos_test::DosMachine;

// The child reports the base memory the machine gives it (INT 0x12): 600 KB
// here, not the usual 640.
constexpr const char* kProfile =
    "[bios_data_area]\nbase_memory_kb = 600\n"
    "[dos]\nenvironment = [\"MARK=profile\"]\n";

class CommandInterpreterTest : public ::testing::Test {
 protected:
  // The child has to be installed before any test runs a line, because the interpreter starts only
  // kit programs and CHILD would otherwise be a bad command.
  CommandInterpreterTest() : pc(kProfile) { pc.InstallChild(); }
  // Gives the exit code of the line; 1 also stands for a line the interpreter refuses. Captured
  // output and error text add up over calls until ClearCaptured.
  int Run(std::string_view line) { return pc.dos().RunCommandLine(line); }
  DosMachine pc;
};

TEST_F(CommandInterpreterTest, ChildWritesIntoOurStreams) {
  // The two spaces come back as one, since the child gets "hello" and "world" as separate
  // arguments and joins them with a single space.
  EXPECT_EQ(Run("CHILD print hello  world"), 0);
  EXPECT_EQ(Run("child error something failed"), 0);
  // CapturedOutput holds the raw bytes, so the "\n" of a text stream shows as "\r\n"; ErrorText
  // and OutputText give plain "\n".
  EXPECT_EQ(pc.dos().CapturedOutput(), "hello world\r\n");
  EXPECT_EQ(pc.dos().ErrorText(), "something failed\n");
}

TEST_F(CommandInterpreterTest, OutputRedirectedWithCreateAndAppend) {
  EXPECT_EQ(Run("CHILD print one > OUT.TXT"), 0);
  EXPECT_EQ(pc.HostBytes("OUT.TXT"), "one\r\n");
  EXPECT_EQ(Run("CHILD print two >>OUT.TXT"), 0);
  EXPECT_EQ(Run("ECHO three>>c:\\out.txt"), 0);
  EXPECT_EQ(pc.HostBytes("OUT.TXT"), "one\r\ntwo\r\nthree\r\n");
  // The target is created anew even though the child writes only to its error stream, which ">"
  // leaves alone; the three old lines are gone and the file is empty.
  EXPECT_EQ(Run("CHILD error not redirected > OUT.TXT"), 0);
  EXPECT_EQ(pc.HostBytes("OUT.TXT"), "");
  EXPECT_EQ(pc.dos().CapturedOutput(), "");
  EXPECT_EQ(pc.dos().ErrorText(), "not redirected\n");
  // ">>" continues a file that ends in an end mark before it.
  pc.Put("LOG.TXT", std::string("old\r\n\x1A"));
  EXPECT_EQ(Run("CHILD print new >> LOG.TXT"), 0);
  // The end mark is dropped, not kept in the middle: "new" follows directly on "old\r\n".
  EXPECT_EQ(pc.HostBytes("LOG.TXT"), "old\r\nnew\r\n");
}

TEST_F(CommandInterpreterTest, InputRedirected) {
  pc.Put("IN.TXT", "first\r\nsecond\r\n");
  EXPECT_EQ(Run("CHILD copy-input < IN.TXT > OUT.TXT"), 0);
  EXPECT_EQ(pc.HostBytes("OUT.TXT"), "got first\r\ngot second\r\n");
}

TEST_F(CommandInterpreterTest, ChildSeesTheSameMachineDrivesAndDirectory) {
  std::filesystem::create_directories(pc.drive() / "WORK");
  ASSERT_TRUE(pc.dos().SetCurrentDirectory("C:\\WORK"));
  pc.dos().SetEnv("MARK", "parent");
  // The child is a separate process, so each line of the report checks something handed over: the
  // directory and MARK as set here, not the profile's "MARK=profile", and the memory size from the
  // profile.
  EXPECT_EQ(Run("C:\\CHILD report A /B"), 0);
  EXPECT_EQ(pc.dos().OutputText(),
            "program C:\\CHILD.EXE\n"
            "directory C:\\WORK\n"
            "mark parent\n"
            "base memory 600\n"
            "parameters 3\n");  // report, A and /B
  // What the child writes lands on our drive, in our current directory.
  EXPECT_EQ(Run("..\\CHILD.EXE write MADE.TXT by the child"), 0);
  EXPECT_EQ(pc.HostBytes("WORK/MADE.TXT"), "by the child\r\n");
  // Read back through our own DOS by the bare name, which works only while WORK is the current
  // directory; the default binary mode keeps the "\r\n".
  EXPECT_EQ(dos_test::ReadThrough("MADE.TXT"), "by the child\r\n");
}

TEST_F(CommandInterpreterTest, ExitCodes) {
  EXPECT_EQ(Run("CHILD exit 7"), 7);
  EXPECT_EQ(Run("CHILD exit 0"), 0);
  int code = -1;
  // DosExec's result tells whether the program could be started; the program's own exit code comes
  // back separately in `code`.
  EXPECT_EQ(DosExec("C:\\COMMAND.COM", "/C CHILD exit 3", &code), kDosOk);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(DosExec(pc.dos().GetEnv("COMSPEC"), "/c CHILD exit 5", &code), kDosOk);
  EXPECT_EQ(code, 5);
  // A program run directly, without the interpreter.
  EXPECT_EQ(DosExec("C:\\CHILD.EXE", "exit 4", &code), kDosOk);
  EXPECT_EQ(code, 4);
  EXPECT_EQ(DosExec("C:\\NOPE.EXE", "", &code), kDosFileNotFound);
  EXPECT_EQ(DosExec("C:\\NOFOLDER\\NOPE.EXE", "", &code), kDosPathNotFound);
}

TEST_F(CommandInterpreterTest, MissingProgramIsABadCommand) {
  pc.Put("NOTES.TXT", "not a program");
  std::filesystem::create_directories(pc.drive() / "WORK");
  // Besides names that do not exist, these are a text file with and without its extension, a
  // folder and a bare root: things that exist but cannot be run.
  for (const char* line :
       {"NOSUCH /X", "C:\\NOFOLDER\\CHILD print x", "NOTES.TXT", "NOTES", "WORK", "C:\\"}) {
    SCOPED_TRACE(line);
    pc.dos().ClearCaptured();
    EXPECT_EQ(Run(line), 1);
    EXPECT_EQ(pc.dos().ErrorText(), "Bad command or file name\n");
    EXPECT_EQ(pc.dos().CapturedOutput(), "");
  }
  int code = -1;
  // Starting COMMAND.COM succeeds, so the missing program shows only in the exit code.
  EXPECT_EQ(DosExec("C:\\COMMAND.COM", "/C NOSUCH", &code), kDosOk);
  EXPECT_EQ(code, 1);
}

TEST_F(CommandInterpreterTest, ProgramSearchOrder) {
  pc.InstallChild("TOOLS/CHILD.EXE");
  pc.PutKitBatch("TOOLS/CHILD.BAT", "@ECHO batch\r\n");
  pc.PutKitBatch("TOOLS/ONLY.BAT", "@ECHO only batch\r\n");
  std::filesystem::create_directories(pc.drive() / "WORK");
  // Returns the first line of output, which for "report" is the full path of the program that ran.
  // Old output must be cleared first, or its first line would be returned.
  auto programOf = [this](std::string_view line) {
    pc.dos().ClearCaptured();
    Run(line);
    std::string text = pc.dos().OutputText();
    return text.substr(0, text.find('\n'));
  };
  // The current directory first, then PATH; .COM, .EXE, .BAT in that order.
  pc.dos().SetEnv("PATH", "C:\\NONE;;C:\\TOOLS\\");
  EXPECT_EQ(programOf("CHILD report"), "program C:\\CHILD.EXE");
  ASSERT_TRUE(pc.dos().SetCurrentDirectory("C:\\WORK"));
  // WORK has no CHILD, C:\NONE does not exist and the empty entry is passed over, so TOOLS
  // supplies it; there .EXE wins over the .BAT beside it.
  EXPECT_EQ(programOf("CHILD report"), "program C:\\TOOLS\\CHILD.EXE");
  EXPECT_EQ(programOf("CHILD.BAT"), "batch");
  EXPECT_EQ(programOf("ONLY"), "only batch");
  EXPECT_EQ(programOf("..\\CHILD report"), "program C:\\CHILD.EXE");
  pc.dos().SetEnv("PATH", "");
  // C:\CHILD.EXE still exists, but from WORK and without a PATH nothing leads to it.
  EXPECT_EQ(Run("CHILD report"), 1);
}

TEST_F(CommandInterpreterTest, BatchFileWithParametersAndVariables) {
  pc.dos().SetEnv("MARK", "parent");
  pc.PutKitBatch("RUN.BAT",
                 "@ECHO OFF\r\n"
                 "REM parameters, variables and a redirected child\r\n"
                 "ECHO start %1\r\n"
                 "CHILD print %2 > %1.TXT\r\n"
                 "CHILD print %MARK% %UNSET%.\r\n"
                 "ECHO.\r\n"
                 ":label\r\n"
                 "ECHO 100%% of %0\r\n"
                 "CHILD exit 6\r\n");
  // The batch file's result is that of its last command, "CHILD exit 6".
  EXPECT_EQ(Run("RUN LOG word"), 6);
  // The unset variable becomes nothing and leaves the dot, "ECHO." prints an empty line, "%%"
  // gives one percent sign and %0 is the name as typed, RUN. The redirected "word" is absent here.
  EXPECT_EQ(pc.dos().OutputText(), "start LOG\nparent .\n\n100% of RUN\n");
  EXPECT_EQ(pc.HostBytes("LOG.TXT"), "word\r\n");
  EXPECT_EQ(pc.dos().ErrorText(), "");
}

TEST_F(CommandInterpreterTest, BatchEchoesItsCommandsUntilEchoOff) {
  pc.PutKitBatch("SHOW.BAT", "ECHO one\r\n@ECHO two\r\nECHO OFF\r\nECHO three\r\nNOSUCH\r\n");
  EXPECT_EQ(Run("SHOW"), 1);
  // An echoed command comes after an empty line and the prompt. "ECHO OFF" is itself still echoed,
  // as it takes effect only afterwards, while "@" hides just its own line.
  EXPECT_EQ(pc.dos().OutputText(), "\nC:\\>ECHO one\none\ntwo\n\nC:\\>ECHO OFF\nthree\n");
  EXPECT_EQ(pc.dos().ErrorText(), "Bad command or file name\n");
}

TEST_F(CommandInterpreterTest, BatchThatRunsItselfStops) {
  pc.PutKitBatch("LOOP.BAT", "@LOOP\r\n");
  // The message appears once, not once per level, and the failure passes up through the nested
  // runs as 1.
  EXPECT_EQ(Run("LOOP"), 1);
  EXPECT_EQ(pc.dos().ErrorText(), "Batch nesting too deep\n");
}

TEST_F(CommandInterpreterTest, InternalCommands) {
  std::filesystem::create_directories(pc.drive() / "WORK" / "SUB");
  EXPECT_EQ(Run("CD WORK\\SUB"), 0);
  EXPECT_EQ(pc.dos().CurrentDirectory(), "C:\\WORK\\SUB");
  EXPECT_EQ(Run("CD.."), 0);
  EXPECT_EQ(pc.dos().CurrentDirectory(), "C:\\WORK");
  EXPECT_EQ(Run("CD"), 0);
  EXPECT_EQ(pc.dos().OutputText(), "C:\\WORK\n");
  EXPECT_EQ(Run("CD \\NOPE"), 1);
  // No drive D: is mounted; like the failed CD, this must leave the current directory as it was.
  EXPECT_EQ(Run("D:"), 1);
  EXPECT_EQ(pc.dos().ErrorText(), "Invalid directory\nInvalid drive specification\n");
  EXPECT_EQ(pc.dos().CurrentDirectory(), "C:\\WORK");
  EXPECT_EQ(Run("CD\\"), 0);
  EXPECT_EQ(pc.dos().CurrentDirectory(), "C:\\");
  pc.dos().ClearCaptured();
  EXPECT_EQ(Run("ECHO"), 0);
  EXPECT_EQ(pc.dos().OutputText(), "ECHO is on\n");
}

TEST_F(CommandInterpreterTest, RedirectionFailures) {
  // The redirection fails the whole line: the child's "x" must not end up on the screen instead.
  EXPECT_EQ(Run("CHILD print x > NOFOLDER\\X.TXT"), 1);
  EXPECT_EQ(Run("CHILD copy-input < MISSING.TXT"), 1);
  EXPECT_EQ(pc.dos().ErrorText(), "File creation error\nFile not found\n");
  EXPECT_EQ(pc.dos().CapturedOutput(), "");
}

}  // namespace
