// The converter of `--html-to-text`, where this build has libxml2 and iconv.
#include "cli/HtmlConverter.h"

#include <utility>

#include "mime/HtmlToText.h"

namespace vornek::cli {

// Decodes the body with the part's transfer encoding and content type; a refusal keeps
// ConvertHtmlPart's reason and leaves the fields empty.
TextFromHtml ConvertHtmlToTextPart(std::string_view body, const HtmlPart& part) {
    Utf8Text text = ConvertHtmlPart(body, part.transferEncoding, part.contentType);
    if (!text.ok) return {false, std::move(text.refusal), {}, {}, {}};
    // The part's own line break ends the new fields and body lines, as its header ends them.
    TextPart textPart = MakeTextPart(text.text, part.lineBreak);
    return {true,
            {},
            std::move(textPart.contentType),
            std::move(textPart.transferEncoding),
            std::move(textPart.body)};
}

bool HtmlConverterLoads(std::string* why) { return HtmlParserAvailable(why); }

}  // namespace vornek::cli
