// libFuzzer target: an HTML part of arbitrary bytes turned into text.
//
// The input is a Content-Transfer-Encoding value, a NUL byte, a Content-Type value,
// a NUL byte, then the part's body. Checked: nothing crashes, hangs or trips a
// sanitizer; a converted text is UTF-8, ends with a line break unless empty, holds
// no control character but LF and TAB; its quoted-printable body has no line over
// 76 characters and decodes back to the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mime/HtmlToText.h"
#include "mime/TransferEncoding.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

std::string_view NextField(std::string_view& input) {
    const std::size_t nul = input.find('\0');
    if (nul == std::string_view::npos) {
        const std::string_view field = input;
        input = {};
        return field;
    }
    const std::string_view field = input.substr(0, nul);
    input.remove_prefix(nul + 1);
    return field;
}

}  // namespace

// libxml2 is loaded on first use: where it cannot be, every input would be refused
// and the run would pass without having parsed anything.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Require(vornek::HtmlParserAvailable());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view transferEncoding = NextField(input);
    const std::string_view contentType = NextField(input);
    const vornek::Utf8Text result = vornek::ConvertHtmlPart(input, transferEncoding, contentType);
    if (!result.ok) {
        Require(!result.refusal.empty() && result.text.empty());
        return 0;
    }
    const std::string& text = result.text;
    Require(vornek::IsValidUtf8(text));
    Require(text.empty() || text.back() == '\n');
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        Require(u >= 0x20 || c == '\n' || c == '\t');
        Require(u != 0x7F);
    }
    const vornek::TextPart part = vornek::MakeTextPart(text, "\r\n");
    std::size_t lineStart = 0;
    for (std::size_t at; (at = part.body.find("\r\n", lineStart)) != std::string::npos;
         lineStart = at + 2)
        Require(at - lineStart <= 76);
    Require(lineStart == part.body.size());
    std::string decoded =
        vornek::DecodeTransferEncoding(part.body, part.transferEncoding).value_or("?");
    for (std::size_t at; (at = decoded.find("\r\n")) != std::string::npos;) decoded.erase(at, 1);
    Require(decoded == text);
    return 0;
}
