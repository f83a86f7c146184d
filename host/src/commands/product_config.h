#pragma once
// The product configuration compiled into the host: the same bytes as the page's file
// "product-config.json", generated from it at build time.
#include <string_view>

namespace tovra {
std::string_view product_config_text();
}  // namespace tovra
