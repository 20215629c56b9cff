// Turns the bytes of a text part into UTF-8 from the charset the message or the HTML
// declares, through the C library's iconv; refuses rather than guesses.
#pragma once

#include <string>
#include <string_view>

namespace vornek {

// UTF-8 text, or the reason why the bytes could not be turned into it.
struct Utf8Text {
    bool ok = false;
    std::string text;     // UTF-8 when ok
    std::string refusal;  // one line for the user when not ok
};

// Whether `bytes` are well-formed UTF-8 (no overlong forms, no surrogates, nothing
// beyond U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// The charset an HTML document declares for itself in a <meta charset> or
// <meta http-equiv="Content-Type" content="...; charset=..."> tag within its first
// 64 KiB, as written; empty when it declares none. Comments are skipped.
std::string DeclaredHtmlCharset(std::string_view html);

// The iconv name that bytes labelled `label` (a MIME or HTML charset name, any
// letter case) are decoded with. Labels are mapped as browsers map them, because
// that is how the sender saw the text: Shift_JIS means Microsoft's CP932 (the
// circled digits, roman numerals and vendor kanji that Windows mail carries),
// EUC-JP its Microsoft superset EUC-JP-MS, GB2312 and GBK the GB18030 superset,
// Big5 Big5-HKSCS, ISO-8859-1 and US-ASCII windows-1252, EUC-KR CP949, UTF-16
// (no byte order mark) little-endian. Labels that are not plain names give an
// empty result.
std::string IconvNameFor(std::string_view label);

// `bytes` labelled `label` as UTF-8. ISO-2022-JP is read as Windows reads it
// (CP50221: CP932's extensions in the JIS X 0208 set, half-width katakana after
// ESC ( I or SO), because the mail programs that write it are mostly Windows ones.
// Refused when the label names no charset iconv knows ("charset X not supported"),
// or when a byte sequence is not valid in it ("does not convert cleanly from X").
Utf8Text ConvertToUtf8(std::string_view bytes, std::string_view label);

// The charset an HTML part's decoded body is read in: the first of a byte order
// mark (as browsers take it; `byteOrderMark` is then its length), `mimeCharset`
// (the Content-Type's parameter, when not empty), the document's own <meta>
// declaration, UTF-8 when the bytes are valid UTF-8. An empty label when none.
struct HtmlCharset {
    std::string label;
    std::size_t byteOrderMark = 0;
};
HtmlCharset ChooseHtmlCharset(std::string_view bytes, std::string_view mimeCharset);

// The text of an HTML part's decoded body as UTF-8, from the charset that
// ChooseHtmlCharset gives; without one, refused: "not valid UTF-8 and no charset
// declared".
Utf8Text DecodeHtmlBytes(std::string_view bytes, std::string_view mimeCharset);

}  // namespace vornek
