// The HTML part that a rewrite asked for `--html-to-text` leaves to be turned into text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mime/HeaderFields.h"
#include "mime/LineList.h"

namespace vornek {

// An HTML part that stays in the rewritten message as plain text. The rewrite keeps
// the part's other header fields and its empty line; its Content-Type and
// Content-Transfer-Encoding fields and its body are dropped from the kept text, and
// the text part's own fields and body go in their place. Offsets into the text.
struct HtmlPart {
    std::size_t fieldsAt = 0;   // where the text part's two fields go
    std::size_t bodyBegin = 0;  // the HTML body, in its transfer encoding
    std::size_t bodyEnd = 0;
    std::string contentType;       // the HTML part's Content-Type value
    std::string transferEncoding;  // its Content-Transfer-Encoding value, or empty
    std::string lineBreak;         // "\r\n" or "\n", as the part's header has it
};

// Makes the HTML part whose own header is `partHeader`, whose body ends at `bodyEnd`
// and whose fields, lifted to the place where it now stands, are `headerFields` (the
// fields of the header it ends up in): every Content-Type and
// Content-Transfer-Encoding field among them goes to `dropped` with the body, since
// the text part brings its own. Nothing when readers could take the part
// differently: no Content-Type of its own, or two transfer encodings.
std::optional<HtmlPart> TakeHtmlPart(std::string_view text, const Header& partHeader,
                                     std::size_t bodyEnd,
                                     const std::vector<HeaderField>& headerFields,
                                     std::vector<ByteRange>& dropped);

// True when a part whose header has `fields` is HTML that is the message's text, not
// an attached HTML file.
bool IsHtmlText(std::string_view text, const std::vector<HeaderField>& fields);

// For a message that is not multipart: when it is HTML text, drops its type,
// transfer encoding and body from the text `lines` keeps and gives the part to
// convert. Nothing, and `lines` untouched, when it is not, or when its header is
// not one the rewrites recognise.
std::optional<HtmlPart> TakeSingleHtmlPart(LineList& lines);

}  // namespace vornek
