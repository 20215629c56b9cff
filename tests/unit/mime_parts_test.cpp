// What a part is to its readers: its type, whether it is an attachment, and whether
// its body is blank once decoded.
#include <gtest/gtest.h>

#include <string>

#include "mime/BlankBody.h"
#include "mime/MimeParts.h"

namespace vornek {
namespace {

TEST(mime_parts_test, a_type_without_subtype_is_plain_text_only_when_it_says_text) {
    EXPECT_EQ(PartMediaType("text"), "text/plain");
    EXPECT_EQ(PartMediaType(" TEXT ; charset=us-ascii"), "text/plain");
    EXPECT_EQ(PartMediaType("Text/HTML; charset=utf-8"), "text/html");
    EXPECT_EQ(PartMediaType("texts"), "");
    EXPECT_EQ(PartMediaType("text plain"), "");
    EXPECT_EQ(PartMediaType("application"), "");
}

TEST(mime_parts_test, only_the_attachment_disposition_makes_an_attachment) {
    EXPECT_TRUE(IsAttachmentDisposition("attachment"));
    EXPECT_TRUE(IsAttachmentDisposition(" Attachment ; filename=\"a.txt\""));
    EXPECT_FALSE(IsAttachmentDisposition("inline; filename=\"attachment.txt\""));
    EXPECT_FALSE(IsAttachmentDisposition("attachments"));
    EXPECT_FALSE(IsAttachmentDisposition(""));
}

// '-' is no base64 character: a base64 body with a line that starts with it is no
// text a reader is sure to decode as the scan does.
TEST(mime_parts_test, a_base64_body_with_a_hyphen_line_is_not_taken_for_text) {
    EXPECT_TRUE(IsBlankOnceDecoded("SGVsbG8=\r\n-\r\n", "base64"));
    EXPECT_TRUE(IsBlankOnceDecoded("-- \r\nSGVsbG8=\r\n", "base64"));
    EXPECT_FALSE(IsBlankOnceDecoded("SGVs-bG8=\r\n", "base64"));
    EXPECT_FALSE(IsBlankOnceDecoded("Hello\r\n-- \r\nme\r\n", "7bit"));
}

struct BlankCase {
    const char* label;
    std::string body;
    const char* encoding;
    bool blank;
};

std::ostream& operator<<(std::ostream& os, const BlankCase& c) { return os << c.label; }

class blank_body_test : public testing::TestWithParam<BlankCase> {};

// Decided the same whole and fed in pieces of every size, as a file read in pieces
// cuts a base64 group or a quoted-printable escape anywhere.
TEST_P(blank_body_test, is_judged_once_decoded) {
    const BlankCase& c = GetParam();
    EXPECT_EQ(IsBlankOnceDecoded(c.body, c.encoding), c.blank);
    for (std::size_t size = 1; size <= 5; ++size) {
        BlankScan scan;
        for (std::size_t at = 0; at < c.body.size(); at += size) scan.Feed(c.body.substr(at, size));
        scan.Finish();
        EXPECT_EQ(scan.BlankAs(c.encoding), c.blank) << "pieces of " << size;
    }
}

const BlankCase kBlankCases[] = {
    {"empty", "", "7bit", true},
    {"line breaks", "\r\n\r\n\n", "", true},
    {"blanks and tabs", "  \t \r\n", "8bit", true},
    {"text", "\r\n  Hello\r\n", "7bit", false},
    {"non-breaking space is text", "\xC2\xA0\r\n", "8bit", false},
    {"base64 of line breaks and blanks", "DQoNCiAgCQ0K\r\n", "base64", true},
    {"base64 of one blank, padded", "IA==\r\n", "base64", true},
    {"base64 of text", "ICAgDQpIZWxsbywgd29ybGQuDQo=\r\n", "base64", false},
    {"base64 group across lines", "IC\r\nAg\r\n", "base64", true},
    {"base64 left open with text", "ICBh", "base64", false},
    {"base64 with stray bytes readers skip", "IC!Ag\r\n", "base64", true},
    {"base64 blanks read as they stand", "ICAg\r\n", "7bit", false},
    {"quoted-printable blanks", "=20=20=\r\n=09\r\n=0D=0A\r\n", "quoted-printable", true},
    {"quoted-printable lower-case escape", "=0d=0a", "quoted-printable", true},
    {"quoted-printable soft break after blanks", "= \t\r\n", "quoted-printable", true},
    {"quoted-printable text", "=20Hi=20\r\n", "quoted-printable", false},
    {"quoted-printable escape of text", "=41", "quoted-printable", false},
    {"quoted-printable lone equals sign", "=\x3Dx", "quoted-printable", false},
    {"quoted-printable escape cut at the end", "=2", "quoted-printable", false},
    {"quoted-printable blanks read as base64", "=20=20\r\n", "base64", false},
};

INSTANTIATE_TEST_SUITE_P(cases, blank_body_test, testing::ValuesIn(kBlankCases));

}  // namespace
}  // namespace vornek
