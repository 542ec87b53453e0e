#include "host/capture/recorder.h"

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <vector>

#include "host/capture/video_encoder.h"

namespace host {

namespace {

// The encoders' module, loaded once and kept for the life of the process:
// from the program's own folder (a build), else from the module folder
// relative to it (an installed program: bin/ and lib/vellumar/ side by
// side). SDL finds the program's folder and loads the module the same way
// on every system.
std::unique_ptr<VideoEncoder> MakeEncoder(std::string& why) {
  static std::mutex lock;
  static MakeVideoEncoder make = nullptr;
  std::lock_guard<std::mutex> g(lock);
  if (make == nullptr) {
    std::vector<std::filesystem::path> places;
    if (char* base = SDL_GetBasePath()) {
      const std::filesystem::path self(base);
      SDL_free(base);
      places.push_back(self / kEncoderModule);
      places.push_back((self / VELLUMAR_MODULE_RELDIR / kEncoderModule).lexically_normal());
    }
    std::string failure = "the program's own folder is not known";
    for (const auto& place : places) {
      void* module = SDL_LoadObject(place.string().c_str());
      if (module == nullptr) {
        if (place == places.front()) failure = SDL_GetError();
        continue;
      }
      make = reinterpret_cast<MakeVideoEncoder>(SDL_LoadFunction(module, kMakeVideoEncoder));
      if (make != nullptr) break;
      failure = place.string() + " is not the encoders' module";
      SDL_UnloadObject(module);
    }
    if (make == nullptr) {
      why = std::string("the video encoders cannot be loaded (") + failure + ")";
      return nullptr;
    }
  }
  return std::unique_ptr<VideoEncoder>(make());
}

}  // namespace

int RecordThreadsFor(VideoFormat format, int requested) {
  if (requested > 0) return requested;
  return format == VideoFormat::kMkv ? kDefaultRecordThreadsMkv : kDefaultRecordThreadsMp4;
}

Recorder::Recorder() = default;

Recorder::~Recorder() {
  std::string ignored;
  Close(ignored);
}

bool Recorder::Open(const RecorderSettings& settings, std::string& error) {
  const auto format = VideoFormatFor(settings.path);
  const char* refused = nullptr;
  if (!format) {
    refused = "the name must end in .mp4 or .mkv";
  } else if (settings.width < 2 || settings.height < 2 || settings.width % 2 != 0 ||
             settings.height % 2 != 0 || settings.sampleRate <= 0) {
    refused = "bad frame size or sample rate";
  }
  if (refused != nullptr) {
    // A file still open ends first, as a successful Open would end it.
    std::string ignored;
    Close(ignored);
    error = "cannot record to " + settings.path + ": " + refused;
    return false;
  }
  if (encoder_ == nullptr) {
    std::string why;
    encoder_ = MakeEncoder(why);
    if (encoder_ == nullptr) {
      error = "cannot record to " + settings.path + ": " + why;
      return false;
    }
    encoder_->SetAudioStart(audioStart_);
    encoder_->SetFailureHandler(std::move(onFailure_));
  }
  // Opened here, so that only a kind of file that cannot block is handed to
  // the encoders, which open the very file through /proc.
  const int fd = OpenOutputDescriptor(settings.path, identity_, error);
  if (fd < 0) return false;
  RecorderSettings opened = settings;
  opened.threads = RecordThreadsFor(*format, settings.threads);
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::access(self.c_str(), F_OK) == 0) opened.target = self;  // else by name, without /proc
  const bool ok = encoder_->Open(opened, *format, error);
  ::close(fd);
  if (!ok) RemoveOutput(identity_);
  return ok;
}

void Recorder::SetAudioStart(std::int64_t sampleIndex) {
  if (encoder_ != nullptr)
    encoder_->SetAudioStart(sampleIndex);
  else
    audioStart_ = sampleIndex;
}

void Recorder::SetFailureHandler(std::function<void(const std::string&)> handler) {
  if (encoder_ != nullptr)
    encoder_->SetFailureHandler(std::move(handler));
  else
    onFailure_ = std::move(handler);
}

void Recorder::OnFrame(const pc::Frame& frame) {
  if (encoder_ != nullptr) encoder_->OnFrame(frame);
}

void Recorder::OnSamples(const std::int16_t* interleaved, std::size_t frames) {
  if (encoder_ != nullptr) encoder_->OnSamples(interleaved, frames);
}

bool Recorder::Close(std::string& error) {
  return encoder_ == nullptr || encoder_->Close(error);
}

bool Recorder::open() const {
  return encoder_ != nullptr && encoder_->open();
}
bool Recorder::failed() const {
  return encoder_ != nullptr && encoder_->failed();
}
std::int64_t Recorder::framesWritten() const {
  return encoder_ != nullptr ? encoder_->framesWritten() : 0;
}
std::int64_t Recorder::framesRepeated() const {
  return encoder_ != nullptr ? encoder_->framesRepeated() : 0;
}
std::int64_t Recorder::samplesWritten() const {
  return encoder_ != nullptr ? encoder_->samplesWritten() : 0;
}
double Recorder::videoSeconds() const {
  return encoder_ != nullptr ? encoder_->videoSeconds() : 0.0;
}

}  // namespace host
