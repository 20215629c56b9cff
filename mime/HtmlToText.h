// Turns the HTML part of a message into plain text for a reader, and that text into
// the body of a text/plain part.
//
// The HTML is read by libxml2's HTML parser as a stream of elements and text, never
// held as a tree: memory stays within a few times the part's size, whatever its
// nesting. Available only where libxml2 and iconv are (not in the Windows builds).
#pragma once

#include <string>
#include <string_view>

#include "mime/Charset.h"

namespace vornek {

// The widest line the text is wrapped to, in columns (a CJK character takes two).
constexpr std::size_t kTextWidth = 76;

// Deeper element nesting than real mail has (its layout tables nest a few dozen
// deep at most). A document nested deeper is refused rather than shown in part;
// the bound also keeps the cost of each element small.
constexpr std::size_t kMaxHtmlNesting = 256;

// The text of an HTML part, as a careful reader wants it. Arguments, as they stand
// in the message: the part's body bytes (still in their transfer encoding), the
// value of its Content-Transfer-Encoding field (empty when absent) and of its
// Content-Type field.
//
// The body is decoded from its transfer encoding, then from its charset (see
// ChooseHtmlCharset and ConvertToUtf8: the Content-Type's charset parameter, else
// the HTML's <meta> declaration, else UTF-8 when valid; Shift_JIS read as CP932,
// ISO-2022-JP as CP50221), then rendered by RenderHtmlAsText. Memory: the part is
// copied only to undo its transfer encoding or a charset other than UTF-8, and the
// parser reads it as a stream; a 50 MB part takes about four times its size.
// Thread-safe.
//
// Result: `ok` and the text (UTF-8, lines ended by LF, the last one too; empty for
// an HTML part without visible text), or not `ok` and one line saying why, for the
// user: "transfer encoding X not known", "charset X not supported", "does not
// convert cleanly from X", "not valid UTF-8 and no charset declared", "charset
// parameter not readable", "HTML nested deeper than 256 elements", "HTML part
// larger than 1 GiB" or "HTML not readable: <the parser's message>". A refused
// part is never converted in part. (And "no HTML parser: ..." where libxml2
// cannot be loaded; see HtmlParserAvailable.)
Utf8Text ConvertHtmlPart(std::string_view body, std::string_view transferEncoding,
                         std::string_view contentType);

// Whether the HTML parser can be loaded (libxml2 is loaded the first time HTML is
// converted); when not, `why` (if given) says why in one line, and every part
// would be refused with "no HTML parser: " and that line.
bool HtmlParserAvailable(std::string* why = nullptr);

// UTF-8 HTML as text:
// - blocks (paragraphs, headings, lists, tables, block quotes, <div> ...) start on
//   lines of their own, paragraphs and headings set apart by an empty line; <br>
//   breaks the line; a first-level heading is underlined with '=', a second-level
//   one with '-';
// - list items start with "* " or "1. " (counting from <ol start>), their further
//   lines indented under the text; block quotes have "> " before each line;
// - each table row is a line of its own, its cells apart by " | " (cells without
//   text are left out, so layout tables do not fill lines with bars);
// - <pre> keeps its blanks and line breaks and is not wrapped; elsewhere blanks and
//   line breaks run together into one space;
// - a link shows its target once after its text, as "text <URL>", unless the text
//   is the target itself (with or without "mailto:" or "http://"); links inside the
//   document (#...), relative ones and javascript:, data: and cid: ones show none;
// - an image shows its alt text in brackets, "[Logo]";
// - nothing of <script>, <style>, <head>, <template> or comments shows; text after
//   </html> (where mailing lists put their footers) does;
// - lines are wrapped at kTextWidth columns between words, and between CJK
//   characters; a word or URL longer than that stands unbroken on its own line.
Utf8Text RenderHtmlAsText(std::string_view utf8Html);

// The parts of a text/plain part that carries `text` (UTF-8): the values of its
// Content-Type and Content-Transfer-Encoding fields, and its body in
// quoted-printable with each line ended by `lineBreak` ("\r\n" or "\n", as the
// message uses). The caller puts these fields in place of the HTML part's own.
struct TextPart {
    std::string contentType;       // "text/plain; charset=utf-8"
    std::string transferEncoding;  // "quoted-printable"
    std::string body;
};
TextPart MakeTextPart(std::string_view text, std::string_view lineBreak);

}  // namespace vornek
