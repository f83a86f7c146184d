#pragma once
#include <nlohmann/json.hpp>

namespace tovra {
// Stored JSON keeps its keys in ascending order; answers keep the member order they are built in.
using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;
}  // namespace tovra
