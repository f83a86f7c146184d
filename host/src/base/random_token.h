#pragma once
// Secrets that prove a request came from the program's own page.
#include <string>

namespace tovra {

// 32 hex digits from the system's random source; empty when it cannot be read.
std::string random_token();
// Compares in time independent of where the texts differ.
bool same_token(const std::string& a, const std::string& b);

}  // namespace tovra
