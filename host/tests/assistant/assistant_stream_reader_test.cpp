// Turning the tool's stream-json lines into events and the final answer.
#include <gtest/gtest.h>

#include "assistant/ask_stream.h"
#include "assistant/ask_stream_reader.h"
#include "assistant/claude_messages.h"

namespace tovra {
namespace {

// Builds one text delta line as the tool would stream it. The text goes through the JSON writer,
// so quotes, line breaks or an empty string still give a valid line; the braces added at the end
// close delta, event and the line itself.
std::string delta(const std::string& text) {
  return R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":)" +
         OJson(text).dump() + "}}}";
}

// Builds an assistant line holding a single tool call. Unlike the text in delta(), both arguments
// are pasted in as they are: input has to be a complete JSON value, and name must need no
// escaping, or the reader would take the line for non-JSON.
std::string tool_use(const std::string& name, const std::string& input) {
  return R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":")" + name +
         R"(","input":)" + input + "}]}}";
}

// Each line is judged alone for the events it gives. A tool event's detail is the first known
// input member that holds text: with both "pattern" and "path" the path is shown, a numeric
// "file_path" is passed over for "url", and an input with only "command" gives an empty detail. An
// empty delta still makes an event, while system, result and non-JSON lines make none.
TEST(AskStreamReader, EventsOfEachKindOfLine) {
  struct Case {
    const char* name;
    std::string line;
    // Comparing dumped text checks the order of the members (kind, name, detail) along with their
    // values.
    std::vector<std::string> events;  // dumped
  } cases[] = {
      {"text delta", delta("こん"), {R"({"kind":"delta","text":"こん"})"}},
      {"empty delta still sent", delta(""), {R"({"kind":"delta","text":""})"}},
      {"path before pattern", tool_use("Grep", R"({"pattern":"x","path":"d"})"), {R"({"kind":"tool","name":"Grep","detail":"d"})"}},
      {"no known input member", tool_use("Bash", R"({"command":"ls"})"), {R"({"kind":"tool","name":"Bash","detail":""})"}},
      {"non-text member skipped", tool_use("Read", R"({"file_path":3,"url":"u"})"), {R"({"kind":"tool","name":"Read","detail":"u"})"}},
      {"name not a text",
       R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":5,"input":{}}]}})",
       {R"({"kind":"tool","name":"","detail":""})"}},
      {"text and thinking give nothing",
       R"({"type":"assistant","message":{"content":[{"type":"text","text":"a"},{"type":"thinking"},{"type":"tool_use","name":"Glob","input":{"pattern":"*.md"}}]}})",
       {R"({"kind":"tool","name":"Glob","detail":"*.md"})"}},
      {"other delta type", R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"{"}}})", {}},
      {"other event", R"({"type":"stream_event","event":{"type":"message_start"}})", {}},
      {"system line", R"({"type":"system","subtype":"init","session_id":"s"})", {}},
      {"result line", R"({"type":"result","result":"x"})", {}},
      {"not JSON", "warning", {}},
  };
  for (const auto& c : cases) {
    // The reader gathers state from line to line, so each case starts with a new one.
    AskStreamReader reader;
    std::vector<std::string> got;
    for (const auto& e : reader.handle_line(c.line)) got.push_back(e.dump());
    EXPECT_EQ(got, c.events) << c.name;
  }
}

// One reader takes a whole stream here, because the subject is what it remembers between lines
// rather than the events it returns.
TEST(AskStreamReader, KeepsTextIdEditsAndLastLines) {
  AskStreamReader reader;
  // The order of these lines carries the test. The empty session id comes first to show that it
  // does not count, and the later ids show that a found one is not replaced. The paths cover a
  // repeated edit, an empty path, a lower-case tool name and a tool that only reads; those add
  // nothing to the edited list.
  const std::string lines[] = {
      R"({"type":"system","subtype":"init","session_id":""})",
      R"({"type":"system","subtype":"init","session_id":"first"})",
      R"({"type":"system","session_id":"second"})",
      delta("Hel"),
      tool_use("Edit", R"({"file_path":"/w/a.md"})"),
      tool_use("Edit", R"({"file_path":"/w/a.md"})"),
      tool_use("Write", R"({"file_path":"/w/b.md"})"),
      tool_use("Edit", R"({"file_path":""})"),
      tool_use("edit", R"({"file_path":"/w/c.md"})"),
      tool_use("Read", R"({"file_path":"/w/d.md"})"),
      "not json 1",
      delta("lo"),
      R"({"type":"result","result":"old","session_id":"r1"})",
      "not json 2",
      R"({"type":"result","result":"new","session_id":"r2"})",
  };
  for (const auto& l : lines) reader.handle_line(l);
  // "Hel" and "lo" are joined although tool calls and a non-JSON line came between them.
  EXPECT_EQ(reader.answer_text(), "Hello");
  // Even the ids on the result lines, "r1" and "r2", leave this one alone. Preferring the result's
  // own id is left to ask_stream_outcome, as its cases below show.
  EXPECT_EQ(reader.conversation_id(), "first");
  EXPECT_EQ(reader.edited(), (std::vector<std::string>{"/w/a.md", "/w/b.md"}));
  // The next line dereferences the result, so the test has to stop here if there is none.
  ASSERT_TRUE(reader.result_line());
  // The ids keep the first value, but for result lines and non-JSON lines the last one counts.
  EXPECT_EQ((*reader.result_line())["result"], "new");
  EXPECT_EQ(reader.last_non_json_line(), "not json 2");
}

// One finished run: the lines it printed, how it ended, and what the caller gets from the two
// together.
struct OutcomeCase {
  const char* name;
  std::vector<std::string> lines;
  // The three values are, in order: cancelled, exited with 0, and the error output. {false, true,
  // ""} is thus a normal end that printed no errors.
  AskStreamEnd end;
  bool ok;
  std::string expect;  // the answer's JSON, or the failure message
};

// The rules are tried in order and the first that fits decides. Cancelling comes first and
// succeeds with the partial text, even over a result that reports an error. Next comes a result
// line, whose own error flag counts and not the exit code: the case with {false, false, ""} still
// succeeds with "xy". Without a result line, success needs both exit 0 and some delta text; "a"
// with exit 1 fails.
TEST(AskStreamOutcome, FirstMatchingCase) {
  const std::string fail_prefix = kToolFailedPrefix;
  // A failure message takes the first source that is not blank. Error output is trimmed, so "  bad
  // flag\n" becomes "bad flag", while a result's own text keeps its spaces, as in " quota ". With
  // no source at all the prefix stands alone.
  const OutcomeCase cases[] = {
      {"cancelled wins over everything",
       {R"({"type":"system","session_id":"s1"})", delta("part"), R"({"type":"result","is_error":true,"result":"boom"})"},
       {true, false, "err"}, true,
       R"({"text":"part","session_id":"s1","model":"","stopped":true,"can_edit":true,"edited":[]})"},
      {"no result line, deltas and exit 0",
       {R"({"session_id":"s1"})", delta("a"), delta("b")}, {false, true, ""}, true,
       R"({"text":"ab","session_id":"s1","model":"","stopped":false,"can_edit":true,"edited":[]})"},
      {"no result line, exit 0 without text", {"warn"}, {false, true, ""}, false, fail_prefix + "warn"},
      {"no result line, exit 1: error output", {"warning", delta("a")}, {false, false, "  bad flag\n"}, false, fail_prefix + "bad flag"},
      {"no result line, exit 1, empty error output: last non-JSON line", {"warning"}, {false, false, " \n"}, false, fail_prefix + "warning"},
      {"no result line, nothing at all", {}, {false, false, ""}, false, fail_prefix},
      {"result reports an error with its text", {R"({"type":"result","is_error":true,"result":" quota "})"}, {false, true, "e"}, false, fail_prefix + " quota "},
      {"result reports an error without text", {R"({"type":"result","is_error":true,"result":"  "})"}, {false, true, " e \n"}, false, fail_prefix + "e"},
      {"is_error must be the value true", {R"({"type":"result","is_error":"true","result":"ok"})"}, {false, true, ""}, true,
       R"({"text":"ok","session_id":"","model":"","stopped":false,"can_edit":true,"edited":[]})"},
      {"empty result text falls back to the deltas",
       {R"({"session_id":"s1"})", delta("x"), delta("y"), R"({"type":"result","is_error":false,"result":"","session_id":"s2","modelUsage":{"m":{"outputTokens":1}}})"},
       {false, false, ""}, true,
       R"({"text":"xy","session_id":"s2","model":"m","stopped":false,"can_edit":true,"edited":[]})"},
      {"result text wins, empty session id kept",
       {R"({"session_id":"s1"})", delta("x"), R"({"type":"result","result":"final","session_id":""})"}, {false, true, ""}, true,
       R"({"text":"final","session_id":"","model":"","stopped":false,"can_edit":true,"edited":[]})"},
      {"result without session id keeps the stream's",
       {R"({"session_id":"s1"})", R"({"type":"result","result":"final"})"}, {false, true, ""}, true,
       R"({"text":"final","session_id":"s1","model":"","stopped":false,"can_edit":true,"edited":[]})"},
      {"edits reported",
       {tool_use("Write", R"({"file_path":"/w/n.md"})"), R"({"type":"result","result":"done"})"}, {false, true, ""}, true,
       R"({"text":"done","session_id":"","model":"","stopped":false,"can_edit":true,"edited":["/w/n.md"]})"},
  };
  for (const auto& c : cases) {
    AskStreamReader reader;
    // The events are dropped, since the outcome is worked out from what the reader has stored.
    for (const auto& l : c.lines) reader.handle_line(l);
    auto r = ask_stream_outcome(reader, c.end);
    // Success and failure are compared before the value is, so a mismatch stops the test and
    // prints whichever of the two came back.
    ASSERT_EQ(r.ok(), c.ok) << c.name << ": " << (r.ok() ? to_json(*r).dump() : r.error());
    EXPECT_EQ(r.ok() ? to_json(*r).dump() : r.error(), c.expect) << c.name;
  }
}

// Checks the whole argument list in order, so adding, dropping or moving an option fails here.
TEST(AskStreamArgs, FixedOptionsThenFoldersThenResume) {
  AskStreamRequest req;
  req.effort = "XHIGH";
  // The two blank folders are dropped, but " /docs/c " is passed with its spaces: blankness is
  // tested on the trimmed text, and the path itself is not changed.
  req.add_dirs = {"", "   ", "/docs/a b", " /docs/c "};
  req.resume = "sess-1";
  auto args = ask_stream_args(req);
  // Taking the tail from the fourth argument on needs at least three arguments to exist.
  ASSERT_GE(args.size(), 3u);
  const std::vector<std::string> tail(args.begin() + 3, args.end());
  EXPECT_EQ(args[0], "-p");
  EXPECT_EQ(args[1], "--append-system-prompt");
  // The prompt is checked by its length in bytes alone. An edit that changes the length needs this
  // number changed too, and one that keeps the length passes unnoticed.
  EXPECT_EQ(args[2].size(), 1332u);
  EXPECT_EQ(tail, (std::vector<std::string>{"--tools", "Read,Grep,Glob,Edit,Write", "--effort", "xhigh",
                                            "--strict-mcp-config", "--output-format", "stream-json", "--verbose",
                                            "--include-partial-messages", "--permission-mode", "acceptEdits",
                                            "--add-dir", "/docs/a b", "--add-dir", " /docs/c ", "--resume", "sess-1"}));
}

// A resume id that could be read as an option, or that is blank or holds other characters, is left
// out, and the arguments are still built without it. The id " s1" is not trimmed into a good one.
TEST(AskStreamArgs, ResumeOnlyWhenPlainId) {
  struct Case {
    std::optional<std::string> resume;
    bool passed;
  } cases[] = {{std::nullopt, false}, {"  ", false}, {"", false}, {"--dangerously-skip-permissions", false},
               {" s1", false}, {"a;b", false}, {"abc-123_X", true}};
  for (const auto& c : cases) {
    AskStreamRequest req;
    req.resume = c.resume;
    auto args = ask_stream_args(req);
    const bool has = std::find(args.begin(), args.end(), "--resume") != args.end();
    EXPECT_EQ(has, c.passed) << (c.resume ? *c.resume : "(absent)");
    if (c.passed) {
      // The id has to be the last argument, with nothing after it.
      EXPECT_EQ(args.back(), *c.resume);
    }
    // No effort is set in these requests, so the value following "--effort" is the default.
    EXPECT_EQ(args[std::find(args.begin(), args.end(), "--effort") - args.begin() + 1], "high");
  }
}

}  // namespace
}  // namespace tovra
