/*
 * Checks how a range outcome and a file size become a response plan: status, content type, content
 * range and body. A body piece either names a byte range of the file or carries literal text, so
 * the plan is made without reading the file. For the multipart case render joins the pieces over a
 * string, which lets the test compare whole bodies byte for byte.
 */
#include "app/file_response.h"

#include <gtest/gtest.h>

#include <string>

namespace tovra {
namespace {

TEST(PlanFileResponse, WholeSingleAndUnsatisfiable) {
  const FileResponse whole = plan_file_response({}, 10, "image/png", "B");
  EXPECT_EQ(whole.status, 200u);
  EXPECT_EQ(whole.content_type, "image/png");
  EXPECT_FALSE(whole.content_range);
  EXPECT_EQ(whole.length(), 10u);

  EXPECT_EQ(plan_file_response({}, 0, "image/png", "B").length(), 0u);

  // Both ends of a range are inclusive, so 2-4 is three bytes, and the total after the slash is
  // the whole file's size.
  const FileResponse one =
      plan_file_response({RangeOutcome::Partial, {{2, 4}}}, 10, "video/mp4", "B");
  EXPECT_EQ(one.status, 206u);
  EXPECT_EQ(one.content_type, "video/mp4");
  EXPECT_EQ(one.content_range, "bytes 2-4/10");
  ASSERT_EQ(one.body.size(), 1u);
  EXPECT_EQ(one.body[0].file, (ByteRange{2, 4}));

  const FileResponse none = plan_file_response({RangeOutcome::Unsatisfiable, {}}, 10, "x/y", "B");
  EXPECT_EQ(none.status, 416u);
  EXPECT_EQ(none.content_range, "bytes */10");
  EXPECT_EQ(none.length(), 0u);
}

// The multipart body with the file's bytes filled in, as a client would receive it.
std::string render(const FileResponse& response, const std::string& file) {
  std::string out;
  for (const BodyPiece& piece : response.body) {
    out += piece.file ? file.substr(piece.file->first, piece.file->length()) : piece.text;
  }
  return out;
}

TEST(PlanFileResponse, SeveralRangesMakeMultipartByteranges) {
  const std::string file = "0123456789";
  const FileResponse response =
      plan_file_response({RangeOutcome::Partial, {{0, 1}, {8, 9}}}, 10, "text/plain", "SEP");
  EXPECT_EQ(response.status, 206u);
  EXPECT_EQ(response.content_type, "multipart/byteranges; boundary=SEP");
  EXPECT_FALSE(response.content_range);
  const std::string expected =
      "--SEP\r\nContent-Type: text/plain\r\nContent-Range: bytes 0-1/10\r\n\r\n01\r\n"
      "--SEP\r\nContent-Type: text/plain\r\nContent-Range: bytes 8-9/10\r\n\r\n89\r\n"
      "--SEP--\r\n";
  EXPECT_EQ(render(response, file), expected);
  // The length must count the delimiters and part headers as well as the four file bytes.
  EXPECT_EQ(response.length(), expected.size());
}

}  // namespace
}  // namespace tovra
