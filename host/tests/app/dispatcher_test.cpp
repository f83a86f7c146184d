/*
 * Sends calls through `invoke_dispatcher` with a fake shell and checks what reaches the responder;
 * `take_args` is also tried by itself. Each call is moved into the dispatcher, so a test keeps its
 * own pointer to the responder and reads it afterwards. Most tests read it straight after the
 * invoke, which relies on the fake shell having run the task by then. The shell's task count tells
 * the ways of running apart: one for an asynchronous command, none for a command answered on the
 * calling thread or run on a thread of its own.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <set>

#include "app/dispatcher.h"
#include "app/text_responder.h"
#include "fake_shell.h"
#include "store/os_error.h"
#include "temp_folder.h"

namespace tovra {
namespace {

using testing::TempFolder;

// Keeps every answer and error in a list instead of the last one, so a call answered twice shows
// up as a size other than 1. It has no lock, so it suits only commands that have answered by the
// time the test reads it.
struct Recorder : Responder {
  void resolve(const OJson& v) override { answers.push_back(v); }
  void reject(const std::string& m) override { errors.push_back(m); }
  std::vector<OJson> answers;
  std::vector<std::string> errors;
};

struct RecordingChannel : Channel {
  void send(const OJson& m) override { messages.push_back(m); }
  std::vector<OJson> messages;
};

Call make_call(const std::string& command, OJson args) {
  Call c;
  c.command = command;
  c.args = std::move(args);
  c.window_label = "main";
  // Tests cast this pointer back to `Recorder` without a check, which holds only while the
  // responder made here is one. A test with a responder of its own replaces it before the invoke.
  c.responder = std::make_shared<Recorder>();
  return c;
}

struct KindCase {
  const char* name;
  ArgKind kind;
  const char* json;  // the argument's value; "absent" leaves the key out
  bool accepted;
};

// Adds nothing to the fixture; it ties the test body below to the rows of the table.
class ArgKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(ArgKinds, AcceptOrRefuseNamingArgumentAndCommand) {
  const auto& c = GetParam();
  OJson args = OJson::object();
  // "absent" is no JSON and must be caught before the parse. It differs from "null", which puts
  // the key in with a null value: `AnyJson` accepts the null and refuses the missing key.
  if (std::string(c.json) != "absent") args["v"] = OJson::parse(c.json);
  Call call = make_call("cmd", args);
  // Set for every row, so that a channel row is judged by the shape of its value and not by the
  // lack of something to open it with.
  call.open_channel = [](std::uint64_t) { return std::make_shared<RecordingChannel>(); };
  // The 7 is a default value. It does not soften a required kind: `Count` is still refused when
  // given null.
  auto taken = take_args("cmd", {{"v", c.kind, 7}}, call);
  EXPECT_EQ(taken.ok(), c.accepted) << c.json;
  if (!taken.ok()) {
    // Both names have to be in the text, as the page sees nothing but this message.
    EXPECT_NE(taken.error().find("`v`"), std::string::npos) << taken.error();
    EXPECT_NE(taken.error().find("`cmd`"), std::string::npos) << taken.error();
  }
}

// Values are not converted: "true" in quotes is no boolean, and 2.0 is no count although it is
// whole. One wrong item refuses a whole list. A NUL is accepted in plain text, while paths refuse
// it, as a later test shows. A channel is known by its `__tovraChannel` key, so an object with
// just an `id` does not pass.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgKinds,
    ::testing::Values(
        KindCase{"text", ArgKind::Text, R"("a")", true}, KindCase{"text_missing", ArgKind::Text, "absent", false},
        KindCase{"path", ArgKind::Path, R"("/a b/c.md")", true}, KindCase{"path_number", ArgKind::Path, "1", false},
        KindCase{"text_nul", ArgKind::Text, R"("a\u0000b")", true},
        KindCase{"paths", ArgKind::PathList, R"(["/a", "/b"])", true},
        KindCase{"text_null", ArgKind::Text, "null", false}, KindCase{"text_number", ArgKind::Text, "1", false},
        KindCase{"opt_text_absent", ArgKind::OptText, "absent", true},
        KindCase{"opt_text_null", ArgKind::OptText, "null", true},
        KindCase{"opt_text_number", ArgKind::OptText, "3", false},
        KindCase{"bool", ArgKind::Boolean, "true", true},
        KindCase{"bool_string", ArgKind::Boolean, R"("true")", false},
        KindCase{"bool_null", ArgKind::Boolean, "null", false}, KindCase{"count", ArgKind::Count, "5", true},
        KindCase{"count_zero", ArgKind::Count, "0", true},
        KindCase{"count_negative", ArgKind::Count, "-1", false},
        KindCase{"count_fraction", ArgKind::Count, "1.5", false},
        KindCase{"count_whole_float", ArgKind::Count, "2.0", false},
        KindCase{"count_null", ArgKind::Count, "null", false},
        KindCase{"opt_count_null", ArgKind::OptCount, "null", true},
        KindCase{"opt_count_negative", ArgKind::OptCount, "-1", false},
        KindCase{"opt_number", ArgKind::OptNumber, "-12.7", true},
        KindCase{"opt_number_string", ArgKind::OptNumber, R"("1")", false},
        KindCase{"texts", ArgKind::TextList, R"(["a","b"])", true},
        KindCase{"texts_mixed", ArgKind::TextList, R"(["a",1])", false},
        KindCase{"texts_missing", ArgKind::TextList, "absent", false},
        KindCase{"json_null", ArgKind::AnyJson, "null", true},
        KindCase{"json_missing", ArgKind::AnyJson, "absent", false},
        KindCase{"opt_json_missing", ArgKind::OptJson, "absent", true},
        KindCase{"json_list", ArgKind::JsonList, R"([1,{"a":2}])", true},
        KindCase{"json_list_object", ArgKind::JsonList, R"({"a":2})", false},
        KindCase{"channel", ArgKind::Channel, R"({"__tovraChannel":3})", true},
        KindCase{"channel_plain_object", ArgKind::Channel, R"({"id":3})", false},
        KindCase{"channel_missing", ArgKind::Channel, "absent", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Two of the arguments are given as null and the third is left out altogether; the reads below
// cannot tell the difference.
TEST(Args, DefaultsAndNullsCountAsAbsent) {
  Call call = make_call("cmd", OJson{{"n", nullptr}, {"s", nullptr}});
  auto taken = take_args("cmd", {{"n", ArgKind::OptCount, 2097152}, {"s", ArgKind::OptText}, {"j", ArgKind::OptJson}}, call);
  ASSERT_TRUE(taken.ok());
  // The null falls back to the default in the argument's spec. The text below has no default and
  // comes out as nullopt.
  EXPECT_EQ(taken->count("n"), 2097152u);
  EXPECT_FALSE(taken->opt_text("s").has_value());
  EXPECT_TRUE(taken->json("j").is_null());
}

TEST(Dispatcher, SelectsByExactName) {
  App app;
  testing::FakeShell shell;
  app.shell = &shell;
  // Wrong case, a trailing blank, a dash for the underscore and an empty name: none is trimmed or
  // folded into a match.
  for (const char* name : {"READ_MD", "read_md ", "read-md", ""}) {
    EXPECT_FALSE(invoke_dispatcher(app, make_call(name, OJson::object()))) << name;
  }
  // An unknown name must be turned down before a task is started for it.
  EXPECT_EQ(shell.tasks, 0);
}

TEST(Dispatcher, AsyncCommandsRunAsTasksAndRefuseBadArgumentsThere) {
  App app;
  testing::FakeShell shell;
  app.shell = &shell;
  // The path does not exist either, but the refusal has to be about `maxBytes`: arguments are
  // checked before the file is looked for.
  Call call = make_call("read_text_file", OJson{{"path", "/nonexistent"}, {"maxBytes", -1}});
  // Taken before the call is moved away; afterwards `call.responder` can no longer be relied on.
  auto rec = std::static_pointer_cast<Recorder>(call.responder);
  // True means only that the command exists. The bad argument is reported through the responder.
  ASSERT_TRUE(invoke_dispatcher(app, std::move(call)));
  // The task is started even though the arguments are bad, because they are checked inside it.
  EXPECT_EQ(shell.tasks, 1);
  ASSERT_EQ(rec->errors.size(), 1u);
  EXPECT_NE(rec->errors[0].find("`maxBytes`"), std::string::npos);
  EXPECT_NE(rec->errors[0].find("`read_text_file`"), std::string::npos);
}

// A walk's `max` is a count: what is not one is refused before anything is listed.
TEST(Dispatcher, WalksTakeTheirMaximumAsACount) {
  App app;
  testing::FakeShell shell;
  app.shell = &shell;
  TempFolder t;
  // Two files, so that a maximum of 1 visibly cuts the list.
  t.write("a.md", "xy");
  t.write("b.md", "xy");
  struct Case {
    const char* max;  // as the page's JSON text spells it; "absent" leaves it out
    const char* refused;
    std::size_t files;
  };
  // Left out and null both list the two files. 0 is a real maximum and gives none; it does not
  // mean "no limit". 1.0 is refused although it is whole.
  const Case cases[] = {
      {"-1", "`max`", 0}, {"1.5", "`max`", 0}, {"1.0", "`max`", 0}, {"\"2\"", "`max`", 0},
      {"absent", nullptr, 2}, {"null", nullptr, 2}, {"1", nullptr, 1}, {"0", nullptr, 0},
  };
  for (const char* command : {"list_files_recursive", "scan_files_meta"}) {
    for (const auto& c : cases) {
      OJson args{{"root", t.path().string()}};
      if (std::string(c.max) != "absent") args["max"] = OJson::parse(c.max);
      Call call = make_call(command, args);
      auto rec = std::static_pointer_cast<Recorder>(call.responder);
      ASSERT_TRUE(invoke_dispatcher(app, std::move(call)));
      const std::string what = std::string(command) + " max " + c.max;
      if (c.refused) {
        ASSERT_EQ(rec->errors.size(), 1u) << what;
        EXPECT_NE(rec->errors[0].find(c.refused), std::string::npos) << rec->errors[0];
        // The message must name the command that was called, so the check runs for both commands.
        EXPECT_NE(rec->errors[0].find(command), std::string::npos) << rec->errors[0];
        continue;
      }
      ASSERT_EQ(rec->answers.size(), 1u) << what << (rec->errors.empty() ? "" : rec->errors[0]);
      EXPECT_EQ(rec->answers[0]["files"].size(), c.files) << what;
    }
  }
}

// A command that writes its answer as text hands it on as text; a responder that takes values
// gets the same answer as a value.
TEST(Dispatcher, TextAnswersReachTheResponder) {
  // One object with both interfaces. Which list fills up shows the way the dispatcher chose:
  // `texts` for an answer handed on as text, `answers` for a value.
  struct TextRecorder : Recorder, TextResponder {
    void resolve_text(std::string text) override { texts.push_back(std::move(text)); }
    std::vector<std::string> texts;
  };
  App app;
  testing::FakeShell shell;
  app.shell = &shell;
  TempFolder t;
  t.write("a.md", "xy");
  const std::string root = t.path().string();
  const std::string expected_path = root + "/a.md";
  struct Case {
    const char* command;
    OJson args;
    // Where the first file sits in the answer: the scan wraps its list in an object, while
    // `list_dir` answers with the bare array.
    OJson::json_pointer first_file;
  };
  const Case cases[] = {
      {"scan_files_meta", OJson{{"root", root}}, OJson::json_pointer("/files/0")},
      {"list_dir", OJson{{"path", root}}, OJson::json_pointer("/0")},
  };
  for (const auto& c : cases) {
    Call as_text = make_call(c.command, c.args);
    auto texts = std::make_shared<TextRecorder>();
    as_text.responder = texts;
    ASSERT_TRUE(invoke_dispatcher(app, std::move(as_text)));
    ASSERT_EQ(texts->texts.size(), 1u) << c.command;
    // The answer must come one way only, not as text and again as a value.
    EXPECT_TRUE(texts->answers.empty()) << c.command;
    const OJson answer = OJson::parse(texts->texts[0]);
    EXPECT_EQ(answer[c.first_file]["path"], expected_path) << c.command;
    EXPECT_EQ(answer[c.first_file]["size"], 2) << c.command;
    // Only the scan answers with an object; the array of `list_dir` has no place for the flag.
    if (answer.is_object()) {
      EXPECT_EQ(answer["truncated"], false) << c.command;  // the scan's flag
    }

    Call as_value = make_call(c.command, c.args);
    auto values = std::static_pointer_cast<Recorder>(as_value.responder);
    ASSERT_TRUE(invoke_dispatcher(app, std::move(as_value)));
    ASSERT_EQ(values->answers.size(), 1u) << c.command;
    // Compared as parsed values, so the spelling of the text does not matter, only that both ways
    // carry the same content.
    EXPECT_EQ(values->answers[0], answer) << c.command;
  }

  Call in_columns = make_call("scan_files_meta", OJson{{"root", root}, {"columns", true}});
  auto column_texts = std::make_shared<TextRecorder>();
  in_columns.responder = column_texts;
  ASSERT_TRUE(invoke_dispatcher(app, std::move(in_columns)));
  ASSERT_EQ(column_texts->texts.size(), 1u);
  const OJson columns = OJson::parse(column_texts->texts[0]);
  // In columns, a path is split into the shared `base` and an entry of `rel`. Joining them must
  // give the full path with nothing added, so the separator has to be in one of the two. The same
  // index in `size` belongs to the same file.
  EXPECT_EQ(columns["base"].get<std::string>() + columns["rel"][0].get<std::string>(), expected_path);
  EXPECT_EQ(columns["size"][0], 2);
}

// The system would see a path only up to its NUL: "photo.png\0.md" would write photo.png past the
// refusal of binary formats. Every command that takes a path refuses it first.
TEST(Dispatcher, PathsWithANulAreRefusedBeforeTheCommandRuns) {
  App app;
  testing::FakeShell shell;
  app.shell = &shell;
  TempFolder dir;
  const std::string photo = dir.write("photo.png", "PNG bytes");
  // The NUL is added as a string of length 1, because a literal "\0.md" would end at its first
  // character and leave the plain path of the photo.
  const std::string nul_path = photo + std::string(1, '\0') + ".md";
  const OJson cases[] = {
      {{"command", "save_md"}, {"args", {{"path", nul_path}, {"content", "text"}}}},
      {{"command", "read_md"}, {"args", {{"path", nul_path}}}},
      {{"command", "stat_path"}, {"args", {{"path", nul_path}}}},
      {{"command", "list_dir"}, {"args", {{"path", dir.path().string() + std::string(1, '\0')}}}},
  };
  for (const auto& c : cases) {
    Call call = make_call(c["command"].get<std::string>(), c["args"]);
    // Set for each command, so one that takes a channel is not refused for lacking it and the path
    // stays the only fault.
    call.open_channel = [](std::uint64_t) { return std::make_shared<RecordingChannel>(); };
    auto rec = std::static_pointer_cast<Recorder>(call.responder);
    ASSERT_TRUE(invoke_dispatcher(app, std::move(call)));
    ASSERT_EQ(rec->errors.size(), 1u) << c.dump();
    // The refusal repeats the path with its NUL. The comparison runs over the full length of both
    // strings, so a message cut at the NUL would fail.
    const std::string refused = c["command"] == "list_dir" ? dir.path().string() + std::string(1, '\0') : nul_path;
    EXPECT_EQ(rec->errors[0], refused + ": " + os_error_text(EINVAL)) << c.dump();
  }
  // One NUL in a list of paths refuses the call too.
  Call listed = make_call("x", OJson{{"dirs", {"/tmp", nul_path}}});
  // The name "x" need not be a command, as `take_args` uses it only for this call. The bad path is
  // second in the list, so checking just the first item would let it through.
  auto taken = take_args("x", {{"dirs", ArgKind::PathList}}, listed);
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error(), nul_path + ": " + os_error_text(EINVAL));
  EXPECT_EQ(testing::read_bytes(photo), "PNG bytes");
  // No file beside the photo: a save that had started would have left a second name or changed the
  // bytes checked above.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"photo.png"});
}

TEST(Dispatcher, SyncCommandsAnswerOnTheCallingThread) {
  App app;
  testing::FakeShell shell;
  app.shell = &shell;
  // Path and anchor are stored as one text with a line break between them, and the command hands
  // that text on unchanged.
  app.state.launch_file.with([](auto& v) { v = "/docs/a.md\n#Intro"; });
  std::vector<OJson> answers;
  // Asked twice because the first call empties the value: the second must get null, not the same
  // file again.
  for (int i = 0; i < 2; ++i) {
    Call call = make_call("get_launch_file", OJson::object());
    auto rec = std::static_pointer_cast<Recorder>(call.responder);
    ASSERT_TRUE(invoke_dispatcher(app, std::move(call)));
    ASSERT_EQ(rec->answers.size(), 1u);
    answers.push_back(rec->answers[0]);
  }
  // Both answers came without a task, so they were given during the invoke itself.
  EXPECT_EQ(shell.tasks, 0);
  EXPECT_EQ(answers[0], "/docs/a.md\n#Intro");
  EXPECT_TRUE(answers[1].is_null());  // taken once
}

TEST(Dispatcher, RawBodyRefusedByNamedArgumentCommands) {
  App app;
  testing::FakeShell shell;
  app.shell = &shell;
  Call call = make_call("stat_path", OJson::object());
  // The hex escape ends at the P, which is no hex digit, so the body is the byte 0x89 followed by
  // "PNG".
  call.raw = RawBody{"\x89PNG", {{"x-ext", "png"}}};
  auto rec = std::static_pointer_cast<Recorder>(call.responder);
  ASSERT_TRUE(invoke_dispatcher(app, std::move(call)));
  ASSERT_EQ(rec->errors.size(), 1u);
  // The missing path argument would be a fault too, so the test asks only for a refusal that names
  // the command.
  EXPECT_NE(rec->errors[0].find("`stat_path`"), std::string::npos);
}

// Tool runs take a thread of their own rather than a worker of the shared pool.
TEST(Dispatcher, ToolRunsGetThreadsOfTheirOwn) {
  // Answer and refusal both count as done, so the result does not depend on whether the tool is
  // installed. A second answer would make `set_value` throw.
  struct Waiting : Responder {
    void resolve(const OJson&) override { done.set_value(); }
    void reject(const std::string&) override { done.set_value(); }
    std::promise<void> done;
  };
  App app;
  testing::FakeShell shell;
  app.shell = &shell;
  Call call = make_call("claude_available", OJson::object());
  auto waiting = std::make_shared<Waiting>();
  // Fetched before the call starts, as the answer may come from another thread at any moment after
  // the invoke.
  auto answered = waiting->done.get_future();
  call.responder = waiting;
  ASSERT_TRUE(invoke_dispatcher(app, std::move(call)));
  // The 15 seconds are an upper bound; the wait ends as soon as the answer is there. Without it, a
  // command that never answered would hang the test run.
  EXPECT_EQ(answered.wait_for(std::chrono::seconds(15)), std::future_status::ready);
  // The command has answered by now, so a count of 0 shows that it ran without the shell's tasks.
  EXPECT_EQ(shell.tasks, 0);
}

TEST(CommandTable, NamesAreUnique) {
  std::set<std::string> seen;
  // `insert` reports false for a name already in the set. Commands are selected by name, so of two
  // entries with the same name one could never be reached.
  for (const auto& c : command_table()) EXPECT_TRUE(seen.insert(c.name).second) << c.name;
}

}  // namespace
}  // namespace tovra
