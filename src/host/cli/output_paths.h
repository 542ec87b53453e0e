// Before a run: the outputs it is asked to write, checked against what it
// reads and against each other, so that no output overwrites an input or
// mixes into another output, and each is a kind of file the run can write
// without blocking (output_file.h).
#pragma once

#include <string>
#include <vector>

#include "host/cli/options.h"

namespace host {

// A file the run reads or writes, and how to name it to the user.
struct RunFile {
  std::string label;  // "--wav", or what an input is ("the NFO file")
  std::string path;
  bool directory = false;  // --frames: a folder of files
};

// What the run reads: the file --nfo names, else the NFO file that the
// program's DOS name leads to in the current folder (when there is one).
// Further inputs of the host join this list.
std::vector<RunFile> RunInputs(const Options& options);
// What the run writes, in the order of the options' table.
std::vector<RunFile> RunOutputs(const Options& options);

// False with a message naming both options (or the option and the input)
// when an output is an input or another output (the same device and inode
// where the file exists, the same normalised path where it does not yet),
// or names a kind of file that cannot be an output. /dev/null and /dev/full
// may be given to several outputs.
bool CheckOutputPaths(const Options& options, std::string& error);

// The NFO the viewer will show. False with a message when --nfo names a
// file that cannot be read (it is not there, not a file, not readable).
// Without --nfo and without an NFO in the current folder, `notice` says
// that the viewer will not open and why (the program itself then ends
// after the credits, as it would on DOS); else it is left empty.
bool CheckNfo(const Options& options, std::string& error, std::string& notice);

}  // namespace host
