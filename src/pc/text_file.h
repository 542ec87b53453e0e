// The run time's text files over DOS handles: assign, open for reading with
// the error kept as the pending I/O error, read a line, end-of-text test,
// close. The record's buffer position and end are readable, so that a program
// can build a position query and a seek of its own on top: the next unread
// byte lies at (the handle's DOS position) - bufEnd + bufPos, and after a
// seek of the handle, bufPos := bufEnd makes the next read refill from there.
//
// Lines end at CR; one LF right after the CR belongs to the line end, an LF
// anywhere else is an ordinary character. The byte 1Ah ends the text and is
// never consumed. As in the run time, an operation does nothing while an I/O
// error is pending (until the program fetches it with IoResult or a check
// ends the program): Eof then answers true and ReadLn gives an empty line.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace pc {

class Machine;

// The run time's own I/O error codes (DOS codes pass through unchanged).
namespace io_error {
inline constexpr std::uint16_t kFileNotAssigned = 102;
inline constexpr std::uint16_t kFileNotOpen = 103;
inline constexpr std::uint16_t kNotOpenForInput = 104;
}  // namespace io_error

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
  static constexpr std::uint16_t kMaxLine = 255;  // a string's capacity
  static constexpr std::uint8_t kCr = 0x0D;
  static constexpr std::uint8_t kLf = 0x0A;
  static constexpr std::uint8_t kEndOfText = 0x1A;
  // CPU work of the line scan, per byte looked at.
  static constexpr std::uint64_t kCyclesPerByte = 6;

  explicit TextFiles(Machine& machine);

  void Assign(TextRec& f, const std::string& name);
  // Opens for reading (an open file is closed first). On failure the pending
  // I/O error holds the DOS code and the file stays closed.
  void Reset(TextRec& f);
  // Reads the rest of the current line (at most 255 bytes; the rest of a
  // longer line is skipped) and the line end after it. End of text (the end
  // of the file or 1Ah) ends the line and is not consumed. Error 104 when the
  // file is not open for input.
  std::string ReadLn(TextRec& f);
  // True at the end of the file or before a 1Ah (it may refill the buffer).
  // Error 104 (and true) when the file is not open for input.
  bool Eof(TextRec& f);
  // Error 103 when the file is not open. The handle is given back even
  // while an error is pending.
  void Close(TextRec& f);

 private:
  bool Fill(TextRec& f);  // refills an exhausted buffer; false at end of file or on error
  void SetError(std::uint16_t code);  // keeps the first error while one is pending
  bool Pending() const;
  Machine& machine_;
};

}  // namespace pc
