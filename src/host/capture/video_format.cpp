// The video format a recording's file name asks for; apart from the
// recorder, so that front ends without the encoders can check the option.
#include <algorithm>
#include <cctype>

#include "host/capture/recorder.h"

namespace host {

std::optional<VideoFormat> VideoFormatFor(const std::string& path) {
  const auto dot = path.find_last_of('.');
  const auto slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot + 1 == path.size() || dot == 0 || (slash != std::string::npos && dot == slash + 1))
    return std::nullopt;
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == "mp4") return VideoFormat::kMp4;
  if (ext == "mkv") return VideoFormat::kMkv;
  return std::nullopt;
}

}  // namespace host
