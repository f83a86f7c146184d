#pragma once
// The per-user folders the program keeps its files in.
#include <filesystem>

#include "base/result.h"

namespace tovra::platform {

// The roaming application-data equivalent (XDG config home), joined with the identifier.
Result<std::filesystem::path> config_root();
// The local application-data equivalent (XDG data home), joined with the identifier.
Result<std::filesystem::path> local_data_root();
// The per-user cache folder (XDG cache home), joined with the identifier.
Result<std::filesystem::path> cache_root();

}  // namespace tovra::platform
