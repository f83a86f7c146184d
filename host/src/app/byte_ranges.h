#pragma once
// The answer to an HTTP Range header for a file of a known size. The web view's media player
// seeks with ranges; a single range is never answered with more than kMaxRangeBytes, so a
// request for "bytes=0-" on a large video does not stream the whole file at once.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

inline constexpr std::uint64_t kMaxRangeBytes = 1'024'000;
// Browsers and media players ask for one range at a time; a request for more than a handful is
// refused, so that one request cannot make the answer many times the file.
inline constexpr std::size_t kMaxRanges = 8;

// Inclusive byte positions, as Content-Range writes them.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t length() const { return last - first + 1; }
  bool operator==(const ByteRange&) const = default;
};

enum class RangeOutcome {
  Whole,          // 200: no Range header, or one we do not understand
  Partial,        // 206: the ranges below
  Unsatisfiable,  // 416: no range starts inside the file, or the ranges ask for too much
};

struct RangeAnswer {
  RangeOutcome outcome = RangeOutcome::Whole;
  std::vector<ByteRange> ranges;  // only for Partial, in the order the header gives them
};

// Overlapping or repeated ranges are served as given, each in its own part: they are legal, and
// merging them would change which parts a client that asked for them receives. Ranges that do
// not start inside the file are dropped when at least one other range does. More than
// kMaxRanges ranges, or ranges whose lengths add up to more than the file, are unsatisfiable:
// a multipart answer never carries more than the file's bytes and its part headers.
RangeAnswer answer_range(std::optional<std::string_view> header, std::uint64_t file_size);

// "bytes FIRST-LAST/SIZE"
std::string content_range(const ByteRange& range, std::uint64_t file_size);
// "bytes */SIZE", the Content-Range of a 416.
std::string unsatisfied_content_range(std::uint64_t file_size);

}  // namespace tovra
