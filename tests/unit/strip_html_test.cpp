// Removing the HTML alternatives of messages, over a table of small messages and their
// exact results, whole and read in pieces as vornek reads a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/FlattenMessage.h"
#include "mime/Flatten.h"
#include "mime/StripHtml.h"
#include "tests/support/MemorySource.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WholeMessage.h"

namespace vornek {
namespace {

using testfiles::ToCrLf;

// One table row: name doubles as the test name through the instantiation lambda, so it must keep
// to letters, digits and underscores; result is what StripHtmlAlternatives must return for the
// message.
struct Case {
    const char* name;
    const char* message;
    StripHtmlResult result;
    const char* expected;  // the rewritten message; unused when it stays unchanged
};

// Lets failure messages print the row's name instead of its bytes.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// Shared pieces of the messages below.
#define TOP "From: a@example.jp\nSubject: hi\nMIME-Version: 1.0\n"
// Each piece ends in a line break, so pasting them together always yields whole lines; PLAIN is
// the part each Rewritten row expects to survive.
#define PLAIN "Content-Type: text/plain; charset=utf-8\n\nHello\n"
#define HTML "Content-Type: text/html; charset=utf-8\n\n<p>Hello</p>\n"
// The PDF part names a file in its Content-Type but has no Content-Disposition.
#define PDF                                                                              \
    "Content-Type: application/pdf; name=\"x.pdf\"\nContent-Transfer-Encoding: base64\n" \
    "\nJVBERi0xLjQK\n"
// A complete, closed alternative of PLAIN then HTML under boundary a; it starts with its own
// Content-Type, so placed after a delimiter line it forms a whole nested part.
#define ALTERNATIVE \
    "Content-Type: multipart/alternative; boundary=\"a\"\n\n--a\n" PLAIN "--a\n" HTML "--a--\n"

// Rows are grouped by outcome: first the Rewritten ones with the exact message expected, where an
// alternative, or a related holding only images for the HTML, collapses to its plain part with
// that part's header in place of the multipart's, so TOP plus an alternative with a preamble
// becomes TOP PLAIN; then rows left alone for want of HTML to remove, for a signature, or for lack
// of usable plain text; last those whose structure is not recognised.
const Case kCases[] = {
    {"alternative_at_the_top",
     TOP "Content-Type: multipart/alternative; boundary=\"a\"\n\npreamble\n--a\n" PLAIN "--a\n" HTML
         "--a--\n",
     StripHtmlResult::Rewritten, TOP PLAIN},
    {"html_first",
     TOP "Content-Type: multipart/alternative; boundary=\"a\"\n\n--a\n" HTML "--a\n" PLAIN
         "--a--\n",
     StripHtmlResult::Rewritten, TOP PLAIN},
    {"in_mixed_with_a_pdf",
     TOP "Content-Type: multipart/mixed; boundary=\"m\"\n\npreamble\n--m\n" ALTERNATIVE
         "\n--m\n" PDF "--m--\nepilogue\n",
     StripHtmlResult::Rewritten,
     TOP "Content-Type: multipart/mixed; boundary=\"m\"\n\npreamble\n--m\n" PLAIN "\n--m\n" PDF
         "--m--\nepilogue\n"},
    // The related's images served only the HTML.
    {"in_related_with_images",
     TOP "Content-Type: multipart/related; boundary=\"r\"; type=\"multipart/alternative\"\n\n"
         "--r\n" ALTERNATIVE "--r\nContent-Type: image/png\nContent-ID: <i1>\n\niVBO\n"
         "--r\nContent-Type: image/png\nContent-ID: <i2>\n\niVBO\n--r--\n",
     StripHtmlResult::Rewritten, TOP PLAIN},
    {"related_inside_alternative",
     TOP "Content-Type: multipart/alternative; boundary=\"a\"\n\n--a\n" PLAIN
         "--a\nContent-Type: multipart/related; boundary=\"r\"\n\n--r\n" HTML
         "--r\nContent-Type: image/png\nContent-Location: logo.png\n\niVBO\n--r--\n--a--\n",
     StripHtmlResult::Rewritten, TOP PLAIN},
    // A related that holds an attachment, or a part the HTML cannot refer to, keeps
    // its HTML: the attachment would go with it.
    {"attachment_in_related_around_the_alternative",
     TOP "Content-Type: multipart/related; boundary=\"r\"\n\n--r\n" ALTERNATIVE
         "--r\nContent-Type: application/pdf; name=x.pdf\nContent-ID: <p1>\n"
         "Content-Disposition: attachment; filename=x.pdf\n\nJVBERi0xLjQK\n--r--\n",
     StripHtmlResult::NothingToRemove, nullptr},
    {"part_without_content_id_in_related_inside_alternative",
     TOP "Content-Type: multipart/alternative; boundary=\"a\"\n\n--a\n" PLAIN
         "--a\nContent-Type: multipart/related; boundary=\"r\"\n\n--r\n" HTML "--r\n" PDF
         "--r--\n--a--\n",
     StripHtmlResult::NothingToRemove, nullptr},
    {"nested_mixed_inside_mixed",
     TOP "Content-Type: multipart/mixed; boundary=\"m\"\n\n--m\n"
         "Content-Type: multipart/mixed; boundary=\"n\"\n\n--n\n" ALTERNATIVE
         "--n\nContent-Type: image/png\n\niVBO\n--n--\n--m\n" PDF "--m--\n",
     StripHtmlResult::Rewritten,
     TOP "Content-Type: multipart/mixed; boundary=\"m\"\n\n--m\n"
         "Content-Type: multipart/mixed; boundary=\"n\"\n\n--n\n" PLAIN
         "--n\nContent-Type: image/png\n\niVBO\n--n--\n--m\n" PDF "--m--\n"},
    {"two_alternatives_in_mixed",
     TOP "Content-Type: multipart/mixed; boundary=\"m\"\n\n--m\n" ALTERNATIVE "--m\n"
         "Content-Type: multipart/alternative; boundary=\"b\"\n\n--b\n" HTML "--b\n" PLAIN
         "--b--\n--m--\n",
     StripHtmlResult::Rewritten,
     TOP "Content-Type: multipart/mixed; boundary=\"m\"\n\n--m\n" PLAIN "--m\n" PLAIN "--m--\n"},
    // The part's own fields stay with it; its transfer encoding replaces the
    // alternative's, and the text after base64 (the epilogue) goes.
    {"base64_plain_text",
     TOP "Content-Type: multipart/mixed; boundary=\"m\"\n\n--m\n"
         "Content-Type: multipart/alternative; boundary=\"a\"\n"
         "Content-Transfer-Encoding: 7bit\nContent-ID: <alt>\n\n--a\n"
         "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\n"
         "SGVsbG8K\n--a\n" HTML "--a--\nepilogue\n--m\n" PDF "--m--\n",
     StripHtmlResult::Rewritten,
     TOP "Content-Type: multipart/mixed; boundary=\"m\"\n\n--m\nContent-ID: <alt>\n"
         "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\n"
         "SGVsbG8K\n--m\n" PDF "--m--\n"},
    // A transfer encoding that described the multipart would have the text decoded.
    {"message_level_encoding_goes",
     TOP "Content-Transfer-Encoding: quoted-printable\n"
         "Content-Type: multipart/alternative; boundary=\"a\"\n\n--a\n" PLAIN "--a\n" HTML
         "--a--\n",
     StripHtmlResult::Rewritten, TOP PLAIN},
    {"missing_closing_delimiter_of_the_inner_alternative",
     TOP "Content-Type: multipart/mixed; boundary=\"m\"\n\n--m\n"
         "Content-Type: multipart/alternative; boundary=\"a\"\n\n--a\n" PLAIN "--a\n" HTML
         "--m\n" PDF "--m--\n",
     StripHtmlResult::Rewritten,
     TOP "Content-Type: multipart/mixed; boundary=\"m\"\n\n--m\n" PLAIN "--m\n" PDF "--m--\n"},
    {"envelope_line_stays", "From a@example.jp Sat Dec 12 10:00:00 2026\n" TOP ALTERNATIVE,
     StripHtmlResult::Rewritten, "From a@example.jp Sat Dec 12 10:00:00 2026\n" TOP PLAIN},

    {"calendar_invitation",
     TOP "Content-Type: multipart/alternative; boundary=\"a\"\n\n--a\n" PLAIN "--a\n" HTML
         "--a\nContent-Type: text/calendar; method=REQUEST\n\nBEGIN:VCALENDAR\n--a--\n",
     StripHtmlResult::NothingToRemove, nullptr},
    {"attached_message_holding_an_alternative",
     TOP "Content-Type: multipart/mixed; boundary=\"m\"\n\n--m\n" PLAIN
         "--m\nContent-Type: message/rfc822\n\nFrom: b@example.jp\n" ALTERNATIVE "--m--\n",
     StripHtmlResult::NothingToRemove, nullptr},
    {"plain_text_and_attachment_only",
     TOP "Content-Type: multipart/mixed; boundary=\"m\"\n\n--m\n" PLAIN "--m\n" PDF "--m--\n",
     StripHtmlResult::NothingToRemove, nullptr},
    {"signed",
     TOP "Content-Type: multipart/signed; boundary=\"s\"; protocol=\"application/pgp-signature\""
         "\n\n--s\n" ALTERNATIVE "--s\nContent-Type: application/pgp-signature\n\nsig\n--s--\n",
     StripHtmlResult::SignedOrEncrypted, nullptr},
    // Mail servers turn multipart/signed into multipart/mixed.
    {"signature_part_in_mixed",
     TOP "Content-Type: multipart/mixed; boundary=\"m\"\n\n--m\n" ALTERNATIVE
         "--m\nContent-Type: application/pkcs7-signature\n\nsig\n--m--\n",
     StripHtmlResult::SignedOrEncrypted, nullptr},
    {"signed_deep_inside",
     TOP "Content-Type: multipart/mixed; boundary=\"m\"\n\n--m\n" ALTERNATIVE
         "--m\nContent-Type: multipart/encrypted; boundary=\"e\"\n\n--e\n" PLAIN "--e--\n--m--\n",
     StripHtmlResult::SignedOrEncrypted, nullptr},
    {"blank_plain_text",
     TOP "Content-Type: multipart/alternative; boundary=\"a\"\n\n--a\n"
         "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n"
         " \t\n=0D=0A=20\n--a\n" HTML "--a--\n",
     StripHtmlResult::HtmlOnly, nullptr},
    // Longer than the skim keeps: read in pieces, its stand-in must be blank too.
    {"long_blank_plain_text_in_base64",
     TOP "Content-Type: multipart/alternative; boundary=\"a\"\n\n--a\n"
         "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\n"
         "ICAgDQogIA0KICAgDQogIA0KICAgDQogIA0KICAgDQogIA0KICAgDQogIA0KICAgDQogIA0K\n"
         "ICAgDQogIA0KICAgDQogIA0KICAgDQogIA0KICAgDQogIA0KICAgDQogIA0KICAgDQogIA0K\n"
         "ICAgDQogIA0KICAgDQogIA0KICAgDQogIA0KICAgDQogIA0KICAgDQogIA0KICAgDQogIA0K\n"
         "--a\n" HTML "--a--\n",
     StripHtmlResult::HtmlOnly, nullptr},
    {"html_only",
     TOP "Content-Type: multipart/related; boundary=\"r\"\n\n--r\n" HTML
         "--r\nContent-Type: image/png\n\niVBO\n--r--\n",
     StripHtmlResult::HtmlOnly, nullptr},
    {"plain_text_as_an_attachment",
     TOP "Content-Type: multipart/alternative; boundary=\"a\"\n\n--a\n"
         "Content-Type: text/plain\nContent-Disposition: attachment; filename=a.txt\n\nHello\n"
         "--a\n" HTML "--a--\n",
     StripHtmlResult::HtmlOnly, nullptr},

    {"two_content_types_in_a_part",
     TOP "Content-Type: multipart/alternative; boundary=\"a\"\n\n--a\n"
         "Content-Type: text/html\n" PLAIN "--a\n" HTML "--a--\n",
     StripHtmlResult::NotRecognised, nullptr},
    {"related_with_start",
     TOP "Content-Type: multipart/related; boundary=\"r\"; start=\"<p2>\"\n\n--r\n"
         "Content-Type: image/png\n\niVBO\n--r\nContent-ID: <p2>\n" ALTERNATIVE "--r--\n",
     StripHtmlResult::NotRecognised, nullptr},
    {"inner_first_delimiter_missing",
     TOP "Content-Type: multipart/mixed; boundary=\"m\"\n\n--m\n"
         "Content-Type: multipart/alternative; boundary=\"a\"\n\nno parts\n--m--\n",
     StripHtmlResult::NotRecognised, nullptr},
    {"part_header_not_ended",
     TOP "Content-Type: multipart/mixed; boundary=\"m\"\n\n--m\n" ALTERNATIVE
         "--m\nContent-Type: image/png\niVBO\n--m--\n",
     StripHtmlResult::NotRecognised, nullptr},
    {"blank_before_colon_in_a_part",
     TOP "Content-Type: multipart/alternative; boundary=\"a\"\n\n--a\n"
         "Content-Type : text/plain\n\nHello\n--a\n" HTML "--a--\n",
     StripHtmlResult::NotRecognised, nullptr},
    {"boundary_ends_in_a_blank",
     TOP "Content-Type: multipart/alternative; boundary=\"a \"\n\n--a \n" PLAIN "--a \n" HTML
         "--a --\n",
     StripHtmlResult::NotRecognised, nullptr},
    {"cr_without_lf",
     TOP "Content-Type: multipart/alternative; boundary=\"a\"\n\n--a\n"
         "Content-Type: text/plain\n\nHel\rlo\n--a\n" HTML "--a--\n",
     StripHtmlResult::NotRecognised, nullptr},
    {"plain_part_repeats_the_subject",
     TOP "Content-Type: multipart/alternative; boundary=\"a\"\n\n--a\nSubject: other\n" PLAIN
         "--a\n" HTML "--a--\n",
     StripHtmlResult::NotRecognised, nullptr},
    // In a digest a part without a type is an attached message, not text.
    {"untyped_plain_text_lifted_into_a_digest",
     TOP "Content-Type: multipart/digest; boundary=\"d\"\n\n--d\n"
         "Content-Type: multipart/alternative; boundary=\"a\"\n\n--a\n\nHello\n--a\n" HTML
         "--a--\n--d--\n",
     StripHtmlResult::NotRecognised, nullptr},
    {"empty_part_before_the_close",
     TOP "Content-Type: multipart/alternative; boundary=\"a\"\n\n--a\n" PLAIN "--a\n" HTML
         "--a\n--a--\n",
     StripHtmlResult::NotRecognised, nullptr},
};

// Parameterised over kCases; both tests below run once per row.
class strip_html_test : public testing::TestWithParam<Case> {};

// Every case runs with LF and with CR LF line breaks: the result keeps each line's own.
TEST_P(strip_html_test, gives_the_expected_message) {
    // Each row runs twice, with LF and with CR LF breaks, the expected text converted the same way
    // as the input.
    const Case& c = GetParam();
    for (bool crlf : {false, true}) {
        const std::string source = crlf ? ToCrLf(c.message) : std::string(c.message);
        LineList lines;
        lines.SetText(source);
        // StripHtmlAlternatives works on the LineList in place and returns its verdict.
        EXPECT_EQ(StripHtmlAlternatives(lines), c.result) << (crlf ? "CR LF" : "LF");
        if (c.result == StripHtmlResult::Rewritten) {
            const std::string expected = crlf ? ToCrLf(c.expected) : std::string(c.expected);
            EXPECT_EQ(lines.JoinWithOwnBreaks(), expected) << (crlf ? "CR LF" : "LF");
        } else {
            // Any result but Rewritten must leave the lines exactly as given, byte for byte.
            EXPECT_EQ(lines.JoinWithOwnBreaks(), source) << "a message left alone stays whole";
        }
    }
}

using testfiles::MemorySource;

// Each case is also run with a line longer than the skim keeps after every line of
// a body, so that stand-ins take the place of the texts, the HTML and the images.
TEST_P(strip_html_test, gives_the_same_read_in_pieces) {
    // Builds a copy of the row in which every body line is followed by a 200-byte line of x's.
    const Case& c = GetParam();
    std::string padded;
    bool inBody = false;
    // Each message in the table ends in a line break, so every slice taken up to '\n' is one whole
    // line including its break.
    for (std::size_t at = 0; at < std::string_view(c.message).size();) {
        const std::string_view rest = std::string_view(c.message).substr(at);
        const std::string_view line = rest.substr(0, rest.find('\n') + 1);
        padded += line;
        // A blank line opens a body and a line starting with "--" closes it, so header lines of
        // the message and of each part, and epilogue lines after a closing delimiter, are never
        // padded; after "--a", the part's header and its blank line, "Hello" gets an x line after
        // it.
        if (line == "\n") inBody = true;
        if (line.rfind("--", 0) == 0) inBody = false;
        if (inBody && line != "\n") padded += std::string(200, 'x') + "\n";
        at += line.size();
    }
    // Three inputs: the row as written, the padded copy with LF, and the padded copy in CR LF.
    for (const std::string& text : {std::string(c.message), padded, ToCrLf(padded)}) {
        // The whole-message reading is the reference every piece size must match in verdict,
        // reason and bytes.
        const testfiles::WholeOutcome whole =
            testfiles::FlattenWhole(text, cli::Rewrite::StripHtml);
        // Piece sizes run from single bytes, which cut every line and every delimiter, up to 4096.
        for (std::size_t size : {1, 3, 16, 4096}) {
            MemorySource source(text);
            const cli::FlattenedInPieces read =
                cli::FlattenInPieces(source, size, cli::Rewrite::StripHtml);
            std::string out;
            // When nothing is rewritten out stays empty, so the check below then also requires the
            // whole reading's text to be empty.
            if (read.outcome.rewritten) read.WriteTo([&out](std::string_view b) { out += b; });
            EXPECT_EQ(read.outcome.rewritten, whole.rewritten) << "pieces of " << size;
            EXPECT_EQ(read.outcome.reason, whole.reason) << "pieces of " << size;
            EXPECT_EQ(out, whole.text) << "pieces of " << size;
        }
    }
}

// The lambda names each instance after its row.
INSTANTIATE_TEST_SUITE_P(cases, strip_html_test, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& p) { return p.param.name; });

// Wraps ALTERNATIVE in depth levels of multipart/mixed with boundaries b0, b1 and so on, each
// opened by one delimiter and never closed; depth 2 gives mixed b0 holding mixed b1 holding the
// alternative, so depth plus one multiparts in all.
std::string Nested(int depth) {
    std::string text = TOP;
    for (int i = 0; i < depth; ++i)
        text += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\n\n--b" +
                std::to_string(i) + "\n";
    return text + ALTERNATIVE;
}

// Real mail nests three or four levels; deeper is not recognised, so no message
// makes the rewrite read its bytes more than that many times.
TEST(strip_html_depth_test, nesting_is_bounded) {
    // kMaxMultipartDepth minus one mixed levels plus the alternative make kMaxMultipartDepth
    // multiparts, which are rewritten; one more level is refused. SetText replaces the lines, so
    // the same LineList serves both checks.
    LineList lines;
    lines.SetText(Nested(kMaxMultipartDepth - 1));
    EXPECT_EQ(StripHtmlAlternatives(lines), StripHtmlResult::Rewritten);
    lines.SetText(Nested(kMaxMultipartDepth));
    EXPECT_EQ(StripHtmlAlternatives(lines), StripHtmlResult::NotRecognised);
}

}  // namespace
}  // namespace vornek
