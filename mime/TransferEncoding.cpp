// Decodes a MIME part's body from its Content-Transfer-Encoding, and encodes text as
// quoted-printable.
#include "mime/TransferEncoding.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "mime/HeaderFields.h"

namespace vornek {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A character that quoted-printable leaves as it is, but at the end of a line.
bool IsPlain(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 33 && u <= 126 && u != '=') || u == ' ';
}

// A line that quoted-printable leaves as it is: characters that stand for
// themselves, no blank at its end, and not the "From " an mbox reader would take
// for the start of the next message.
bool IsPlainLine(std::string_view line) {
    if (!line.empty() && line.back() == ' ') return false;
    if (line.substr(0, 5) == "From ") return false;
    // Written without branches, so that the compiler tests many bytes at once.
    bool escaped = false;
    for (char c : line) {
        const auto u = static_cast<unsigned char>(c);
        escaped |= static_cast<unsigned char>(u - 32) > 94 || u == '=';
    }
    return !escaped;
}

std::string DecodeBase64(std::string_view body) {
    static const std::array<std::int8_t, 256> kValue = [] {
        std::array<std::int8_t, 256> value{};
        value.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
        return value;
    }();
    std::string out;
    out.reserve(body.size() / 4 * 3);
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : body) {
        if (c == '=') break;
        const int v = kValue[static_cast<unsigned char>(c)];
        if (v < 0) continue;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        if (++count == 4) {
            out.push_back(static_cast<char>(bits >> 16));
            out.push_back(static_cast<char>(bits >> 8));
            out.push_back(static_cast<char>(bits));
            bits = 0;
            count = 0;
        }
    }
    // Two or three characters left over carry one or two bytes; one carries none.
    if (count == 2) {
        out.push_back(static_cast<char>(bits >> 4));
    } else if (count == 3) {
        out.push_back(static_cast<char>(bits >> 10));
        out.push_back(static_cast<char>(bits >> 2));
    }
    return out;
}

std::string DecodeQuotedPrintable(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    std::size_t pos = 0;
    while (pos < body.size()) {
        std::size_t end = body.find('\n', pos);
        const bool hasBreak = end != std::string_view::npos;
        if (!hasBreak) end = body.size();
        std::size_t last = end;
        if (hasBreak && last > pos && body[last - 1] == '\r') --last;
        while (last > pos && IsBlank(body[last - 1])) --last;
        bool soft = false;
        for (std::size_t i = pos; i < last; ++i) {
            const char c = body[i];
            if (c != '=') {
                // Up to the next '=' the bytes stand for themselves.
                const std::size_t next = std::min(last, body.find('=', i));
                out.append(body.substr(i, next - i));
                i = next - 1;
            } else if (i + 1 == last) {
                soft = true;
            } else if (i + 2 < last && HexValue(body[i + 1]) >= 0 && HexValue(body[i + 2]) >= 0) {
                out.push_back(
                    static_cast<char>(HexValue(body[i + 1]) * 16 + HexValue(body[i + 2])));
                i += 2;
            } else {
                out.push_back(c);
            }
        }
        if (hasBreak && !soft) out.append(end > pos && body[end - 1] == '\r' ? "\r\n" : "\n");
        pos = hasBreak ? end + 1 : end;
    }
    return out;
}

std::string_view Trimmed(std::string_view value) {
    while (!value.empty() &&
           (IsBlank(value.front()) || value.front() == '\r' || value.front() == '\n'))
        value.remove_prefix(1);
    while (!value.empty() && (IsBlank(value.back()) || value.back() == ';' ||
                              value.back() == '\r' || value.back() == '\n'))
        value.remove_suffix(1);
    return value;
}

}  // namespace

std::optional<std::string> DecodeTransferEncoding(std::string_view body,
                                                  std::string_view transferEncoding) {
    const std::string_view name = Trimmed(transferEncoding);
    if (SameName(name, "base64")) return DecodeBase64(body);
    if (SameName(name, "quoted-printable")) return DecodeQuotedPrintable(body);
    if (LeavesBodyAsItIs(transferEncoding)) return std::string(body);
    return std::nullopt;
}

bool LeavesBodyAsItIs(std::string_view transferEncoding) {
    const std::string_view name = Trimmed(transferEncoding);
    return name.empty() || SameName(name, "7bit") || SameName(name, "8bit") ||
           SameName(name, "binary");
}

std::string EncodeQuotedPrintable(std::string_view text, std::string_view lineBreak) {
    static const char kHex[] = "0123456789ABCDEF";
    constexpr std::size_t kMaxLine = 76;
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 16);
    std::size_t column = 0;
    // A soft break leaves room for its '=' within the 76 characters.
    auto put = [&](std::string_view piece) {
        if (column + piece.size() > kMaxLine - 1) {
            out.push_back('=');
            out.append(lineBreak);
            column = 0;
        }
        out.append(piece);
        column += piece.size();
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        const bool hasBreak = end != std::string_view::npos;
        if (!hasBreak) end = text.size();
        std::size_t last = end;
        if (hasBreak && last > pos && text[last - 1] == '\r') --last;
        // Most lines of a text need no escape and no soft break: they go as they are.
        if (last - pos <= kMaxLine && IsPlainLine(text.substr(pos, last - pos))) {
            out.append(text.data() + pos, last - pos);
            out.append(lineBreak);
            pos = end + 1;
            continue;
        }
        for (std::size_t i = pos; i < last; ++i) {
            // Runs of characters that stand for themselves, most of a text, go in
            // pieces as long as the line has room for; a line's last character is
            // left to the rules below.
            std::size_t run = i;
            if (!(i == pos && text.substr(i, 5) == "From ")) {
                while (run + 1 < last && IsPlain(text[run])) ++run;
            }
            while (i < run) {
                if (column == kMaxLine - 1) {
                    out.push_back('=');
                    out.append(lineBreak);
                    column = 0;
                }
                const std::size_t take = std::min(run - i, kMaxLine - 1 - column);
                out.append(text.substr(i, take));
                column += take;
                i += take;
            }
            if (i == last) break;
            const auto c = static_cast<unsigned char>(text[i]);
            const bool atLineEnd = i + 1 == last;
            // An mbox reader would take a line that starts "From " for the next message.
            const bool fromLine = i == pos && c == 'F' && text.substr(i, 5) == "From ";
            const bool plain =
                ((c >= 33 && c <= 126 && c != '=') || (c == ' ' && !atLineEnd)) && !fromLine;
            if (plain) {
                const char one[1] = {static_cast<char>(c)};
                // The last character of a line may take the place of the soft break's '='.
                if (atLineEnd && column + 1 == kMaxLine) {
                    out.push_back(one[0]);
                    ++column;
                } else {
                    put(std::string_view(one, 1));
                }
            } else {
                const char escape[3] = {'=', kHex[c >> 4], kHex[c & 15]};
                if (atLineEnd && column + 3 == kMaxLine) {
                    out.append(escape, 3);
                    column += 3;
                } else {
                    put(std::string_view(escape, 3));
                }
            }
        }
        out.append(lineBreak);
        column = 0;
        pos = end + 1;
    }
    return out;
}

}  // namespace vornek
