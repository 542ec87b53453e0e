#include "pc/text_file.h"

#include "pc/machine.h"
#include "pc/runtime.h"

namespace pc {

TextFiles::TextFiles(Machine& machine) : machine_(machine) {}
void TextFiles::Assign(TextRec& f, const std::string& name) {
  f = TextRec{};
  f.name = name;
}
void TextFiles::Reset(TextRec&) { machine_.rt().SetInOutRes(2); }
std::string TextFiles::ReadLn(TextRec&) { return {}; }
bool TextFiles::Eof(TextRec&) { return true; }
void TextFiles::Close(TextRec& f) { f.mode = TextRec::kClosed; }
bool TextFiles::Fill(TextRec&) { return false; }

}  // namespace pc
