/*
 * Checks how `answer_range` turns a Range header and a file size into an outcome and a list of
 * byte ranges, and how the Content-Range texts are worded. One test body runs over a table of
 * rows, so a new form of header needs only a new row. A malformed header gives `Whole`, just like
 * an absent one; a well-formed one that cannot be served gives `Unsatisfiable`; the rest give
 * `Partial`.
 */
#include "app/byte_ranges.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>


namespace tovra {
namespace {

struct RangeCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // differ from the other rows' names.
  const char* name;
  // nullopt is a request without the header, "" a header that is there but empty. Both end as
  // `Whole`, but by different ways through the code.
  std::optional<const char*> header;
  std::uint64_t size;
  RangeOutcome outcome;
  // First and last position, both inclusive: {0, 9} is ten bytes. Empty for `Whole` and
  // `Unsatisfiable`.
  std::vector<ByteRange> ranges;
};

// Large enough for the cap to show. The last 3,000,000 bytes start at 7,000,000, and 1,024,000
// bytes from there end at 8,023,999. Four capped ranges add up to 4,096,000 and still fit the
// size.
constexpr std::uint64_t kBig = 10'000'000;

class AnswerRangeTest : public testing::TestWithParam<RangeCase> {};

TEST_P(AnswerRangeTest, GivesTheOutcomeAndRanges) {
  const RangeCase& c = GetParam();
  // Carries absence over as absence; an empty view in its place would test the "empty" row a
  // second time.
  const auto header = c.header ? std::optional<std::string_view>(*c.header) : std::nullopt;
  const RangeAnswer answer = answer_range(header, c.size);
  EXPECT_EQ(answer.outcome, c.outcome);
  // The comparison includes the order: ranges come back as the header lists them, neither sorted
  // nor merged.
  EXPECT_EQ(answer.ranges, c.ranges);
}

// The rows also pin the order of the checks. Syntax comes first: "500-200" is malformed, hence
// `Whole`, although both positions lie past the end of 100 bytes. The number of ranges is taken
// before unsatisfiable ones are dropped, so nine with a single good one are refused. The sum is
// taken last, after the cap: "0-49,0-49" makes 100 of 100 bytes and passes, "0-49,0-50" makes 101
// and does not.
INSTANTIATE_TEST_SUITE_P(
    Forms, AnswerRangeTest,
    testing::Values(
        RangeCase{"absent", std::nullopt, 100, RangeOutcome::Whole, {}},
        RangeCase{"closed", "bytes=0-9", 100, RangeOutcome::Partial, {{0, 9}}},
        RangeCase{"single_byte", "bytes=5-5", 100, RangeOutcome::Partial, {{5, 5}}},
        RangeCase{"open_end", "bytes=90-", 100, RangeOutcome::Partial, {{90, 99}}},
        RangeCase{"last_past_end_is_cut", "bytes=90-500", 100, RangeOutcome::Partial, {{90, 99}}},
        RangeCase{"suffix", "bytes=-10", 100, RangeOutcome::Partial, {{90, 99}}},
        RangeCase{"suffix_longer_than_file", "bytes=-500", 100, RangeOutcome::Partial, {{0, 99}}},
        RangeCase{"unit_case_and_blanks", " Bytes = 1 - 2 ,\t-3 ", 100, RangeOutcome::Partial,
                  {{1, 2}, {97, 99}}},
        RangeCase{"several_in_order", "bytes=50-59,0-9", 100, RangeOutcome::Partial,
                  {{50, 59}, {0, 9}}},
        RangeCase{"overlapping_served_as_given", "bytes=0-9,5-14,0-9", 100, RangeOutcome::Partial,
                  {{0, 9}, {5, 14}, {0, 9}}},
        RangeCase{"empty_list_elements", "bytes=,0-1,,", 100, RangeOutcome::Partial, {{0, 1}}},
        RangeCase{"unsatisfiable_dropped_beside_good", "bytes=200-300,0-1", 100,
                  RangeOutcome::Partial, {{0, 1}}},
        RangeCase{"huge_last_means_end", "bytes=1-99999999999999999999999", 100,
                  RangeOutcome::Partial, {{1, 99}}},
        // The cap: every range is cut to 1,024,000 bytes from where it starts.
        RangeCase{"cap_closed", "bytes=0-2999999", kBig, RangeOutcome::Partial, {{0, 1'023'999}}},
        RangeCase{"cap_open_end", "bytes=100-", kBig, RangeOutcome::Partial,
                  {{100, 1'024'099}}},
        RangeCase{"cap_suffix_from_its_start", "bytes=-3000000", kBig, RangeOutcome::Partial,
                  {{7'000'000, 8'023'999}}},
        RangeCase{"cap_exact_is_kept", "bytes=0-1023999", kBig, RangeOutcome::Partial,
                  {{0, 1'023'999}}},
        // No request makes the answer larger than the file: a handful of ranges, adding up to
        // at most its size, else 416.
        RangeCase{"eight_ranges_allowed", "bytes=0-0,1-1,2-2,3-3,4-4,5-5,6-6,7-7", 100,
                  RangeOutcome::Partial,
                  {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}},
        RangeCase{"nine_ranges_refused", "bytes=0-0,1-1,2-2,3-3,4-4,5-5,6-6,7-7,8-8", 100,
                  RangeOutcome::Unsatisfiable, {}},
        RangeCase{"nine_counted_before_dropping", "bytes=0-0,200-,200-,200-,200-,200-,200-,200-,200-",
                  100, RangeOutcome::Unsatisfiable, {}},
        RangeCase{"overlaps_up_to_the_size", "bytes=0-49,0-49", 100, RangeOutcome::Partial,
                  {{0, 49}, {0, 49}}},
        RangeCase{"overlaps_past_the_size", "bytes=0-49,0-50", 100, RangeOutcome::Unsatisfiable,
                  {}},
        RangeCase{"whole_file_twice", "bytes=0-,-100", 100, RangeOutcome::Unsatisfiable, {}},
        RangeCase{"capped_ranges_counted_after_the_cap", "bytes=0-,0-,0-,0-", kBig,
                  RangeOutcome::Partial,
                  {{0, 1'023'999}, {0, 1'023'999}, {0, 1'023'999}, {0, 1'023'999}}},
        RangeCase{"start_at_end", "bytes=100-", 100, RangeOutcome::Unsatisfiable, {}},
        RangeCase{"all_past_end", "bytes=100-200,300-", 100, RangeOutcome::Unsatisfiable, {}},
        RangeCase{"zero_suffix", "bytes=-0", 100, RangeOutcome::Unsatisfiable, {}},
        RangeCase{"empty_file", "bytes=0-", 0, RangeOutcome::Unsatisfiable, {}},
        RangeCase{"empty_file_suffix", "bytes=-5", 0, RangeOutcome::Unsatisfiable, {}},
        RangeCase{"huge_first", "bytes=99999999999999999999999-", 100,
                  RangeOutcome::Unsatisfiable, {}},
        // Malformed headers are ignored: the whole file.
        RangeCase{"empty", "", 100, RangeOutcome::Whole, {}},
        RangeCase{"other_unit", "items=0-1", 100, RangeOutcome::Whole, {}},
        RangeCase{"unit_prefix_only", "bytesx=0-1", 100, RangeOutcome::Whole, {}},
        RangeCase{"no_equals", "bytes 0-1", 100, RangeOutcome::Whole, {}},
        RangeCase{"nothing_after_equals", "bytes=", 100, RangeOutcome::Whole, {}},
        RangeCase{"only_commas", "bytes=,,", 100, RangeOutcome::Whole, {}},
        RangeCase{"no_dash", "bytes=5", 100, RangeOutcome::Whole, {}},
        RangeCase{"dash_alone", "bytes=-", 100, RangeOutcome::Whole, {}},
        RangeCase{"two_dashes", "bytes=1-2-3", 100, RangeOutcome::Whole, {}},
        RangeCase{"reversed", "bytes=9-0", 100, RangeOutcome::Whole, {}},
        RangeCase{"negative_suffix", "bytes=--5", 100, RangeOutcome::Whole, {}},
        RangeCase{"plus_sign", "bytes=+1-2", 100, RangeOutcome::Whole, {}},
        RangeCase{"letters", "bytes=a-b", 100, RangeOutcome::Whole, {}},
        RangeCase{"blank_inside_number", "bytes=1 0-20", 100, RangeOutcome::Whole, {}},
        RangeCase{"one_bad_spoils_all", "bytes=0-1,x-2", 100, RangeOutcome::Whole, {}},
        RangeCase{"reversed_even_past_end", "bytes=500-200", 100, RangeOutcome::Whole, {}}),
    [](const testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

TEST(ContentRange, WritesInclusivePositionsAndTheSize) {
  // The last position is inclusive, so the first 1,024,000 bytes end at 1023999, while the number
  // after the slash is the full size.
  EXPECT_EQ(content_range({0, 1'023'999}, 1'000'000'000), "bytes 0-1023999/1000000000");
  // With no range to name, a star stands in place of the positions; the size tells the client what
  // it could ask for.
  EXPECT_EQ(unsatisfied_content_range(42), "bytes */42");
}

}  // namespace
}  // namespace tovra
