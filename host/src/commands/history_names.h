#pragma once
// The names and fingerprints of a document's history: version file names, their time stamps and
// the content hash that tells an unchanged document from a changed one.
#include <cstdint>
#include <string>
#include <string_view>

namespace tovra {

// 64-bit FNV-1a over the bytes, as 16 lower-case hexadecimal digits.
std::string fnv1a_hex(std::string_view bytes);

// "vNNNN_YYYYMMDD-HHMMSS.md": the only names a history folder's reader accepts, so no other file
// can be reached through a version name.
bool is_version_name(std::string_view name);

// The local calendar time of a Unix second as "YYYYMMDD-HHMMSS".
std::string local_stamp(std::int64_t unix_seconds);

// The version file name for number n (kept modulo 10,000 in the name) taken at that stamp.
std::string version_file_name(std::uint32_t n, const std::string& stamp);

// The "YYYYMMDD-HHMMSS" part of a version name (is_version_name holds).
std::string_view version_stamp(std::string_view name);
// The four digits after "v" (is_version_name holds).
std::uint32_t version_digits(std::string_view name);

}  // namespace tovra
