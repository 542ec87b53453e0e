// The recorder's encoders, built as a module of their own and loaded at the
// first recording (see video_encoder.h): FFmpeg's libraries are loaded only
// by a program that records.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "host/capture/band_threads.h"
#include "host/capture/rgb_planes.h"
#include "host/capture/rgb_to_yuv.h"
#include "host/capture/video_encoder.h"
#include "host/scaling/sharp_scale.h"

namespace host {

namespace {

std::string AvError(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

using Clock = std::chrono::steady_clock;

// Frames waiting for the encoder thread at most; the machine waits beyond.
constexpr std::size_t kQueuedFrames = 6;
// Sound is handed over in blocks of at least this many stereo frames.
constexpr std::size_t kAudioBlock = 2048;

// The caller's side (OnFrame, OnSamples) copies what it gets into a queue;
// an encoder thread scales, converts, encodes and writes it, so that the
// machine and the encoders run side by side. The file is opened and
// finalised on the caller's thread, with the encoder thread stopped.
struct Impl {
  RecorderSettings s;
  VideoFormat format = VideoFormat::kMp4;
  AVFormatContext* fmt = nullptr;
  AVCodecContext* venc = nullptr;
  AVCodecContext* aenc = nullptr;
  AVStream* vst = nullptr;
  AVStream* ast = nullptr;
  AVFrame* vframe = nullptr;  // the picture being made or last sent, one of `pictures`
  // Pictures allocated once and used again when the encoder has let go of
  // them (frame threads hold a few): a new buffer of a few MiB for every
  // frame cost the kernel more to clear than the encoder took to code it.
  std::vector<AVFrame*> pictures;
  AVFrame* aframe = nullptr;
  AVPacket* vpkt = nullptr;
  AVPacket* apkt = nullptr;
  bool ready = false;  // Open succeeded and Close has not run
  bool headerWritten = false;
  std::function<void(const std::string&)> onFailure;
  bool failureReported = false;

  // Shared with the encoder thread, under `lock`.
  struct Job {
    pc::Frame frame;
    bool isFrame = false;
    std::vector<std::int16_t> sound;
  };
  std::mutex lock;
  std::condition_variable room;
  std::condition_variable wake[2];  // the picture's worker, the sound's
  std::deque<Job> jobs[2];
  std::vector<Job> spare;  // finished jobs, to reuse their buffers
  std::size_t queuedFrames = 0;
  bool stopping = false;
  bool failed = false;
  std::string error;
  std::thread workers[2];
  std::mutex mux;  // the muxer, which both workers write to

  // The caller's side: the last refresh seen, and the picture last queued.
  std::int64_t lastNumber = -1;
  bool queuedAny = false;
  pc::Frame lastQueued;
  std::int64_t samples = 0;
  std::vector<std::int16_t> collected;

  // The encoder thread's side (the caller's again once it has stopped).
  std::vector<SharpScaler> scalers;   // one per band of the picture
  std::vector<std::uint32_t> scaled;  // the picture as XRGB, for the conversion to 4:2:0
  std::atomic<std::int64_t> frames{0}, repeated{0};
  std::atomic<std::int64_t> lastSent{-1};  // the frame number of the last picture sent
  int audioFrameSize = 1024;
  bool smallLastFrame = false;
  std::int64_t audioStart = 0, audioSent = 0;
  std::vector<std::int16_t> pending;  // interleaved stereo, not yet encoded

  Clock::time_point started, lastReport;
  bool tty = false;
  bool progressShown = false;

  ~Impl() {
    StopWorker();
    Free();
  }

  void Free() {
    for (AVFrame*& f : pictures) av_frame_free(&f);
    pictures.clear();
    vframe = nullptr;
    av_frame_free(&aframe);
    av_packet_free(&vpkt);
    av_packet_free(&apkt);
    avcodec_free_context(&venc);
    avcodec_free_context(&aenc);
    if (fmt != nullptr) {
      if (fmt->pb != nullptr && (fmt->oformat->flags & AVFMT_NOFILE) == 0) avio_closep(&fmt->pb);
      avformat_free_context(fmt);
      fmt = nullptr;
    }
    vst = ast = nullptr;
  }

  bool Failed() {
    std::lock_guard<std::mutex> g(lock);
    return failed;
  }
  std::string Error() {
    std::lock_guard<std::mutex> g(lock);
    return error;
  }
  void Fail(const std::string& why) {
    std::lock_guard<std::mutex> g(lock);
    if (failed) return;
    failed = true;
    error = why;
    room.notify_all();
  }
  bool Check(int ret, const char* what) {
    if (ret >= 0) return true;
    Fail(std::string(what) + " " + s.path + ": " + AvError(ret));
    return false;
  }
  // On the caller's thread: the failure handler, once.
  void ReportFailure() {
    if (failureReported || !Failed()) return;
    failureReported = true;
    if (onFailure) onFailure(Error());
  }

  Job TakeSpare() {
    std::lock_guard<std::mutex> g(lock);
    if (spare.empty()) return Job{};
    Job j = std::move(spare.back());
    spare.pop_back();
    return j;
  }
  void Enqueue(Job&& job) {
    std::unique_lock<std::mutex> g(lock);
    if (job.isFrame) {
      room.wait(g, [&] { return queuedFrames < kQueuedFrames || failed; });
      if (failed) return;
      ++queuedFrames;
    }
    const int which = job.isFrame ? 0 : 1;
    jobs[which].push_back(std::move(job));
    wake[which].notify_one();
  }
  void StopWorker() {
    {
      std::lock_guard<std::mutex> g(lock);
      stopping = true;
      for (std::condition_variable& w : wake) w.notify_all();
    }
    for (std::thread& w : workers)
      if (w.joinable()) w.join();
  }
  void Work(int which);
  void EncodeFrame(const pc::Frame& frame);
  void EncodeSound(const std::vector<std::int16_t>& sound);

  bool OpenVideo(std::string& err);
  bool OpenAudio(std::string& err);
  bool Drain(AVCodecContext* enc, AVStream* st, AVPacket* pkt);
  bool SendVideo(std::int64_t pts);
  bool SendAudio(std::size_t n);
  void MakePicture(const pc::Frame& frame);
  AVFrame* FreePicture();
  void Report(bool final);
};

// A worker's loop: the pictures' (which 0) or the sound's (1), so that the
// sound is encoded beside the pictures rather than between them.
void Impl::Work(int which) {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> g(lock);
      wake[which].wait(g, [&] { return !jobs[which].empty() || stopping; });
      if (jobs[which].empty()) return;
      job = std::move(jobs[which].front());
      jobs[which].pop_front();
    }
    const bool isFrame = job.isFrame;
    if (!Failed()) {
      if (isFrame)
        EncodeFrame(job.frame);
      else
        EncodeSound(job.sound);
    }
    std::lock_guard<std::mutex> g(lock);
    if (isFrame) {
      --queuedFrames;
      room.notify_all();
    }
    if (spare.size() < kQueuedFrames + 2) spare.push_back(std::move(job));
  }
}

void Impl::EncodeFrame(const pc::Frame& frame) {
  const auto n = static_cast<std::int64_t>(frame.number);
  // The encoder may still hold the last pictures' buffers.
  vframe = FreePicture();
  if (vframe == nullptr) {
    Fail("out of memory recording " + s.path);
    return;
  }
  MakePicture(frame);
  SendVideo(n);
}

void Impl::EncodeSound(const std::vector<std::int16_t>& sound) {
  pending.insert(pending.end(), sound.begin(), sound.end());
  const auto size = static_cast<std::size_t>(audioFrameSize);
  while (pending.size() >= 2 * size)
    if (!SendAudio(size)) return;
}

bool Impl::OpenVideo(std::string& err) {
  const AVCodec* codec = format == VideoFormat::kMp4 ? avcodec_find_encoder_by_name("libx264")
                                                     : avcodec_find_encoder(AV_CODEC_ID_MAGICYUV);
  if (codec == nullptr) {
    err = format == VideoFormat::kMp4 ? "this FFmpeg has no libx264 encoder"
                                      : "this FFmpeg has no MagicYUV encoder";
    return false;
  }
  venc = avcodec_alloc_context3(codec);
  if (venc == nullptr) {
    err = "out of memory";
    return false;
  }
  venc->width = s.width;
  venc->height = s.height;
  venc->time_base = AVRational{kFramePeriodNum, kFramePeriodDen};
  venc->framerate = AVRational{kFramePeriodDen, kFramePeriodNum};
  venc->sample_aspect_ratio = AVRational{1, 1};
  venc->thread_count = s.threads;
  AVDictionary* opts = nullptr;
  if (format == VideoFormat::kMp4) {
    venc->pix_fmt = AV_PIX_FMT_YUV420P;
    venc->gop_size = 140;  // a key frame every two seconds or so
    venc->colorspace = AVCOL_SPC_BT709;
    venc->color_range = AVCOL_RANGE_MPEG;
    venc->color_primaries = AVCOL_PRI_BT709;
    venc->color_trc = AVCOL_TRC_IEC61966_2_1;
    // Chosen from measurements of the show (bench/record-settings.sh): the
    // fastest preset is the only one near ten times real time on four
    // threads, with frame threads (sliced threads kept two cores busy);
    // the animation tune made the file a sixth smaller for a tenth more
    // time, which the target of ten times real time cannot spare.
    av_dict_set(&opts, "preset", "ultrafast", 0);
    av_dict_set(&opts, "crf", "23", 0);
  } else {
    // Lossless, chosen from measurements of the show (bench/record-settings.sh):
    // MagicYUV on planar RGB with the median prediction codes a frame in a
    // quarter of FFV1's time, for 2.8 times its size.
    venc->pix_fmt = AV_PIX_FMT_GBRP;
    venc->color_range = AVCOL_RANGE_JPEG;
    av_dict_set(&opts, "pred", "median", 0);
  }
  if ((fmt->oformat->flags & AVFMT_GLOBALHEADER) != 0) venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int ret = avcodec_open2(venc, codec, &opts);
  av_dict_free(&opts);
  if (ret < 0) {
    err = std::string("cannot open the video encoder: ") + AvError(ret);
    return false;
  }
  vst = avformat_new_stream(fmt, nullptr);
  if (vst == nullptr || avcodec_parameters_from_context(vst->codecpar, venc) < 0) {
    err = "cannot add the video stream";
    return false;
  }
  vst->time_base = venc->time_base;
  vst->avg_frame_rate = venc->framerate;
  vst->r_frame_rate = venc->framerate;

  vframe = FreePicture();
  if (vframe == nullptr) {
    err = "out of memory";
    return false;
  }
  scaled.assign(static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height), 0);
  return true;
}

// A picture of the video's size that the encoder holds no more, made if all
// are held; null when out of memory.
AVFrame* Impl::FreePicture() {
  for (AVFrame* f : pictures)
    if (av_frame_is_writable(f) != 0) return f;
  AVFrame* f = av_frame_alloc();
  if (f == nullptr) return nullptr;
  f->format = venc->pix_fmt;
  f->width = s.width;
  f->height = s.height;
  if (av_frame_get_buffer(f, 0) < 0) {
    av_frame_free(&f);
    return nullptr;
  }
  pictures.push_back(f);
  return f;
}

bool Impl::OpenAudio(std::string& err) {
  const AVCodec* codec =
      avcodec_find_encoder(format == VideoFormat::kMp4 ? AV_CODEC_ID_AAC : AV_CODEC_ID_FLAC);
  if (codec == nullptr) {
    err = "this FFmpeg has no audio encoder for the format";
    return false;
  }
  aenc = avcodec_alloc_context3(codec);
  if (aenc == nullptr) {
    err = "out of memory";
    return false;
  }
  aenc->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  if (format == VideoFormat::kMkv && codec->sample_fmts != nullptr) {
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
      if (*f == AV_SAMPLE_FMT_S16) aenc->sample_fmt = AV_SAMPLE_FMT_S16;  // lossless as it is
  }
  aenc->sample_rate = s.sampleRate;
  av_channel_layout_default(&aenc->ch_layout, 2);
  aenc->time_base = AVRational{1, s.sampleRate};
  if (format == VideoFormat::kMp4) aenc->bit_rate = 192000;
  if ((fmt->oformat->flags & AVFMT_GLOBALHEADER) != 0) aenc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int ret = avcodec_open2(aenc, codec, nullptr);
  if (ret < 0) {
    err = std::string("cannot open the audio encoder: ") + AvError(ret);
    return false;
  }
  ast = avformat_new_stream(fmt, nullptr);
  if (ast == nullptr || avcodec_parameters_from_context(ast->codecpar, aenc) < 0) {
    err = "cannot add the audio stream";
    return false;
  }
  ast->time_base = aenc->time_base;
  const bool variable = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0;
  audioFrameSize = aenc->frame_size > 0 && !variable ? aenc->frame_size : 1024;
  smallLastFrame = variable || (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
  aframe = av_frame_alloc();
  if (aframe == nullptr) {
    err = "out of memory";
    return false;
  }
  aframe->format = aenc->sample_fmt;
  aframe->sample_rate = aenc->sample_rate;
  aframe->nb_samples = audioFrameSize;
  if (av_channel_layout_copy(&aframe->ch_layout, &aenc->ch_layout) < 0 ||
      av_frame_get_buffer(aframe, 0) < 0) {
    err = "out of memory";
    return false;
  }
  return true;
}

bool Impl::Drain(AVCodecContext* enc, AVStream* st, AVPacket* pkt) {
  for (;;) {
    int ret = avcodec_receive_packet(enc, pkt);
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
    if (!Check(ret, "error encoding")) return false;
    av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
    pkt->stream_index = st->index;
    std::lock_guard<std::mutex> g(mux);
    ret = av_interleaved_write_frame(fmt, pkt);
    if (!Check(ret, "error writing")) return false;
    if (fmt->pb != nullptr && fmt->pb->error < 0) return Check(fmt->pb->error, "error writing");
  }
}

bool Impl::SendVideo(std::int64_t pts) {
  vframe->pts = pts;
  if (!Check(avcodec_send_frame(venc, vframe), "error encoding")) return false;
  ++frames;
  lastSent = pts;
  return Drain(venc, vst, vpkt);
}

// The frame sharply scaled into the video frame, in bands of row pairs on
// the band threads, each band by a scaler of its own: into XRGB, which the
// same band converts to 4:2:0 for H.264, or splits into planar RGB for the
// lossless codec, while it is still in the cache.
void Impl::MakePicture(const pc::Frame& frame) {
  const int bands = static_cast<int>(scalers.size());
  const int pairs = s.height / 2;
  const auto band = [&](int b) {
    const int first = pairs * b / bands, last = pairs * (b + 1) / bands;
    SharpScaler& scaler = scalers[static_cast<std::size_t>(b)];
    const auto width = static_cast<std::size_t>(s.width);
    if (format == VideoFormat::kMkv) {
      // The last band takes the odd row at the end, if there is one.
      const int end = b + 1 == bands ? s.height : 2 * last;
      ScaleIntoPicture(scaler, frame, s.width, s.height, PixelFormat::kXrgb32, scaled.data(),
                       width * 4, 2 * first, end);
      const GbrPlanes planes{vframe->data[0],     vframe->data[1],     vframe->data[2],
                             vframe->linesize[0], vframe->linesize[1], vframe->linesize[2]};
      XrgbToGbrp(scaled.data(), s.width, width, 2 * first, end, planes);
      return;
    }
    ScaleIntoPicture(scaler, frame, s.width, s.height, PixelFormat::kXrgb32, scaled.data(),
                     width * 4, 2 * first, 2 * last);
    const Yuv420Planes planes{vframe->data[0], vframe->data[1], vframe->data[2],
                              vframe->linesize[0], vframe->linesize[1]};
    XrgbToYuv420(scaled.data(), s.width, width, first, last, planes);
  };
  if (bands <= 1 || !RunBands(bands, band))
    for (int b = 0; b < bands; ++b) band(b);
}

bool Impl::SendAudio(std::size_t n) {
  if (!Check(av_frame_make_writable(aframe), "error encoding")) return false;
  aframe->nb_samples = static_cast<int>(n);
  const std::int16_t* in = pending.data();
  switch (aenc->sample_fmt) {
    case AV_SAMPLE_FMT_S16:
      std::memcpy(aframe->data[0], in, n * 4);
      break;
    case AV_SAMPLE_FMT_S16P: {
      auto* l = reinterpret_cast<std::int16_t*>(aframe->data[0]);
      auto* r = reinterpret_cast<std::int16_t*>(aframe->data[1]);
      for (std::size_t i = 0; i < n; ++i) {
        l[i] = in[2 * i];
        r[i] = in[2 * i + 1];
      }
      break;
    }
    case AV_SAMPLE_FMT_FLT: {
      auto* d = reinterpret_cast<float*>(aframe->data[0]);
      for (std::size_t i = 0; i < 2 * n; ++i) d[i] = static_cast<float>(in[i]) / 32768.0f;
      break;
    }
    case AV_SAMPLE_FMT_FLTP: {
      auto* l = reinterpret_cast<float*>(aframe->data[0]);
      auto* r = reinterpret_cast<float*>(aframe->data[1]);
      for (std::size_t i = 0; i < n; ++i) {
        l[i] = static_cast<float>(in[2 * i]) / 32768.0f;
        r[i] = static_cast<float>(in[2 * i + 1]) / 32768.0f;
      }
      break;
    }
    default:
      Fail("the audio encoder wants a sample format this recorder does not make");
      return false;
  }
  aframe->pts = audioStart + audioSent;
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(2 * n));
  audioSent += static_cast<std::int64_t>(n);
  if (!Check(avcodec_send_frame(aenc, aframe), "error encoding")) return false;
  return Drain(aenc, ast, apkt);
}

void Impl::Report(bool final) {
  if (!s.progress) return;
  const auto now = Clock::now();
  if (!final && now - lastReport < std::chrono::seconds(1)) return;
  lastReport = now;
  const double wall = std::chrono::duration<double>(now - started).count();
  const double video = static_cast<double>(lastSent.load() + 1) * kFramePeriodNum / kFramePeriodDen;
  const double speed = wall > 0 ? video / wall : 0;
  if (!final) {
    std::fprintf(stderr, "%srecording: %.1f s of video, %.1fx real time%s", tty ? "\r" : "", video,
                 speed, tty ? "\033[K" : "\n");
    progressShown = true;
    return;
  }
  if (tty && progressShown) std::fputs("\r\033[K", stderr);
  std::fprintf(stderr,
               "recording: %s: %lld frames, %.2f s of video in %.1f s (%.1fx real time)%s\n",
               s.path.c_str(), static_cast<long long>(frames.load()), video, wall, speed,
               Failed() ? " (incomplete)" : "");
}

// Whether two frames show the same picture.
bool SamePicture(const pc::Frame& a, const pc::Frame& b) {
  return a.kind == b.kind && a.width == b.width && a.height == b.height && a.palette == b.palette &&
         a.indexed == b.indexed;
}

// The recorder's encoders: FFmpeg behind the recorder's interface.
class FfmpegEncoder final : public VideoEncoder {
 public:
  FfmpegEncoder();
  ~FfmpegEncoder() override;
  bool Open(const RecorderSettings& settings, VideoFormat format, std::string& error) override;
  void SetAudioStart(std::int64_t sampleIndex) override;
  void OnFrame(const pc::Frame& frame) override;
  void OnSamples(const std::int16_t* interleaved, std::size_t frames) override;
  void SetFailureHandler(std::function<void(const std::string&)> handler) override;
  bool Close(std::string& error) override;
  bool open() const override;
  bool failed() const override;
  std::int64_t framesWritten() const override;
  std::int64_t framesRepeated() const override;
  std::int64_t samplesWritten() const override;
  double videoSeconds() const override;

 private:
  std::unique_ptr<Impl> impl_;
};

FfmpegEncoder::FfmpegEncoder() : impl_(std::make_unique<Impl>()) {}

FfmpegEncoder::~FfmpegEncoder() {
  std::string ignored;
  Close(ignored);
}

bool FfmpegEncoder::Open(const RecorderSettings& settings, VideoFormat format, std::string& error) {
  if (impl_->ready) {
    std::string ignored;
    Close(ignored);
  }
  {
    // A fresh state; the failure handler and the sound's start carry over.
    auto handler = std::move(impl_->onFailure);
    const std::int64_t audioStart = impl_->audioStart;
    impl_ = std::make_unique<Impl>();
    impl_->onFailure = std::move(handler);
    impl_->audioStart = audioStart;
  }
  Impl& d = *impl_;
  d.s = settings;
  d.s.threads = std::clamp(settings.threads, 1, kMaxRecordThreads);
  d.scalers.resize(static_cast<std::size_t>(d.s.threads));
  for (SharpScaler& scaler : d.scalers) scaler.SetStreamed(false);
  d.format = format;
  av_log_set_level(AV_LOG_ERROR);
  auto fail = [&](const std::string& why) {
    error = "cannot record to " + settings.path + ": " + why;
    d.Free();
    return false;
  };
  if (avformat_alloc_output_context2(&d.fmt, nullptr,
                                     d.format == VideoFormat::kMp4 ? "mp4" : "matroska",
                                     settings.path.c_str()) < 0 ||
      d.fmt == nullptr)
    return fail("no muxer for the format");
  std::string why;
  if (!d.OpenVideo(why)) return fail(why);
  if (settings.audio && !d.OpenAudio(why)) return fail(why);
  d.vpkt = av_packet_alloc();
  d.apkt = av_packet_alloc();
  if (d.vpkt == nullptr || d.apkt == nullptr) return fail("out of memory");
  if ((d.fmt->oformat->flags & AVFMT_NOFILE) == 0) {
    const std::string& target = settings.target.empty() ? settings.path : settings.target;
    const int ret = avio_open(&d.fmt->pb, target.c_str(), AVIO_FLAG_WRITE);
    if (ret < 0) return fail(AvError(ret));
  }
  // Matroska's CRC-32 of every cluster took a twentieth of the lossless
  // recording's CPU; the file is not sent over a lossy link.
  AVDictionary* muxOpts = nullptr;
  if (d.format == VideoFormat::kMkv) av_dict_set(&muxOpts, "write_crc32", "0", 0);
  const int ret = avformat_write_header(d.fmt, &muxOpts);
  av_dict_free(&muxOpts);
  if (ret < 0) return fail(AvError(ret));
  d.headerWritten = true;
  d.ready = true;
  d.tty = isatty(STDERR_FILENO) != 0;
  d.started = d.lastReport = Clock::now();
  d.workers[0] = std::thread([&d] { d.Work(0); });
  d.workers[1] = std::thread([&d] { d.Work(1); });
  return true;
}

void FfmpegEncoder::SetAudioStart(std::int64_t sampleIndex) {
  impl_->audioStart = sampleIndex;
}

void FfmpegEncoder::SetFailureHandler(std::function<void(const std::string&)> handler) {
  impl_->onFailure = std::move(handler);
}

void FfmpegEncoder::OnFrame(const pc::Frame& frame) {
  Impl& d = *impl_;
  if (!d.ready) return;
  d.ReportFailure();
  if (d.failureReported) return;
  const auto n = static_cast<std::int64_t>(frame.number);
  if (n <= d.lastNumber) return;
  // A variable frame rate: a picture the same as the one before is not sent
  // again, nor are refreshes that were not delivered; the picture before
  // lasts until the next one's time stamp (its frame number).
  if (d.lastNumber >= 0) d.repeated += n - d.lastNumber - 1;
  d.lastNumber = n;
  if (d.queuedAny && SamePicture(frame, d.lastQueued)) {
    ++d.repeated;
    return;
  }
  d.queuedAny = true;
  d.lastQueued.kind = frame.kind;
  d.lastQueued.width = frame.width;
  d.lastQueued.height = frame.height;
  d.lastQueued.palette = frame.palette;
  d.lastQueued.indexed.assign(frame.indexed.begin(), frame.indexed.end());
  Impl::Job job = d.TakeSpare();
  job.isFrame = true;
  job.frame.number = frame.number;
  job.frame.time = frame.time;
  job.frame.kind = frame.kind;
  job.frame.width = frame.width;
  job.frame.height = frame.height;
  job.frame.palette = frame.palette;
  job.frame.indexed.assign(frame.indexed.begin(), frame.indexed.end());
  d.Enqueue(std::move(job));
  d.ReportFailure();
  d.Report(false);
}

void FfmpegEncoder::OnSamples(const std::int16_t* interleaved, std::size_t frames) {
  Impl& d = *impl_;
  if (!d.ready || d.aenc == nullptr || frames == 0) return;
  d.ReportFailure();
  if (d.failureReported) return;
  d.collected.insert(d.collected.end(), interleaved, interleaved + 2 * frames);
  d.samples += static_cast<std::int64_t>(frames);
  if (d.collected.size() < 2 * kAudioBlock) return;
  Impl::Job job = d.TakeSpare();
  job.isFrame = false;
  job.sound.swap(d.collected);
  d.collected.clear();
  d.Enqueue(std::move(job));
}

bool FfmpegEncoder::Close(std::string& error) {
  Impl& d = *impl_;
  if (!d.ready) {
    if (d.Failed()) error = d.Error();
    return !d.Failed();
  }
  d.ready = false;
  if (!d.collected.empty() && !d.Failed()) {
    Impl::Job job;
    job.sound.swap(d.collected);
    d.Enqueue(std::move(job));
  }
  d.StopWorker();
  // The last picture again at the last refresh, if it was held: so that the
  // video lasts as long as the run.
  if (!d.Failed() && d.lastSent >= 0 && d.lastNumber > d.lastSent) {
    --d.repeated;
    d.SendVideo(d.lastNumber);
  }
  if (!d.Failed() && d.aenc != nullptr) {
    const std::size_t rest = d.pending.size() / 2;
    if (rest > 0) {
      // The last block, short if the encoder takes that, else padded with silence.
      if (!d.smallLastFrame) d.pending.resize(2 * static_cast<std::size_t>(d.audioFrameSize), 0);
      d.SendAudio(d.pending.size() / 2);
    }
    if (!d.Failed() && d.Check(avcodec_send_frame(d.aenc, nullptr), "error encoding"))
      d.Drain(d.aenc, d.ast, d.apkt);
  }
  if (!d.Failed() && d.Check(avcodec_send_frame(d.venc, nullptr), "error encoding"))
    d.Drain(d.venc, d.vst, d.vpkt);
  // Finalise even after a failure, so that what was written plays.
  if (d.headerWritten) {
    const bool before = d.Failed();
    const int ret = av_write_trailer(d.fmt);
    if (!before) d.Check(ret, "error writing");
    if (d.fmt->pb != nullptr) {
      avio_flush(d.fmt->pb);
      if (!d.Failed() && d.fmt->pb->error < 0) d.Check(d.fmt->pb->error, "error writing");
      const int closed = avio_closep(&d.fmt->pb);
      if (!d.Failed()) d.Check(closed, "error writing");
    }
  }
  d.Report(true);
  d.Free();
  if (d.Failed()) error = d.Error();
  return !d.Failed();
}

bool FfmpegEncoder::open() const {
  return impl_->ready;
}
bool FfmpegEncoder::failed() const {
  return impl_->Failed();
}
std::int64_t FfmpegEncoder::framesWritten() const {
  return impl_->frames.load();
}
std::int64_t FfmpegEncoder::framesRepeated() const {
  return impl_->repeated.load();
}
std::int64_t FfmpegEncoder::samplesWritten() const {
  return impl_->samples;
}
double FfmpegEncoder::videoSeconds() const {
  return static_cast<double>(impl_->lastSent.load() + 1) * kFramePeriodNum / kFramePeriodDen;
}

}  // namespace

}  // namespace host

extern "C" host::VideoEncoder* vellumar_make_video_encoder() {
  return new host::FfmpegEncoder();
}
