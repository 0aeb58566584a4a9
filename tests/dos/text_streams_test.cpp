// DOS files: text streams drop carriage returns, end at 0x1A and write "\n"
// as CR LF; binary streams move bytes unchanged; the standard streams; the
// DOS errors of failing calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dos/dos_machine.h"

namespace {

using dos_test::DosMachine;
using dos_test::LinesOf;
using dos_test::ReadThrough;
using dos_test::WriteThrough;
using Lines = std::vector<std::string>;

// Checks what the DOS file calls do to bytes on their way between a host file and a program. Each
// test builds its own DosMachine, since the calls work on the running machine without being given
// it. Put and HostBytes handle the raw host bytes, so any conversion seen in between comes from
// the stream: reading tests put bytes and read them back through DOS, writing tests do the
// reverse. The last tests do the same for the standard streams, whose far end is captured text,
// set input or a redirected file.
TEST(DosTextStreams, LinesAsDosReadsThem) {
  struct Case {
    const char* name;
    std::string bytes;
    // Text after the last line feed counts as a line, but a file ending right after a line feed
    // adds no empty one. So "one\r\ntwo" gives two lines, and a file holding only 0x1A gives none.
    Lines lines;
  } cases[] = {
      {"cr lf", "one\r\ntwo\r\n", {"one", "two"}},
      {"lf alone", "one\ntwo\n", {"one", "two"}},
      {"last line without lf", "one\r\ntwo", {"one", "two"}},
      {"lone cr dropped", "a\rb\r\nc\r", {"ab", "c"}},
      {"0x1a ends the file", std::string("one\r\n\x1Atwo\r\n"), {"one"}},
      {"0x1a inside a line", std::string("one\x1A\r\n"), {"one"}},
      {"empty lines", "\r\n\n\r\n", {"", "", ""}},
      {"empty file", "", {}},
      {"only 0x1a", std::string("\x1A"), {}},
      {"high bytes kept", std::string("\xC4\xBA\xFF\r\n"), {"\xC4\xBA\xFF"}},
  };
  for (const Case& c : cases) {
    DosMachine pc;
    pc.Put("F.TXT", c.bytes);
    EXPECT_EQ(LinesOf("F.TXT"), c.lines) << c.name;
  }
}

TEST(DosTextStreams, ByteReadsAndEndOfFile) {
  DosMachine pc;
  // The literal is split because "c" is a hex digit: written together, it would become part of the
  // \x1A escape.
  pc.Put("F.TXT", std::string("a\r\nb\x1A"
                              "c"));
  DosFile* file = DosOpen("F.TXT", DosOpenMode::kReadText);
  ASSERT_NE(file, nullptr);
  // The end can be asked for before anything is read.
  EXPECT_FALSE(DosEndOfFile(file));
  std::vector<int> bytes;
  // One read more than needed to meet the end: the carriage return is skipped, 0x1A gives -1, and
  // the fifth read shows that the end holds and "c" is not delivered.
  for (int i = 0; i < 5; ++i) bytes.push_back(DosReadByte(file));
  EXPECT_EQ(bytes, (std::vector<int>{'a', '\n', 'b', -1, -1}));
  EXPECT_TRUE(DosEndOfFile(file));
  EXPECT_EQ(DosFileError(file), kDosOk);  // the end is no error
  EXPECT_EQ(DosClose(file), kDosOk);
}

TEST(DosTextStreams, LongLinesAreCutAndTheRestSkipped) {
  DosMachine pc;
  pc.Put("LONG.TXT", std::string(300, 'x') + "\r\nnext\r\n");
  // The default limit is 255 characters. The other 45 are thrown away up to the line end, so the
  // next call starts at "next" and not inside the long line.
  EXPECT_EQ(LinesOf("LONG.TXT"), (Lines{std::string(255, 'x'), "next"}));
  EXPECT_EQ(LinesOf("LONG.TXT", 10), (Lines{std::string(10, 'x'), "next"}));

  // DosGets keeps the line end and continues a long line on the next call.
  DosFile* file = DosOpen("LONG.TXT", DosOpenMode::kReadText);
  ASSERT_NE(file, nullptr);
  // Room for three characters and the closing NUL.
  char small[4];
  ASSERT_TRUE(DosGets(file, small, sizeof small));
  EXPECT_STREQ(small, "xxx");
  char large[400];
  ASSERT_TRUE(DosGets(file, large, sizeof large));
  // 300 - 3 = 297 characters are left, and the line end comes as a single "\n" because this is a
  // text stream.
  EXPECT_EQ(std::string(large), std::string(297, 'x') + "\n");
  ASSERT_TRUE(DosGets(file, large, sizeof large));
  EXPECT_STREQ(large, "next\n");
  EXPECT_FALSE(DosGets(file, large, sizeof large));
  DosClose(file);
}

TEST(DosTextStreams, BinaryReadsKeepEveryByte) {
  DosMachine pc;
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  bytes = bytes + bytes + bytes;  // past the first block
  pc.Put("ROM.BIN", bytes);
  EXPECT_EQ(ReadThrough("ROM.BIN", DosOpenMode::kReadBinary), bytes);
  // The same file as text ends at its first 0x1A, carriage returns gone.
  std::string text;
  // Leaves 25 bytes: 0x00 to 0x19 without the carriage return. The NUL is among them, so it ends
  // neither the stream nor the string.
  for (int i = 0; i < 0x1A; ++i)
    if (i != '\r') text += static_cast<char>(i);
  EXPECT_EQ(ReadThrough("ROM.BIN", DosOpenMode::kReadText), text);
}

TEST(DosTextStreams, WritingExpandsLineFeedsInTextOnly) {
  DosMachine pc;
  // The expansion looks only at the line feed. A carriage return already in the text stays, and
  // "two\r\n" becomes "two\r\r\n".
  EXPECT_EQ(WriteThrough("T.TXT", "one\ntwo\r\n\n", DosOpenMode::kWriteText), kDosOk);
  EXPECT_EQ(pc.HostBytes("T.TXT"), "one\r\ntwo\r\r\n\r\n");
  EXPECT_EQ(WriteThrough("B.BIN", "one\ntwo\r\n", DosOpenMode::kWriteBinary), kDosOk);
  EXPECT_EQ(pc.HostBytes("B.BIN"), "one\ntwo\r\n");
  // Creating empties an existing file.
  EXPECT_EQ(WriteThrough("T.TXT", "x", DosOpenMode::kWriteText), kDosOk);
  // The old content was longer, so a leftover tail would show here.
  EXPECT_EQ(pc.HostBytes("T.TXT"), "x");
}

TEST(DosTextStreams, AppendingDropsAnEndMarkFirst) {
  DosMachine pc;
  // If the mark stayed in the middle, a later text read would stop there and miss everything
  // appended after it.
  pc.Put("LOG.TXT", std::string("old\r\n\x1A"));
  EXPECT_EQ(WriteThrough("LOG.TXT", "new\n", DosOpenMode::kAppendText), kDosOk);
  EXPECT_EQ(pc.HostBytes("LOG.TXT"), "old\r\nnew\r\n");
  // Without a mark at the end nothing is removed, and the earlier lines stay whole.
  EXPECT_EQ(WriteThrough("LOG.TXT", "more\n", DosOpenMode::kAppendText), kDosOk);
  EXPECT_EQ(pc.HostBytes("LOG.TXT"), "old\r\nnew\r\nmore\r\n");
  EXPECT_EQ(WriteThrough("FRESH.TXT", "first\n", DosOpenMode::kAppendText), kDosOk);
  EXPECT_EQ(pc.HostBytes("FRESH.TXT"), "first\r\n");
}

TEST(DosTextStreams, FormattedWritesOfAnyLength) {
  DosMachine pc;
  DosFile* file = DosOpen("P.TXT", DosOpenMode::kWriteText);
  ASSERT_NE(file, nullptr);
  // 4 digits, a bar, 3 columns, a bar and the line feed make 10. The result counts characters
  // before the expansion; the file receives 11 bytes.
  EXPECT_EQ(DosPrintf(file, "%4.04X|%-3s|\n", 0x1Au, "ab"), 10);
  std::string wide(2000, 'w');
  EXPECT_EQ(DosPrintf(file, "%s\n", wide.c_str()), 2001);
  EXPECT_EQ(DosClose(file), kDosOk);
  EXPECT_EQ(pc.HostBytes("P.TXT"), "001A|ab |\r\n" + wide + "\r\n");
}

TEST(DosTextStreams, WrongDirectionAndClosedHandlesFail) {
  DosMachine pc;
  pc.Put("R.TXT", "data\r\n");
  DosFile* reading = DosOpen("R.TXT", DosOpenMode::kReadText);
  ASSERT_NE(reading, nullptr);
  EXPECT_FALSE(DosWrite(reading, "x"));
  // The refusal stays recorded on the stream until DosClearError is called.
  EXPECT_EQ(DosFileError(reading), kDosAccessDenied);
  DosClearError(reading);
  EXPECT_EQ(DosFileError(reading), kDosOk);
  DosClose(reading);
  EXPECT_EQ(pc.HostBytes("R.TXT"), "data\r\n");

  DosFile* writing = DosOpen("W.TXT", DosOpenMode::kWriteText);
  ASSERT_NE(writing, nullptr);
  // -1 also means end of file, so only DosFileError tells a refused read from a finished one.
  EXPECT_EQ(DosReadByte(writing), -1);
  EXPECT_EQ(DosFileError(writing), kDosAccessDenied);
  char buffer[4];
  EXPECT_EQ(DosRead(writing, buffer, sizeof buffer), 0u);
  // Closing succeeds even though the stream still carries the error of the refused reads.
  EXPECT_EQ(DosClose(writing), kDosOk);
  // A closed handle may still be passed in; it is answered with an error code.
  EXPECT_EQ(DosClose(writing), kDosInvalidHandle);
  EXPECT_EQ(DosFileError(writing), kDosInvalidHandle);
}

TEST(DosTextStreams, OpenErrors) {
  DosMachine pc;
  pc.Put("DIR/F.TXT", "");
  struct Case {
    const char* name;
    DosOpenMode mode;
    // The file error is kept for a missing name in an existing folder. A missing folder, a file
    // used as a folder, an unmounted drive or an invalid name gives the path error, and opening a
    // folder itself is denied.
    int error;
  } cases[] = {
      {"MISSING.TXT", DosOpenMode::kReadText, kDosFileNotFound},
      {"NOFOLDER\\F.TXT", DosOpenMode::kReadText, kDosPathNotFound},
      {"NOFOLDER\\F.TXT", DosOpenMode::kWriteText, kDosPathNotFound},
      {"DIR\\F.TXT\\X", DosOpenMode::kReadText, kDosPathNotFound},
      {"DIR", DosOpenMode::kReadText, kDosAccessDenied},
      {"DIR", DosOpenMode::kWriteText, kDosAccessDenied},
      {"C:\\", DosOpenMode::kReadText, kDosAccessDenied},
      {"Q:\\F.TXT", DosOpenMode::kReadText, kDosPathNotFound},
      {"BAD?.TXT", DosOpenMode::kWriteText, kDosPathNotFound},
      {"", DosOpenMode::kReadText, kDosPathNotFound},
  };
  for (const Case& c : cases) {
    // Reset for each case, so that the code of the previous case can't pass for this one.
    int error = 0;
    EXPECT_EQ(DosOpen(c.name, c.mode, &error), nullptr) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
  // A failed open for writing must not create the missing folder on the way.
  EXPECT_FALSE(pc.HostExists("NOFOLDER"));
}

TEST(DosTextStreams, NulSwallowsWritesAndReadsEmpty) {
  DosMachine pc;
  EXPECT_EQ(WriteThrough("NUL", "gone\n"), kDosOk);
  // The device name is recognized behind a drive and root as well, not only on its own.
  EXPECT_EQ(ReadThrough("C:\\NUL"), "");
  EXPECT_FALSE(pc.HostExists("NUL"));
}

TEST(DosTextStreams, OpenFilesAreLimited) {
  DosMachine pc;
  pc.Put("F.TXT", "");
  std::vector<DosFile*> files;
  // The limit counts handles, not files: the same file opened 15 times uses it up.
  for (int i = 0; i < 15; ++i) files.push_back(DosOpen("F.TXT", DosOpenMode::kReadText));
  for (DosFile* file : files) EXPECT_NE(file, nullptr);
  int error = 0;
  EXPECT_EQ(DosOpen("F.TXT", DosOpenMode::kReadText, &error), nullptr);
  EXPECT_EQ(error, kDosTooManyOpenFiles);
  // One close frees exactly the place that the next open needs.
  DosClose(files.back());
  files.pop_back();
  DosFile* again = DosOpen("F.TXT", DosOpenMode::kReadText);
  EXPECT_NE(again, nullptr);
  files.push_back(again);
  for (DosFile* file : files) DosClose(file);
}

TEST(DosStandardStreams, CapturedAsDosBytes) {
  DosMachine pc;
  EXPECT_TRUE(DosWrite(DosStdOut(), "report\n\xBA\n"));
  EXPECT_EQ(DosPrintf(DosStdErr(), "warning %d\n", 3), 10);
  // The capture keeps the bytes as DOS wrote them, while OutputText gives the same content without
  // the carriage returns. The high byte passes unchanged in both.
  EXPECT_EQ(pc.dos().CapturedOutput(), "report\r\n\xBA\r\n");
  EXPECT_EQ(pc.dos().OutputText(), "report\n\xBA\n");
  EXPECT_EQ(pc.dos().CapturedError(), "warning 3\r\n");
  EXPECT_EQ(pc.dos().ErrorText(), "warning 3\n");
  pc.dos().ClearCaptured();
  EXPECT_EQ(pc.dos().CapturedOutput(), "");
}

TEST(DosStandardStreams, InputIsATextStream) {
  DosMachine pc;
  // The second line is ended by the mark alone, and what follows it is never read.
  pc.dos().SetInputText(std::string("first\r\nsecond\x1Alost"));
  std::string line;
  ASSERT_TRUE(DosReadLine(DosStdIn(), line));
  EXPECT_EQ(line, "first");
  ASSERT_TRUE(DosReadLine(DosStdIn(), line));
  EXPECT_EQ(line, "second");
  EXPECT_FALSE(DosReadLine(DosStdIn(), line));
  EXPECT_TRUE(DosEndOfFile(DosStdIn()));
  EXPECT_FALSE(DosWrite(DosStdIn(), "x"));
}

TEST(DosStandardStreams, InputRedirectedToAFileStaysText) {
  DosMachine pc;
  pc.Put("IN.TXT", std::string("typed\r\n\x1Arest"));
  // Opened as binary on purpose: standard input applies the text rules itself, whatever the mode
  // of the file behind it.
  DosFile* file = DosOpen("IN.TXT", DosOpenMode::kReadBinary);
  ASSERT_NE(file, nullptr);
  pc.dos().RedirectInput(file);
  std::string line;
  ASSERT_TRUE(DosReadLine(DosStdIn(), line));
  EXPECT_EQ(line, "typed");
  EXPECT_FALSE(DosReadLine(DosStdIn(), line));
  EXPECT_EQ(DosClose(file), kDosOk);  // the redirection ends with the file
  pc.dos().SetInputText("keys\n");
  // The end reached in the redirected file doesn't carry over; the new input is read from its
  // start.
  ASSERT_TRUE(DosReadLine(DosStdIn(), line));
  EXPECT_EQ(line, "keys");
}

TEST(DosStandardStreams, OutputRedirectedToAFile) {
  DosMachine pc;
  // A binary file would keep "\n" as it is, so the CR LF found in it below was added by standard
  // output before the bytes reached the file.
  DosFile* file = DosOpen("OUT.TXT", DosOpenMode::kWriteBinary);
  ASSERT_NE(file, nullptr);
  pc.dos().RedirectOutput(file);
  DosWrite(DosStdOut(), "to file\n");
  // Redirecting the output leaves the error stream alone, which still goes to its own capture.
  DosWrite(DosStdErr(), "to error\n");
  // A null file ends the redirection while the file is still open, and later output is captured
  // again.
  pc.dos().RedirectOutput(nullptr);
  DosWrite(DosStdOut(), "captured\n");
  EXPECT_EQ(DosClose(file), kDosOk);
  EXPECT_EQ(pc.HostBytes("OUT.TXT"), "to file\r\n");
  EXPECT_EQ(pc.dos().OutputText(), "captured\n");
  EXPECT_EQ(pc.dos().ErrorText(), "to error\n");
}

}  // namespace
