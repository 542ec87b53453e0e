// Capture to video: the scaler, the recorder's time stamps and frame count,
// the files the real binary writes (read back with libavformat/libavcodec),
// and the command-line options of capture and the demo.
#include "host/capture/recorder.h"
#include "host/scaling/sharp_scale.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/cli/demo_script.h"
#include "host/cli/key_script.h"
#include "host/cli/options.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// --- Helpers ---------------------------------------------------------------------

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the real binary in `dir` with the sample NFO beside it; returns the
// exit status, with standard error in `err`.
int RunBinary(const fs::path& dir, const std::string& args, std::string* err = nullptr) {
  fs::create_directories(dir);
  std::error_code ec;
  fs::copy_file(fs::path(VELLUMAR_SOURCE_DIR) / "assets" / "vellumar.nfo", dir / "vellumar.nfo",
                fs::copy_options::overwrite_existing, ec);
  const std::string cmd = "cd " + Quote(dir.string()) + " && " + Quote(VELLUMAR_BINARY) +
                          " --headless " + args + " >stdout.txt 2>stderr.txt";
  const int rc = std::system(cmd.c_str());
  if (err != nullptr) {
    std::ifstream f(dir / "stderr.txt");
    std::stringstream ss;
    ss << f.rdbuf();
    *err = ss.str();
  }
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

class TempDir {
 public:
  explicit TempDir(const std::string& name)
      : path_(fs::temp_directory_path() / ("vellumar-" + name + "-" + std::to_string(getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// An input file opened with libavformat.
struct Media {
  AVFormatContext* fmt = nullptr;
  explicit Media(const fs::path& p) {
    if (avformat_open_input(&fmt, p.c_str(), nullptr, nullptr) == 0)
      avformat_find_stream_info(fmt, nullptr);
  }
  ~Media() { avformat_close_input(&fmt); }
  const AVStream* Stream(AVMediaType type) const {
    for (unsigned i = 0; fmt != nullptr && i < fmt->nb_streams; ++i)
      if (fmt->streams[i]->codecpar->codec_type == type) return fmt->streams[i];
    return nullptr;
  }
  // Packets of each stream and the end of each stream's last packet, in
  // seconds: one pass over the file.
  std::vector<std::int64_t> packets;
  std::vector<double> ends;
  void Scan() {
    packets.assign(fmt->nb_streams, 0);
    ends.assign(fmt->nb_streams, 0);
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
      const auto i = static_cast<std::size_t>(pkt->stream_index);
      ++packets[i];
      const AVRational tb = fmt->streams[i]->time_base;
      ends[i] = std::max(ends[i], static_cast<double>(pkt->pts + pkt->duration) * av_q2d(tb));
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
  }
};

// Every video frame of a file, decoded to packed BGR0 bytes (the lossless
// codec stores them as planar G, B, R), with the display's frame number of
// each in `numbers` (its time stamp in refreshes) when asked for.
std::vector<std::vector<std::uint8_t>> DecodeBgr0(const fs::path& p, int& width, int& height,
                                                  std::vector<std::int64_t>* numbers = nullptr) {
  std::vector<std::vector<std::uint8_t>> frames;
  Media m(p);
  const AVStream* st = m.Stream(AVMEDIA_TYPE_VIDEO);
  if (st == nullptr) return frames;
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  AVCodecContext* dec = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(dec, st->codecpar);
  avcodec_open2(dec, codec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* f = av_frame_alloc();
  auto take = [&] {
    while (avcodec_receive_frame(dec, f) == 0) {
      EXPECT_EQ(f->format, AV_PIX_FMT_GBRP);
      if (f->format != AV_PIX_FMT_GBRP) return;
      if (numbers != nullptr)
        numbers->push_back(std::llround(static_cast<double>(f->best_effort_timestamp) *
                                        av_q2d(st->time_base) * kFramePeriodDen / kFramePeriodNum));
      width = f->width;
      height = f->height;
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(f->width) * f->height * 4);
      for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width; ++x) {
          const auto at = [&](int plane) {
            return f->data[plane][static_cast<std::ptrdiff_t>(y) * f->linesize[plane] + x];
          };
          std::uint8_t* px = &bytes[(static_cast<std::size_t>(y) * f->width + x) * 4];
          px[0] = at(1);  // blue
          px[1] = at(0);  // green
          px[2] = at(2);  // red
          px[3] = 0;
        }
      frames.push_back(std::move(bytes));
    }
  };
  while (av_read_frame(m.fmt, pkt) >= 0) {
    if (pkt->stream_index == st->index) {
      avcodec_send_packet(dec, pkt);
      take();
    }
    av_packet_unref(pkt);
  }
  avcodec_send_packet(dec, nullptr);
  take();
  av_frame_free(&f);
  av_packet_free(&pkt);
  avcodec_free_context(&dec);
  return frames;
}

bool ReadPngRgb(const fs::path& p, int& w, int& h, std::vector<std::uint8_t>& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, p.c_str()) == 0) return false;
  image.format = PNG_FORMAT_RGB;
  w = static_cast<int>(image.width);
  h = static_cast<int>(image.height);
  rgb.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

std::vector<std::uint8_t> ToBgr0(const std::vector<std::uint8_t>& rgb) {
  std::vector<std::uint8_t> out(rgb.size() / 3 * 4);
  for (std::size_t i = 0, j = 0; i < rgb.size(); i += 3, j += 4) {
    out[j] = rgb[i + 2];
    out[j + 1] = rgb[i + 1];
    out[j + 2] = rgb[i];
    out[j + 3] = 0;
  }
  return out;
}

// The displayed frame a PNG of --frames shows (a text screen 720 dots wide,
// else mode 13h), rebuilt from its RGB: its few colours become the palette,
// each 8-bit component the 6-bit DAC value it was widened from.
pc::Frame FrameOfPicture(const std::vector<std::uint8_t>& rgb, int w, int h) {
  pc::Frame f;
  f.kind = w == 720 ? pc::Frame::Kind::kText : pc::Frame::Kind::kGraphics;
  f.width = w;
  f.height = h;
  std::uint8_t dac[256] = {};
  for (std::uint8_t c = 0; c < 64; ++c) dac[pc::Dac6To8(c)] = c;
  std::vector<std::uint32_t> colours;
  f.indexed.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (std::size_t i = 0; i < f.indexed.size(); ++i) {
    const std::uint8_t* p = &rgb[3 * i];
    const std::uint32_t c = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    auto at = std::find(colours.begin(), colours.end(), c);
    if (at == colours.end()) {
      EXPECT_LT(colours.size(), 256u) << "more colours than a palette holds";
      if (colours.size() == 256) return f;
      f.palette[colours.size()] = pc::Rgb6{dac[p[0]], dac[p[1]], dac[p[2]]};
      at = colours.insert(colours.end(), c);
    }
    f.indexed[i] = static_cast<std::uint8_t>(at - colours.begin());
  }
  return f;
}

double FrameSeconds(std::int64_t frames) {
  return static_cast<double>(frames) * kFramePeriodNum / kFramePeriodDen;
}

// Displayed frames by virtual time t: those whose scan-out began at or before t.
std::int64_t FramesBy(double seconds) {
  return static_cast<std::int64_t>(seconds * kFramePeriodDen / kFramePeriodNum) + 1;
}

// --- The frame's colours ------------------------------------------------------------

TEST(FrameToRgb, GraphicsFramesGoThroughTheDacPalette) {
  pc::Frame f;
  f.kind = pc::Frame::Kind::kGraphics;
  f.width = 2;
  f.height = 1;
  f.indexed = {3, 200};
  f.palette[3] = pc::Rgb6{63, 0, 31};
  f.palette[200] = pc::Rgb6{1, 62, 32};
  std::vector<std::uint8_t> rgb;
  FrameToRgb(f, rgb);
  EXPECT_EQ(rgb, (std::vector<std::uint8_t>{255, 0, pc::Dac6To8(31), pc::Dac6To8(1),
                                            pc::Dac6To8(62), pc::Dac6To8(32)}));
}

// --- The recorder in-process --------------------------------------------------------

pc::Frame GraphicsFrame(std::uint64_t number, std::uint8_t colour) {
  pc::Frame f;
  f.number = number;
  f.kind = pc::Frame::Kind::kGraphics;
  f.width = 320;
  f.height = 200;
  f.indexed.assign(320 * 200, colour);
  for (int i = 0; i < 256; ++i)
    f.palette[static_cast<std::size_t>(i)] =
        pc::Rgb6{static_cast<std::uint8_t>(i % 64), static_cast<std::uint8_t>(i / 4), 7};
  return f;
}

// A 320x240 recording into `file`, with or without a sound track.
RecorderSettings SmallVideo(const fs::path& file, bool audio) {
  RecorderSettings s;
  s.path = file.string();
  s.width = 320;
  s.height = 240;
  s.audio = audio;
  return s;
}

// A variable frame rate: a video frame for each new picture at its refresh;
// refreshes not delivered, a refresh delivered twice and a picture the same
// as the one before are left to the picture before, and the last picture is
// sent again at the last refresh, so that the video lasts as long as the run.
TEST(Recorder, ANewPictureIsAFrameAtItsRefreshTheSameOneIsHeld) {
  TempDir dir("gaps");
  const fs::path file = dir.path() / "gaps.mkv";
  Recorder r;
  std::string error;
  ASSERT_TRUE(r.Open(SmallVideo(file, false), error)) << error;
  // Refreshes 0, 1, (1 again), 2 (the same picture), 4 (2 and 3 not
  // delivered), 6 (the same as 4).
  r.OnFrame(GraphicsFrame(0, 10));
  r.OnFrame(GraphicsFrame(1, 20));
  r.OnFrame(GraphicsFrame(1, 30));
  r.OnFrame(GraphicsFrame(2, 20));
  r.OnFrame(GraphicsFrame(4, 40));
  r.OnFrame(GraphicsFrame(6, 40));
  ASSERT_TRUE(r.Close(error)) << error;
  EXPECT_EQ(r.framesWritten(), 4);
  EXPECT_EQ(r.framesRepeated(), 3);  // 2, 3 and 5

  int w = 0, h = 0;
  std::vector<std::int64_t> numbers;
  const auto frames = DecodeBgr0(file, w, h, &numbers);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(numbers, (std::vector<std::int64_t>{0, 1, 4, 6}));
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  auto expect = [&](std::uint8_t colour) {
    return ToBgr0(ScalePicture(GraphicsFrame(0, colour), 320, 240));
  };
  EXPECT_EQ(frames[0], expect(10));
  EXPECT_EQ(frames[1], expect(20));  // the second frame 1 was dropped
  EXPECT_EQ(frames[2], expect(40));
  EXPECT_EQ(frames[3], expect(40));
  Media m(file);
  ASSERT_NE(m.fmt, nullptr);
  m.Scan();
  const AVStream* v = m.Stream(AVMEDIA_TYPE_VIDEO);
  ASSERT_NE(v, nullptr);
  EXPECT_NEAR(m.ends[static_cast<std::size_t>(v->index)], FrameSeconds(7), FrameSeconds(1));
}

TEST(Recorder, SoundTimeStampsFollowTheSampleCount) {
  TempDir dir("sync");
  const fs::path file = dir.path() / "sync.mp4";
  Recorder r;
  std::string error;
  ASSERT_TRUE(r.Open(SmallVideo(file, true), error)) << error;
  // Sound attached half a second in: its first sample is sample 24000.
  r.SetAudioStart(24000);
  std::vector<std::int16_t> block(2 * 480, 1000);
  for (std::uint64_t n = 0; n < 140; ++n) {  // two seconds of frames
    r.OnFrame(GraphicsFrame(n, static_cast<std::uint8_t>(n)));
    if (n >= 35) r.OnSamples(block.data(), 480);  // 10 ms a frame, from frame 35 on
  }
  ASSERT_TRUE(r.Close(error)) << error;
  EXPECT_EQ(r.samplesWritten(), 105 * 480);

  Media m(file);
  ASSERT_NE(m.fmt, nullptr);
  const AVStream* a = m.Stream(AVMEDIA_TYPE_AUDIO);
  ASSERT_NE(a, nullptr);
  AVPacket* pkt = av_packet_alloc();
  double firstAudio = -1;
  while (av_read_frame(m.fmt, pkt) >= 0) {
    if (pkt->stream_index == a->index && firstAudio < 0)
      firstAudio = static_cast<double>(pkt->pts) * av_q2d(a->time_base);
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  // AAC's priming (1024 samples) comes before the first sample's time.
  EXPECT_NEAR(firstAudio, 0.5 - 1024.0 / 48000, 1e-3);
}

TEST(Recorder, RefusesUnknownFormatsAndUnwritablePlaces) {
  std::string error;
  Recorder r;
  RecorderSettings s;
  s.path = "/tmp/x.avi";
  EXPECT_FALSE(r.Open(s, error));
  EXPECT_NE(error.find(".mp4 or .mkv"), std::string::npos) << error;
  s.path = "/nonexistent-dir/x.mp4";
  error.clear();
  EXPECT_FALSE(r.Open(s, error));
  EXPECT_NE(error.find("/nonexistent-dir/x.mp4"), std::string::npos) << error;
  EXPECT_FALSE(r.open());
  r.OnFrame(GraphicsFrame(0, 1));  // ignored, no crash
  EXPECT_TRUE(r.Close(error));
}

TEST(Recorder, AFailedWriteIsReportedOnceAndEndsQuietly) {
  // /dev/full takes the open and fails every write.
  Recorder r;
  std::string error;
  RecorderSettings s;
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // A name FFmpeg takes as Matroska that still writes to /dev/full.
  const fs::path link =
      fs::temp_directory_path() / ("vellumar-full-" + std::to_string(getpid()) + ".mkv");
  fs::remove(link);
  fs::create_symlink("/dev/full", link);
  s.path = link.string();
  s.width = 640;
  s.height = 480;
  s.audio = false;  // else the muxer holds the video back, waiting for sound
  int reports = 0;
  r.SetFailureHandler([&](const std::string&) { ++reports; });
  // The header fits the output buffer, so the failure comes with the frames.
  ASSERT_TRUE(r.Open(s, error)) << error;
  // Noise, so that the lossless frames are big and reach the disk soon.
  std::uint32_t seed = 1;
  for (std::uint64_t n = 0; n < 300; ++n) {
    pc::Frame f = GraphicsFrame(n, 0);
    for (auto& px : f.indexed) {
      seed = seed * 1664525u + 1013904223u;
      px = static_cast<std::uint8_t>(seed >> 24);
    }
    r.OnFrame(f);
  }
  EXPECT_EQ(reports, 1);
  EXPECT_TRUE(r.failed());
  EXPECT_LT(r.framesWritten(), 300);  // it stopped encoding at the failure
  EXPECT_FALSE(r.Close(error));
  EXPECT_NE(error.find(link.string()), std::string::npos) << error;
  fs::remove(link);
}

// --- Runs of the real binary ----------------------------------------------------------

TEST(RecordedRun, Mp4IsH264AndAacAtTheDisplayRateForTheWholeRun) {
  TempDir dir("mp4");
  std::string err;
  const double seconds = 3;
  const int status =
      RunBinary(dir.path(), "--time-limit 3 --record run.mp4 --frame-hashes h.txt", &err);
  EXPECT_EQ(status, 124) << err;  // the time limit ended it; the file is finalised all the same
  EXPECT_NE(err.find("recording: run.mp4:"), std::string::npos) << err;

  std::int64_t shown = 0;
  {
    std::ifstream h(dir.path() / "h.txt");
    std::string line;
    while (std::getline(h, line)) ++shown;
  }
  EXPECT_EQ(shown, FramesBy(seconds));

  Media m(dir.path() / "run.mp4");
  ASSERT_NE(m.fmt, nullptr) << "cannot open run.mp4";
  const AVStream* v = m.Stream(AVMEDIA_TYPE_VIDEO);
  const AVStream* a = m.Stream(AVMEDIA_TYPE_AUDIO);
  ASSERT_NE(v, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(v->codecpar->codec_id, AV_CODEC_ID_H264);
  EXPECT_EQ(v->codecpar->format, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(v->codecpar->width, 1280);
  EXPECT_EQ(v->codecpar->height, 960);
  const AVRational rate{kFramePeriodDen, kFramePeriodNum};
  EXPECT_EQ(av_cmp_q(v->r_frame_rate, rate), 0)
      << v->r_frame_rate.num << "/" << v->r_frame_rate.den;
  EXPECT_EQ(a->codecpar->codec_id, AV_CODEC_ID_AAC);
  EXPECT_EQ(a->codecpar->sample_rate, 48000);
  EXPECT_EQ(a->codecpar->ch_layout.nb_channels, 2);

  const double frame = FrameSeconds(1);
  EXPECT_NEAR(static_cast<double>(m.fmt->duration) / AV_TIME_BASE, seconds, frame);
  m.Scan();
  // One video frame per displayed frame, and both streams as long as the run.
  // A frame per new picture (the show changes most of them), held for the
  // refreshes that showed it again.
  EXPECT_LE(m.packets[static_cast<std::size_t>(v->index)], shown);
  EXPECT_GT(m.packets[static_cast<std::size_t>(v->index)], shown / 2);
  EXPECT_NEAR(m.ends[static_cast<std::size_t>(v->index)], seconds, frame);
  EXPECT_NEAR(m.ends[static_cast<std::size_t>(a->index)], seconds, frame);
}

TEST(RecordedRun, MkvIsLosslessTheFramesEqualTheScaledPngs) {
  TempDir dir("mkv");
  std::string err;
  const int status = RunBinary(
      dir.path(), "--time-limit 2.5 --record run.mkv --record-size 640x480 --frames png", &err);
  EXPECT_EQ(status, 124) << err;
  Media m(dir.path() / "run.mkv");
  ASSERT_NE(m.fmt, nullptr);
  const AVStream* v = m.Stream(AVMEDIA_TYPE_VIDEO);
  const AVStream* a = m.Stream(AVMEDIA_TYPE_AUDIO);
  ASSERT_NE(v, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(v->codecpar->codec_id, AV_CODEC_ID_MAGICYUV);
  EXPECT_EQ(a->codecpar->codec_id, AV_CODEC_ID_FLAC);

  int w = 0, h = 0;
  std::vector<std::int64_t> numbers;
  const auto decoded = DecodeBgr0(dir.path() / "run.mkv", w, h, &numbers);
  ASSERT_FALSE(decoded.empty());
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  // The frames at rising refreshes, from the first to the last.
  const std::int64_t shown = FramesBy(2.5);
  EXPECT_EQ(numbers.front(), 0);
  EXPECT_EQ(numbers.back(), shown - 1);
  EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()) &&
              std::adjacent_find(numbers.begin(), numbers.end()) == numbers.end());
  // Refresh 0 (text mode), every 25th, and the last (mode 13h by then): the
  // picture on screen then (the last frame at or before it) is its PNG.
  std::vector<std::int64_t> picks;
  for (std::int64_t i = 0; i < shown; i += 25) picks.push_back(i);
  picks.push_back(shown - 1);
  bool sawText = false, sawGraphics = false;
  for (const std::int64_t i : picks) {
    char name[32];
    std::snprintf(name, sizeof name, "%06lld.png", static_cast<long long>(i));
    int pw = 0, ph = 0;
    std::vector<std::uint8_t> rgb;
    ASSERT_TRUE(ReadPngRgb(dir.path() / "png" / name, pw, ph, rgb)) << name;
    sawText |= pw == 720;
    sawGraphics |= pw == 320;
    const auto on = std::upper_bound(numbers.begin(), numbers.end(), i) - numbers.begin() - 1;
    ASSERT_GE(on, 0);
    EXPECT_TRUE(decoded[static_cast<std::size_t>(on)] ==
                ToBgr0(ScalePicture(FrameOfPicture(rgb, pw, ph), 640, 480)))
        << "refresh " << i << " (" << pw << "x" << ph << ") differs from its scaled PNG";
  }
  EXPECT_TRUE(sawText);
  EXPECT_TRUE(sawGraphics);
}

// A recording goes on past the program's end: the screen it left, with
// DOS's prompt under it, for the end screen's 2 s; the status stays the
// program's. Without a co-processor the program ends at once, so the whole
// recording is that screen.
TEST(RecordedRun, EndsWithTheScreenTheProgramLeftAndThePrompt) {
  TempDir dir("end");
  std::string err;
  const int status =
      RunBinary(dir.path(), "--no-fpu --record run.mkv --record-size 640x480 --frames png", &err);
  EXPECT_EQ(status, 255) << err;
  int w = 0, h = 0;
  std::vector<std::int64_t> numbers;
  const auto decoded = DecodeBgr0(dir.path() / "run.mkv", w, h, &numbers);
  ASSERT_FALSE(decoded.empty());
  ASSERT_EQ(numbers.back(), FramesBy(kEndScreenSeconds) - 1);
  char name[32];
  std::snprintf(name, sizeof name, "%06lld.png", static_cast<long long>(numbers.back()));
  int pw = 0, ph = 0;
  std::vector<std::uint8_t> rgb;
  ASSERT_TRUE(ReadPngRgb(dir.path() / "png" / name, pw, ph, rgb)) << name;
  ASSERT_EQ(pw, 720);
  EXPECT_TRUE(decoded.back() == ToBgr0(ScalePicture(FrameOfPicture(rgb, pw, ph), 640, 480)));
  // Text rows of 16 dots: the command, the message, a blank row, then the
  // prompt "C:\VDT>" (seven cells of nine dots) with the cursor after it.
  const auto litIn = [&](int row, int firstColumn, int lastColumn) {
    int lit = 0;
    for (int y = row * 16; y < row * 16 + 16; ++y)
      for (int x = firstColumn * 9; x < (lastColumn + 1) * 9; ++x)
        lit += rgb[static_cast<std::size_t>(y * pw + x) * 3] != 0;
    return lit;
  };
  EXPECT_GT(litIn(1, 0, 28), 0) << "the message";
  EXPECT_EQ(litIn(2, 0, 79), 0);
  EXPECT_GT(litIn(3, 0, 6), 20) << "the prompt";
  EXPECT_EQ(litIn(3, 8, 79), 0);
}

TEST(RecordedRun, ASignalEndsTheRunWithAFinalisedFile) {
  TempDir dir("signal");
  std::error_code ec;
  fs::copy_file(fs::path(VELLUMAR_SOURCE_DIR) / "assets" / "vellumar.nfo",
                dir.path() / "vellumar.nfo", ec);
  const std::string file = (dir.path() / "cut.mp4").string();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(99);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execl(VELLUMAR_BINARY, VELLUMAR_BINARY, "--headless", "--time-limit", "600", "--record",
          file.c_str(), static_cast<char*>(nullptr));
    _exit(98);
  }
  // Interrupt once the file has some frames in it (a bounded wait, whatever
  // the speed of the machine).
  for (int i = 0; i < 600 && (!fs::exists(file) || fs::file_size(file, ec) < 100000); ++i)
    usleep(50000);
  kill(pid, SIGINT);
  int rc = 0;
  waitpid(pid, &rc, 0);
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 130);
  Media m(file);
  ASSERT_NE(m.fmt, nullptr) << "the interrupted recording does not open";
  const AVStream* v = m.Stream(AVMEDIA_TYPE_VIDEO);
  ASSERT_NE(v, nullptr);
  m.Scan();
  EXPECT_GT(m.packets[static_cast<std::size_t>(v->index)], 0);
  EXPECT_GT(m.fmt->duration, 0);
}

TEST(RecordedRun, AWriteErrorEndsTheRunWithAMessage) {
  TempDir dir("full");
  const fs::path link = dir.path() / "full.mp4";
  fs::create_symlink("/dev/full", link);
  std::string err;
  const int status = RunBinary(dir.path(), "--time-limit 5 --record full.mp4", &err);
  EXPECT_NE(status, 0);
  EXPECT_NE(status, 124);
  EXPECT_NE(err.find("full.mp4"), std::string::npos) << err;
  EXPECT_EQ(err.find("Segmentation"), std::string::npos) << err;
}

TEST(RecordedRun, AWriteErrorInTheMiddleEndsTheRunWithAMessage) {
  // A file size limit (its signal ignored, so writes fail with EFBIG) that
  // the recording reaches after a second or so.
  TempDir dir("fsize");
  const std::string cmd = "cd " + Quote(dir.path().string()) +
                          " && (trap '' XFSZ; ulimit -f 2000; " + Quote(VELLUMAR_BINARY) +
                          " --headless --time-limit 20 --record big.mkv >/dev/null 2>stderr.txt)";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  std::ifstream f(dir.path() / "stderr.txt");
  std::stringstream ss;
  ss << f.rdbuf();
  EXPECT_EQ(WEXITSTATUS(rc), 1) << ss.str();
  EXPECT_NE(ss.str().find("error writing big.mkv"), std::string::npos) << ss.str();
  EXPECT_EQ(ss.str().find("time limit"), std::string::npos) << "the run went on after the error";
}

TEST(RecordedRun, AnUnknownExtensionIsRefusedBeforeTheRun) {
  TempDir dir("ext");
  std::string err;
  EXPECT_EQ(RunBinary(dir.path(), "--record out.avi", &err), 2);
  EXPECT_NE(err.find(".mp4"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(dir.path() / "out.avi"));
}

// --- Options of capture and the demo ---------------------------------------------------

TEST(CaptureOptions, RecordAndSizeAreCheckedWhenParsed) {
  std::string error;
  auto o = ParseOptions({"--record", "Show.MKV", "--record-size", "1920x1080"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->recordFile, "Show.MKV");
  EXPECT_EQ(o->recordWidth, 1920);
  EXPECT_EQ(o->recordHeight, 1080);
  o = ParseOptions({"--record=a.mp4"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->recordWidth, 1280);
  EXPECT_EQ(o->recordHeight, 960);
  // By default as many as the format wants; a number asked for is taken.
  EXPECT_EQ(RecordThreadsFor(VideoFormat::kMp4, o->recordThreads), 4);
  EXPECT_EQ(RecordThreadsFor(VideoFormat::kMkv, o->recordThreads), 8);
  o = ParseOptions({"--record-threads", "1"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(RecordThreadsFor(VideoFormat::kMkv, o->recordThreads), 1);
  o = ParseOptions({"--record-threads", "3", "--record-threads", "auto"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(RecordThreadsFor(VideoFormat::kMp4, o->recordThreads), 4);

  const struct {
    std::vector<std::string> args;
    const char* says;
  } bad[] = {
      {{"--record", "a.avi"}, "--record wants"},
      {{"--record", "mp4"}, "--record wants"},
      {{"--record", ".mp4"}, "--record wants"},
      {{"--record", "dir.mp4/x"}, "--record wants"},
      {{"--record-size", "1281x960"}, "both even"},
      {{"--record-size", "1280x"}, "--record-size"},
      {{"--record-size", "100x80"}, "320x240"},
      {{"--record-size", "99999x960"}, "7680"},
      {{"--record-size", "-640x480"}, "--record-size"},
      {{"--frame-hashes", ""}, "--frame-hashes needs"},
      {{"--record-threads", "0"}, "1 to 64"},
      {{"--record-threads", "65"}, "1 to 64"},
      {{"--record-threads", "two"}, "--record-threads wants"},
  };
  for (const auto& c : bad) {
    error.clear();
    EXPECT_FALSE(ParseOptions(c.args, error)) << c.args[0] << " " << c.args[1];
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST(CaptureOptions, DemoBringsItsScriptAndExcludesKeys) {
  std::string error;
  const auto o = ParseOptions({"--demo"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->demo);
  EXPECT_EQ(o->keys, kDemoKeys);
  for (const auto& args : {std::vector<std::string>{"--demo", "--keys", "1:esc"},
                           std::vector<std::string>{"--keys=", "--demo"}}) {
    error.clear();
    EXPECT_FALSE(ParseOptions(args, error));
    EXPECT_NE(error.find("--keys"), std::string::npos) << error;
  }
}

TEST(DemoScript, WalksThroughTheShowInOrder) {
  std::string error;
  const auto keys = ParseKeyScript(kDemoKeys, error);
  ASSERT_TRUE(keys) << error;
  ASSERT_FALSE(keys->empty());
  // The intro's key, the viewer paged down and up, then Esc, in time order.
  const auto space = *pc::KeyByName("space"), pgdn = *pc::KeyByName("pgdn"),
             pgup = *pc::KeyByName("pgup"), esc = *pc::KeyByName("esc");
  EXPECT_EQ(keys->front().key, space);
  EXPECT_EQ(keys->back().key, esc);
  int phase = 0;  // 0 space, 1 pgdn, 2 pgup, 3 esc
  for (std::size_t i = 1; i < keys->size(); ++i) {
    const KeyEvent& k = (*keys)[i];
    EXPECT_GT(k.at, (*keys)[i - 1].at + (*keys)[i - 1].hold) << "entry " << i;
    const int p = k.key == pgdn ? 1 : k.key == pgup ? 2 : k.key == esc ? 3 : -1;
    ASSERT_GE(p, phase) << "entry " << i;
    phase = p;
  }
  EXPECT_EQ(phase, 3);
  EXPECT_LT(keys->back().at, pc::Seconds(kDemoLength - 10));
}

}  // namespace
}  // namespace host
