// libFuzzer target: splitting, flattening, stripping HTML and joining arbitrary bytes.
//
// The input is a Content-Type value, a NUL byte, then the message source. Checked:
// nothing crashes or trips a sanitizer; a message that is not rewritten keeps every
// line; a rewritten message holds a subsequence of the input lines, its header has
// at most one Content-Type field, which names text/plain, and its body is not blank
// once decoded. The command line's flattening and HTML stripping of the source each
// give the source with whole lines removed, every kept line with its own line
// break; a stripped message has no HTML alternative left to remove. Read in pieces
// of any size, as vornek reads a file, the message gives exactly what it gives whole.
// With `--html-to-text` (a stand-in converter that refuses a body holding "refuse"),
// every size of pieces gives the same message, and the parts put in place of the
// HTML never split what the skim stood in for.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/FlattenMessage.h"
#include "mime/Flatten.h"
#include "mime/HeaderFields.h"
#include "mime/LineList.h"
#include "mime/MimeParts.h"
#include "tests/support/WholeMessage.h"

namespace {

std::vector<std::string> LinesOf(const vornek::LineList& list) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < list.Count(); ++i) out.emplace_back(list.Get(i));
    return out;
}

template <typename Line>
bool IsSubsequence(const std::vector<Line>& part, const std::vector<Line>& whole) {
    std::size_t k = 0;
    for (const Line& line : whole) {
        if (k < part.size() && part[k] == line) ++k;
    }
    return k == part.size();
}

// The lines of `text` with their line breaks, cut as the line list cuts them.
std::vector<std::string_view> RawLines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        if (end < text.size() && text[end] == '\r') ++end;
        if (end < text.size() && text[end] == '\n') ++end;
        out.push_back(text.substr(start, end - start));
        start = end;
    }
    return out;
}

// The header of a rewritten message names at most one type, and only plain text.
bool HasOnlyPlainTextType(const std::vector<std::string>& lines) {
    std::size_t i = !lines.empty() && lines[0].rfind("From ", 0) == 0 ? 1 : 0;
    int types = 0;
    for (; i < lines.size() && !lines[i].empty(); ++i) {
        const auto name = vornek::FieldName(lines[i]);
        if (!name || !vornek::SameName(*name, "Content-Type")) continue;
        ++types;
        std::vector<std::string_view> field{lines[i]};
        for (std::size_t k = i + 1; k < lines.size() && vornek::IsContinuationLine(lines[k]); ++k)
            field.emplace_back(lines[k]);
        if (vornek::PartMediaType(vornek::UnfoldField(field)) != "text/plain") return false;
    }
    return types <= 1;
}

// The body of the rewritten message decoded as its Content-Transfer-Encoding field
// says, written apart from the flattening's own scan: base64 drops every byte outside
// its alphabet and decodes whole groups, quoted-printable undoes "=XX" and soft line
// breaks.
std::string DecodedBody(const std::vector<std::string>& lines) {
    std::size_t i = !lines.empty() && lines[0].rfind("From ", 0) == 0 ? 1 : 0;
    std::string encoding;
    for (; i < lines.size() && !lines[i].empty(); ++i) {
        const auto name = vornek::FieldName(lines[i]);
        if (name && vornek::SameName(*name, "Content-Transfer-Encoding"))
            encoding = vornek::LowerAscii(vornek::UnfoldField({lines[i]}));
    }
    std::string body;
    for (++i; i < lines.size(); ++i) body += lines[i] + "\n";
    encoding = encoding.substr(0, encoding.find_first_of(" \t(;"));
    std::string out;
    if (encoding == "base64") {
        static const std::string alphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::vector<int> group;
        auto flush = [&] {
            for (std::size_t k = 1; k < group.size(); ++k)
                out += static_cast<char>(((group[k - 1] << (2 * k)) | (group[k] >> (6 - 2 * k))) &
                                         0xFF);
            group.clear();
        };
        for (char c : body) {
            if (c == '=') flush();
            const std::size_t v = alphabet.find(c);
            if (v == std::string::npos) continue;
            group.push_back(static_cast<int>(v));
            if (group.size() == 4) flush();
        }
        flush();
    } else if (encoding == "quoted-printable") {
        for (std::size_t k = 0; k < body.size(); ++k) {
            if (body[k] != '=') {
                out += body[k];
            } else if (k + 2 < body.size() &&
                       std::isxdigit(static_cast<unsigned char>(body[k + 1])) &&
                       std::isxdigit(static_cast<unsigned char>(body[k + 2]))) {
                out += static_cast<char>(std::stoi(body.substr(k + 1, 2), nullptr, 16));
                k += 2;
            } else {
                const std::size_t end = body.find_first_not_of(" \t", k + 1);
                if (end != std::string::npos && body[end] == '\n') {
                    k = end;  // a soft line break
                } else {
                    out += '=';
                }
            }
        }
    } else {
        out = body;
    }
    return out;
}

class MemorySource : public vornek::cli::PieceSource {
  public:
    explicit MemorySource(std::string_view text) : text_(text) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        const std::size_t n = std::min(size, text_.size() - at_);
        std::memcpy(buffer, text_.data() + at_, n);
        at_ += n;
        return n;
    }
    void Ended(std::uint64_t size) override {
        if (size != text_.size()) std::abort();
    }
    void ReadBack(std::uint64_t offset, std::uint64_t length,
                  const vornek::cli::Write& write) override {
        if (offset > text_.size() || length > text_.size() - offset) std::abort();
        write(text_.substr(offset, length));
    }
    void Done() override {}

  private:
    std::string_view text_;
    std::size_t at_ = 0;
};

void CheckCommandLine(std::string_view source, vornek::cli::Rewrite rewrite) {
    const testfiles::WholeOutcome outcome = testfiles::FlattenWhole(source, rewrite);
    // Pieces of one byte, of a size the input picks, and of the whole.
    for (std::size_t size : {std::size_t{1}, 2 + source.size() % 29, source.size() + 1}) {
        MemorySource pieces(source);
        const vornek::cli::FlattenedInPieces read =
            vornek::cli::FlattenInPieces(pieces, size, rewrite);
        std::string text;
        if (read.outcome.rewritten) {
            read.WriteTo([&text](std::string_view bytes) { text += bytes; });
            if (read.Size() != text.size()) std::abort();
        }
        if (read.outcome.rewritten != outcome.rewritten || read.outcome.reason != outcome.reason ||
            text != outcome.text)
            std::abort();
    }
    if (!outcome.rewritten) {
        if (!outcome.text.empty() || outcome.reason.empty()) std::abort();
        return;
    }
    if (!IsSubsequence(RawLines(outcome.text), RawLines(source))) std::abort();
    // Every alternative that offered plain text beside HTML went at once: read again,
    // the message has no HTML alternative left to remove.
    if (rewrite == vornek::cli::Rewrite::StripHtml &&
        testfiles::FlattenWhole(outcome.text, rewrite).rewritten)
        std::abort();
}

// A converter that needs no HTML parser: one line of text for every part.
vornek::cli::TextFromHtml StandInConverter(std::string_view body, const vornek::HtmlPart& part) {
    if (body.find("refuse") != std::string_view::npos) return {false, "refused", {}, {}, {}};
    return {true,
            {},
            "text/plain; charset=utf-8",
            "quoted-printable",
            std::to_string(body.size()) + part.lineBreak};
}

void CheckHtmlToText(std::string_view source, vornek::cli::Rewrite rewrite) {
    const vornek::cli::HtmlConverter convert = StandInConverter;
    std::string first;
    bool firstRewritten = false;
    std::string firstReason;
    bool have = false;
    for (std::size_t size : {std::size_t{1}, 2 + source.size() % 29, source.size() + 1}) {
        MemorySource pieces(source);
        const vornek::cli::FlattenedInPieces read =
            vornek::cli::FlattenInPieces(pieces, size, rewrite, &convert);
        std::string text;
        if (read.outcome.rewritten) {
            read.WriteTo([&text](std::string_view bytes) { text += bytes; });
            if (read.Size() != text.size()) std::abort();
        } else if (read.outcome.reason.empty()) {
            std::abort();
        }
        if (have && (read.outcome.rewritten != firstRewritten ||
                     read.outcome.reason != firstReason || text != first))
            std::abort();
        first = text;
        firstRewritten = read.outcome.rewritten;
        firstReason = read.outcome.reason;
        have = true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string_view ctValue =
        nul == std::string_view::npos ? std::string_view() : input.substr(0, nul);
    const std::string_view source = nul == std::string_view::npos ? input : input.substr(nul + 1);

    vornek::LineList lines;
    lines.SetText(source);
    const std::vector<std::string> before = LinesOf(lines);
    const std::string joined = lines.GetText();

    // A join followed by a split gives back the same lines.
    vornek::LineList again;
    again.SetText(joined);
    if (LinesOf(again) != before) std::abort();

    const vornek::FlattenResult result = vornek::FlattenToFirstPart(lines, ctValue);
    const std::vector<std::string> after = LinesOf(lines);
    if (result == vornek::FlattenResult::Rewritten) {
        if (!IsSubsequence(after, before) || after.size() >= before.size()) std::abort();
        if (!HasOnlyPlainTextType(after)) std::abort();
        // The user is left with something to read.
        if (DecodedBody(after).find_first_not_of(" \t\r\n") == std::string::npos) std::abort();
    } else if (after != before) {
        std::abort();
    }
    CheckCommandLine(source, vornek::cli::Rewrite::Flatten);
    CheckCommandLine(source, vornek::cli::Rewrite::StripHtml);
    CheckHtmlToText(source, vornek::cli::Rewrite::Flatten);
    CheckHtmlToText(source, vornek::cli::Rewrite::StripHtml);
    return 0;
}
