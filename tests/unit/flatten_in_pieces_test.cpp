// Flattening a message read in pieces, as vornek reads a file, against flattening it
// whole: the same outcome, the same bytes, for every way of cutting it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/FlattenMessage.h"
#include "mime/MessageSkim.h"
#include "tests/support/MemorySource.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WholeMessage.h"

namespace vornek::cli {
namespace {

namespace fs = std::filesystem;
using testfiles::ToCrLf;

using testfiles::MemorySource;

// The outcome of flattening in pieces, with the rewritten text written out.
testfiles::WholeOutcome Flatten(MemorySource& source, std::size_t size,
                                Rewrite rewrite = Rewrite::Flatten) {
    const FlattenedInPieces flattened = FlattenInPieces(source, size, rewrite);
    testfiles::WholeOutcome outcome{flattened.outcome.rewritten, {}, flattened.outcome.reason};
    if (outcome.rewritten) {
        flattened.WriteTo([&outcome](std::string_view bytes) { outcome.text += bytes; });
        EXPECT_EQ(flattened.Size(), outcome.text.size());
    }
    return outcome;
}

// Flattens `text` in pieces of every size in `sizes` and expects what flattening it
// whole gives.
void ExpectSameAsWhole(const std::string& text, const std::string& label,
                       const std::vector<std::size_t>& sizes, Rewrite rewrite = Rewrite::Flatten) {
    const testfiles::WholeOutcome whole = testfiles::FlattenWhole(text, rewrite);
    for (std::size_t size : sizes) {
        MemorySource source(text);
        const testfiles::WholeOutcome pieces = Flatten(source, size, rewrite);
        ASSERT_EQ(pieces.rewritten, whole.rewritten) << label << ", pieces of " << size;
        ASSERT_EQ(pieces.reason, whole.reason) << label << ", pieces of " << size;
        ASSERT_EQ(pieces.text, whole.text) << label << ", pieces of " << size;
    }
}

// A string of every byte of a literal, NUL bytes included.
template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
    return std::string(literal, N - 1);
}

const std::vector<std::size_t> kEverySmallSize = {1,  2,  3,  4,  5,  6,  7,  8,   9,
                                                  10, 11, 13, 16, 17, 31, 64, 4096};

TEST(flatten_in_pieces_test, every_fixture_gives_what_the_whole_text_gives) {
    const fs::path folder = fs::path(VORNEK_FIXTURES) / "flatten";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".eml") continue;
        ++files;
        const std::string text = testfiles::ReadFile(entry.path().string());
        ExpectSameAsWhole(text, entry.path().filename().string(), kEverySmallSize);
        ExpectSameAsWhole(ToCrLf(text), entry.path().filename().string() + " (CR LF)",
                          kEverySmallSize);
    }
    EXPECT_GT(files, 40);
}

// The lines a skipped run may hold or end with, each where a piece may cut it. Each
// case runs twice: with its runs short, which the skim keeps as they are, and with a
// line longer than the skim keeps added where a '%' stands, so that a stand-in takes
// their place.
TEST(flatten_in_pieces_test, runs_that_are_skipped_still_count) {
    const std::string head =
        "From: a@example.jp\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
        "%preamble\r\n--b\r\nContent-Type: text/plain\r\n\r\nthe text\r\n%more text\r\n";
    const std::string html = "--b\r\nContent-Type: text/html\r\n\r\n";
    const std::string tail = html + "<p>x</p>\r\n%--b--\r\n";
    const struct {
        const char* label;
        std::string text;
    } cases[] = {
        {"plain", head + tail},
        {"CR without LF in a later part", head + html + "%<p>\rx</p>\r\n%--b--\r\n"},
        {"CR without LF at the very end", head + tail + "%epilogue\r"},
        {"CR without LF in the kept text", head + "a\rb\r\n" + tail},
        {"NUL in a later part", head + html + Bytes("%<p>\0</p>\r\n%--b--\r\n")},
        {"NUL in the preamble",
         Bytes("Content-Type: multipart/mixed; boundary=b\n\n%pre\0amble\n%--b\n\nx\n--b--\n")},
        {"last line without a line break", head + tail + "%epilogue"},
        {"hyphen lines that are not delimiters", head + "-- \r\nsignature\r\n%-b\r\n" + tail},
        {"hyphen inside lines", head + "a-b\r\n%c--d\r\n" + tail},
        {"delimiter right after the part header",
         "Content-Type: multipart/mixed; boundary=b\n\n--b\n\n--b\n\nx\n%--b--\n"},
        {"delimiter in the epilogue", head + tail + "%epilogue\r\n--b\r\n"},
        {"nested parts",
         "Content-Type: multipart/mixed; boundary=o\n\n--o\n"
         "Content-Type: multipart/alternative; boundary=i\n\n%pre\n--i\n"
         "Content-Type: text/plain\n\nkept\n%text\n--i\n\nhtml\n%--i--\nepi\n%--o\n\natt\n%"
         "--o--\nend\n%"},
        {"base64 text drops the epilogue",
         "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n"
         "Content-Transfer-Encoding: base64\n\naGk=\n%--b--\nepilogue\n%"},
        {"part header folded over a long line",
         "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain;\n"
         " charset=us-ascii;\n name=\"" +
             std::string(200, 'n') + "\"\n\ntext\n%--b\n\nhtml\n%--b--\n"},
        {"part header ended by a line that is no field",
         "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n"
         "no field here\nX-A: " +
             std::string(200, 'a') + "\n\ntext\n%--b--\n"},
        {"header without an empty line", "Content-Type: multipart/mixed; boundary=b\n--b\n"},
        {"not multipart, NUL in the body", Bytes("Subject: x\n\nbody\0more\n%")},
        {"NUL in the header",
         Bytes("Subject: x\0\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\nx\n%")},
        {"empty", ""},
        {"only empty lines", "\n\n\r\n\r\n%"},
    };
    const std::string longLine = std::string(200, '=') + "\r\n";  // longer than a kept run
    for (const auto& c : cases) {
        for (const std::string& at : {std::string(), longLine}) {
            std::string text;
            for (char ch : c.text) text += ch == '%' ? at : std::string(1, ch);
            ExpectSameAsWhole(text, std::string(c.label) + (at.empty() ? "" : ", long runs"),
                              kEverySmallSize);
        }
    }
}

// A text part whose body is one run longer than the skim keeps: its stand-in must be
// blank once decoded exactly when the run is, and the message is then left alone.
TEST(flatten_in_pieces_test, a_blank_text_part_is_told_from_its_stand_in) {
    const struct {
        const char* label;
        const char* encoding;
        const char* line;
        bool blank;
    } cases[] = {
        {"empty lines", "7bit", "\r\n", true},
        {"blanks and tabs", "8bit", " \t \r\n", true},
        {"base64 of blanks", "base64", "ICAgDQogIA0K\r\n", true},
        {"base64 of text", "base64", "SGVsbG8sIHdvcmxkLg0K\r\n", false},
        {"quoted-printable blanks", "quoted-printable", "=20=09 =\r\n", true},
        {"quoted-printable text", "quoted-printable", "=20Hi\r\n", false},
        {"base64 and quoted-printable blanks read as they stand", "7bit", "=\r\n", false},
        {"soft line breaks in base64 and quoted-printable", "base64", "=\r\n", true},
        {"quoted-printable blanks read as base64", "base64", "=20=20\r\n", false},
        {"base64 blanks read as quoted-printable", "quoted-printable", "IA==\r\n", false},
    };
    for (const auto& c : cases) {
        std::string text =
            "From: a@example.jp\r\nContent-Type: multipart/alternative; boundary=\"b\"\r\n\r\n"
            "--b\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: " +
            std::string(c.encoding) + "\r\n\r\n";
        for (int i = 0; i < 60; ++i) text += c.line;
        text += "--b\r\nContent-Type: text/html\r\n\r\n<p>Hello, world.</p>\r\n--b--\r\n";
        ExpectSameAsWhole(text, c.label, kEverySmallSize);
        EXPECT_EQ(testfiles::FlattenWhole(text).reason, c.blank ? "no plain-text part to keep" : "")
            << c.label;
    }
}

// A line that starts with '-' splits a base64 body into runs the skim judges apart;
// the groups of four on either side must not make a blank body pass for text.
TEST(flatten_in_pieces_test, a_base64_body_split_by_a_hyphen_line_is_not_taken_for_text) {
    std::string blanks;
    for (int i = 0; i < 40; ++i) blanks += "ICAg";
    const std::string text =
        "Content-Type: multipart/alternative; boundary=A\n\n--A\nContent-Type: text/plain\n"
        "Content-Transfer-Encoding: base64\n\n" +
        blanks + "IC\n-\nAg" + blanks +
        "\n--A\nContent-Type: text/html\n\n<p>the text</p>\n--A--\n";
    ExpectSameAsWhole(text, "split base64 blanks", kEverySmallSize);
    EXPECT_EQ(testfiles::FlattenWhole(text).reason, "no plain-text part to keep");
}

// What the whole text would be flattened from (or stripped of its HTML), over the real messages:
// the cuts of a file read in pieces fall anywhere in them.
TEST(flatten_in_pieces_test, real_mail_gives_what_the_whole_text_gives) {
    const fs::path corpus = VORNEK_REALMAIL;
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no real mail at " << corpus;
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        const std::string text = testfiles::ReadFile(entry.path().string());
        ExpectSameAsWhole(text, entry.path().string(), {7, 64, 1000});
        ExpectSameAsWhole(text, entry.path().string() + " (strip-html)", {7, 1000},
                          Rewrite::StripHtml);
    }
    EXPECT_GT(files, 1000);
}

std::string LargeMessage(std::size_t attachmentLines, std::size_t textLines) {
    std::string text =
        "From: a@example.jp\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\n";
    for (std::size_t i = 0; i < textLines; ++i) text += "a line of the plain text\r\n";
    text +=
        "--b\r\nContent-Type: application/octet-stream\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n";
    for (std::size_t i = 0; i < attachmentLines; ++i)
        text += "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAxMjM0\r\n";
    return text + "--b--\r\n";
}

// The point of reading in pieces: an attachment is looked at once and never held.
TEST(flatten_in_pieces_test, holds_little_of_a_large_body) {
    const std::string text = LargeMessage(100000, 1000);  // 7.8 MB
    MessageSkim skim;
    for (std::size_t at = 0; at < text.size(); at += 4096)
        skim.Feed(std::string_view(text).substr(at, 4096));
    skim.Finish();
    EXPECT_LT(skim.Text().size(), 1000u);

    // The plain text is read back from the message, not kept in the stand-in.
    MemorySource source(text);
    const testfiles::WholeOutcome outcome = Flatten(source, 4096);
    ASSERT_TRUE(outcome.rewritten);
    EXPECT_EQ(source.readBack, 1000u * 26);
    EXPECT_EQ(outcome.text, testfiles::FlattenWhole(text).text);
}

TEST(flatten_in_pieces_test, a_header_that_decides_ends_the_reading) {
    std::string text = "Subject: no parts\r\nContent-Type: text/plain\r\n\r\n";
    while (text.size() < (1u << 20)) text += "a line of a long plain message\r\n";
    MemorySource source(text);
    const testfiles::WholeOutcome outcome = Flatten(source, 4096);
    EXPECT_FALSE(outcome.rewritten);
    EXPECT_EQ(outcome.reason, "not a multipart message");
    EXPECT_EQ(source.Consumed(), 4096u);
    EXPECT_FALSE(source.ended);
}

}  // namespace
}  // namespace vornek::cli
