/*
 * Builds fixed-width version file names, takes them apart again by position, and fingerprints
 * content. local_stamp supplies the stamp that version_file_name puts between number and
 * extension. version_stamp and version_digits slice at fixed offsets without checking, so
 * is_version_name must have accepted the name first.
 */
#include "commands/history_names.h"

#include <cstdio>
#include <ctime>

namespace tovra {
namespace {

constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
constexpr std::string_view kVersionPattern = "v9999_99999999-999999.md";  // 9: any ASCII digit

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string fnv1a_hex(std::string_view bytes) {
  std::uint64_t h = kFnvOffsetBasis;
  for (const char c : bytes) {
    // Without the cast, a byte from 0x80 up could sign-extend and flip the upper bits of h,
    // changing the hash.
    h ^= static_cast<unsigned char>(c);
    h *= kFnvPrime;
  }
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

bool is_version_name(std::string_view name) {
  if (name.size() != kVersionPattern.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const bool ok = kVersionPattern[i] == '9' ? is_digit(name[i]) : name[i] == kVersionPattern[i];
    if (!ok) return false;
  }
  return true;
}

std::string local_stamp(std::int64_t unix_seconds) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  localtime_r(&t, &local);
  char out[32];
  std::snprintf(out, sizeof out, "%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  return out;
}

std::string version_file_name(std::uint32_t n, const std::string& stamp) {
  char digits[8];
  // Version 12345 is written as 2345, so digits repeat after 10,000 versions and cannot order them
  // alone.
  std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(n % 10'000));
  return std::string("v") + digits + "_" + stamp + ".md";
}

// The "v", four digits and "_" fill offsets 0 to 5.
std::string_view version_stamp(std::string_view name) { return name.substr(6, 15); }

std::uint32_t version_digits(std::string_view name) {
  std::uint32_t n = 0;
  for (const char c : name.substr(1, 4)) n = n * 10 + static_cast<std::uint32_t>(c - '0');
  return n;
}

}  // namespace tovra
