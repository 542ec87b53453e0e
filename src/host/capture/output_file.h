// The files a run writes (the WAV, the frame hashes, the PNG frames, the
// video): opened without ever blocking, and only when the name is a regular
// file (or none yet) or one of the two devices that take every write at
// once, /dev/null and /dev/full. A FIFO, a terminal, a socket or any other
// device is refused: its reader could stall the run where no signal can
// end it. An output whose writing failed is removed, so that no incomplete
// file is left that looks whole.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <string>

namespace host {

// Which file an output is, as opened.
struct OutputIdentity {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  bool regular = false;
};

// Whether a file of this status may be an output.
bool OutputKindAllowed(const struct stat& st);
// What is wrong with this kind of file as an output ("a FIFO", "a
// directory", ...).
std::string OutputKindName(const struct stat& st);

// Opens `path` for writing: created when missing, emptied when it is a
// regular file. -1 with a message ("cannot write PATH: why") when it cannot
// be, or is of a kind refused above. The descriptor blocks as usual (every
// kind accepted never blocks) and is closed on exec.
int OpenOutputDescriptor(const std::string& path, OutputIdentity& identity, std::string& error);
// The same as a stdio stream ("wb").
std::FILE* OpenOutputFile(const std::string& path, OutputIdentity& identity, std::string& error);

// Removes the output when its name still leads to the regular file that was
// opened (never a device, never a file put there since); a file reached
// through a symbolic link is emptied instead.
void RemoveOutput(const OutputIdentity& identity);

}  // namespace host
