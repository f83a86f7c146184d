#pragma once
// Whether pasted or attached bytes really are the picture their extension claims, so a file saved
// beside a document under an image name is one.
#include <string_view>

namespace tovra {

// True only when the extension (compared exactly; callers lower-case it) is "png", "jpg", "jpeg",
// "gif" or "webp" and the leading bytes carry that format's signature.
bool check_image_kind(std::string_view extension, std::string_view bytes);

}  // namespace tovra
