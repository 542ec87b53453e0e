// The encoders come with the first recording: a program that does not record
// never loads FFmpeg. (This test program does not link FFmpeg itself.)
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "host/capture/recorder.h"
#include "host/capture/video_encoder.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// Whether a loaded object's file name contains `part`.
bool Loaded(const char* part) {
  struct Search {
    const char* part;
    bool found;
  } search{part, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, s->part) != nullptr)
          s->found = true;
        return 0;
      },
      &search);
  return search.found;
}

TEST(EncoderModule, LoadedByTheFirstRecordingAndNotBefore) {
  EXPECT_FALSE(Loaded("libavcodec"));
  EXPECT_FALSE(Loaded(kEncoderModule));

  // A name the recorder refuses loads nothing either.
  Recorder r;
  RecorderSettings s;
  std::string error;
  s.path = "/tmp/x.avi";
  EXPECT_FALSE(r.Open(s, error));
  EXPECT_FALSE(Loaded(kEncoderModule));

  const fs::path file =
      fs::temp_directory_path() / ("vellumar-module-" + std::to_string(getpid()) + ".mkv");
  s.path = file.string();
  s.width = 320;
  s.height = 240;
  s.audio = false;
  ASSERT_TRUE(r.Open(s, error)) << error;
  EXPECT_TRUE(Loaded(kEncoderModule));
  EXPECT_TRUE(Loaded("libavcodec"));
  pc::Frame f;
  f.kind = pc::Frame::Kind::kGraphics;
  f.width = 320;
  f.height = 200;
  for (std::uint64_t n = 0; n < 3; ++n) {
    f.number = n;
    f.indexed.assign(320 * 200, static_cast<std::uint8_t>(n + 1));  // a new picture each time
    r.OnFrame(f);
  }
  EXPECT_TRUE(r.Close(error)) << error;
  EXPECT_EQ(r.framesWritten(), 3);
  std::error_code ec;
  EXPECT_GT(fs::file_size(file, ec), 0u);
  fs::remove(file, ec);
}

}  // namespace
}  // namespace host
