#pragma once

namespace tovra {
inline constexpr const char* kProductName = "Tovra2";
inline constexpr const char* kVersion = "0.14.5";
inline constexpr const char* kIdentifier = "local.kelbrin.tovra2";
inline constexpr const char* kCompany = "kelbrin";
// What the help dialog and the assistant's status report as this build's system.
inline constexpr const char* kPlatform = "linux";
#if defined(__x86_64__)
inline constexpr const char* kArchitecture = "x86_64";
#elif defined(__aarch64__)
inline constexpr const char* kArchitecture = "aarch64";
#elif defined(__i386__)
inline constexpr const char* kArchitecture = "x86";
#else
inline constexpr const char* kArchitecture = "unknown";
#endif
}  // namespace tovra
