// Splitting, joining and the byte-wise text rules of the line list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mime/LineList.h"

namespace vornek {
namespace {

// Copies every line through Count and Get, so the tests compare whole vectors.
std::vector<std::string> LinesOf(const LineList& list) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < list.Count(); ++i) out.emplace_back(list.Get(i));
    return out;
}

// One split row. `lines` is what SetText yields. `joined` is what GetText rebuilds, which always
// ends each line with CRLF.
struct SplitCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
    std::string joined;
};

// Parameterised over the split rows.
class line_list_split_test : public testing::TestWithParam<SplitCase> {};

TEST_P(line_list_split_test, splits_and_joins) {
    const SplitCase& c = GetParam();
    LineList list;
    // SetText splits at once; the reads that follow only look at the stored lines.
    list.SetText(c.text);
    EXPECT_EQ(LinesOf(list), c.lines);
    // The join adds CRLF after every line, the last included, whatever break it had.
    EXPECT_EQ(list.GetText(), c.joined);
}

// CR, LF and CRLF each end a line. "\r\r\n" and "\n\r" are each two breaks, so they yield an empty
// line. A NUL ends the text, and everything after it is dropped. A last line without a break still
// counts. A trailing break adds no empty line. Empty text gives no lines.
const SplitCase kSplitCases[] = {
    {"crlf", "A\r\nB\r\n", {"A", "B"}, "A\r\nB\r\n"},
    {"bare_lf", "A\nB", {"A", "B"}, "A\r\nB\r\n"},
    {"lone_cr", "A\rB\r", {"A", "B"}, "A\r\nB\r\n"},
    {"cr_then_crlf", "A\r\r\nB", {"A", "", "B"}, "A\r\n\r\nB\r\n"},
    {"lf_then_cr", "A\n\rB", {"A", "", "B"}, "A\r\n\r\nB\r\n"},
    {"only_crlf", "\r\n", {""}, "\r\n"},
    {"empty", "", {}, ""},
    {"nul_ends_text", std::string("A\r\nB\0C\r\nD", 9), {"A", "B"}, "A\r\nB\r\n"},
    {"nul_first", std::string("\0A", 2), {}, ""},
    {"empty_lines_kept", "\n\nA\n\n", {"", "", "A", ""}, "\r\n\r\nA\r\n\r\n"},
    // Shift-JIS bytes pass through untouched, also trail bytes in the ASCII range.
    {"shift_jis",
     "\x83\x65\x83\x58\x83\x67\r\n\x95\x5c",
     {"\x83\x65\x83\x58\x83\x67", "\x95\x5c"},
     "\x83\x65\x83\x58\x83\x67\r\n\x95\x5c\r\n"},
    // Longer than one vector step of the scanner, with the break at every offset.
    {"long_lines",
     std::string(40, 'x') + "\n" + std::string(17, 'y') + "\r" + std::string(16, 'z'),
     {std::string(40, 'x'), std::string(17, 'y'), std::string(16, 'z')},
     std::string(40, 'x') + "\r\n" + std::string(17, 'y') + "\r\n" + std::string(16, 'z') + "\r\n"},
};

// Split rows, named after their rows.
INSTANTIATE_TEST_SUITE_P(cases, line_list_split_test, testing::ValuesIn(kSplitCases),
                         [](const testing::TestParamInfo<SplitCase>& p) { return p.param.name; });

// Puts one break at each offset from 0 to 39 of a 48-byte text. The first line must be exactly as
// long as the offset, wherever the break falls in the scanner's step.
TEST(line_list_test, finds_a_break_at_every_position_of_a_vector_step) {
    for (std::size_t at = 0; at < 40; ++at) {
        for (char brk : {'\r', '\n', '\0'}) {
            std::string text(48, 'a');
            text[at] = brk;
            LineList list;
            list.SetText(text);
            // A NUL at offset 0 ends the text before any line, so nothing is left to split.
            if (brk == '\0' && at == 0) {
                EXPECT_EQ(list.Count(), 0u);
                continue;
            }
            // Stops before Get(0) if the list is empty, so no missing line is read.
            ASSERT_GE(list.Count(), 1u);
            EXPECT_EQ(list.Get(0).size(), at) << "break " << int(brk) << " at " << at;
        }
    }
}

// A second SetText discards the earlier lines instead of appending to them.
TEST(line_list_test, set_text_replaces_the_content) {
    LineList list;
    list.SetText("A\nB\nC\n");
    list.SetText("D\n");
    EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"D"}));
}

// Deleting shifts later lines down, so the old index 2 becomes 1.
TEST(line_list_test, delete_moves_later_lines_down) {
    LineList list;
    list.SetText("A\nB\nC\n");
    list.Delete(1);
    EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"A", "C"}));
}

// SafeDeleteLine deletes in-range indices and ignores the rest, including on an empty list.
TEST(line_list_test, safe_delete_ignores_indices_outside_the_list) {
    LineList list;
    list.SetText("A\nB\n");
    SafeDeleteLine(list, 2);
    // The largest size_t value also counts as outside the list.
    SafeDeleteLine(list, static_cast<std::size_t>(-1));
    EXPECT_EQ(list.Count(), 2u);
    SafeDeleteLine(list, 0);
    EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"B"}));
    LineList empty;
    SafeDeleteLine(empty, 0);
    EXPECT_EQ(empty.Count(), 0u);
}

// After KeepBytes the list is marked not whole. GetText still normalises to CRLF, while
// JoinWithOwnBreaks restores each kept line's own break: LF after A, CRLF after C, nothing after
// D, which had none.
TEST(line_list_test, kept_bytes_are_whole_lines_with_their_own_breaks) {
    LineList list;
    list.SetText("A\nB\r\nC\r\nD");
    list.KeepBytes({{0, 2}, {5, 5}, {5, 9}});
    EXPECT_FALSE(list.IsWhole());
    EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"A", "C", "D"}));
    EXPECT_EQ(list.GetText(), "A\r\nC\r\nD\r\n");
    EXPECT_EQ(list.JoinWithOwnBreaks(), "A\nC\r\nD");
    list.Delete(1);
    // A deleted line takes its own break with it, so A's LF now directly precedes D.
    EXPECT_EQ(list.JoinWithOwnBreaks(), "A\nD");
    EXPECT_EQ(list.GetText(), "A\r\nD\r\n");
}

// A buffer that grows while it is filled needs room for the old and the new one at
// once: a large capture must be joined in one allocation of exactly its size.
TEST(line_list_test, get_text_sizes_its_buffer_once) {
    // Each line is this plus its index digit, 101 bytes, so the joined text is large enough for a
    // doubled buffer to show.
    const std::string line(100, 'x');
    struct Case {
        const char* name;
        std::vector<const char*> breaks;  // after each line; the last may be ""
        std::size_t deleteLine;           // a line removed first, or none
    };
    // Marks a row with no deletion.
    constexpr std::size_t kNone = ~std::size_t{0};
    // Every row changes size on the way to CRLF. For example, six LF lines are 6 × 102 = 612 bytes
    // in and 6 × 103 = 618 out, so the join cannot just copy the input's length.
    const Case cases[] = {
        {"all_crlf", {"\r\n", "\r\n", "\r\n", "\r\n"}, kNone},
        {"one_lf", {"\r\n", "\n", "\r\n", "\r\n"}, kNone},
        {"two_lf", {"\n", "\r\n", "\n", "\r\n"}, kNone},
        {"three_lf", {"\n", "\n", "\r\n", "\n"}, kNone},
        {"all_lf", {"\n", "\n", "\n", "\n", "\n", "\n"}, kNone},
        {"lone_cr", {"\r", "\r", "\r", "\r\n"}, kNone},
        {"no_last_break", {"\n", "\n", "\n", ""}, kNone},
        {"lf_after_a_deletion", {"\n", "\r\n", "\n", "\n", "\n"}, 1},
    };
    for (const Case& c : cases) {
        std::string text;
        std::string expected;
        for (std::size_t i = 0; i < c.breaks.size(); ++i) {
            text += line + std::to_string(i) + c.breaks[i];
            // The expectation skips the deleted line, so the size computed up front must not count
            // it.
            if (i != c.deleteLine) expected += line + std::to_string(i) + "\r\n";
        }
        LineList list;
        list.SetText(text);
        if (c.deleteLine != kNone) list.Delete(c.deleteLine);
        const std::string joined = list.GetText();
        EXPECT_EQ(joined, expected) << c.name;
        // One that doubled on the way would be near twice the text.
        EXPECT_LT(joined.capacity(), joined.size() + 16) << c.name;
    }
}

// HasLoneCr is true when any CR is not directly followed by LF. "A\r\r\nB" is true because of its
// first CR, while "A\n\r\nB" has only a CRLF pair. The long rows place the pair and the lone CR at
// neighbouring offsets 31 and 32, and near the end of the text.
TEST(line_list_test, lone_cr_is_any_cr_without_lf) {
    const std::pair<std::string, bool> cases[] = {
        {"A\r\nB\r\n", false},
        {"A\nB", false},
        {"A\rB", true},
        {"A\r", true},
        {"A\r\r\nB", true},
        {"A\n\r\nB", false},
        {std::string(40, 'x') + "\r\n" + std::string(40, 'y') + "\r", true},
        {std::string(31, 'x') + "\r\n" + std::string(40, 'y'), false},
        {std::string(32, 'x') + "\r" + std::string(40, 'y'), true},
    };
    for (const auto& [text, lone] : cases) {
        LineList list;
        list.SetText(text);
        EXPECT_EQ(list.HasLoneCr(), lone) << text;
    }
    // A CR at every place of a vector step, followed by LF or not.
    for (std::size_t at = 0; at < 70; ++at) {
        // A CR at each offset up to 69 of an 80-byte text; `at + 1` always stays inside it.
        std::string text(80, 'a');
        text[at] = '\r';
        LineList list;
        list.SetText(text);
        EXPECT_TRUE(list.HasLoneCr()) << at;
        // The same text with LF right after the CR must no longer report a lone CR.
        text[at + 1] = '\n';
        list.SetText(text);
        EXPECT_FALSE(list.HasLoneCr()) << at;
    }
}

// Against the standard search, for every place of a needle and of a near miss (its
// first and last byte but not the rest) across and around the vector steps.
TEST(line_list_test, find_needle_finds_what_the_standard_search_finds) {
    // Needles of 2, 5 and 41 bytes: shorter than, near and longer than a scan step.
    for (const std::string& needle :
         {std::string("\n-"), std::string("\n--b1"), "\n--" + std::string(37, '=') + "x"}) {
        std::string nearMiss = needle;
        // A near miss keeps the needle's first and last bytes but breaks its middle, so a search
        // that checks only the ends would wrongly match it.
        nearMiss[nearMiss.size() / 2] = nearMiss.size() > 2 ? '?' : nearMiss[1];
        for (std::size_t at = 0; at < 100; ++at) {
            for (const std::string& planted : {needle, nearMiss}) {
                // The text is all '-', so every '\n' planted is followed by the bytes the needles
                // start with.
                std::string text(140, '-');
                text.replace(at, planted.size(), planted);
                // Restores the text to 140 bytes whatever the replace did, so the end of the text
                // stays at a fixed offset.
                text.resize(140);
                const std::string_view view(text);
                for (std::size_t from : {std::size_t{0}, at, at + 1}) {
                    // `last` bounds where a match may begin. `at - 1` falls just before the
                    // planted needle and must miss it. At 0 it is replaced by 0, as `at - 1` would
                    // wrap around.
                    for (std::size_t last : {std::size_t{139}, at, at + 31, at == 0 ? 0 : at - 1}) {
                        // The reference: the standard find from `from`, discarded when it starts
                        // after `last`. For example, a needle at 10 with last 9 gives npos.
                        std::size_t expected = view.find(needle, from);
                        if (expected != std::string_view::npos && expected > last)
                            expected = std::string_view::npos;
                        EXPECT_EQ(FindNeedle(view, needle, from, last), expected)
                            << needle.size() << "-byte needle, planted at " << at << " from "
                            << from << " to " << last;
                    }
                }
            }
        }
    }
    // A needle longer than the text is not found, even with `last` past the end.
    EXPECT_EQ(FindNeedle("ab", "abc", 0, 5), std::string_view::npos);
    // A one-byte needle gives npos here even though the byte is at offset 0.
    EXPECT_EQ(FindNeedle("abc", "a", 0, 5), std::string_view::npos);
}

// LowerAscii changes only A–Z. High bytes and the characters just outside the letter ranges stay.
// Length is kept, including an embedded NUL.
TEST(text_rules_test, lower_ascii_lowers_only_ascii_capitals) {
    EXPECT_EQ(LowerAscii("Content-Type"), "content-type");
    EXPECT_EQ(LowerAscii("\x80\xC0\xFF@[`{"), "\x80\xC0\xFF@[`{");
    // The trail byte 0x41 ('A') of a double-byte character is lowered like a lone letter.
    EXPECT_EQ(LowerAscii("\x83\x41"), "\x83\x61");
    EXPECT_EQ(LowerAscii(std::string("A\0B", 3)), std::string("a\0b", 3));
}

// FindText(needle, text) gives a 1-based position and 0 when the needle is not found. It is
// case-sensitive, and an empty needle also gives 0.
TEST(text_rules_test, find_text_is_one_based_and_exact) {
    EXPECT_EQ(FindText("b", "abc"), 2u);
    EXPECT_EQ(FindText("abc", "abc"), 1u);
    EXPECT_EQ(FindText("B", "abc"), 0u);
    EXPECT_EQ(FindText("", "abc"), 0u);
    EXPECT_EQ(FindText("a", ""), 0u);
    EXPECT_EQ(FindText("abcd", "abc"), 0u);
}

// CopyText(text, start, count) counts from 1. A start of 1 or less clamps to the first character
// ({0,2} gives "ab", {-5,1} gives "a"). The count clamps at the end ({4,10} gives "de"). A start
// past the end, or a count of zero or less, gives "".
TEST(text_rules_test, copy_text_clamps_start_and_count) {
    struct Case {
        // Signed values, so negative starts and counts can be passed.
        long long start, count;
        const char* expected;
    };
    const Case cases[] = {
        {1, 3, "abc"}, {2, 2, "bc"}, {0, 2, "ab"}, {-5, 1, "a"}, {4, 10, "de"},
        {5, 1, "e"},   {6, 1, ""},   {2, 0, ""},   {2, -1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CopyText("abcde", c.start, c.count), c.expected) << c.start << "," << c.count;
    }
    EXPECT_EQ(CopyText("", 1, 1), "");
}

}  // namespace
}  // namespace vornek
