/*
 * Checks that an image's bytes are accepted only when their signature fits the given extension,
 * with cut, mismatched and unsupported inputs among the cases.
 */
#include "commands/image_kind.h"

#include <gtest/gtest.h>

#include <string>

namespace tovra {
namespace {

using namespace std::string_literals;

TEST(CheckImageKind, ExtensionAndSignatureMustAgree) {
  const std::string png = "\x89PNG\r\n\x1A\n"s + "rest";
  const std::string jpeg = "\xFF\xD8\xFF\xE0"s;
  // The s suffix keeps the zero bytes: as a plain C string this would end after the fifth byte,
  // and the WEBP mark at offset 8 would be lost.
  const std::string webp = "RIFF\x10\0\0\0WEBPVP8 "s;
  struct Case { const char* ext; std::string bytes; bool ok; };
  const Case cases[] = {
      {"png", png, true},
      {"png", png.substr(0, 7), false},     // a cut signature
      {"jpg", jpeg, true},
      {"jpeg", jpeg, true},
      {"jpg", "\xFF\xD8"s, false},
      {"gif", "GIF89a", true},
      {"gif", "GIF87a..", true},
      {"gif", "GIF88a", false},
      {"gif", "GIF8", false},
      {"webp", webp, true},
      {"webp", "RIFF\x10\0\0\0WEB"s, false},  // shorter than the 12 bytes it needs
      {"webp", "RIFF\x10\0\0\0AVI "s, false},
      {"png", jpeg, false},                 // a JPEG named .png
      {"PNG", png, false},                  // callers lower-case the extension
      {"bmp", "BM\0\0"s, false},
      {"svg", "<svg/>", false},
      {"", png, false},
  };
  // Prints the size instead of the bytes, which are partly unprintable.
  for (const auto& c : cases) EXPECT_EQ(check_image_kind(c.ext, c.bytes), c.ok) << c.ext << " " << c.bytes.size();
}

}  // namespace
}  // namespace tovra
