/*
 * Puts a recorder in front of a video encoder that lives in a separately loaded module. The module
 * is looked for only when Open first needs an encoder, so a program that never records does not
 * load it. Until then the audio start and failure handler wait in the recorder, frames and samples
 * are dropped, and the queries answer false or zero. Afterwards calls pass straight to the
 * encoder, which is kept for later Opens.
 */
#include "host/recorder.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "host/video_encoder.h"

namespace host {

namespace {

// The encoders' module, loaded once and kept for the life of the process:
// from the program's own folder, else from the folder it was built into.
std::unique_ptr<VideoEncoder> MakeEncoder(std::string& why) {
  static std::mutex lock;
  // Set only on success, so a failed search is tried again at the next call. It points into the
  // module, which therefore has to stay loaded.
  static MakeVideoEncoder make = nullptr;
  std::lock_guard<std::mutex> g(lock);
  if (make == nullptr) {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::vector<std::filesystem::path> places;
    if (!ec) places.push_back(self.parent_path() / kEncoderModule);
#ifdef VELLUMAR_MODULE_DIR
    places.push_back(std::filesystem::path(VELLUMAR_MODULE_DIR) / kEncoderModule);
#endif
    std::string failure = "no folder to look in";
    for (const auto& place : places) {
      // RTLD_NOW resolves the module's functions at once, so a missing library fails here and not
      // in the middle of a recording.
      void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (module == nullptr) {
        const char* e = dlerror();
        // The load error from the first place is the one kept; one from a later place does not
        // replace it.
        if (place == places.front() && e != nullptr) failure = e;
        continue;
      }
      make = reinterpret_cast<MakeVideoEncoder>(dlsym(module, kMakeVideoEncoder));
      if (make != nullptr) break;
      failure = place.string() + " is not the encoders' module";
      dlclose(module);
    }
    if (make == nullptr) {
      why = std::string("the video encoders cannot be loaded (") + failure + ")";
      return nullptr;
    }
  }
  return std::unique_ptr<VideoEncoder>(make());
}

}  // namespace

Recorder::Recorder() = default;

Recorder::~Recorder() {
  std::string ignored;
  Close(ignored);
}

bool Recorder::Open(const RecorderSettings& settings, std::string& error) {
  // The name and sizes are checked before any module is loaded. A width of 1281 is refused as odd,
  // and the sample rate must be positive even for a video without sound.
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
    // Hands over what was set before the encoder existed. This happens once, on creation; if
    // loading failed, both values stay here for the next Open.
    encoder_->SetAudioStart(audioStart_);
    encoder_->SetFailureHandler(std::move(onFailure_));
  }
  return encoder_->Open(settings, *format, error);
}

// Works before or after Open: the index goes to the encoder if there is one, else it waits in
// audioStart_.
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

// With no encoder nothing was recorded, so closing counts as success and leaves `error` untouched.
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
