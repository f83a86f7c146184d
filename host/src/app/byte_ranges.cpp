/*
 * Turns an HTTP Range header into inclusive byte positions in a file of known size. The work has
 * two stages: the text is first parsed into specs without looking at the size, then each spec is
 * resolved against it. A header that fails the first stage counts as absent and gives the default
 * Whole answer, while one that parses but fits the file badly ends as Unsatisfiable. The two
 * formatting functions at the end write the matching Content-Range values.
 */
#include "app/byte_ranges.h"

#include <algorithm>
#include <limits>

namespace tovra {
namespace {

// Marks a position the header left out. parse_position stops one below this value, so a huge
// written number is never mistaken for a missing one.
constexpr std::uint64_t kNoNumber = std::numeric_limits<std::uint64_t>::max();

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Only `s` is folded to lower case, so `prefix` must be given in lower case.
bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Digits only; a number too large for 64 bits saturates, which still means "past the end".
std::optional<std::uint64_t> parse_position(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so value * 10 + digit can neither wrap nor reach kNoNumber. Once
    // saturated, the value fails this test for each further digit and stays put.
    if (value > (kNoNumber - 1 - digit) / 10) {
      value = kNoNumber - 1;
    } else {
      value = value * 10 + digit;
    }
  }
  return value;
}

// One range as written: first and last are kNoNumber where the header leaves them out.
struct RangeSpec {
  std::uint64_t first = kNoNumber;
  std::uint64_t last = kNoNumber;
};

std::optional<RangeSpec> parse_spec(std::string_view text) {
  const std::size_t dash = text.find('-');
  // Exactly one dash is allowed: "5-9", "5-" and "-9" pass, "5" and "1-2-3" do not.
  if (dash == std::string_view::npos || text.find('-', dash + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view first_text = trim(text.substr(0, dash));
  const std::string_view last_text = trim(text.substr(dash + 1));
  if (first_text.empty() && last_text.empty()) return std::nullopt;
  RangeSpec spec;
  if (!first_text.empty()) {
    auto first = parse_position(first_text);
    if (!first) return std::nullopt;
    spec.first = *first;
  }
  if (!last_text.empty()) {
    auto last = parse_position(last_text);
    if (!last) return std::nullopt;
    spec.last = *last;
  }
  // A reversed range such as "9-5" is a syntax error, so it voids the whole header. The comparison
  // makes sense only when both ends were written.
  if (spec.first != kNoNumber && spec.last != kNoNumber && spec.first > spec.last) {
    return std::nullopt;
  }
  return spec;
}

// Every element must parse, or the whole header is ignored; empty list elements are allowed.
std::optional<std::vector<RangeSpec>> parse_header(std::string_view header) {
  header = trim(header);
  if (!starts_with_ignoring_case(header, "bytes")) return std::nullopt;
  header = trim(header.substr(5));
  if (header.empty() || header.front() != '=') return std::nullopt;
  header.remove_prefix(1);

  std::vector<RangeSpec> specs;
  while (true) {
    const std::size_t comma = header.find(',');
    // Without a comma, `comma` is npos and substr takes all the rest, so the last element needs no
    // special case.
    const std::string_view element = trim(header.substr(0, comma));
    if (!element.empty()) {
      auto spec = parse_spec(element);
      if (!spec) return std::nullopt;
      specs.push_back(*spec);
    }
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  if (specs.empty()) return std::nullopt;
  return specs;
}

std::optional<ByteRange> resolve(const RangeSpec& spec, std::uint64_t size) {
  ByteRange range;
  // With a size of 1000, "-200" gives 800-999 and "-5000" gives 0-999.
  if (spec.first == kNoNumber) {  // suffix: the last N bytes
    if (spec.last == 0 || size == 0) return std::nullopt;
    range.first = spec.last >= size ? 0 : size - spec.last;
    range.last = size - 1;
  } else {
    if (spec.first >= size) return std::nullopt;
    range.first = spec.first;
    // An open end holds kNoNumber, the largest value, so min turns it into the last byte. The
    // check above ensures size is at least 1, so size - 1 cannot wrap.
    range.last = std::min(spec.last, size - 1);
  }
  // The cap shortens the end and keeps the start: "0-" on 5,000,000 bytes becomes 0-1023999.
  range.last = std::min(range.last, range.first + kMaxRangeBytes - 1);
  return range;
}

}  // namespace

RangeAnswer answer_range(std::optional<std::string_view> header, std::uint64_t file_size) {
  if (!header) return {};
  auto specs = parse_header(*header);
  if (!specs) return {};

  RangeAnswer answer;
  // Counts the ranges as written, including those that resolve would drop.
  if (specs->size() > kMaxRanges) {
    answer.outcome = RangeOutcome::Unsatisfiable;
    return answer;
  }
  std::uint64_t total = 0;
  for (const RangeSpec& spec : *specs) {
    if (auto range = resolve(spec, file_size)) {
      answer.ranges.push_back(*range);
      total += range->length();
    }
  }
  // Each range lies inside the file, so the total cannot overflow with at most kMaxRanges.
  const bool too_much = total > file_size;
  // The total uses the lengths after clipping. For a 100-byte file "0-99,0-0" adds up to 101 and
  // is refused, while "0-49,50-99" adds up to exactly 100 and passes.
  if (answer.ranges.empty() || too_much) {
    answer.ranges.clear();
    answer.outcome = RangeOutcome::Unsatisfiable;
    return answer;
  }
  answer.outcome = RangeOutcome::Partial;
  return answer;
}

std::string content_range(const ByteRange& range, std::uint64_t file_size) {
  return "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
         std::to_string(file_size);
}

std::string unsatisfied_content_range(std::uint64_t file_size) {
  return "bytes */" + std::to_string(file_size);
}

}  // namespace tovra
