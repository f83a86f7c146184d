// The assistant's rows of the command table, called as the page calls them.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "app/dispatcher.h"
#include "assistant/claude_status.h"
#include "assistant_test_support.h"
#include "fake_shell.h"

namespace tovra {
namespace {

using testing::FakeClaudeTest;
using testing::RecordingChannel;

// Tool runs answer from threads of their own: the test waits for the one answer.
struct Answers : Responder {
  // Runs on whichever thread finishes the command, so the push and the notify happen under the
  // lock that `wait` takes for its check.
  void resolve(const OJson& v) override {
    std::lock_guard<std::mutex> hold(mutex);
    values.push_back(v);
    answered.notify_all();
  }
  void reject(const std::string& m) override {
    std::lock_guard<std::mutex> hold(mutex);
    errors.push_back(m);
    answered.notify_all();
  }
  // Returns as soon as one value or one error has been recorded, including one that came before
  // the wait began, because the predicate is tested first. After 20 seconds it returns with both
  // lists empty and reports nothing itself, so a test checks the size before it takes an element.
  void wait() {
    std::unique_lock<std::mutex> hold(mutex);
    answered.wait_for(hold, std::chrono::seconds(20), [this] { return !values.empty() || !errors.empty(); });
  }
  // Guards both lists while an answer may still arrive. The tests read the lists without it once
  // `wait` has returned, which relies on a command answering only once.
  std::mutex mutex;
  std::condition_variable answered;
  std::vector<OJson> values;
  std::vector<std::string> errors;
};

class AssistantCommandsTest : public FakeClaudeTest {
 protected:
  void SetUp() override {
    FakeClaudeTest::SetUp();
    app_.shell = &shell_;
  }
  // Sends one command through the dispatcher and blocks until it is answered. The recorder is
  // shared between the call and the test, and the test reads the outcome from it afterwards.
  std::shared_ptr<Answers> call(const std::string& command, OJson args) {
    Call c;
    c.command = command;
    c.args = std::move(args);
    c.window_label = "main";
    auto answers = std::make_shared<Answers>();
    c.responder = answers;
    // Only id 7 opens the recording channel; another id gets null. A streamed call must therefore
    // carry `"__tovraChannel":7` to have its events recorded.
    c.open_channel = [this](std::uint64_t id) -> std::shared_ptr<Channel> {
      return id == 7 ? channel_ : nullptr;
    };
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns void.
    EXPECT_TRUE(invoke_dispatcher(app_, std::move(c))) << command;
    answers->wait();
    return answers;
  }
  App app_;
  testing::FakeShell shell_;
  std::shared_ptr<RecordingChannel> channel_ = std::make_shared<RecordingChannel>();
};

TEST_F(AssistantCommandsTest, StreamedQuestionAnswersAfterItsEvents) {
  auto a = call("claude_ask_stream", {{"reqId", "r1"}, {"question", "q"}, {"cwd", work().string()},
                                      {"addDirs", OJson::array()}, {"resume", nullptr},
                                      {"onEvent", OJson::parse(R"({"__tovraChannel":7})")}});
  ASSERT_EQ(a->values.size(), 1u) << (a->errors.empty() ? "" : a->errors[0]);
  // The dumped text is compared, so the order of the members is checked along with their values.
  EXPECT_EQ(a->values[0].dump(),
            R"({"text":"fake answer","session_id":"fake-session-1","model":"model-a","stopped":false,"can_edit":true,"edited":[]})");
  // Read right after the answer came, so the single event must have reached the channel before the
  // answer did.
  EXPECT_EQ(channel_->messages().size(), 1u);
  EXPECT_EQ(shell_.tasks, 0);  // a thread of its own, not a worker of the pool
}

TEST_F(AssistantCommandsTest, StreamedQuestionNeedsItsChannel) {
  auto a = call("claude_ask_stream", {{"reqId", "r1"}, {"question", "q"}, {"cwd", work().string()},
                                      {"addDirs", OJson::array()}});
  ASSERT_EQ(a->errors.size(), 1u);
  // The refusal has to name the missing argument, and the empty run list below shows that it comes
  // before the tool is started.
  EXPECT_NE(a->errors[0].find("`onEvent`"), std::string::npos) << a->errors[0];
  EXPECT_TRUE(runs().empty());
}

TEST_F(AssistantCommandsTest, CancelOfNoRunAnswersFalseAtOnce) {
  auto a = call("claude_ask_cancel", {{"reqId", "nothing"}});
  ASSERT_EQ(a->values.size(), 1u);
  // An unknown `reqId` is answered with the value false and is not an error, so `values` is filled
  // and `errors` stays empty.
  EXPECT_EQ(a->values[0], false);
  EXPECT_EQ(shell_.tasks, 0);  // on the calling thread
}

TEST_F(AssistantCommandsTest, OneShotCommandsTakeNamedArgumentsAndAnswerInMemberOrder) {
  // The reply is a JSON array inside a JSON string, hence the escaped quotes. The line break
  // stands outside the raw literal, where `\n` would be two plain characters. In the array `note`
  // comes before `text`, yet the candidates below list `text` first.
  script("ask", R"(out {"result":"[{\"note\":\"n\",\"text\":\"t\"}]","session_id":"s-9"})" "\n");
  auto rewrite = call("claude_rewrite", {{"prompt", "p"}, {"model", "haiku"}});
  ASSERT_EQ(rewrite->values.size(), 1u) << (rewrite->errors.empty() ? "" : rewrite->errors[0]);
  EXPECT_EQ(rewrite->values[0].dump(), R"({"candidates":[{"text":"t","note":"n"}],"model":"","raw":"[{\"note\":\"n\",\"text\":\"t\"}]"})");

  auto ask = call("claude_ask", {{"question", "q"}, {"cwd", work().string()}, {"addDirs", OJson::array()}});
  ASSERT_EQ(ask->values.size(), 1u) << (ask->errors.empty() ? "" : ask->errors[0]);
  // The same script serves both commands: the rewrite reads candidates out of the result, while
  // the question hands the text on as it is.
  EXPECT_EQ(ask->values[0].dump(), R"({"text":"[{\"note\":\"n\",\"text\":\"t\"}]","session_id":"s-9","model":""})");
  EXPECT_EQ(runs().size(), 2u);
  EXPECT_EQ(shell_.tasks, 0);  // threads of their own, not workers of the pool
}

TEST_F(AssistantCommandsTest, StatusCommands) {
  auto available = call("claude_available", OJson::object());
  ASSERT_EQ(available->values.size(), 1u);
  EXPECT_EQ(available->values[0], "2.1.3");

  // Only the sign-in check is scripted, so the version query still gives 2.1.3 and the refusal
  // comes from the second step.
  script("auth", "out {\"loggedIn\": false}\nexit 1\n");
  auto refused = call("claude_available", OJson::object());
  ASSERT_EQ(refused->errors.size(), 1u);
  EXPECT_EQ(refused->errors[0], kSignedOutMessage);

  auto onboarding = call("onboarding_status", OJson::object());
  ASSERT_EQ(onboarding->values.size(), 1u);
  // Being signed out is a normal answer here, with the version kept, whereas `claude_available`
  // rejects. The raw literal stops inside the open `message` string and the last piece closes it
  // and both objects. App version, platform and architecture are spelled out, so a change of any
  // of them has to be made here too.
  EXPECT_EQ(onboarding->values[0].dump(),
            std::string(R"({"appVersion":"0.14.5","platform":"linux","architecture":"x86_64","claude":{"state":"signed_out","version":"2.1.3","message":")") +
                kSignedOutMessage + "\"}}");
}

}  // namespace
}  // namespace tovra
