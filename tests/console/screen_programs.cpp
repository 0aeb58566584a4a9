// The test program doubles as a small DOS program for the terminal tests:
// started with "--screen-program KEYS SCENE" it draws SCENE on the virtual
// screen and writes each key it reads to the host file KEYS, one line per
// key ("0 72" for an extended key), until "q" or Escape. The scene "stream"
// writes to standard output and waits for a line typed on the terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/memory.h"
#include "virtualpc/core/program.h"
#include "virtualpc/dos/dos.h"

namespace {

// A window in colour with a 0xC4 rule and blinking text.
void DrawWindowScene() {
  SetTextMode(TextMode::kColor80x25);
  ConsoleWrite("HMPC SCREEN TEST");
  SetTextAttribute(0x1E);  // yellow on blue
  SetTextWindow(11, 5, 50, 10);
  ClearWindow();
  ConsoleWrite("Inside the window");
  GotoXY(1, 3);
  ConsoleWrite(std::string(30, '\xC4'));
  SetTextAttribute(0x87);
  GotoXY(1, 5);
  ConsoleWrite("Blinking");
  SetTextAttribute(0x07);
  SetTextWindow(1, 1, 80, 25);
  GotoXY(1, 20);
  ConsoleWrite("Press keys");
}

// 50 rows, more than the terminal has; the cursor ends on the last row.
// The 8x8 font mode, its rows counted as programs count them: from the last
// row's number the mode set leaves at 0040:0084.
void DrawTallScene() {
  SetTextMode(TextMode::kColor80x50);
  ConsoleWrite("TOP ROW");
  int rows = ReadMemoryByte(0x0040, 0x0084) + 1;
  GotoXY(1, rows);
  ConsoleWrite("BOTTOM ROW " + std::to_string(rows));
}

// HMINFO's start screen: a banner, a line, a rule, the bottom rule on row
// 25 drawn last, then the echo window of rows 4 to 24 with the cursor in it.
void DrawStartScene() {
  SetTextMode(TextMode::kColor80x25);
  ConsoleWrite("BANNER ROW\r\nCompiling...\r\n" + std::string(79, '\xC4'));
  GotoXY(1, 25);
  ConsoleWrite(std::string(79, '\xC4'));
  SetTextWindow(1, 4, 80, 24);
  GotoXY(1, 1);
  ConsoleWrite("Echo of the first line");
}

int ScreenProgram(int argc, char** argv) {
  if (argc < 4) return 2;
  std::FILE* keys = std::fopen(argv[2], "w");
  if (keys == nullptr) return 3;
  if (std::strcmp(argv[3], "stream") == 0) {
    DosWrite(DosStdOut(), "\xDA\xC4\xC4\xBF stream \xBA\n");
    vpc::CurrentDos().FlushStreams();
    // Stays until a line is typed, so that the text can be read back; the
    // line is read from the terminal itself, leaving the screen alone.
    char line[16];
    std::fputs(std::fgets(line, sizeof line, stdin) ? "113\n" : "27\n", keys);
    std::fclose(keys);
    return 0;
  }
  if (std::strcmp(argv[3], "tall") == 0)
    DrawTallScene();
  else if (std::strcmp(argv[3], "start") == 0)
    DrawStartScene();
  else
    DrawWindowScene();
  for (;;) {
    int key = ReadKey();
    if (key == 0)
      std::fprintf(keys, "0 %d\n", ReadKey());
    else
      std::fprintf(keys, "%d\n", key);
    std::fflush(keys);
    if (key == 'q' || key == 27) break;
    if (key == 't') GotoXY(1, 1);  // the terminal's view follows the cursor
  }
  std::fclose(keys);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--screen-program") == 0)
    return vpc::RunDosProgram(argc, argv, ScreenProgram);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
