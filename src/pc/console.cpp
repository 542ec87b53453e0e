#include "pc/console.h"

#include "pc/machine.h"

namespace pc {

Console::Console(Machine& machine) : machine_(machine) {}
void Console::StartUp() {}
void Console::ClrScr() {}
void Console::TextColor(std::uint8_t colour) { textAttr_ = static_cast<std::uint8_t>((textAttr_ & 0xF0) | (colour & 0x0F)); }
void Console::GotoXY(int, int) {}
int Console::WhereX() const { return 1; }
int Console::WhereY() const { return 1; }
void Console::Write(std::string_view text) {
  for (char c : text) transcript_.push_back(Cell{c, textAttr_});
  if (mirror_ != nullptr) std::fwrite(text.data(), 1, text.size(), mirror_);
}
void Console::WriteLn(std::string_view text) {
  Write(text);
  Write("\r\n");
}
void Console::Delay(std::uint16_t ms) { machine_.Wait(Millis(ms)); }
bool Console::KeyPressed() { return false; }
void Console::SetMirror(std::FILE* out, bool ansiColours) {
  mirror_ = out;
  ansi_ = ansiColours;
}
std::string Console::transcriptText() const {
  std::string s;
  for (const Cell& c : transcript_) s.push_back(c.ch);
  return s;
}

}  // namespace pc
