// The run time's console: a text window on the colour text screen, written
// the way the BIOS teletype would (line wrap, scroll at the bottom), with a
// current text attribute; what is written is also mirrored to the host's
// standard output (with ANSI colours when that is a terminal). Also the
// console's millisecond delay and its keystroke test.
//
// Like a DOS run time's console driver, it keeps no cursor of its own: every
// call takes the cursor from the BIOS data area (40:50h, page 0), writes the
// cells straight into text memory at B800h, and leaves the cursor behind
// through the video BIOS (INT 10h AH=02h), so that a mode set or a cursor
// move made through the BIOS in between is followed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace pc {

class Machine;

class Console {
 public:
  // The window: the whole 80x25 screen.
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  static constexpr std::uint8_t kStartAttr = 0x07;  // light grey on black

  // CPU work charged for the console's own loops (a Pentium II running the
  // run time's 286 code): per character handled, and per word stored to
  // text memory (a scroll moves 1920 words and blanks 80, a clear stores 2000).
  static constexpr std::uint64_t kCyclesPerChar = 30;
  static constexpr std::uint64_t kCyclesPerVideoWord = 8;

  explicit Console(Machine& machine);

  // Takes the cursor position the BIOS holds; the attribute starts light grey.
  void StartUp();

  void ClrScr();
  void TextColor(std::uint8_t colour);  // foreground 0..15, background kept
  std::uint8_t textAttr() const { return textAttr_; }
  // 1-based column and row; a place outside the window is ignored.
  void GotoXY(int x, int y);
  int WhereX() const;
  int WhereY() const;
  // BEL is ignored, BS moves one column left (not past column 1), LF moves
  // one row down, CR to column 1; every other byte is stored as a character.
  void Write(std::string_view text);
  void WriteLn(std::string_view text = {});
  void Delay(std::uint16_t ms);
  bool KeyPressed();

  // Where the mirror goes (null: nowhere, the default); `ansiColours` adds SGR
  // colour codes for a terminal. Only printable ASCII reaches the mirror as
  // it is; CR LF becomes "\n", BS stays BS, BEL is dropped, any other control
  // byte and every byte from 7Fh up becomes '?', so that a program can never
  // send an escape sequence to the host's terminal.
  // A write to the mirror that fails stops the mirror and calls `onError`
  // (if given) with the error number; the console itself goes on.
  void SetMirror(std::FILE* out, bool ansiColours, std::function<void(int)> onError = {});
  // What has been written since the start, in the order written, with the
  // attribute of each character: a test's view of the console.
  struct Cell {
    char ch;
    std::uint8_t attr;
  };
  const std::basic_string<Cell>& transcript() const { return transcript_; }
  std::string transcriptText() const;

 private:
  struct Cursor {
    int x, y;  // 0-based, inside the window
  };
  Cursor GetCursor() const;
  void SetCursor(Cursor c);
  void ScrollUp();
  void MirrorByte(std::uint8_t b);
  void MirrorEnd();
  void MirrorOut(std::string_view s);

  Machine& machine_;
  std::uint8_t textAttr_ = kStartAttr;
  std::FILE* mirror_ = nullptr;
  std::function<void(int)> mirrorError_;
  int mirrorErrno_ = 0;  // of the first write to the mirror that failed
  bool ansi_ = false;
  bool mirrorCr_ = false;           // a CR is held back: it may start a CR LF pair
  int mirrorColour_ = -1;           // the SGR foreground in force; -1: the terminal's default
  std::uint64_t pendingWords_ = 0;  // text-memory words stored by the current call
  std::basic_string<Cell> transcript_;
};

}  // namespace pc
