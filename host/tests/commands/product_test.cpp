#include "commands/product.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/product_sample.h"
#include "store/config_store.h"
#include "store/file_write.h"
#include "temp_folder.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_bytes;
using testing::TempFolder;

// Keeps the addresses handed to the browser.
class RecordingOpening : public platform::Opening {
 public:
  std::vector<std::string> opened;
  std::optional<platform::FileFacts> inspect(const std::string&) override { return std::nullopt; }
  bool type_is_a(const std::string&, const std::string&) override { return false; }
  // Records the address and reports success, so a failed status in a link test comes from the
  // command and not from the opener.
  Status open_uri(const std::string& uri) override {
    opened.push_back(uri);
    return done();
  }
  // Fails, so a link sent this way instead of through open_uri cannot pass as opened.
  Status open_with_default(const std::string&, const std::string&) override { return fail("not here"); }
  Status show_item(const std::string&) override { return fail("not here"); }
};

TEST(ProductLink, OnlyPlainHttpsAddressesPass) {
  // Text that cannot be read as an address gives kLinkUnreadable; a readable address that breaks a
  // rule gives kLinkUnsafe. Blanks at either end are refused, not trimmed. In "a\x01z" the hex
  // escape ends before z, because z is no hex digit.
  const struct {
    std::string address;
    std::string error;  // empty: accepted
  } cases[] = {
      {"https://tovra.example.org/update", ""},
      {"https://@tovra.example.org/", ""},  // an empty user name is no user name
      {"https://tovra.example.org/update ", kLinkUnsafe},
      {" https://tovra.example.org/", kLinkUnsafe},
      {"https://user@tovra.example.org/", kLinkUnsafe},
      {"https://:secret@tovra.example.org/", kLinkUnsafe},
      {"http://tovra.example.org/", kLinkUnsafe},
      {"mailto:support@tovra.example.org", kLinkUnsafe},
      {"https:///no-host", kLinkUnsafe},
      {"https://tovra.example.org/a\x01z", kLinkUnsafe},
      {"https://tovra.example.org/a\xc2\x85z", kLinkUnsafe},  // U+0085, a C1 control
      {"", kLinkUnreadable},
      {"not an address", kLinkUnreadable},
  };
  for (const auto& c : cases) {
    auto checked = check_product_link(c.address);
    if (c.error.empty()) {
      ASSERT_TRUE(checked) << c.address << ": " << checked.error();
      // An accepted address comes back byte for byte; even the bare "@" of an empty user name
      // stays.
      EXPECT_EQ(*checked, c.address);
    } else {
      ASSERT_FALSE(checked) << c.address;
      EXPECT_EQ(checked.error(), c.error) << c.address;
    }
  }
}

TEST(ProductLink, KindsChooseTheirAddressExactly) {
  // The support address is plain http and an e-mail address stands beside it. The kind "support"
  // must be refused, without falling back to the e-mail address.
  const std::string config =
      R"({"schemaVersion":1,"update":{"url":"https://tovra.example.org/dl"},"support":{"url":"http://tovra.example.org/help","email":"a@b.cd"}})";
  const struct {
    std::string kind;
    std::string opened;  // empty: refused with error
    std::string error;
  } cases[] = {
      {"update", "https://tovra.example.org/dl", ""},
      {"support", "", kLinkUnsafe},
      {"claudeSetup", kClaudeSetupUrl, ""},
      {"claudeLogin", kClaudeLoginUrl, ""},
      {"claudePlans", kClaudePlansUrl, ""},
      {"Update", "", kLinkUnknownKind},
      {"", "", kLinkUnknownKind},
  };
  for (const auto& c : cases) {
    // A new recorder for each case, so that opened can be compared as the whole list: one address,
    // opened once.
    RecordingOpening os;
    Status s = product_open_link(os, c.kind, config);
    if (c.opened.empty()) {
      ASSERT_FALSE(s) << c.kind;
      EXPECT_EQ(s.error(), c.error) << c.kind;
      EXPECT_TRUE(os.opened.empty()) << c.kind;
    } else {
      ASSERT_TRUE(s) << c.kind << ": " << s.error();
      EXPECT_EQ(os.opened, std::vector<std::string>{c.opened}) << c.kind;
    }
  }
}

TEST(ProductLink, TheToolsGuidesPassTheirOwnCheck) {
  for (const char* url : {kClaudeSetupUrl, kClaudeLoginUrl, kClaudePlansUrl}) EXPECT_TRUE(check_product_link(url)) << url;
}

TEST(ProductLink, MissingOrWrongKindOfAddressIsUnreadable) {
  // All four texts are valid JSON, so the error concerns the link and not the configuration: no
  // update entry, a number in place of the object, a number in place of the address, and an array
  // at the top.
  for (const char* config : {R"({"schemaVersion":1})", R"({"update":5})", R"({"update":{"url":7}})", "[]"}) {
    RecordingOpening os;
    Status s = product_open_link(os, "update", config);
    ASSERT_FALSE(s) << config;
    EXPECT_EQ(s.error(), kLinkUnreadable) << config;
  }
}

TEST(ProductInfo, AnswersVersionSystemAndTheBuiltInConfiguration) {
  auto info = product_info();
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ((*info)["appVersion"], "0.14.5");
  EXPECT_EQ((*info)["platform"], "linux");
  EXPECT_EQ((*info)["architecture"], "x86_64");
  EXPECT_EQ((*info)["config"]["schemaVersion"], 1);
  // No distribution or support page exists yet: the dialog shows them as not ready.
  EXPECT_FALSE((*info)["config"].contains("update"));
  EXPECT_FALSE((*info)["config"]["support"].contains("url"));
  // Compares the order of the keys too. Sorted keys would put "architecture" before "platform", so
  // the answer has to keep the order of insertion.
  EXPECT_EQ(std::vector<std::string>({"appVersion", "platform", "architecture", "config"}),
            [&] {
              std::vector<std::string> keys;
              for (auto it = info->begin(); it != info->end(); ++it) keys.push_back(it.key());
              return keys;
            }());
}

TEST(ProductInfo, AConfigurationThatDoesNotParseIsRefused) {
  RecordingOpening os;
  // The third text fails only because of its trailing comma.
  for (const char* text : {"", "{", "{\"schemaVersion\": 1,}"}) {
    auto info = product_info(text);
    ASSERT_FALSE(info) << text;
    EXPECT_EQ(info.error(), kProductConfigError);
    // This kind has a built-in address, yet the configuration must still parse before anything is
    // opened.
    Status s = product_open_link(os, "claudeSetup", text);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), kProductConfigError);
  }
  EXPECT_TRUE(os.opened.empty());
}

// The configuration folder lies below the temporary folder and does not exist yet.
class ProductSample : public ::testing::Test {
 protected:
  void SetUp() override { set_config_dir_for_tests(config_); }
  void TearDown() override {
    // Needed here although the write test resets the function itself: a failing ASSERT leaves that
    // test before its own reset.
    set_file_write_fn_for_tests(nullptr);
    set_config_dir_for_tests(std::nullopt);
  }
  fs::path examples() const { return config_ / "examples"; }
  std::string sample() const { return (examples() / kSampleName).string(); }

  // Must stay above config_, whose initializer calls temp_.path(); members are initialized in the
  // order of their declaration.
  TempFolder temp_;
  fs::path config_ = temp_.path() / "config" / "local.kelbrin.tovra2";
};

TEST_F(ProductSample, IsWrittenOnceAndAnEditedCopyIsKept) {
  auto first = product_sample();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, sample());
  const std::string text = read_bytes(sample());
  // Counts UTF-8 bytes, not characters. Any edit of the built-in text has to update this number
  // and, if lines change, the next one.
  EXPECT_EQ(text.size(), 686u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 19);
  EXPECT_TRUE(text.ends_with("- [ ] 履歴を開いて確認する\n"));

  // The edit differs in text and in line ending, so a second call that rewrote or normalized the
  // file would show below.
  TempFolder::overwrite(sample(), "# 自分で直した\r\n");
  auto second = product_sample();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, sample());
  EXPECT_EQ(read_bytes(sample()), "# 自分で直した\r\n");
  EXPECT_EQ(names_in(examples()), std::vector<std::string>{kSampleName});
}

TEST_F(ProductSample, AFileNamedExamplesStopsIt) {
  temp_.write("config/local.kelbrin.tovra2/examples", "not a folder");
  auto path = product_sample();
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), kSampleNoExamples);
  EXPECT_EQ(read_bytes(examples().string()), "not a folder");
}

// Writes half of the first request, then fails the following call as a full disk would. A request
// for 686 bytes puts 343 in the file before the error. The flag drops back on failure, so the next
// pair of calls behaves the same.
ssize_t write_half_then_fail(int fd, const void* buf, std::size_t count) {
  static thread_local bool wrote = false;
  if (!wrote) {
    wrote = true;
    return ::write(fd, buf, count / 2);
  }
  wrote = false;
  errno = ENOSPC;
  return -1;
}

TEST_F(ProductSample, AFailedWriteLeavesNoFileAndTheNextPressWritesItWhole) {
  set_file_write_fn_for_tests(&write_half_then_fail);
  auto failed = product_sample();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), kSampleNotWritten);
  EXPECT_TRUE(names_in(examples()).empty()) << "no practice file and no temporary left";

  set_file_write_fn_for_tests(nullptr);
  auto path = product_sample();
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(read_bytes(*path), sample_text());
}

}  // namespace
}  // namespace tovra
