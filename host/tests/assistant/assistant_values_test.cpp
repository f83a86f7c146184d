// The small rules over what goes to the `claude` tool and what comes back from it.
#include <gtest/gtest.h>

#include "assistant/claude_locator.h"
#include "assistant/claude_status.h"
#include "assistant/claude_values.h"

namespace tovra {
namespace {

// The value is trimmed of Unicode white space, lowered for A to Z only, and then has to match a
// known level exactly. " XHigh " becomes "xhigh"; "lo w" keeps its inner space, matches nothing
// and falls back to "high", as does an absent value.
TEST(NormalizeEffort, KnownValuesPassAndEverythingElseIsHigh) {
  struct Case {
    std::optional<std::string> in;
    const char* out;
  } cases[] = {
      {std::nullopt, "high"},
      {" XHigh ", "xhigh"},
      {"XHIGH", "xhigh"},
      {"low", "low"},
      {"\u3000Medium\n", "medium"},       // ideographic space is white space too
      {"max", "high"},
      {"", "high"},
      {"\xEF\xBC\xAC\xEF\xBC\xAF\xEF\xBC\xB7", "high"},  // full-width ＬＯＷ: only A to Z are lowered
      {"lo w", "high"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_effort(c.in), c.out) << (c.in ? *c.in : "(absent)");
}

// The model with the most output tokens wins and is named by its "canonicalModel" if that is a
// text, otherwise by its key. On a tie the first key in sorted order wins, not the first one
// written: "b" and "a" both have 5, and the answer is "x", the canonical name of "a". Missing,
// empty or wrongly typed usage gives an empty name, not a failure.
TEST(MainModel, PicksMostOutputTokensFirstKeyOnTies) {
  struct Case {
    const char* json;
    const char* model;
  } cases[] = {
      {R"({"modelUsage":{"b":{"outputTokens":5},"a":{"outputTokens":5,"canonicalModel":"x"}}})", "x"},
      {R"({"modelUsage":{"m":{"outputTokens":1.5}}})", "m"},
      {R"({"result":"no usage"})", ""},
      {R"({"modelUsage":[]})", ""},
      {R"({"modelUsage":{}})", ""},
      {R"({"modelUsage":{"a":{"outputTokens":2},"b":{"outputTokens":9,"canonicalModel":7}}})", "b"},
      {R"({"modelUsage":{"a":{"outputTokens":1},"b":{"outputTokens":"9"}}})", "a"},  // a text counts as 0
      {R"({"modelUsage":{"a":{"outputTokens":-3},"b":{"outputTokens":0}}})", "b"},
      // Larger than a signed 64-bit number counts as 0.
      {R"({"modelUsage":{"a":{"outputTokens":1},"b":{"outputTokens":18446744073709551615}}})", "a"},
      {R"("just text")", ""},
  };
  // Parsing happens in the test, so main_model also meets a value that is not an object, such as
  // the plain text in the last case.
  for (const auto& c : cases) EXPECT_EQ(main_model(Json::parse(c.json)), c.model) << c.json;
}

// The span runs from the first "[" to the last "]", both included, without matching pairs. Text
// between two lists is therefore kept, and whether the span is valid JSON is not looked at. A
// close that comes before the open gives nothing.
TEST(BracketSpan, FirstOpenToLastClose) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  } cases[] = {
      {"案: [1] と [2] です", "[1] と [2]"},
      {"]x[", std::nullopt},
      {"[ only open", std::nullopt},
      {"only close ]", std::nullopt},
      {"[]", "[]"},
      {"pre [[{\"a\":1}]] post", "[[{\"a\":1}]]"},
  };
  for (const auto& c : cases) {
    auto got = bracket_span(c.in);
    // The found span is copied into a string so that it can be compared with the expected
    // optional.
    EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.out) << c.in;
  }
}

// Letters, digits, "-" and "_" of ASCII are accepted, but not a leading "-", since such an id on
// the command line would be taken for an option. The empty id is refused too.
TEST(PlainSessionId, OnlyIdsThatCannotReadAsOptions) {
  struct Case {
    const char* id;
    bool plain;
  } cases[] = {
      {"3f2a9c1e-77aa-4b1e-9d0c-0123456789ab", true},
      {"abc_DEF-09", true},
      {"", false},
      {"-x", false},
      {"--help", false},
      {" abc", false},
      {"abc def", false},
      {"a/b", false},
      {"セッション", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_plain_session_id(c.id), c.plain) << c.id;
}

// An entry has to start with "/", so relative ones and an unexpanded "~" are refused. An absolute
// one is also refused when one of its components begins with the full five-byte mark; the mark's
// first two bytes alone, or the mark further along in a name, do no harm.
TEST(PathEntry, OnlyAbsoluteEntriesOutsideSetAsideFolders) {
  struct Case {
    const char* entry;
    bool ok;
  } cases[] = {
      {"/usr/local/bin", true},
      {"/", true},
      {"", false},
      {".", false},
      {"bin", false},
      {"./bin", false},
      {"~/bin", false},
      {"/opt/\xC3\x97\xEF\xBC\xBF" "old/bin", false},
      {"/opt/a\xC3\x97\xEF\xBC\xBF/bin", true},  // the mark only counts at a component's start
      {"/opt/\xC3\x97/bin", true},
  };
  for (const auto& c : cases) EXPECT_EQ(path_entry_ok(c.entry), c.ok) << c.entry;
}

// Three colons give four entries, so the result has one entry more than there are colons and is
// never an empty list. Nothing is filtered here; it is path_entry_ok that turns down the empty
// entries.
TEST(PathList, SplitsAtColonsKeepingEmptyEntries) {
  EXPECT_EQ(split_path_list("/a::/b:"), (std::vector<std::string>{"/a", "", "/b", ""}));
  EXPECT_EQ(split_path_list(""), (std::vector<std::string>{""}));
}

// The surrounding white space goes first, then the whole text has to fit: three numbers and, if
// anything follows, exactly " (Claude Code)". A number may have six digits but not seven, so
// 2.0.123456 passes and 2.0.1234567 does not. In the case with the invalid byte the literal is
// split because the hex escape would otherwise swallow the digit 2.
TEST(CliVersion, ThreeDottedNumbersWithOptionalSuffix) {
  struct Case {
    const char* out;
    std::optional<std::string> version;
  } cases[] = {
      {"2.0.14 (Claude Code)\n", "2.0.14"},
      {"  2.1.3\r\n", "2.1.3"},
      {"2.0", std::nullopt},
      {"2.0.14-beta", std::nullopt},
      {"2.0.1234567", std::nullopt},
      {"2.0.123456", "2.0.123456"},
      {"2..1", std::nullopt},
      {"2.0.1.4", std::nullopt},
      {"v2.0.1", std::nullopt},
      {"2.0.1 (Other)", std::nullopt},
      {"\xFF" "2.0.1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_cli_version(c.out), c.version) << c.out;
}

// The version probe is judged first and needs both exit 0 and a readable version; failing that,
// the state is unavailable even if the sign-in probe succeeded. After it, the exit code and
// "loggedIn" have to agree: 0 with true is ready, 1 with false is signed out, and a contradiction
// or an unreadable answer is unavailable.
TEST(StatusFromProbes, DecisionTable) {
  const std::string ok_version = "2.1.3 (Claude Code)\n";
  struct Case {
    const char* name;
    // An absent probe means that the command gave nothing back, which differs from one that ended
    // with a bad exit code.
    std::optional<CliProbeOutput> version, auth;
    const char* state;
    // The version is still reported when only the sign-in probe went wrong.
    std::optional<std::string> version_text;
    const char* message;
  } cases[] = {
      {"signed in", CliProbeOutput{ok_version, 0}, CliProbeOutput{R"({"loggedIn":true})", 0}, kStateReady, "2.1.3", kReadyMessage},
      {"signed out", CliProbeOutput{ok_version, 0}, CliProbeOutput{R"({"loggedIn":false})", 1}, kStateSignedOut, "2.1.3", kSignedOutMessage},
      {"0 but signed out", CliProbeOutput{ok_version, 0}, CliProbeOutput{R"({"loggedIn":false})", 0}, kStateUnavailable, "2.1.3", kUnavailableMessage},
      {"1 but signed in", CliProbeOutput{ok_version, 0}, CliProbeOutput{R"({"loggedIn":true})", 1}, kStateUnavailable, "2.1.3", kUnavailableMessage},
      {"auth gave nothing", CliProbeOutput{ok_version, 0}, std::nullopt, kStateUnavailable, "2.1.3", kUnavailableMessage},
      {"auth not JSON", CliProbeOutput{ok_version, 0}, CliProbeOutput{"yes", 0}, kStateUnavailable, "2.1.3", kUnavailableMessage},
      {"loggedIn missing", CliProbeOutput{ok_version, 0}, CliProbeOutput{R"({"user":"x"})", 0}, kStateUnavailable, "2.1.3", kUnavailableMessage},
      {"loggedIn a text", CliProbeOutput{ok_version, 0}, CliProbeOutput{R"({"loggedIn":"true"})", 0}, kStateUnavailable, "2.1.3", kUnavailableMessage},
      {"version exit 1", CliProbeOutput{ok_version, 1}, CliProbeOutput{R"({"loggedIn":true})", 0}, kStateUnavailable, std::nullopt, kUnavailableMessage},
      {"version gave nothing", std::nullopt, std::nullopt, kStateUnavailable, std::nullopt, kUnavailableMessage},
      {"version malformed", CliProbeOutput{"2.0", 0}, CliProbeOutput{R"({"loggedIn":true})", 0}, kStateUnavailable, std::nullopt, kUnavailableMessage},
  };
  for (const auto& c : cases) {
    const ClaudeStatus s = status_from_probes(c.version, c.auth);
    EXPECT_EQ(s.state, c.state) << c.name;
    EXPECT_EQ(s.version, c.version_text) << c.name;
    EXPECT_EQ(s.message, c.message) << c.name;
  }
}

// Comparing the dumped text fixes the member order, and a missing version has to appear as null
// instead of being left out. The message is pasted into the expected JSON unescaped, so this
// comparison holds only while it contains nothing that JSON has to escape.
TEST(StatusJson, MembersInOrderWithNullVersion) {
  OnboardingStatus s{"0.14.5", "linux", "x86_64", {kStateMissing, std::nullopt, kMissingMessage}};
  EXPECT_EQ(to_json(s).dump(),
            std::string(R"({"appVersion":"0.14.5","platform":"linux","architecture":"x86_64","claude":{"state":"missing","version":null,"message":")") +
                kMissingMessage + "\"}}");
}

}  // namespace
}  // namespace tovra
