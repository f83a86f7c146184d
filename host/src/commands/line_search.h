#pragma once
// Finding the lines of a text that contain a needle, on the whole buffer at once: the scan jumps
// from match to match and counts line breaks only up to each match, so a file without a match
// costs one pass of the substring search and nothing per line.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tovra {

// The number of "\n" in the bytes.
std::size_t count_newlines(std::string_view bytes);

// The haystack is the text the needle is looked for in; original is the text the lines are
// reported from. They hold the same lines in the same order (the haystack may be a lower-cased
// copy). same_offsets says that every line starts at the same offset in both, as an ASCII-lowered
// copy does; a copy lowered by the full mapping may change line lengths. Lines end at "\n"; the "\r" of a "\r\n" ending belongs to
// neither the match nor the reported line. on_line(line_number, line) is called once per matching
// line, numbered from 1, and returns false to stop.
template <typename OnLine>
void for_each_matching_line(std::string_view original, std::string_view haystack, bool same_offsets,
                            std::string_view needle, OnLine&& on_line) {
  if (needle.empty() || needle.find('\n') != std::string_view::npos) return;
  const char* h = haystack.data();
  const char* o = original.data();
  const std::size_t h_size = haystack.size();
  std::size_t h_line = 0;  // start of line line_no in the haystack
  std::size_t o_line = 0;  // the same line in the original
  std::uint32_t line_no = 1;
  std::size_t from = 0;
  while (from + needle.size() <= h_size) {
    const void* found = memmem(h + from, h_size - from, needle.data(), needle.size());
    if (!found) return;
    const std::size_t at = static_cast<const char*>(found) - h;

    if (const std::size_t breaks = count_newlines(haystack.substr(h_line, at - h_line)); breaks > 0) {
      line_no += static_cast<std::uint32_t>(breaks);
      const std::size_t last = static_cast<const char*>(memrchr(h + h_line, '\n', at - h_line)) - h;
      if (same_offsets) {
        o_line = last + 1;
      } else {
        for (std::size_t i = 0; i < breaks; ++i) {
          o_line = static_cast<const char*>(memchr(o + o_line, '\n', original.size() - o_line)) - o + 1;
        }
      }
      h_line = last + 1;
    }

    const void* h_break = memchr(h + at, '\n', h_size - at);
    const std::size_t h_end = h_break ? static_cast<const char*>(h_break) - h : h_size;
    const std::size_t h_text_end = (h_break && h_end > h_line && h[h_end - 1] == '\r') ? h_end - 1 : h_end;
    if (at + needle.size() > h_text_end) {  // the needle ends in the "\r" of the line ending
      from = at + 1;
      continue;
    }

    const void* o_break = same_offsets ? (h_break ? o + h_end : nullptr)
                                       : memchr(o + o_line, '\n', original.size() - o_line);
    const std::size_t o_end = o_break ? static_cast<const char*>(o_break) - o : original.size();
    const std::size_t o_text_end = (o_break && o_end > o_line && o[o_end - 1] == '\r') ? o_end - 1 : o_end;
    if (!on_line(line_no, original.substr(o_line, o_text_end - o_line))) return;
    if (!h_break) return;

    from = h_end + 1;
    h_line = from;
    o_line = o_end + 1;
    ++line_no;
  }
}

}  // namespace tovra
