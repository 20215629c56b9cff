// The HTML part that a rewrite asked for `--html-to-text` leaves to be turned into text.
#include "mime/HtmlPart.h"

#include "mime/LiftedHeader.h"
#include "mime/MimeParts.h"

namespace vornek {
namespace {

constexpr std::string_view kContentType = "Content-Type";
constexpr std::string_view kTransferEncoding = "Content-Transfer-Encoding";

}  // namespace

bool IsHtmlText(std::string_view text, const std::vector<HeaderField>& fields) {
    const auto types = FieldsNamed(fields, kContentType);
    if (types.size() != 1 || PartMediaType(FieldValue(text, types.front())) != "text/html")
        return false;
    const auto dispositions = FieldsNamed(fields, "Content-Disposition");
    return dispositions.empty() || !IsAttachmentDisposition(FieldValue(text, dispositions.front()));
}

std::optional<HtmlPart> TakeHtmlPart(std::string_view text, const Header& partHeader,
                                     std::size_t bodyEnd,
                                     const std::vector<HeaderField>& headerFields,
                                     std::vector<ByteRange>& dropped) {
    const auto types = FieldsNamed(partHeader.fields, kContentType);
    const auto encodings = FieldsNamed(partHeader.fields, kTransferEncoding);
    if (types.size() != 1 || encodings.size() > 1) return std::nullopt;
    HtmlPart part;
    part.fieldsAt = types.front().begin;
    part.bodyBegin = partHeader.bodyStart;
    part.bodyEnd = bodyEnd;
    part.contentType = FieldValue(text, types.front());
    if (!encodings.empty()) part.transferEncoding = FieldValue(text, encodings.front());
    // The new fields end their lines as the HTML part's type did.
    const LineBounds typeLine = LineAt(text, types.front().begin);
    part.lineBreak =
        text.substr(typeLine.end, typeLine.next - typeLine.end) == "\r\n" ? "\r\n" : "\n";
    // An outer transfer encoding left standing (a `7bit` the message header kept)
    // would stand beside the text part's own.
    for (const HeaderField& f : headerFields) {
        if (SameName(f.name, kContentType) || SameName(f.name, kTransferEncoding))
            dropped.push_back({f.begin, f.end});
    }
    dropped.push_back({part.bodyBegin, part.bodyEnd});
    return part;
}

std::optional<HtmlPart> TakeSingleHtmlPart(LineList& lines) {
    if (!lines.IsWhole() || lines.HasLoneCr()) return std::nullopt;
    const std::string_view text = lines.Text();
    // The mbox envelope line that procmail and mbox files put before the header.
    const std::size_t headerBegin = text.substr(0, 5) == "From " ? LineAt(text, 0).next : 0;
    const auto header = ReadHeader(text, headerBegin, text.size());
    if (!header || !IsHtmlText(text, header->fields)) return std::nullopt;
    std::vector<ByteRange> dropped;
    auto part = TakeHtmlPart(text, *header, text.size(), header->fields, dropped);
    if (part) lines.KeepBytes(KeptRanges(std::move(dropped), text.size()));
    return part;
}

}  // namespace vornek
