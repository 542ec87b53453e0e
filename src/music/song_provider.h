// Hands a song held in memory to AdPlug's loaders, which read files through
// a provider: a little-endian stream over the bytes, under any name.
#pragma once

#include <adplug/fprovide.h>
#include <binstr.h>

#include <cstdint>
#include <span>
#include <string>

namespace music {

class SongProvider : public CFileProvider {
 public:
  explicit SongProvider(std::span<const std::uint8_t> song) : song_(song) {}
  binistream* open(std::string) const override {
    // binisstream only reads through the pointer it is given.
    auto* f = new binisstream(const_cast<std::uint8_t*>(song_.data()), song_.size());
    f->setFlag(binio::BigEndian, false);
    return f;
  }
  void close(binistream* f) const override { delete f; }

 private:
  std::span<const std::uint8_t> song_;
};

}  // namespace music
