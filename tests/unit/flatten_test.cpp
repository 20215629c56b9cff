// Flattening multipart messages to their first part, over a table of sample messages.
#include "mime/Flatten.h"

#include <gtest/gtest.h>

#include <string>

#include "mime/HeaderFields.h"
#include "tests/support/TestFiles.h"

namespace vornek {
namespace {

using testfiles::ToCrLf;

// Reads a fixture from the flatten folder under VORNEK_FIXTURES. An empty result fails the calling
// test but is still returned, so an empty file and a missing one look alike here.
std::string ReadFixture(const std::string& name) {
    const std::string text = testfiles::ReadFile(std::string(VORNEK_FIXTURES) + "/flatten/" + name);
    EXPECT_FALSE(text.empty()) << "missing fixture " << name;
    return text;
}

// One fixture: the file name without its extension, and the result FlattenToFirstPart must give
// for it.
struct FixtureCase {
    const char* name;
    FlattenResult result;
};

// Lets googletest name a failing case by its fixture instead of printing the struct's bytes.
std::ostream& operator<<(std::ostream& os, const FixtureCase& c) { return os << c.name; }

class flatten_fixture_test : public testing::TestWithParam<FixtureCase> {};

// Every fixture is run with LF and with CR LF line breaks: the result must not
// depend on them, and the rewritten lines always come out joined with CR LF.
TEST_P(flatten_fixture_test, gives_the_expected_message) {
    const FixtureCase& c = GetParam();
    const std::string source = ReadFixture(std::string(c.name) + ".eml");
    for (const std::string& text : {source, ToCrLf(source)}) {
        LineList lines;
        lines.SetText(text);
        // Taken before flattening so that a refusal can be checked to have left every line in
        // place.
        const std::string before = lines.GetText();
        // Here the Content-Type value comes from the message's own lines; the tests further down
        // hand it over as the host would.
        const std::string ctValue = HeaderFieldValue(lines, "Content-Type");
        // Every fixture in the table must be multipart: one that is not stops this case here
        // rather than testing a refusal.
        ASSERT_TRUE(IsMultipartValue(ctValue)) << ctValue;

        EXPECT_EQ(FlattenToFirstPart(lines, ctValue), c.result);
        if (c.result == FlattenResult::Rewritten) {
            // The expected file is passed through ToCrLf, so it may be stored with LF breaks and
            // still match the CR LF output.
            EXPECT_EQ(lines.GetText(), ToCrLf(ReadFixture(std::string(c.name) + ".expected")));
        } else {
            EXPECT_EQ(lines.GetText(), before) << "a refused message must stay untouched";
        }
    }
}

// The names double as test names through the generator given to INSTANTIATE_TEST_SUITE_P, so each
// must be unique and made only of letters, digits and underscores. Each needs a .eml file, and
// each Rewritten case also needs a .expected file beside it.
const FixtureCase kFixtures[] = {
    {"worked_example", FlattenResult::Rewritten},
    {"boundary_on_ct_line", FlattenResult::Rewritten},
    {"epilogue_and_three_parts", FlattenResult::Rewritten},
    {"single_part_with_close", FlattenResult::Rewritten},
    {"missing_close_two_parts", FlattenResult::Rewritten},
    {"single_part_no_close", FlattenResult::Rewritten},
    {"letter_case", FlattenResult::Rewritten},
    {"dkim_mentions_content_type", FlattenResult::Rewritten},
    {"unquoted_boundary_and_more_params", FlattenResult::Rewritten},
    {"boundary_in_body_text", FlattenResult::Rewritten},
    {"nested_alternative_in_mixed", FlattenResult::Rewritten},
    {"content_field_duplicates", FlattenResult::Rewritten},
    {"part_without_header", FlattenResult::Rewritten},
    {"signed", FlattenResult::SignedOrEncrypted},
    {"encrypted", FlattenResult::SignedOrEncrypted},
    {"signed_inside_mixed", FlattenResult::SignedOrEncrypted},
    {"nested_reuses_outer_boundary", FlattenResult::NotRecognised},
    {"digest_without_part_type", FlattenResult::NotRecognised},
    {"no_header_end", FlattenResult::NotRecognised},
    {"delimiter_in_header", FlattenResult::NotRecognised},
    {"no_first_delimiter", FlattenResult::NotRecognised},
    {"no_boundary", FlattenResult::NotRecognised},
    {"part_header_not_ended", FlattenResult::NotRecognised},
    {"close_before_first_part", FlattenResult::NotRecognised},
    {"not_a_header_line", FlattenResult::NotRecognised},
    {"mbox_envelope_line", FlattenResult::Rewritten},
    {"blank_before_colon", FlattenResult::NotRecognised},
    {"two_content_types", FlattenResult::NotRecognised},
    {"two_content_types_in_part", FlattenResult::NotRecognised},
    {"boundary_ends_in_blank", FlattenResult::NotRecognised},
    {"lone_cr_in_header", FlattenResult::NotRecognised},
    {"cr_cr_lf", FlattenResult::NotRecognised},
    {"multipart_quoted_printable", FlattenResult::Rewritten},
    {"epilogue_after_base64", FlattenResult::Rewritten},
    {"html_first", FlattenResult::HtmlOnly},
    {"attachment_first", FlattenResult::NoPlainTextPart},
    {"nested_epilogue_lookalike", FlattenResult::NotRecognised},
    {"nested_with_epilogues", FlattenResult::Rewritten},
    {"empty_part_before_close", FlattenResult::NotRecognised},
    {"delimiter_after_close", FlattenResult::NotRecognised},
    {"part_repeats_sender_and_subject", FlattenResult::NotRecognised},
    {"text_after_boundary", FlattenResult::NotRecognised},
    {"boundary_folded_behind_lookalike", FlattenResult::NotRecognised},
    {"two_encodings_in_part", FlattenResult::NotRecognised},
    // The content is in what the rewrite would drop: a blank text, an attached file
    // standing first, a signature or an encrypted payload among the parts.
    {"blank_text_beside_html", FlattenResult::NoPlainTextPart},
    {"blank_base64_text", FlattenResult::NoPlainTextPart},
    {"blank_quoted_printable_text", FlattenResult::NoPlainTextPart},
    {"attached_text_first", FlattenResult::NoPlainTextPart},
    {"encrypted_turned_mixed", FlattenResult::SignedOrEncrypted},
    {"signature_part_in_mixed", FlattenResult::SignedOrEncrypted},
    {"inline_text_with_filename", FlattenResult::Rewritten},
    {"text_starting_with_blank_lines", FlattenResult::Rewritten},
    {"base64_text_with_content", FlattenResult::Rewritten},
    {"content_type_text_without_subtype", FlattenResult::Rewritten},
};

// The last argument turns each parameter into its fixture name, which becomes the last part of the
// generated test's name.
INSTANTIATE_TEST_SUITE_P(fixtures, flatten_fixture_test, testing::ValuesIn(kFixtures),
                         [](const testing::TestParamInfo<FixtureCase>& p) { return p.param.name; });

// The host hands over the Content-Type value itself; the flattening takes the
// boundary from that value, not from the lines.
TEST(flatten_test, worked_example_with_the_host_value_gives_twelve_lines) {
    LineList lines;
    lines.SetText(ReadFixture("worked_example.eml"));
    // The fixture reads as 26 lines. The rewrite leaves the 12 listed below, among them a
    // text/plain Content-Type folded over two lines and the part's body.
    ASSERT_EQ(lines.Count(), 26u);
    // The value carries a tab after the semicolon and a quoted boundary, the form a host may pass
    // it in.
    ASSERT_EQ(FlattenToFirstPart(lines, "multipart/alternative;\tboundary=\"----=_Part_01\""),
              FlattenResult::Rewritten);
    const char* const expected[] = {
        "Return-Path: <taro@example.jp>",
        "From: Taro Yamada <taro@example.jp>",
        "Subject: test",
        "MIME-Version: 1.0",
        "X-Mailer: Example Mailer 1.0",
        "Content-Type: text/plain;",
        "\tcharset=\"iso-2022-jp\"",
        "Content-Transfer-Encoding: 7bit",
        "",
        "Hello",
        "",
        "",
    };
    // Checked with ASSERT so the loop below never reads past the end of expected.
    ASSERT_EQ(lines.Count(), std::size(expected));
    for (std::size_t i = 0; i < lines.Count(); ++i) EXPECT_EQ(lines.Get(i), expected[i]) << i;
}

TEST(flatten_test, refuses_values_that_do_not_describe_the_message) {
    const std::string source = ReadFixture("boundary_on_ct_line.eml");
    const char* const values[] = {
        "",                                       // no value from the host
        "text/plain",                             // not multipart
        "text/plain; x=\"multipart/\"",           // mentions multipart only in a parameter
        "multipart/alternative",                  // no boundary
        "multipart/alternative; boundary=\"\"",   // empty boundary
        "multipart/alternative; boundary=\"b\"",  // a boundary the body does not use
        "multipart/alternative; boundary=\"b1",   // unterminated quote
    };
    // A fresh LineList for each value, so that a change made under one value cannot carry over
    // into the next check.
    for (const char* value : values) {
        LineList lines;
        lines.SetText(source);
        EXPECT_EQ(FlattenToFirstPart(lines, value), FlattenResult::NotRecognised) << value;
        // GetText gives CR LF breaks, so even an untouched message is compared with the CR LF form
        // of its source.
        EXPECT_EQ(lines.GetText(), ToCrLf(source)) << value;
    }
}

// The host's copy of the value is cut at 1023 bytes; a boundary cut short must not
// be taken for the message's own.
TEST(flatten_test, a_host_value_that_differs_from_the_field_is_not_recognised) {
    // The field names the boundary abcdef while the body's delimiters use abc, so only a value cut
    // short to abc would seem to fit the body.
    const std::string source =
        "From: a@b\r\nContent-Type: multipart/alternative; boundary=\"abcdef\"\r\n\r\n"
        "--abc\r\nContent-Type: text/plain\r\n\r\nnot a part of this message\r\n"
        "--abc--\r\n";
    LineList lines;
    lines.SetText(source);
    EXPECT_EQ(FlattenToFirstPart(lines, "multipart/alternative; boundary=\"abc\""),
              FlattenResult::NotRecognised);
    // The source already has CR LF breaks, so it is compared as it stands.
    EXPECT_EQ(lines.GetText(), source);
}

TEST(flatten_test, empty_and_header_only_messages_are_not_recognised) {
    // Three inputs with no body: nothing at all, one empty line, and a lone header field with no
    // empty line after it.
    for (const char* text : {"", "\r\n", "Content-Type: multipart/mixed; boundary=\"x\"\r\n"}) {
        LineList lines;
        lines.SetText(text);
        const std::string before = lines.GetText();
        EXPECT_EQ(FlattenToFirstPart(lines, "multipart/mixed; boundary=\"x\""),
                  FlattenResult::NotRecognised);
        EXPECT_EQ(lines.GetText(), before);
    }
}

// `depth` multipart levels, each the first part of the one above, around a text part.
std::string NestedMessage(int depth) {
    // Worked for a depth of 2: the message header names b0, then --b0 opens a part whose header
    // names b1, then --b1 opens a text/plain part holding the line text, and the closes --b1-- and
    // --b0-- follow from the inside out.
    std::string m = "From: a@example.com\r\nContent-Type: multipart/mixed; boundary=\"b0\"\r\n";
    for (int level = 0; level < depth; ++level) {
        const std::string inner =
            level + 1 < depth ? "multipart/mixed; boundary=\"b" + std::to_string(level + 1) + "\""
                              : "text/plain";
        // The leading CR LF is the empty line that ends the header above, before the next
        // delimiter opens a part.
        m += "\r\n--b" + std::to_string(level) + "\r\nContent-Type: " + inner + "\r\n";
    }
    m += "\r\ntext\r\n";
    for (int level = depth - 1; level >= 0; --level) m += "--b" + std::to_string(level) + "--\r\n";
    return m;
}

TEST(flatten_test, nesting_is_followed_to_a_bounded_depth) {
    struct Case {
        int depth;
        FlattenResult result;
    };
    // Depth counts the multipart levels, the message itself included. kMaxMultipartDepth of them
    // are followed down to the text, one more is refused, and so is a nesting far beyond the
    // bound.
    for (const Case c :
         {Case{2, FlattenResult::Rewritten}, Case{kMaxMultipartDepth, FlattenResult::Rewritten},
          Case{kMaxMultipartDepth + 1, FlattenResult::NotRecognised},
          Case{100000, FlattenResult::NotRecognised}}) {
        LineList lines;
        lines.SetText(NestedMessage(c.depth));
        const std::string before = lines.GetText();
        ASSERT_EQ(FlattenToFirstPart(lines, "multipart/mixed; boundary=\"b0\""), c.result)
            << c.depth;
        if (c.result == FlattenResult::Rewritten) {
            // Every level is flattened away: the header keeps its From line, takes the innermost
            // part's Content-Type, and no delimiter or close is left.
            EXPECT_EQ(lines.GetText(),
                      "From: a@example.com\r\nContent-Type: text/plain\r\n\r\ntext\r\n");
        } else {
            EXPECT_EQ(lines.GetText(), before);
        }
    }
}

// A header of more fields than any real message has is not read: its records would
// cost many times its size. The bound holds for the message header, for a part's
// header and for what they bring together.
TEST(flatten_test, headers_are_held_to_a_bounded_number_of_fields) {
    // Builds n one-line fields, each the same eight bytes.
    const auto fields = [](std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += "X-A: b\r\n";
        return out;
    };
    const std::string type = "Content-Type: multipart/mixed; boundary=\"b\"\r\n";
    // Puts `top` fields before the multipart Content-Type in the message header and `part` fields
    // in the header of its only part.
    const auto message = [&](std::size_t top, std::size_t part) {
        return fields(top) + type + "\r\n--b\r\n" + fields(part) + "\r\ntext\r\n--b--\r\n";
    };
    struct Case {
        std::size_t top;
        std::size_t part;
        FlattenResult result;
    };
    // The message header counts its Content-Type too: kMaxHeaderFields - 1 added fields make
    // kMaxHeaderFields in all and pass, and one more is refused. A part header passes with
    // kMaxHeaderFields fields. The last pair splits the fields between both headers: half and half
    // pass, while two more in the part are refused.
    for (const Case c :
         {Case{kMaxHeaderFields - 1, 0, FlattenResult::Rewritten},
          Case{kMaxHeaderFields, 0, FlattenResult::NotRecognised},
          Case{0, kMaxHeaderFields, FlattenResult::Rewritten},
          Case{0, kMaxHeaderFields + 1, FlattenResult::NotRecognised},
          Case{kMaxHeaderFields / 2, kMaxHeaderFields / 2, FlattenResult::Rewritten},
          Case{kMaxHeaderFields / 2, kMaxHeaderFields / 2 + 2, FlattenResult::NotRecognised}}) {
        LineList lines;
        lines.SetText(message(c.top, c.part));
        EXPECT_EQ(FlattenToFirstPart(lines, "multipart/mixed; boundary=\"b\""), c.result)
            << c.top << " + " << c.part;
    }
}

// A field folded over more bytes than any real one is not read either: reading its
// value cost a record for each of its lines.
TEST(flatten_test, fields_are_held_to_a_bounded_length) {
    const std::string type = "Content-Type: multipart/mixed; boundary=\"b\"\r\n";
    const std::string body = "\r\n--b\r\n\r\ntext\r\n--b--\r\n";
    // Builds an X-Long field folded over continuation lines of four bytes each, adding one while
    // the size plus three stays within `bytes`. For 15: the first line is 11 bytes, 14 fits so one
    // continuation is added, and 18 does not, leaving 15 bytes in all.
    const auto folded = [](std::size_t bytes) {
        std::string field = "X-Long: a\r\n";
        while (field.size() + 3 <= bytes) field += " a\r\n";
        return field;
    };
    struct Case {
        std::string text;
        FlattenResult result;
    };
    // The second and third cases put the over-long field before and after the Content-Type, both
    // within the message header since the body opens with its empty line. The last case is one
    // unfolded line longer than kMaxFieldBytes.
    const Case cases[] = {
        {folded(kMaxFieldBytes) + type + body, FlattenResult::Rewritten},
        {folded(kMaxFieldBytes + 3) + type + body, FlattenResult::NotRecognised},
        {type + folded(kMaxFieldBytes + 3) + body, FlattenResult::NotRecognised},
        {"X-Long: " + std::string(kMaxFieldBytes, 'a') + "\r\n" + type + body,
         FlattenResult::NotRecognised},
    };
    for (const Case& c : cases) {
        LineList lines;
        lines.SetText(c.text);
        EXPECT_EQ(FlattenToFirstPart(lines, "multipart/mixed; boundary=\"b\""), c.result)
            << c.text.size();
    }
}

// The type is matched without regard to letter case; a bare multipart with no subtype is not taken
// as multipart, and neither is an empty value.
TEST(flatten_test, multipart_is_judged_by_the_lowered_value) {
    EXPECT_TRUE(IsMultipartValue("Multipart/Alternative; boundary=x"));
    EXPECT_TRUE(IsMultipartValue("MULTIPART/MIXED"));
    EXPECT_FALSE(IsMultipartValue("text/plain"));
    EXPECT_FALSE(IsMultipartValue("multipart"));
    EXPECT_FALSE(IsMultipartValue(""));
}

}  // namespace
}  // namespace vornek
