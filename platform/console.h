// Text screen and keyboard, in the manner of the BIOS text modes: a text window
// inside which writing wraps and scrolls, a text attribute and a cursor.
// Coordinates are 1-based; columns 1 to 80, rows 1 to 25 or 1 to 50.
#pragma once

#include <cstdint>
#include <string_view>

enum class TextMode {
  kColor80x25,  // 80x25 colour text
  kColor80x50,  // 80 columns with the 8x8 font: 50 rows
};

void SetTextMode(TextMode mode);
// The window is given in screen coordinates; the cursor goes to its top left.
void SetTextWindow(int left, int top, int right, int bottom);
// Clears the window with the current attribute; cursor to its top left.
void ClearWindow();
// Positions the cursor relative to the window.
void GotoXY(int column, int row);
int WhereX();
int WhereY();
void SetTextAttribute(std::uint8_t attribute);
void SetTextColor(std::uint8_t foreground);       // low nibble of the attribute (and blink bit)
void SetTextBackground(std::uint8_t background);  // bits 4 to 6 of the attribute
// Writes the bytes (code page 437) at the cursor. "\r" returns to column 1,
// "\n" moves to the next row, scrolling inside the window at its bottom.
void ConsoleWrite(std::string_view text);
// ConsoleWrite, then carriage return and line feed.
void ConsoleWriteLine(std::string_view text = {});
// Inserts an empty line at the cursor row; the window's last row is lost.
void InsertLine();
// Deletes the cursor row; the rows below move up, the last row becomes empty.
void DeleteLine();
// Reads a key, waiting for one. An extended key arrives as 0 and then, on the
// next call, its scan code.
std::uint8_t ReadKey();
// True when a key is waiting.
bool KeyPressed();
