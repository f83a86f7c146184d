/*
 * Matches the leading bytes against the signature for the given extension; an unlisted extension
 * or too few bytes give false.
 */
#include "commands/image_kind.h"

namespace tovra {

bool check_image_kind(std::string_view extension, std::string_view bytes) {
  using namespace std::string_view_literals;
  if (extension == "png") return bytes.starts_with("\x89PNG\r\n\x1A\n"sv);
  if (extension == "jpg" || extension == "jpeg") return bytes.starts_with("\xFF\xD8\xFF"sv);
  if (extension == "gif") return bytes.starts_with("GIF87a"sv) || bytes.starts_with("GIF89a"sv);
  // Bytes 4 to 7 hold a varying length, so they are skipped.
  if (extension == "webp") return bytes.size() >= 12 && bytes.starts_with("RIFF"sv) && bytes.substr(8, 4) == "WEBP"sv;
  return false;
}

}  // namespace tovra
