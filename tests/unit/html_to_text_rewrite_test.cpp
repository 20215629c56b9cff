// `--html-to-text`: HTML without a plain-text alternative rewritten as a text part, by
// flatten and strip-html, over a table of small messages and their exact results,
// read in pieces as vornek reads a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/FlattenMessage.h"
#include "cli/HtmlConverter.h"
#include "tests/support/MemorySource.h"
#include "tests/support/TestFiles.h"

namespace vornek::cli {
namespace {

using testfiles::ToCrLf;

using testfiles::MemorySource;

// What the helper returns: a single text field carries either the rewritten message or the refusal
// reason, so a table row compares one string whatever the outcome.
struct Result {
    bool rewritten;
    std::string text;  // the rewritten message, or why it stayed unchanged
};

// Runs one message through the flatten-in-pieces path. `pieces` sets how the reading of the source
// is split. A null `html` leaves the HTML-to-text option off. On refusal it returns the outcome's
// reason. Otherwise it collects the streamed output into one string.
Result Rewrite(const std::string& message, cli::Rewrite rewrite, std::size_t pieces,
               const HtmlConverter* html) {
    MemorySource source(message);
    // The rewrite kind chooses between flatten and strip-html. Both take the same converter
    // pointer, so one table covers both.
    const FlattenedInPieces done = FlattenInPieces(source, pieces, rewrite, html);
    // A refused message yields its reason in place of the text, which is what the `expected`
    // column holds for rows with `rewritten` false.
    if (!done.outcome.rewritten) return {false, done.outcome.reason};
    std::string text;
    // WriteTo hands the result over in chunks through the callback. Appending each chunk rebuilds
    // the whole message, whatever the chunk sizes.
    done.WriteTo([&text](std::string_view bytes) { text += bytes; });
    // Size() is reported apart from the written bytes, so it must agree with what WriteTo actually
    // produced. Otherwise a caller that sizes its output from Size() would be wrong.
    EXPECT_EQ(done.Size(), text.size());
    return {true, text};
}

// One table row. `rewrite` picks flatten or strip-html. `rewritten` says which of the two meanings
// `expected` has.
struct Case {
    const char* name;
    cli::Rewrite rewrite;
    std::string message;
    bool rewritten;
    std::string expected;  // the rewritten message, or the reason it stays unchanged
};

// Lets the test framework print a failing parameter by its name rather than by its message bytes.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// Short aliases keep the table rows below readable.
constexpr cli::Rewrite kFlatten = cli::Rewrite::Flatten;
constexpr cli::Rewrite kStrip = cli::Rewrite::StripHtml;

// Shared pieces of the messages below.
#define TOP "From: a@example.jp\nSubject: hi\nMIME-Version: 1.0\n"
// An HTML leaf whose rendering is the line "Hello world", the body that CONVERTED expects.
#define HTML "Content-Type: text/html; charset=utf-8\n\n<p>Hello <b>world</b></p>\n"
// A plain-text leaf whose body is only a space. The rows around it are rewritten anyway, so a
// blank text part counts as no plain-text alternative.
#define BLANK "Content-Type: text/plain\n\n \n"
// An attachment leaf. In strip-html rows it must come out byte for byte as it went in. In flatten
// rows it is dropped.
#define PDF                                                                              \
    "Content-Type: application/pdf; name=\"x.pdf\"\nContent-Transfer-Encoding: base64\n" \
    "\nJVBERi0xLjQK\n"
// The fields the new text part carries: UTF-8 plain text, quoted-printable. They stand where the
// HTML part's Content-Type stood.
#define TEXT_FIELDS \
    "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n"
// The whole expected message when the HTML becomes the message itself: the top fields, the new
// part's fields, a blank line, and the quoted-printable body.
#define CONVERTED TOP TEXT_FIELDS "\nHello world\n"

// How to read the table. Flatten keeps only the first leaf, so a multipart collapses to CONVERTED,
// with preamble, epilogue, attachments and the multipart's own 7bit gone. Strip-html keeps the
// multipart/mixed frame and its other parts, and replaces each HTML-only alternative or related
// group with one text part. In single_part_folded_type the heading underline comes out as =3D=3D,
// because quoted-printable escapes '='. In the CRLF row the output keeps CRLF throughout. Every
// refusal reason is compared exactly.
const Case kCases[] = {
    // The text part's fields stand where the HTML's type stood; the rest stay.
    {"single_part", kFlatten,
     TOP "Content-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: 7bit\nX-Mailer: m\n\n"
         "<p>Hello <b>world</b></p>\n",
     true, TOP TEXT_FIELDS "X-Mailer: m\n\nHello world\n"},
    {"single_part_crlf", kFlatten,
     ToCrLf(TOP
            "Content-Type: text/html; charset=utf-8\nX-Mailer: m\n\n<p>Hello <b>world</b></p>\n"),
     true, ToCrLf(TOP TEXT_FIELDS "X-Mailer: m\n\nHello world\n")},
    {"single_part_folded_type", kStrip,
     TOP
     "Content-Type: text/html;\n charset=\"utf-8\"\nX-Mailer: m\n\n<h1>Hi</h1><p>a &amp; b</p>\n",
     true, TOP TEXT_FIELDS "X-Mailer: m\n\nHi\n=3D=3D\n\na & b\n"},
    {"single_part_base64", kFlatten,
     TOP "Content-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: base64\n\n"
         "PHA+SGVsbG8gPGI+d29ybGQ8L2I+PC9wPgo=\n",
     true, CONVERTED},
    // The message's own `7bit` described the multipart: one transfer encoding stays.
    {"flatten_html_first_leaf", kFlatten,
     TOP "Content-Type: multipart/mixed; boundary=\"m\"\nContent-Transfer-Encoding: 7bit\n\n"
         "preamble\n--m\n" HTML "--m\n" PDF "--m--\nepilogue\n",
     true, CONVERTED},
    {"flatten_blank_text_beside_html", kFlatten,
     TOP "Content-Type: multipart/alternative; boundary=\"a\"\n\n--a\n" BLANK "--a\n" HTML
         "--a--\n",
     true, CONVERTED},
    {"flatten_blank_text_beside_related", kFlatten,
     TOP "Content-Type: multipart/alternative; boundary=\"a\"\n\n--a\n" BLANK
         "--a\nContent-Type: multipart/related; boundary=\"r\"\n\n--r\n" HTML
         "--r\nContent-Type: image/png\n\niVBO\n--r--\n--a--\n",
     true, CONVERTED},
    {"strip_blank_text_beside_html", kStrip,
     TOP "Content-Type: multipart/alternative; boundary=\"a\"\n\n--a\n" BLANK "--a\n" HTML
         "--a--\n",
     true, CONVERTED},
    {"strip_html_only_alternative_beside_a_pdf", kStrip,
     TOP "Content-Type: multipart/mixed; boundary=\"m\"\n\n--m\n"
         "Content-Type: multipart/alternative; boundary=\"a\"\n\n--a\n" HTML "--a--\n\n--m\n" PDF
         "--m--\n",
     true,
     TOP "Content-Type: multipart/mixed; boundary=\"m\"\n\n--m\n" TEXT_FIELDS
         "\nHello world\n--m\n" PDF "--m--\n"},
    // The inline image served only the HTML; the part's Content-ID stays.
    {"strip_related_with_an_image_beside_a_pdf", kStrip,
     TOP "Content-Type: multipart/mixed; boundary=\"m\"\n\n--m\n"
         "Content-Type: multipart/related; boundary=\"r\"\n\n--r\n"
         "Content-Type: text/html; charset=utf-8\nContent-ID: <t>\n\n"
         "<p><img src=\"cid:i1\" alt=\"Logo\"> Hi</p>\n"
         "--r\nContent-Type: image/png\nContent-ID: <i1>\n\niVBO\n--r--\n--m\n" PDF "--m--\n",
     true,
     TOP "Content-Type: multipart/mixed; boundary=\"m\"\n\n--m\n" TEXT_FIELDS
         "Content-ID: <t>\n\n[Logo] Hi\n--m\n" PDF "--m--\n"},
    {"strip_two_html_parts", kStrip,
     TOP "Content-Type: multipart/mixed; boundary=\"m\"\n\n--m\n" HTML "--m\n" PDF
         "--m\nContent-Type: multipart/alternative; boundary=\"a\"\n\n--a\n"
         "Content-Type: text/html; charset=utf-8\n\n<p>Bye</p>\n--a--\n--m--\n",
     true,
     TOP "Content-Type: multipart/mixed; boundary=\"m\"\n\n--m\n" TEXT_FIELDS
         "\nHello world\n--m\n" PDF "--m\n" TEXT_FIELDS "\nBye\n--m--\n"},
    {"iso_2022_jp", kFlatten,
     TOP "Content-Type: text/html; charset=ISO-2022-JP\nContent-Transfer-Encoding: 7bit\n\n"
         "<p>\x1B$BF|K\\8l\x1B(B</p>\n",
     true, TOP TEXT_FIELDS "\n=E6=97=A5=E6=9C=AC=E8=AA=9E\n"},  // 日本語
    {"shift_jis", kStrip,
     TOP "Content-Type: text/html; charset=Shift_JIS\nContent-Transfer-Encoding: 8bit\n\n"
         "<p>\x93\xFA\x96\x7B\x8C\xEA</p>\n",
     true, TOP TEXT_FIELDS "\n=E6=97=A5=E6=9C=AC=E8=AA=9E\n"},  // 日本語
    // The plain text beside it is the text to read; flatten keeps first parts only.
    {"flatten_html_first_beside_plain_text", kFlatten,
     TOP "Content-Type: multipart/alternative; boundary=\"a\"\n\n--a\n" HTML
         "--a\nContent-Type: text/plain\n\nHello\n--a--\n",
     false, "HTML only - can't delete"},
    // HTML attachments stay attachments.
    {"attached_html_file", kFlatten,
     TOP
     "Content-Type: text/html\nContent-Disposition: attachment; filename=\"a.html\"\n\n<p>x</p>\n",
     false, "not a multipart message"},
    {"attached_html_beside_text", kStrip,
     TOP
     "Content-Type: multipart/mixed; boundary=\"m\"\n\n--m\nContent-Type: text/plain\n\nSee it.\n"
     "--m\nContent-Type: text/html\nContent-Disposition: attachment; filename=\"a.html\"\n\n"
     "<p>x</p>\n--m--\n",
     false, "no HTML alternative to remove"},
    {"attached_html_first", kFlatten,
     TOP "Content-Type: multipart/mixed; boundary=\"m\"\n\n--m\n"
         "Content-Type: text/html\nContent-Disposition: attachment\n\n<p>x</p>\n--m\n" PDF
         "--m--\n",
     false, "HTML only - can't delete"},
    // A part that does not convert leaves the whole message as it was.
    {"unknown_charset", kFlatten, TOP "Content-Type: text/html; charset=x-unknown\n\n<p>x</p>\n",
     false, "HTML not converted: charset x-unknown not supported"},
    {"one_of_two_parts_refused", kStrip,
     TOP "Content-Type: multipart/mixed; boundary=\"m\"\n\n--m\n" HTML
         "--m\nContent-Type: multipart/alternative; boundary=\"a\"\n\n--a\n"
         "Content-Type: text/html; charset=utf-8\n\n<p>\xFF</p>\n--a--\n--m--\n",
     false, "HTML not converted: does not convert cleanly from utf-8"},
    {"two_transfer_encodings", kFlatten,
     TOP "Content-Type: text/html\nContent-Transfer-Encoding: 7bit\nContent-Transfer-Encoding: "
         "base64\n\n"
         "<p>x</p>\n",
     false, "not a multipart message"},
};

// Parameterised over kCases; each row becomes its own named test.
class HtmlToTextRewrite : public testing::TestWithParam<Case> {};

// Each row runs three times with different piece values. A result that changed with where the
// reads split, for example a boundary line cut across two reads, would fail here.
TEST_P(HtmlToTextRewrite, gives_the_text_part_or_leaves_the_message) {
    const Case& c = GetParam();
    // Passing this converter's address turns the option on. Passing nullptr, as the next test
    // does, turns it off.
    const HtmlConverter convert = ConvertHtmlToTextPart;
    // 1 is the finest split, 7 gives odd cuts through lines, and 4096 reads each of these small
    // messages at once.
    for (std::size_t pieces : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        const Result result = Rewrite(c.message, c.rewrite, pieces, &convert);
        // The piece value is printed so a failure names the split that caused it.
        EXPECT_EQ(result.rewritten, c.rewritten) << "pieces of " << pieces;
        EXPECT_EQ(result.text, c.expected) << "pieces of " << pieces;
    }
}

// Without the option nothing of this is rewritten: each message is one the rewrites
// refuse for want of plain text, or a converted part would not be a rewrite at all.
TEST_P(HtmlToTextRewrite, stays_unchanged_without_the_option) {
    // The same rows again, now with no converter.
    const Case& c = GetParam();
    // Every row must stay unrewritten, including those rewritten above, because without a
    // converter the HTML alone offers no text to keep.
    EXPECT_FALSE(Rewrite(c.message, c.rewrite, 4096, nullptr).rewritten);
}

// Names each instance after its row. The names must be unique and valid in a test name, hence the
// underscores.
INSTANTIATE_TEST_SUITE_P(table, HtmlToTextRewrite, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) {
                             return param.param.name;
                         });

}  // namespace
}  // namespace vornek::cli
