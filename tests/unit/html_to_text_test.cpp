// HTML parts turned into text: rendering, transfer encodings, charsets, refusals,
// and the quoted-printable body of the new part.
#include <gtest/gtest.h>

#include <string>

#include "mime/HtmlToText.h"
#include "mime/TransferEncoding.h"

namespace vornek {
namespace {

// One conversion row. `body` holds the raw bytes before transfer decoding. `transferEncoding` is
// the header value, with "" meaning none. `contentType` is the full header value, parameters
// included.
struct Case {
    const char* name;
    std::string body;  // as in the message
    const char* transferEncoding;
    const char* contentType;
    std::string text;     // when converted
    const char* refusal;  // nullptr: converted
};

// Prints a failing row by its name instead of its raw body bytes.
std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

// One fixture serves both the rendering and the decoding tables below.
class html_to_text_test : public testing::TestWithParam<Case> {};

// ConvertHtmlPart decodes the transfer encoding, finds and applies the charset, and renders. It
// returns ok with UTF-8 text, or a refusal string. Both the text and the refusal are compared
// exactly.
TEST_P(html_to_text_test, converts_or_refuses) {
    const Case& c = GetParam();
    const Utf8Text got = ConvertHtmlPart(c.body, c.transferEncoding, c.contentType);
    if (c.refusal == nullptr) {
        // Stops the row on an unexpected refusal and prints the reason, rather than also comparing
        // an empty text.
        ASSERT_TRUE(got.ok) << got.refusal;
        EXPECT_EQ(got.text, c.text);
    } else {
        // On an unexpected success, the produced text is printed to show what came out.
        EXPECT_FALSE(got.ok) << got.text;
        EXPECT_EQ(got.refusal, c.refusal);
    }
}

// The content type for rows about rendering, so the charset is never in question there.
const char* const kUtf8 = "text/html; charset=utf-8";

// 19 characters of scheme and host plus 70 x's make an 89-byte URL, longer than the 76-column wrap
// width.
const std::string kLongUrl = "http://example.com/" + std::string(70, 'x');
// The link text differs from the target, so the target must be shown after the text.
const std::string kLongUrlHtml = "see <a href=\"" + kLongUrl + "\">here</a> now";
// The target too long to fit stands alone on its own line, unbroken, between the surrounding
// words.
const std::string kLongUrlText = "see here\n<" + kLongUrl + ">\nnow\n";

// Concatenates `piece` `count` times; a count of zero or less gives an empty string.
std::string Repeated(const std::string& piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

// How a careful reader wants the blocks, links and images of a page.
const Case kRendering[] = {
    {"paragraphs_apart", "<p>One</p><p>Two</p>", "", kUtf8, "One\n\nTwo\n", nullptr},
    {"br_breaks_the_line", "a<br>b<br><br>c", "", kUtf8, "a\nb\n\nc\n", nullptr},
    {"blanks_collapse_and_entities_decode",
     "<p>  a \n\t b&amp;c&nbsp;d &lt;e&gt; &#x263A; &eacute;</p>", "", kUtf8,
     "a b&c d <e> \xE2\x98\xBA \xC3\xA9\n", nullptr},
    {"inline_elements_join_words", "<div>a<span>b</span><b>c</b></div><div>d</div>", "", kUtf8,
     "abc\nd\n", nullptr},
    {"headings_underlined_and_apart", "<h1>Title</h1><h2>Sub</h2><h3>Small</h3>text", "", kUtf8,
     "Title\n=====\n\nSub\n---\n\nSmall\n\ntext\n", nullptr},
    {"lists_with_markers_and_nesting",
     "<ul><li>one</li><li>two<ol start=3><li>a</li><li>b</li></ol></li></ul>after", "", kUtf8,
     "* one\n* two\n  3. a\n  4. b\n\nafter\n", nullptr},
    {"list_item_lines_indented_under_text", "<ul><li>" + Repeated("word ", 16) + "</li></ul>", "",
     kUtf8,
     "* word word word word word word word word word word word word word word word\n"
     "  word\n",
     nullptr},
    {"table_rows_on_lines_cells_apart",
     "<table><tr><td>a</td><td></td><td>b</td></tr><tr><th>c</th><td>d</td></tr></table>end", "",
     kUtf8, "a | b\nc | d\nend\n", nullptr},
    {"pre_as_it_stands", "<p>x</p><pre>  a\n    b  c</pre>y", "", kUtf8,
     "x\n\n  a\n    b  c\n\ny\n", nullptr},
    {"blockquote_prefixed", "<p>a</p><blockquote><p>q1</p><p>q2</p></blockquote><p>b</p>", "",
     kUtf8, "a\n\n> q1\n>\n> q2\n\nb\n", nullptr},
    {"link_targets_shown_once",
     "<a href=\"http://e.com/x\">site</a>, <a href=\"https://e.com/\">https://e.com/</a>, "
     "<a href=\"http://e.com/y\">e.com/y</a>, <a href=\"mailto:a@b.c\">a@b.c</a>, "
     "<a href=\"MAILTO:a@b.c\">write</a>",
     "", kUtf8, "site <http://e.com/x>, https://e.com/, e.com/y, a@b.c, write <MAILTO:a@b.c>\n",
     nullptr},
    {"link_targets_a_reader_cannot_follow_not_shown",
     "<a href=\"#top\">top</a> <a href=\"javascript:x()\">js</a> <a href=\"page.html\">rel</a> "
     "<a href=\"cid:123\">cid</a> <a name=\"n\">anchor</a>",
     "", kUtf8, "top js rel cid anchor\n", nullptr},
    {"link_target_trimmed_of_line_breaks", "<a href=\" http://e.com/\n a \">go</a>", "", kUtf8,
     "go <http://e.com/ a>\n", nullptr},
    // Found by the fuzzer: control characters have no place in a text.
    {"control_characters_in_targets_percent_encoded", "<a href=\"http://e.com/\x02\">x</a>", "",
     kUtf8, "x <http://e.com/%02>\n", nullptr},
    {"control_characters_in_pre_dropped", "<pre>a\x01\tb</pre>", "", kUtf8, "a\tb\n", nullptr},
    {"images_show_alt_text",
     "a <img src=x alt=\"Logo\"> b <img src=y alt=\"\"><img src=z> "
     "<a href=\"http://e.com\"><img alt=\"Home\"></a>",
     "", kUtf8, "a [Logo] b [Home] <http://e.com>\n", nullptr},
    {"nothing_of_head_script_style_template_comments",
     "<html><head><title>T</title><style>p{}</style><script>var x;</script></head><body>"
     "<!-- c -->shown<template>t</template><script>no()</script><style>.a{}</style>"
     "</body></html>",
     "", kUtf8, "shown\n", nullptr},
    {"text_after_html_end_kept", "<html><body>body</body></html>\n<p>List footer</p>", "", kUtf8,
     "body\n\nList footer\n", nullptr},
    {"wrapped_at_76_columns", Repeated("word ", 20), "", kUtf8,
     "word word word word word word word word word word word word word word word\n"
     "word word word word word\n",
     nullptr},
    {"long_url_stands_unbroken", kLongUrlHtml, "", kUtf8, kLongUrlText, nullptr},
    // 40 times 日 (two columns each): 38 fill a line.
    {"cjk_wrapped_between_characters", Repeated("\xE6\x97\xA5", 40), "", kUtf8,
     Repeated("\xE6\x97\xA5", 38) + "\n" + Repeated("\xE6\x97\xA5", 2) + "\n", nullptr},
    {"rule_between_blocks", "<p>a</p><hr><div>b</div>", "", kUtf8,
     "a\n\n--------------------------------------\nb\n", nullptr},
    {"no_visible_text", "<html><head><title>x</title></head><body> </body></html>", "", kUtf8, "",
     nullptr},
    {"nul_byte_read_as_replacement_character", std::string("a\0b", 3), "", kUtf8,
     "a\xEF\xBF\xBD"
     "b\n",
     nullptr},
    {"deep_nesting_refused", Repeated("<div>", 300) + "x", "", kUtf8, "",
     "HTML nested deeper than 256 elements"},
};
// Rendering rows, each named after its row.
INSTANTIATE_TEST_SUITE_P(rendering, html_to_text_test, testing::ValuesIn(kRendering),
                         [](const testing::TestParamInfo<Case>& p) { return p.param.name; });

// Transfer encodings and charsets, from the MIME parameter, the HTML's <meta> or
// the bytes themselves; Japanese as Japanese mail programs write it.
const Case kDecoding[] = {
    // 日本語 in ISO-2022-JP: ESC $ B, the JIS X 0208 codes, ESC ( B.
    {"iso_2022_jp", "<p>\x1B$BF|K\\8l\x1B(B</p>", "7bit", "text/html; charset=ISO-2022-JP",
     "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n", nullptr},
    // ① (a CP932 extension in row 13) and ｱ (half-width katakana after ESC ( I).
    {"iso_2022_jp_with_windows_extensions", "\x1B$B-!\x1B(I1\x1B(B!", "7bit",
     "text/html; charset=\"iso-2022-jp\"", "\xE2\x91\xA0\xEF\xBD\xB1!\n", nullptr},
    // 日本語① in Shift_JIS, the last in CP932's NEC row.
    {"shift_jis_as_cp932", "\x93\xFA\x96\x7B\x8C\xEA\x87\x40", "8bit",
     "text/html; charset=Shift_JIS", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE2\x91\xA0\n", nullptr},
    // 日本語 in EUC-JP.
    {"euc_jp", "\xC6\xFC\xCB\xDC\xB8\xEC", "8bit", "text/html; charset=euc-jp",
     "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n", nullptr},
    // 日本語 in Shift_JIS, base64.
    {"shift_jis_base64", "k/qWe4zq\r\n", "base64", "text/html; charset=shift_jis",
     "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n", nullptr},
    // Привет in windows-1251, named only by the HTML.
    {"meta_http_equiv_charset",
     "<meta http-equiv=\"Content-Type\" content=\"text/html; "
     "charset=windows-1251\">\xCF\xF0\xE8\xE2"
     "\xE5\xF2",
     "8bit", "text/html", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n", nullptr},
    {"meta_charset", "<meta charset='iso-8859-1'><p>caf\xE9 \x93q\x94</p>", "", "text/html",
     "caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D\n", nullptr},
    {"mime_charset_before_meta", "<meta charset=\"utf-8\">caf\xE9", "", "text/html; charset=latin1",
     "caf\xC3\xA9\n", nullptr},
    {"utf8_undeclared", "<p>\xC3\xA9t\xC3\xA9</p>", "", "text/html", "\xC3\xA9t\xC3\xA9\n",
     nullptr},
    {"byte_order_mark_first", "\xEF\xBB\xBF<p>\xC3\xA9</p>", "", "text/html; charset=iso-8859-1",
     "\xC3\xA9\n", nullptr},
    {"koi8_r", "\xF0\xD2\xC9\xD7\xC5\xD4", "8bit", "text/html; charset=koi8-r",
     "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n", nullptr},
    {"gb2312", "\xD6\xD0\xCE\xC4", "8bit", "text/html; charset=gb2312",
     "\xE4\xB8\xAD\xE6\x96\x87\n", nullptr},
    {"big5", "\xA4\xA4\xA4\xE5", "8bit", "text/html; charset=big5", "\xE4\xB8\xAD\xE6\x96\x87\n",
     nullptr},
    {"quoted_printable_with_soft_break", "<p>caf=C3=A9 =\r\nau lait</p>\r\n", "Quoted-Printable",
     kUtf8, "caf\xC3\xA9 au lait\n", nullptr},
    {"base64_in_lines", "PHA+SGkg\r\ndGhlcmU8L3A+\r\n", "base64", kUtf8, "Hi there\n", nullptr},
    {"undeclared_not_utf8_refused", "<p>caf\xE9</p>", "", "text/html", "",
     "not valid UTF-8 and no charset declared"},
    {"unknown_charset_refused", "<p>x</p>", "", "text/html; charset=x-unknown-7", "",
     "charset x-unknown-7 not supported"},
    {"unreadable_charset_parameter_refused", "<p>x</p>", "", "text/html; charset=\"utf-8", "",
     "charset parameter not readable"},
    {"invalid_shift_jis_refused", "\x93\xFA\x85\x40", "", "text/html; charset=shift_jis", "",
     "does not convert cleanly from shift_jis"},
    {"invalid_utf8_refused", "\xC3\x28", "", kUtf8, "", "does not convert cleanly from utf-8"},
    {"eight_bit_in_iso_2022_jp_refused", "\x93\xFA", "", "text/html; charset=iso-2022-jp", "",
     "does not convert cleanly from iso-2022-jp"},
    {"iso_2022_jp_cut_in_a_character_refused", "\x1B$BF", "", "text/html; charset=iso-2022-jp", "",
     "does not convert cleanly from iso-2022-jp"},
    {"unknown_transfer_encoding_refused", "<p>x</p>", "x-uuencode", kUtf8, "",
     "transfer encoding x-uuencode not known"},
};
// Decoding rows share the rendering fixture; only the inputs differ.
INSTANTIATE_TEST_SUITE_P(decoding, html_to_text_test, testing::ValuesIn(kDecoding),
                         [](const testing::TestParamInfo<Case>& p) { return p.param.name; });

// One quoted-printable row. `text` is UTF-8 input, `lineBreak` is the hard break the encoder
// writes, and `encoded` is the exact expected output.
struct QpCase {
    const char* name;
    std::string text;
    const char* lineBreak;
    std::string encoded;
};

// Prints a failing row by its name.
std::ostream& operator<<(std::ostream& out, const QpCase& c) { return out << c.name; }

// Fixture for the quoted-printable rows.
class quoted_printable_test : public testing::TestWithParam<QpCase> {};

// Encodes, compares exactly, then decodes the result back and checks that the text survives, up to
// line-break style and a final newline.
TEST_P(quoted_printable_test, encodes_and_decodes_back) {
    const QpCase& c = GetParam();
    const std::string encoded = EncodeQuotedPrintable(c.text, c.lineBreak);
    EXPECT_EQ(encoded, c.encoded);
    // The encoder always ends the last line. For example, "a=b" encodes to "a=3Db\n" and decodes
    // to "a=b\n", so the expectation gains a newline too. Empty text stays empty.
    std::string expected = c.text;
    if (!expected.empty() && expected.back() != '\n') expected += "\n";
    // A failed decode shows up as a mismatch against "?" rather than as an exception.
    std::string decoded = DecodeTransferEncoding(encoded, "quoted-printable").value_or("?");
    // Lines come back with LF alone, whatever break they had.
    for (std::string* s : {&decoded, &expected})
        for (std::size_t at; (at = s->find("\r\n")) != std::string::npos;) s->erase(at, 1);
    // Both sides now use LF only, so a CRLF row compares equal to its source.
    EXPECT_EQ(decoded, expected);
}

// Encoded lines hold at most 76 characters. 80 x's become 75 plus a soft-break '=' (76 in all),
// then 5. 76 x's fit with no break. After 74 x's, the 3-byte escape of the next byte would pass
// the limit, so the whole escape moves to the next line. A leading "From " is escaped as =46 so
// mbox readers do not take it for a message separator. A CR before LF is taken as part of the
// break.
const QpCase kQuotedPrintable[] = {
    {"plain", "plain text\n", "\n", "plain text\n"},
    {"equals_sign_escaped", "a=b", "\n", "a=3Db\n"},
    {"blank_at_line_end_escaped", "trailing \nnext\t", "\n", "trailing=20\nnext=09\n"},
    {"utf8_escaped", "caf\xC3\xA9", "\n", "caf=C3=A9\n"},
    {"crlf_line_breaks", "a\nb\n", "\r\n", "a\r\nb\r\n"},
    {"cr_before_lf_dropped", "a\r\nb", "\n", "a\nb\n"},
    {"long_line_soft_broken", std::string(80, 'x'), "\n",
     std::string(75, 'x') + "=\n" + std::string(5, 'x') + "\n"},
    {"full_line_needs_no_soft_break", std::string(76, 'x'), "\n", std::string(76, 'x') + "\n"},
    {"escape_never_split", std::string(74, 'x') + "\xC3\xA9", "\n",
     std::string(74, 'x') + "=\n=C3=A9\n"},
    {"from_line_escaped_for_mbox", "From me\n", "\n", "=46rom me\n"},
    {"empty", "", "\n", ""},
};
// Quoted-printable rows, named after their rows.
INSTANTIATE_TEST_SUITE_P(encoding, quoted_printable_test, testing::ValuesIn(kQuotedPrintable),
                         [](const testing::TestParamInfo<QpCase>& p) { return p.param.name; });

// How forgiving DecodeTransferEncoding is about its input and the encoding name.
TEST(transfer_encoding_test, decoding_is_as_lenient_as_readers) {
    struct DecodeCase {
        const char* body;
        const char* encoding;
        const char* bytes;  // nullptr: not decoded
    };
    // The encoding name is trimmed and case-insensitive, and a trailing ';' is allowed. Base64
    // skips bytes outside its alphabet and accepts missing padding. Quoted-printable joins soft
    // breaks, drops blanks before a hard break ("c  \r\n" becomes "c\r\n"), and keeps malformed
    // escapes literally. 8bit, binary and "" pass bytes through. An unknown name such as "7-bit"
    // gives nullopt.
    const DecodeCase cases[] = {
        {"SGVs\r\nbG8=\r\n", "base64", "Hello"},
        {"SGV sb\x01G8", " BASE64 ", "Hello"},  // stray bytes skipped
        {"SGVsbA", "base64", "Hell"},           // padding missing
        {"a=3Db =\r\nc  \r\nd", "quoted-printable;", "a=b c\r\nd"},
        {"=ZZ=4", "quoted-printable", "=ZZ=4"},  // not escapes: kept
        {"x\xFFy", "8bit", "x\xFFy"},
        {"x", "", "x"},
        {"x", "binary", "x"},
        {"x", "7-bit", nullptr},
    };
    for (const DecodeCase& c : cases) {
        const auto got = DecodeTransferEncoding(c.body, c.encoding);
        if (c.bytes == nullptr) {
            // nullopt, not an empty string, marks an encoding that is not known.
            EXPECT_EQ(got, std::nullopt) << c.body;
        } else {
            EXPECT_EQ(got, std::optional<std::string>(c.bytes)) << c.body;
        }
    }
}

// MakeTextPart labels the new part as UTF-8 plain text and quoted-printable-encodes the body using
// the given line break.
TEST(html_to_text_test_part, new_part_is_utf8_quoted_printable) {
    const TextPart part = MakeTextPart("caf\xC3\xA9\n", "\r\n");
    EXPECT_EQ(part.contentType, "text/plain; charset=utf-8");
    EXPECT_EQ(part.transferEncoding, "quoted-printable");
    EXPECT_EQ(part.body, "caf=C3=A9\r\n");
}

}  // namespace
}  // namespace vornek
