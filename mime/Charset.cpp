// Turns the bytes of a text part into UTF-8 from the charset the message or the HTML
// declares, through the C library's iconv; refuses rather than guesses.
#include "mime/Charset.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

namespace vornek {
namespace {

// Folds only A to Z and ignores the locale, so bytes of 0x80 and above pass unchanged and every
// string keeps its length.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `text` is lowered, so `prefix` must already be lower case. The first test also keeps pos
// plus the prefix size from running past the end without overflowing.
bool StartsWithNoCase(std::string_view text, std::size_t pos, std::string_view prefix) {
    if (pos > text.size() || text.size() - pos < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (LowerAscii(text[pos + i]) != prefix[i]) return false;
    return true;
}

bool IsHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string Lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

// The charset named after "charset=" in a Content-Type value given by <meta>.
std::string CharsetInContent(std::string_view content) {
    // Lowering keeps each byte at its offset, so a position found in `lowered` also indexes
    // `content`. Only the first "charset" is tried: "text/html; charset = 'Shift_JIS'" gives
    // Shift_JIS, but if that first one has no '=' after it the result is empty.
    const std::string lowered = Lowered(content);
    const std::size_t at = lowered.find("charset");
    if (at == std::string::npos) return {};
    std::size_t pos = at + 7;
    while (pos < content.size() && IsHtmlSpace(content[pos])) ++pos;
    if (pos >= content.size() || content[pos] != '=') return {};
    ++pos;
    while (pos < content.size() && IsHtmlSpace(content[pos])) ++pos;
    // Only an opening quote is skipped; the value then ends at the next blank, ';' or quote of
    // either kind.
    if (pos < content.size() && (content[pos] == '"' || content[pos] == '\'')) ++pos;
    std::size_t end = pos;
    while (end < content.size() && !IsHtmlSpace(content[end]) && content[end] != ';' &&
           content[end] != '"' && content[end] != '\'')
        ++end;
    return std::string(content.substr(pos, end - pos));
}

// Reads the attributes of the tag whose name ends at `pos`; returns the charset a
// meta tag declares (empty if none) and leaves `pos` after the tag.
std::string MetaCharset(std::string_view html, std::size_t& pos) {
    std::string charset;
    std::string content;
    bool contentType = false;
    // Each pass reads one attribute name and its optional value. The first charset attribute wins,
    // and the last content attribute is the one kept.
    while (pos < html.size() && html[pos] != '>') {
        while (pos < html.size() && (IsHtmlSpace(html[pos]) || html[pos] == '/')) ++pos;
        std::size_t nameEnd = pos;
        while (nameEnd < html.size() && !IsHtmlSpace(html[nameEnd]) && html[nameEnd] != '=' &&
               html[nameEnd] != '>' && html[nameEnd] != '/')
            ++nameEnd;
        const std::string name = Lowered(html.substr(pos, nameEnd - pos));
        pos = nameEnd;
        while (pos < html.size() && IsHtmlSpace(html[pos])) ++pos;
        std::string value;
        if (pos < html.size() && html[pos] == '=') {
            ++pos;
            while (pos < html.size() && IsHtmlSpace(html[pos])) ++pos;
            if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
                const char quote = html[pos++];
                const std::size_t close = html.find(quote, pos);
                const std::size_t end = close == std::string_view::npos ? html.size() : close;
                value = std::string(html.substr(pos, end - pos));
                // An unclosed quote takes the rest of the text as the value and leaves pos at the
                // end, which ends both the loop and the tag.
                pos = end == html.size() ? end : end + 1;
            } else {
                std::size_t end = pos;
                while (end < html.size() && !IsHtmlSpace(html[end]) && html[end] != '>') ++end;
                value = std::string(html.substr(pos, end - pos));
                pos = end;
            }
        } else if (name.empty() && pos < html.size() && html[pos] != '>') {
            ++pos;  // a stray character; move on
        }
        if (name == "charset" && charset.empty()) charset = value;
        if (name == "http-equiv" && Lowered(value) == "content-type") contentType = true;
        if (name == "content") content = value;
    }
    // Both attributes are gathered before this test, so content's charset counts whenever the same
    // tag has http-equiv="content-type", in either order.
    if (charset.empty() && contentType) charset = CharsetInContent(content);
    return charset;
}

// The deleter lets every return path of Iconv, the failures included, close the descriptor.
struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

enum class Outcome { kConverted, kUnknownCharset, kInvalid };

// Converts into `out`, which grows as needed. On kInvalid it holds partial output, and
// ConvertToUtf8 clears it.
Outcome Iconv(std::string_view bytes, const std::string& iconvName, std::string& out) {
    const iconv_t cd = iconv_open("UTF-8", iconvName.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return Outcome::kUnknownCharset;
    const IconvHandle handle(cd);
    out.clear();
    // The first guess at the room needed is one and a half times the input plus 16 bytes, so 10
    // bytes get 31. A larger need is met by doubling.
    out.resize(bytes.size() + bytes.size() / 2 + 16);
    // iconv's interface takes non-const input, but it only reads it.
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::size_t used = 0;
    // Once all input is used, a call with null input lets a stateful decoder write its closing
    // bytes. The loop ends only after that call succeeds.
    bool flushing = false;
    for (;;) {
        char* dest = out.data() + used;
        std::size_t destLeft = out.size() - used;
        const std::size_t result = flushing ? iconv(cd, nullptr, nullptr, &dest, &destLeft)
                                            : iconv(cd, &in, &inLeft, &dest, &destLeft);
        // iconv has advanced dest, in and inLeft even when it stopped for lack of room. Recording
        // the bytes written lets the next pass resume there after the buffer grows.
        used = static_cast<std::size_t>(dest - out.data());
        if (result != static_cast<std::size_t>(-1)) {
            if (flushing) break;
            flushing = true;
            continue;
        }
        if (errno != E2BIG) return Outcome::kInvalid;  // EILSEQ, or EINVAL: cut short at the end
        // Resizing may move the buffer, which is why dest and destLeft are worked out again from
        // used on each pass.
        out.resize(out.size() * 2);
    }
    out.resize(used);
    return Outcome::kConverted;
}

// ISO-2022-JP as the CP932 bytes of the same characters, as Windows' CP50221 reads
// it; false on an escape sequence or a byte that has no place in it.
bool Iso2022JpToCp932(std::string_view bytes, std::string& out) {
    // Escape sequences choose the set. SO and SI switch half-width katakana on and off separately,
    // so shiftOut survives an escape.
    enum class Set { kAscii, kKanji, kKatakana } set = Set::kAscii;
    bool shiftOut = false;
    out.clear();
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x1B) {
            // The two bytes after ESC name the set. An ESC at the very end gives an empty view and
            // is refused.
            const std::string_view rest = bytes.substr(i + 1, 3);
            if (rest.substr(0, 2) == "(B" || rest.substr(0, 2) == "(J") {
                set = Set::kAscii;
                i += 2;
            } else if (rest.substr(0, 2) == "$@" || rest.substr(0, 2) == "$B") {
                set = Set::kKanji;
                i += 2;
            } else if (rest.substr(0, 2) == "(I") {
                set = Set::kKatakana;
                i += 2;
            } else {
                return false;
            }
            continue;
        }
        if (c == 0x0E || c == 0x0F) {
            shiftOut = c == 0x0E;
            continue;
        }
        if (c >= 0x80) return false;
        if (c < 0x21 || c == 0x7F) {
            // Line breaks and blanks stand for themselves whichever set is in use.
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (shiftOut || set == Set::kKatakana) {
            if (c > 0x5F) return false;
            // A katakana byte from 0x21 to 0x5F becomes the single CP932 byte 0xA1 to 0xDF.
            out.push_back(static_cast<char>(c + 0x80));
        } else if (set == Set::kAscii) {
            out.push_back(static_cast<char>(c));
        } else {
            if (i + 1 >= bytes.size()) return false;
            const auto c2 = static_cast<unsigned char>(bytes[++i]);
            if (c2 < 0x21 || c2 > 0x7E) return false;
            // Two JIS bytes become one CP932 pair. With c=0x30 and c2=0x21:
            // s1=(0x0F>>1)+0x81=0x88, and since c is even, s2=0x21+0x7E=0x9F. Lead bytes past 0x9F
            // jump by 0x40: c=0x5F gives 0xA0, which becomes 0xE0. So a lead byte never lands in
            // the range the katakana take.
            unsigned s1 = ((c - 0x21u) >> 1) + 0x81u;
            if (s1 > 0x9F) s1 += 0x40;
            unsigned s2;
            // For an odd first byte the trail byte starts at 0x40 and skips 0x7F: c2=0x60 gives
            // 0x7F, which moves to 0x80.
            if (c & 1) {
                s2 = c2 + 0x1Fu;
                if (s2 >= 0x7F) ++s2;
            } else {
                s2 = c2 + 0x7Eu;
            }
            out.push_back(static_cast<char>(s1));
            out.push_back(static_cast<char>(s2));
        }
    }
    return true;
}

// The 40-byte limit and the allowed characters keep anything but a bare name, such as one holding
// spaces or slashes, from reaching iconv_open. Callers lower the label first, so upper case is
// never seen here.
bool IsPlainLabel(std::string_view label) {
    if (label.empty() || label.size() > 40) return false;
    for (char c : label) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                        c == '.' || c == ':' || c == '+';
        if (!ok) return false;
    }
    return true;
}

// Strips runs of blanks and quotes at both ends, matched or not, so "'utf-8'" and ' "utf-8' both
// give utf-8.
std::string_view Unquoted(std::string_view label) {
    while (!label.empty() &&
           (IsHtmlSpace(label.front()) || label.front() == '"' || label.front() == '\''))
        label.remove_prefix(1);
    while (!label.empty() &&
           (IsHtmlSpace(label.back()) || label.back() == '"' || label.back() == '\''))
        label.remove_suffix(1);
    return label;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        // Eight ASCII bytes at a time: most mail is mostly ASCII.
        std::uint64_t eight;
        // The mask keeps the high bit of each of the eight bytes, so zero means all are ASCII.
        // memcpy reads them without needing alignment.
        while (end - p >= 8 && (std::memcpy(&eight, p, 8), (eight & 0x8080808080808080u) == 0))
            p += 8;
        if (p == end) break;
        const unsigned c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more;
        unsigned cp;
        // Lead bytes 0xC0 and 0xC1 fall through to the refusal, which rules out overlong two-byte
        // forms. Bytes 0x80 to 0xBF as leads, and 0xF5 and up, are refused the same way.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The lead byte needs `more` bytes after it inside the buffer, so a sequence cut short at
        // the end is refused.
        if (end - p <= more) return false;
        for (int k = 1; k <= more; ++k) {
            if ((p[k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[k] & 0x3F);
        }
        // E0 80 80 decodes to 0, below 0x800. ED A0 80 gives 0xD800, a surrogate. F4 90 80 80
        // gives 0x110000, beyond the range. All three are refused.
        if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += more + 1;
    }
    return true;
}

std::string DeclaredHtmlCharset(std::string_view html) {
    // substr clamps, so a document shorter than 64 KiB is searched whole.
    const std::string_view head = html.substr(0, 64 * 1024);
    std::size_t pos = 0;
    while ((pos = head.find('<', pos)) != std::string_view::npos) {
        if (head.substr(pos, 4) == "<!--") {
            const std::size_t close = head.find("-->", pos + 4);
            // An unclosed comment hides everything after it, so no declaration is found.
            if (close == std::string_view::npos) return {};
            pos = close + 3;
        } else if (StartsWithNoCase(head, pos, "<meta") && pos + 5 < head.size() &&
                   (IsHtmlSpace(head[pos + 5]) || head[pos + 5] == '/')) {
            pos += 5;
            // MetaCharset leaves pos after the tag, so a meta tag without a charset lets the
            // search go on to later tags.
            std::string charset = MetaCharset(head, pos);
            if (!charset.empty()) return charset;
        } else {
            ++pos;
        }
    }
    return {};
}

std::string IconvNameFor(std::string_view label) {
    const std::string name = Lowered(Unquoted(label));
    if (!IsPlainLabel(name)) return {};
    struct Alias {
        const char* label;
        const char* iconvName;
    };
    static const Alias kAliases[] = {
        {"utf-8", "UTF-8"},
        {"utf8", "UTF-8"},
        {"unicode-1-1-utf-8", "UTF-8"},
        {"us-ascii", "WINDOWS-1252"},
        {"ascii", "WINDOWS-1252"},
        {"iso-8859-1", "WINDOWS-1252"},
        {"iso8859-1", "WINDOWS-1252"},
        {"iso_8859-1", "WINDOWS-1252"},
        {"latin1", "WINDOWS-1252"},
        {"l1", "WINDOWS-1252"},
        {"cp819", "WINDOWS-1252"},
        {"iso-8859-9", "WINDOWS-1254"},
        {"latin5", "WINDOWS-1254"},
        {"iso-8859-11", "WINDOWS-874"},
        {"tis-620", "WINDOWS-874"},
        {"shift_jis", "CP932"},
        {"shift-jis", "CP932"},
        {"sjis", "CP932"},
        {"x-sjis", "CP932"},
        {"ms_kanji", "CP932"},
        {"csshiftjis", "CP932"},
        {"windows-31j", "CP932"},
        {"ms932", "CP932"},
        {"euc-jp", "EUC-JP-MS"},
        {"x-euc-jp", "EUC-JP-MS"},
        {"gb2312", "GB18030"},
        {"gbk", "GB18030"},
        {"x-gbk", "GB18030"},
        {"cp936", "GB18030"},
        {"euc-cn", "GB18030"},
        {"csgb2312", "GB18030"},
        {"big5", "BIG5-HKSCS"},
        {"x-x-big5", "BIG5-HKSCS"},
        {"cn-big5", "BIG5-HKSCS"},
        {"csbig5", "BIG5-HKSCS"},
        {"utf-16", "UTF-16LE"},
        {"euc-kr", "CP949"},
        {"ks_c_5601-1987", "CP949"},
    };
    // Known labels take the browsers' mapping. Any other plain label goes to iconv upper-cased, so
    // "koi8-r" becomes "KOI8-R", and iconv_open decides whether it exists.
    for (const Alias& alias : kAliases)
        if (name == alias.label) return alias.iconvName;
    std::string upper = name;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

Utf8Text ConvertToUtf8(std::string_view bytes, std::string_view label) {
    Utf8Text result;
    // `shown` keeps the sender's letter case for the refusal text, while the lookup works on a
    // lowered copy.
    const std::string shown(Unquoted(label));
    const std::string iconvName = IconvNameFor(label);
    const auto unclean = [&] {
        result.refusal = "does not convert cleanly from " + shown;
        return result;
    };
    if (iconvName.empty()) {
        result.refusal = "charset " + shown + " not supported";
        return result;
    }
    // UTF-8 is checked and copied rather than run through iconv.
    if (iconvName == "UTF-8") {
        if (!IsValidUtf8(bytes)) return unclean();
        result.ok = true;
        result.text = std::string(bytes);
        return result;
    }
    std::string cp932;
    std::string_view input = bytes;
    std::string inputName = iconvName;
    // IconvNameFor upper-cases unmapped labels, so "iso-2022-jp" arrives as ISO-2022-JP. Its bytes
    // are rewritten to CP932 first and then decoded as CP932.
    if (iconvName == "ISO-2022-JP" || iconvName == "CSISO2022JP") {
        if (!Iso2022JpToCp932(bytes, cp932)) return unclean();
        input = cp932;
        inputName = "CP932";
    }
    switch (Iconv(input, inputName, result.text)) {
        case Outcome::kUnknownCharset:
            // Clearing keeps the partial output of a failed conversion from being read.
            result.text.clear();
            result.refusal = "charset " + shown + " not supported";
            return result;
        case Outcome::kInvalid:
            result.text.clear();
            return unclean();
        case Outcome::kConverted:
            break;
    }
    result.ok = true;
    return result;
}

HtmlCharset ChooseHtmlCharset(std::string_view bytes, std::string_view mimeCharset) {
    // A byte order mark outranks even the MIME label. Its length is returned so DecodeHtmlBytes
    // drops it before converting.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return {"UTF-8", 3};
    if (bytes.substr(0, 2) == "\xFF\xFE") return {"UTF-16LE", 2};
    if (bytes.substr(0, 2) == "\xFE\xFF") return {"UTF-16BE", 2};
    if (!Unquoted(mimeCharset).empty()) return {std::string(Unquoted(mimeCharset)), 0};
    std::string declared = DeclaredHtmlCharset(bytes);
    // A document that found its own <meta> readable is not in UTF-16, whatever it says.
    if (Lowered(declared).rfind("utf-16", 0) == 0) declared = "UTF-8";
    if (!declared.empty()) return {declared, 0};
    // The bytes themselves are tested only when no label was found anywhere.
    if (IsValidUtf8(bytes)) return {"UTF-8", 0};
    return {};
}

Utf8Text DecodeHtmlBytes(std::string_view bytes, std::string_view mimeCharset) {
    const HtmlCharset charset = ChooseHtmlCharset(bytes, mimeCharset);
    if (charset.label.empty()) {
        Utf8Text result;
        result.refusal = "not valid UTF-8 and no charset declared";
        return result;
    }
    // Skipping byteOrderMark bytes keeps the mark out of the converted text.
    return ConvertToUtf8(bytes.substr(charset.byteOrderMark), charset.label);
}

}  // namespace vornek
