// The run time's console: a text window on the colour text screen, written
// the way the BIOS teletype would (line wrap, scroll at the bottom), with a
// current text attribute; what is written is also mirrored to the host's
// standard output (with ANSI colours when that is a terminal). Also the
// console's millisecond delay and its keystroke test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace pc {

class Machine;

class Console {
 public:
  explicit Console(Machine& machine);

  // Takes the cursor position the BIOS holds; the attribute starts light grey.
  void StartUp();

  void ClrScr();
  void TextColor(std::uint8_t colour);  // foreground 0..15, background kept
  std::uint8_t textAttr() const { return textAttr_; }
  void GotoXY(int x, int y);  // 1-based column and row
  int WhereX() const;
  int WhereY() const;
  void Write(std::string_view text);
  void WriteLn(std::string_view text = {});
  void Delay(std::uint16_t ms);
  bool KeyPressed();

  // Where the mirror goes (standard output unless set); null: nowhere.
  void SetMirror(std::FILE* out, bool ansiColours);
  // What has been written since the start, in the order written, with the
  // attribute of each character: a test's view of the console.
  struct Cell {
    char ch;
    std::uint8_t attr;
  };
  const std::basic_string<Cell>& transcript() const { return transcript_; }
  std::string transcriptText() const;

 private:
  Machine& machine_;
  std::uint8_t textAttr_ = 0x07;
  std::FILE* mirror_ = nullptr;
  bool ansi_ = false;
  std::basic_string<Cell> transcript_;
};

}  // namespace pc
