/*
 * Gives the program's identity as compile-time strings, shared by the sources including it.
 */
#pragma once

namespace tovra {
inline constexpr const char* kProductName = "Tovra2";
inline constexpr const char* kVersion = "0.14.5";
inline constexpr const char* kIdentifier = "local.kelbrin.tovra2";
inline constexpr const char* kCompany = "kelbrin";
}  // namespace tovra
