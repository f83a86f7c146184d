/*
 * Checks that a file's media type follows from the text of its path alone, with a general binary
 * type as the fallback.
 */
#include "app/media_types.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

// Just the part behind the last dot of the last component counts, so "archive.tar.gz" is looked up
// as "gz". A leading dot, a dot in a folder's name and a trailing dot give no extension.
TEST(MediaTypes, ByExtensionIgnoringCase) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/a/b.png", "image/png"},
      {"/a/B.JPG", "image/jpeg"},
      {"/a/photo.jfif", "image/jpeg"},
      {"/a/v.Mp4", "video/mp4"},
      {"/a/clip.mov", "video/quicktime"},
      {"/a/s.mp3", "audio/mpeg"},
      {"/a/s.opus", "audio/ogg"},
      {"/a/doc.pdf", "application/pdf"},
      {"/a/page.HTML", "text/html"},
      {"/a/notes.md", "text/markdown; charset=utf-8"},
      {"/a/data.csv", "text/plain; charset=utf-8"},
      {"/a/f.woff2", "font/woff2"},
      {"/a/pic.svg", "image/svg+xml"},
      {"/a/archive.tar.gz", "application/octet-stream"},
      {"/a/no_extension", "application/octet-stream"},
      {"/a/.png", "application/octet-stream"},
      {"/a.png/readme", "application/octet-stream"},
      {"/a/trailing.", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(media_type_for(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace tovra
