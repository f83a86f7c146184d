// Two windows' copies of one conversation's messages made into one: nothing either window recorded
// is lost, nothing is doubled, and each window's order stays.
#include "assistant/message_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovra {
namespace {

// "q:text@time" is a message of role q with that text and creation time; without "@" it has none.
Json messages(const std::vector<std::string>& specs) {
  // Starting from an array makes an empty list of specs give [] and not null.
  Json list = Json::array();
  for (const std::string& spec : specs) {
    const auto colon = spec.find(':');
    const auto at = spec.find('@');
    // Without "@" the position is npos, so the computed length is huge and substr stops at the end
    // of the text. For "q:q1@1" the colon is at 1 and the "@" at 4, which gives a length of 2 and
    // the text "q1".
    Json m = {{"role", spec.substr(0, colon)}, {"text", spec.substr(colon + 1, at - colon - 1)}};
    // The member is there even without a time, as an empty string.
    m["created"] = at == std::string::npos ? "" : spec.substr(at + 1);
    list.push_back(m);
  }
  return list;
}

// The reverse of messages(), so that expected and merged lists can be compared, and printed on
// failure, in the short form. Its entries have to be objects.
std::vector<std::string> specs_of(const Json& list) {
  std::vector<std::string> out;
  for (const Json& m : list) {
    const std::string created = m.value("created", "");
    out.push_back(m.value("role", "") + ":" + m.value("text", "") + (created.empty() ? "" : "@" + created));
  }
  return out;
}

// Messages found in both copies act as fixed points, and what only one copy has is placed between
// them. There the earlier creation time goes first, whichever copy it came from: stored "s@3" and
// incoming "i@2" between q1 and end come out as i, s. Without times the stored ones lead. Repeats
// are matched by count, so two equal notes in one copy against one in the other give two, not
// three.
TEST(MergeMessages, KeepsEveryMessageOfBothCopiesOnceInOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> stored, incoming, merged;
  } cases[] = {
      {"the same copy", {"q:q1@1", "a:a1@2"}, {"q:q1@1", "a:a1@2"}, {"q:q1@1", "a:a1@2"}},
      {"each window continued after the shared start",
       {"q:q1@1", "a:a1@2", "q:q2@3", "a:a2@4"}, {"q:q1@1", "a:a1@2", "q:q3@5", "a:a3@6"},
       {"q:q1@1", "a:a1@2", "q:q2@3", "a:a2@4", "q:q3@5", "a:a3@6"}},
      {"the incoming run is the earlier one",
       {"q:q1@1", "a:a1@2", "q:q3@5", "a:a3@6"}, {"q:q1@1", "a:a1@2", "q:q2@3", "a:a2@4"},
       {"q:q1@1", "a:a1@2", "q:q2@3", "a:a2@4", "q:q3@5", "a:a3@6"}},
      {"a copy that missed the other window's exchange and then continued",
       {"q:q1@1", "a:a1@2", "q:q2@3", "a:a2@4", "q:q3@5", "a:a3@6"},
       {"q:q1@1", "a:a1@2", "q:q2@3", "a:a2@4", "q:q4@7", "a:a4@8"},
       {"q:q1@1", "a:a1@2", "q:q2@3", "a:a2@4", "q:q3@5", "a:a3@6", "q:q4@7", "a:a4@8"}},
      {"an answer that came after the other window's exchange",
       {"q:q1@1", "a:a1@2", "q:q2@3", "q:q3@4", "a:a3@5"}, {"q:q1@1", "a:a1@2", "q:q2@3", "a:a2@6"},
       {"q:q1@1", "a:a1@2", "q:q2@3", "q:q3@4", "a:a3@5", "a:a2@6"}},
      {"an older copy adds nothing", {"q:q1@1", "a:a1@2", "q:q2@3"}, {"q:q1@1"}, {"q:q1@1", "a:a1@2", "q:q2@3"}},
      {"nothing stored yet", {}, {"q:q1@1", "a:a1@2"}, {"q:q1@1", "a:a1@2"}},
      {"nothing incoming", {"q:q1@1"}, {}, {"q:q1@1"}},
      {"the same words asked at another time are another question",
       {"q:again@1", "a:one@2"}, {"q:again@1", "a:one@2", "q:again@3"}, {"q:again@1", "a:one@2", "q:again@3"}},
      {"a repeat within one copy stays repeated",
       {"note:n", "q:q1@1", "note:n"}, {"note:n", "q:q1@1", "note:n", "q:q2@2"},
       {"note:n", "q:q1@1", "note:n", "q:q2@2"}},
      {"a repeat only one copy has is kept", {"note:n"}, {"note:n", "note:n"}, {"note:n", "note:n"}},
      {"without times the stored run comes first",
       {"note:start", "q:mine"}, {"note:start", "q:theirs"}, {"note:start", "q:mine", "q:theirs"}},
      {"runs before a shared message stay before it",
       {"q:q1@1", "q:s@3", "q:end@9"}, {"q:q1@1", "q:i@2", "q:end@9"}, {"q:q1@1", "q:i@2", "q:s@3", "q:end@9"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(specs_of(merge_messages(messages(c.stored), messages(c.incoming))), c.merged) << c.what;
  }
}

// Members other than role, time and text do not make a message a different one.
TEST(MergeMessages, AMessageIsKnownByRoleTimeAndTextAlone) {
  // The same answer as two windows normalised it: one copy kept, the stored one.
  Json stored = messages({"q:q1@1", "a:a1@2"});
  // Each copy gets a member the other lacks, so the final comparison shows which one was kept.
  stored[1]["model"] = "m";
  Json incoming = messages({"q:q1@1", "a:a1@2"});
  incoming[1]["edited"] = Json::array({"/d/x.md"});
  Json merged = merge_messages(stored, incoming);
  ASSERT_EQ(merged.size(), 2u);
  // The stored message has to come back unchanged: "edited" from the incoming copy is not merged
  // into it.
  EXPECT_EQ(merged[1], stored[1]);
}

// A text or a null in place of either list leaves the other list whole, and two of them give an
// empty array and not null.
TEST(MergeMessages, AValueThatIsNotAListCountsAsNoMessages) {
  EXPECT_EQ(merge_messages(Json("broken"), messages({"q:q1@1"})), messages({"q:q1@1"}));
  EXPECT_EQ(merge_messages(messages({"q:q1@1"}), Json()), messages({"q:q1@1"}));
  EXPECT_EQ(merge_messages(Json(), Json()), Json::array());
  // Entries that are not messages are kept as they are, once.
  EXPECT_EQ(merge_messages(Json::array({7, "x"}), Json::array({"x", 7, 8})), Json::array({7, "x", 8}));
}

}  // namespace
}  // namespace tovra
