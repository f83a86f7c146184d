#pragma once
// A mono 16-bit WAV file that audio is appended to, its header kept right after every append, so
// the file is a valid recording at any moment.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "base/result.h"

namespace tovra::platform {

class WavAppender {
 public:
  // Continues a WAV file written before at the same rate; starts the file anew otherwise.
  Status open(const std::filesystem::path& path, int sample_rate);
  Status append(const std::int16_t* samples, std::size_t count);

 private:
  std::fstream file_;
  std::uint32_t data_bytes_ = 0;
};

}  // namespace tovra::platform
