/*
 * Turns the options into labelled lists of files read and files written, then compares them by
 * what they are on disk, not by how their paths are spelled. CheckOutputPaths takes the outputs in
 * order and tests each one's kind, then the NFO's DOS name, then the inputs, then the outputs
 * already accepted; the first conflict ends the check with a message. CheckNfo looks at the NFO
 * alone. The answers describe the disk at the time of the call.
 */
#include "host/cli/output_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "host/capture/output_file.h"
#include "pc/dos.h"
#include "viewer/scroller.h"

namespace host {

namespace {

namespace fs = std::filesystem;

// Which file a path is: its device and inode when it exists, else its
// absolute path with "." and ".." and the links of the part that exists
// resolved.
struct Identity {
  bool exists = false;
  struct stat st {};
  std::string normal;
};

Identity IdentityOf(const std::string& path) {
  Identity id;
  // stat follows links, so a link and its target get one identity. Any failure of stat, not just a
  // missing file, leaves `exists` false.
  id.exists = ::stat(path.c_str(), &id.st) == 0;
  std::error_code ec;
  const fs::path normal = fs::weakly_canonical(fs::absolute(path, ec), ec);
  // A path that cannot be resolved is only tidied as text, so a relative one stays relative.
  id.normal = ec ? fs::path(path).lexically_normal().string() : normal.string();
  return id;
}

// Two hard links to one file match by inode though their paths differ. The path text decides only
// when neither file exists, so new.wav and ./new.wav match then; an existing file never matches
// one that does not exist.
bool Same(const Identity& a, const Identity& b) {
  if (a.exists && b.exists) return a.st.st_dev == b.st.st_dev && a.st.st_ino == b.st.st_ino;
  return !a.exists && !b.exists && a.normal == b.normal;
}

// Devices that every output may share: writes to them mix nothing.
bool Shareable(const Identity& id) {
  return id.exists && S_ISCHR(id.st.st_mode) && OutputKindAllowed(id.st);
}

}  // namespace

std::vector<RunFile> RunInputs(const Options& options) {
  std::vector<RunFile> inputs;
  // HostPath needs somewhere to put its error code. The reason is not used here: without an NFO
  // there is simply no input to protect.
  std::uint16_t error = 0;
  if (!options.nfoFile.empty())
    inputs.push_back(RunFile{"--nfo", options.nfoFile});
  else if (const auto nfo = pc::Dos::HostPath(viewer::kNfoFileName, error))
    inputs.push_back(RunFile{"the NFO file", nfo->string()});
  if (!options.configFile.empty()) inputs.push_back(RunFile{"the config file", options.configFile});
  return inputs;
}

std::vector<RunFile> RunOutputs(const Options& options) {
  std::vector<RunFile> outputs;
  if (!options.framesDir.empty()) outputs.push_back(RunFile{"--frames", options.framesDir, true});
  if (!options.wavFile.empty()) outputs.push_back(RunFile{"--wav", options.wavFile});
  if (!options.recordFile.empty()) outputs.push_back(RunFile{"--record", options.recordFile});
  if (!options.frameHashesFile.empty())
    outputs.push_back(RunFile{"--frame-hashes", options.frameHashesFile});
  return outputs;
}

bool CheckOutputPaths(const Options& options, std::string& error) {
  const std::vector<RunFile> inputs = RunInputs(options);
  const std::vector<RunFile> outputs = RunOutputs(options);
  std::vector<Identity> seen;
  for (const RunFile& out : outputs) {
    const Identity id = IdentityOf(out.path);
    if (id.exists) {
      // Only an existing path is tested for its kind; one that is not there yet passes.
      const bool fits = out.directory ? S_ISDIR(id.st.st_mode) : OutputKindAllowed(id.st);
      if (!fits) {
        error = out.label + " " + out.path + ": it is " + OutputKindName(id.st) +
                (out.directory ? " (--frames wants a directory)"
                               : " (an output is a regular file, or /dev/null)");
        return false;
      }
    }
    // With no NFO there yet, an output by its DOS name (in any case) in the
    // current folder would become the NFO the program then reads.
    std::error_code ec;
    // Needed only without --nfo: a file named there is in `inputs` and is compared below.
    if (!out.directory && options.nfoFile.empty() &&
        pc::Dos::SameName(fs::path(out.path).filename().string(), viewer::kNfoFileName) &&
        fs::weakly_canonical(fs::absolute(out.path, ec), ec).parent_path() ==
            fs::canonical(".", ec)) {
      error = out.label + " " + out.path + " would overwrite the NFO file that the run reads";
      return false;
    }
    for (const RunFile& in : inputs) {
      if (Same(id, IdentityOf(in.path))) {
        error = out.label + " " + out.path + " would overwrite " + in.label + " (" + in.path +
                ") that the run reads";
        return false;
      }
    }
    // seen[i] belongs to outputs[i], because an output that passes adds one entry and one that
    // fails returns. With --wav x and --record ./x, the second round finds seen[0] equal and takes
    // the label --wav from outputs[0].
    for (std::size_t i = 0; i < seen.size(); ++i) {
      if (Same(id, seen[i]) && !Shareable(id)) {
        error = outputs[i].label + " and " + out.label + " name the same file (" + out.path + ")";
        return false;
      }
    }
    seen.push_back(id);
  }
  return true;
}

bool CheckNfo(const Options& options, std::string& error, std::string& notice) {
  if (!options.nfoFile.empty()) {
    std::error_code ec;
    const fs::file_status st = fs::status(options.nfoFile, ec);
    std::string why;
    // The first test that fails gives the reason; errno is read straight after access sets it.
    if (ec)
      why = ec.message();
    else if (!fs::is_regular_file(st))
      why = "it is not a file";
    else if (::access(options.nfoFile.c_str(), R_OK) != 0)
      why = std::strerror(errno);
    if (!why.empty()) {
      error = "--nfo " + options.nfoFile + ": cannot read it: " + why;
      return false;
    }
    return true;
  }
  std::uint16_t dosError = 0;
  // A missing NFO is no error: the function still returns true, and HostPath's code only picks the
  // wording.
  if (!pc::Dos::HostPath(viewer::kNfoFileName, dosError)) {
    notice = std::string(dosError == pc::dos_error::kAccessDenied
                             ? "vellumar.nfo in the current folder is a folder or a link "
                               "that leads out of it"
                             : "there is no vellumar.nfo in the current folder") +
             ", so the viewer will not open (the show ends with the credits); --nfo FILE "
             "names one";
  }
  return true;
}

}  // namespace host
