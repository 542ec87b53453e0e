// The run time's text files over DOS handles: assign, open for reading with
// the error kept as the pending I/O error, read a line, end-of-text test,
// close. The record's buffer position and end are readable, so that a program
// can build a position query and a seek of its own on top.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace pc {

class Machine;

struct TextRec {
  static constexpr std::uint16_t kClosed = 0xD7B0;
  static constexpr std::uint16_t kInput = 0xD7B1;
  static constexpr std::uint16_t kOutput = 0xD7B2;
  static constexpr std::uint16_t kBufSize = 128;

  std::uint16_t handle = 0;
  std::uint16_t mode = kClosed;
  std::uint16_t bufSize = kBufSize;
  std::uint16_t bufPos = 0;  // next unread byte of buffer
  std::uint16_t bufEnd = 0;  // valid bytes in buffer
  std::array<std::uint8_t, kBufSize> buffer{};
  std::string name;
};

class TextFiles {
 public:
  explicit TextFiles(Machine& machine);

  void Assign(TextRec& f, const std::string& name);
  // Opens for reading. On failure the pending I/O error holds the DOS code
  // and the file stays closed.
  void Reset(TextRec& f);
  // Reads the rest of the current line (at most 255 bytes; the rest of a
  // longer line is skipped) and the line end after it. End of text (the end
  // of the file or 1Ah) ends the line and is not consumed.
  std::string ReadLn(TextRec& f);
  // True at the end of the file or before a 1Ah.
  bool Eof(TextRec& f);
  void Close(TextRec& f);

 private:
  bool Fill(TextRec& f);  // refills an exhausted buffer; false at end of file or on error
  Machine& machine_;
};

}  // namespace pc
