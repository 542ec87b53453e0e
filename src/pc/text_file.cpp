/*
 * Reads text files line by line through DOS handles, with a buffer in each record. Reset opens the
 * file and empties the buffer, ReadLn and Eof look at its bytes and call Fill when it runs out,
 * and Close gives the handle back. Errors go to the run time's single pending code; while one is
 * set, Reset, ReadLn and Eof do no work, so it must be fetched before reading on.
 */
#include "pc/text_file.h"

#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/runtime.h"

namespace pc {

namespace {

// Unread bytes in the buffer. A record whose position and end do not
// describe a valid part of the buffer counts as exhausted.
bool Buffered(const TextRec& f) {
  return f.bufPos < f.bufEnd && f.bufEnd <= TextRec::kBufSize;
}

}  // namespace

TextFiles::TextFiles(Machine& machine) : machine_(machine) {}

bool TextFiles::Pending() const {
  return machine_.rt().inOutRes() != 0;
}

void TextFiles::SetError(std::uint16_t code) {
  // The first error stays until it is fetched; later ones are dropped.
  if (!Pending()) machine_.rt().SetInOutRes(code);
}

void TextFiles::Assign(TextRec& f, const std::string& name) {
  f = TextRec{};
  f.name = name;
}

void TextFiles::Reset(TextRec& f) {
  if (Pending()) return;
  if (f.mode != TextRec::kClosed && f.mode != TextRec::kInput && f.mode != TextRec::kOutput) {
    SetError(io_error::kFileNotAssigned);
    return;
  }
  if (f.mode != TextRec::kClosed) Close(f);
  f.bufSize = TextRec::kBufSize;
  f.bufPos = 0;
  f.bufEnd = 0;
  std::uint16_t error = 0;
  const int handle = machine_.dos().Open(f.name, 0, error);
  if (handle < 0) {
    f.mode = TextRec::kClosed;
    SetError(error);
    return;
  }
  f.handle = static_cast<std::uint16_t>(handle);
  f.mode = TextRec::kInput;
}

bool TextFiles::Fill(TextRec& f) {
  // A line can be gigabytes long and is read without a PC call: a stop the
  // host asked for (a signal) is looked for at every refill.
  machine_.PollStop();
  f.bufPos = 0;
  f.bufEnd = 0;
  const std::uint16_t size =
      (f.bufSize == 0 || f.bufSize > TextRec::kBufSize) ? TextRec::kBufSize : f.bufSize;
  std::uint16_t error = 0;
  const int n = machine_.dos().Read(f.handle, f.buffer.data(), size, error);
  if (n < 0) {
    SetError(error);
    return false;
  }
  // Zero bytes means end of file: the result is false with no error set, unlike a failed read.
  f.bufEnd = static_cast<std::uint16_t>(n);
  return n > 0;
}

std::string TextFiles::ReadLn(TextRec& f) {
  std::string line;
  if (Pending()) return line;
  if (f.mode != TextRec::kInput) {
    SetError(io_error::kNotOpenForInput);
    return line;
  }
  std::uint64_t scanned = 0;
  for (;;) {
    if (!Buffered(f) && !Fill(f)) break;
    const std::uint8_t b = f.buffer[f.bufPos];
    // The mark is left unread, so later calls stop at it again.
    if (b == kEndOfText) break;
    ++f.bufPos;
    ++scanned;
    if (b == kCr) {
      // The CR may be the last byte in the buffer, so the LF is looked for after a refill. A CR
      // alone also ends the line, while an LF alone is kept as text.
      if ((Buffered(f) || Fill(f)) && f.buffer[f.bufPos] == kLf) {
        ++f.bufPos;
        ++scanned;
      }
      break;
    }
    if (line.size() < kMaxLine) line.push_back(static_cast<char>(b));
  }
  // Line ends and bytes dropped past kMaxLine count too: AB with CR and LF charges 4 bytes, not 2.
  machine_.Spend(scanned * kCyclesPerByte);
  return line;
}

bool TextFiles::Eof(TextRec& f) {
  if (Pending()) return true;
  if (f.mode != TextRec::kInput) {
    SetError(io_error::kNotOpenForInput);
    return true;
  }
  if (!Buffered(f) && !Fill(f)) return true;
  return f.buffer[f.bufPos] == kEndOfText;
}

void TextFiles::Close(TextRec& f) {
  if (f.mode != TextRec::kInput && f.mode != TextRec::kOutput) {
    SetError(io_error::kFileNotOpen);
    return;
  }
  std::uint16_t error = 0;
  if (machine_.dos().Close(f.handle, error) < 0) SetError(error);
  f.mode = TextRec::kClosed;
  f.bufPos = 0;
  f.bufEnd = 0;
}

}  // namespace pc
