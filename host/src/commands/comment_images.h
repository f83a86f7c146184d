#pragma once
// Images pasted into comments, saved one file each in a folder beside the Markdown document.
#include <cstdint>
#include <optional>
#include <string>

#include "app/call.h"
#include "base/clock.h"
#include "base/result.h"

namespace tovra {

inline constexpr std::size_t kMaxCommentImageBytes = 20u * 1024 * 1024;

// "img-" + Unix milliseconds + "-" + 8 random lower-case hex digits + "." + extension.
std::string comment_image_file_name(const std::string& extension, std::uint64_t millis);

// Saves the body's bytes (headers "x-md-path", percent-encoded UTF-8, and "x-ext") into the
// document's image folder under a new name; answers the path relative to the document's folder,
// always with "/". The file is created whole and never over an existing one.
Result<std::string> save_comment_image(const std::optional<RawBody>& body, const MillisClock& clock);

}  // namespace tovra
