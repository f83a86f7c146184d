/*
 * Keeps a running count of the audio bytes in memory, which sets both the next write position and
 * the header's size fields. A matching file has its count read back from its header, and anything
 * else is replaced by an empty recording. Opening must come before appending, which fails while no
 * file is open. Each append writes the samples first and the sizes after them.
 */
#include "platform/wav_file.h"

#include <array>
#include <cstring>

namespace tovra::platform {
namespace {

constexpr std::size_t kHeaderBytes = 44;

// Lowest byte first, whatever the host's byte order: 44100 (0xAC44) is stored as 44 AC 00 00.
void put32(char* at, std::uint32_t v) {
  for (int i = 0; i < 4; i++) at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put16(char* at, std::uint16_t v) {
  at[0] = static_cast<char>(v & 0xFF);
  at[1] = static_cast<char>(v >> 8);
}
std::uint32_t get32(const char* at) {
  std::uint32_t v = 0;
  // The unsigned cast stops a byte of 0x80 or more from sign-extending and setting all the higher
  // bits.
  for (int i = 3; i >= 0; i--) v = (v << 8) | static_cast<unsigned char>(at[i]);
  return v;
}

std::array<char, kHeaderBytes> header(int sample_rate, std::uint32_t data_bytes) {
  std::array<char, kHeaderBytes> h{};
  std::memcpy(h.data(), "RIFF", 4);
  // This size leaves out the 8 bytes up to its own end, so 44 - 8 = 36 header bytes count.
  put32(h.data() + 4, 36 + data_bytes);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  put32(h.data() + 16, 16);
  put16(h.data() + 20, 1);  // PCM
  put16(h.data() + 22, 1);  // mono
  put32(h.data() + 24, static_cast<std::uint32_t>(sample_rate));
  put32(h.data() + 28, static_cast<std::uint32_t>(sample_rate) * 2);
  put16(h.data() + 32, 2);
  put16(h.data() + 34, 16);
  std::memcpy(h.data() + 36, "data", 4);
  put32(h.data() + 40, data_bytes);
  return h;
}

}  // namespace

Status WavAppender::open(const std::filesystem::path& path, int sample_rate) {
  std::array<char, kHeaderBytes> found{};
  {
    std::ifstream in(path, std::ios::binary);
    in.read(found.data(), kHeaderBytes);
    const auto expected = header(sample_rate, 0);
    // Same format as this recording: the fields before the sizes and the format block match.
    const bool same = in.gcount() == static_cast<std::streamsize>(kHeaderBytes) &&
                      std::memcmp(found.data(), expected.data(), 4) == 0 &&
                      std::memcmp(found.data() + 8, expected.data() + 8, 28) == 0;
    data_bytes_ = same ? get32(found.data() + 40) : 0;
    if (!same) {
      std::ofstream fresh(path, std::ios::binary | std::ios::trunc);
      const auto h = header(sample_rate, 0);
      fresh.write(h.data(), kHeaderBytes);
      if (!fresh) return fail("録音ファイルを作れません: " + path.string());
    }
  }
  // Opening with in as well as out keeps the contents; out alone would truncate the file.
  file_.open(path, std::ios::binary | std::ios::in | std::ios::out);
  if (!file_) return fail("録音ファイルを開けません: " + path.string());
  return done();
}

Status WavAppender::append(const std::int16_t* samples, std::size_t count) {
  if (!file_.is_open()) return fail("録音ファイルが開いていません");
  std::string bytes(count * 2, '\0');
  for (std::size_t i = 0; i < count; i++) put16(bytes.data() + 2 * i, static_cast<std::uint16_t>(samples[i]));
  // The last append left the position at byte 44, on the first sample, so seek past the audio:
  // after 100 samples, to 244.
  file_.seekp(static_cast<std::streamoff>(kHeaderBytes + data_bytes_));
  file_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  data_bytes_ += static_cast<std::uint32_t>(bytes.size());
  char sizes[4];
  put32(sizes, 36 + data_bytes_);
  file_.seekp(4);
  file_.write(sizes, 4);
  put32(sizes, data_bytes_);
  file_.seekp(40);
  file_.write(sizes, 4);
  file_.flush();
  if (!file_) return fail("録音ファイルに書けません");
  return done();
}

}  // namespace tovra::platform
