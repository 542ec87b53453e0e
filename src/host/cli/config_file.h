// The config file: host settings a user keeps between runs, one
// "name = value" a line, where a name is a long host option without its
// dashes ("scale = 4", "fullscreen = true"). The command line wins over the
// file; the window remembers nothing by itself unless asked (--save-config).
#pragma once

#include <string>
#include <vector>

#include "host/cli/options.h"

namespace host {

// $XDG_CONFIG_HOME/vellumar/vellumar.conf, or ~/.config/vellumar/vellumar.conf
// (empty when neither variable is set).
std::string DefaultConfigPath();

// Reads the file as the host options it stands for, in its order ("--scale",
// "4", "--fullscreen"), to be parsed before the command line. Blank lines
// and lines starting with "#" are passed over; a flag's value is true or
// false (yes/no, on/off, 1/0); an empty value leaves the default. False with
// a message naming the file, the line number and the entry on any other
// line: an unknown name, a bad value, a line that is not "name = value".
// A file that is not there is no error unless `mustExist`.
bool ReadConfigFile(const std::string& path, bool mustExist, std::vector<std::string>& args,
                    std::string& error);

// The settings in force, in the file's format, every one of them.
std::string ConfigText(const Options& options);

// Writes ConfigText to `path`, making its folder.
bool WriteConfigFile(const std::string& path, const Options& options, std::string& error);

}  // namespace host
