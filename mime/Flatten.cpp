// Rewrites a multipart message into a single-part message that keeps its first part.
#include "mime/Flatten.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "mime/HeaderFields.h"
#include "mime/LiftedHeader.h"
#include "mime/MimeParts.h"

namespace vornek {
namespace {

constexpr std::string_view kTransferEncoding = "Content-Transfer-Encoding";

// One level of the message being flattened: a multipart entity's header end, body
// and end, and its Content-Type field and value. Offsets into the text.
struct Level {
    std::size_t emptyLine;
    std::size_t bodyStart;
    std::size_t end;
    HeaderField contentType;
    std::string value;
};

// True when the part in [begin, end) of `text` names a signature or encryption type.
bool HoldsSignatureOrEncryption(std::string_view text, std::size_t begin, std::size_t end) {
    const auto header = ReadHeader(text, begin, end);
    if (!header) return false;
    const auto types = FieldsNamed(header->fields, "Content-Type");
    return !types.empty() &&
           IsSignatureOrEncryptionPart(PartMediaType(FieldValue(text, types.front())));
}

class Flattening {
  public:
    Flattening(const LineList& lines, std::vector<HtmlPart>* html)
        : lines_(lines), text_(lines.Text()), html_(html) {}

    // Works out which bytes go; `Kept()` then gives the rest.
    FlattenResult Run(std::string_view ctValue);
    std::vector<ByteRange> Kept();

  private:
    void Drop(std::size_t from, std::size_t to) { dropped_.push_back({from, to}); }
    enum class Plain { No, Blank, Text };
    Plain PlainTextOf(PartBytes part) const;
    std::optional<PartBytes> HtmlAlternative(const std::vector<PartBytes>& parts) const;

    const LineList& lines_;
    std::string_view text_;
    std::vector<HtmlPart>* html_;  // where HTML to turn into text goes; none: refused
    bool plainBeside_ = false;     // an alternative on the way holds plain text too
    std::vector<ByteRange> dropped_;
    std::vector<ByteRange> epilogues_;
};

FlattenResult Flattening::Run(std::string_view ctValue) {
    // A CR without LF would split a header value into a field of its own, or change
    // the kept body, for readers that do not break lines there.
    if (lines_.HasLoneCr()) return FlattenResult::NotRecognised;
    // The mbox envelope line that procmail and mbox files put before the header.
    const std::size_t headerBegin = text_.substr(0, 5) == "From " ? LineAt(text_, 0).next : 0;
    const auto header = ReadHeader(text_, headerBegin, text_.size());
    if (!header) return FlattenResult::NotRecognised;
    const auto contentTypes = FieldsNamed(header->fields, "Content-Type");
    // With two, readers take the first and a rewrite would leave a stale one standing.
    if (contentTypes.size() != 1) return FlattenResult::NotRecognised;
    LiftedHeader lifted(text_, header->fields);
    // The host's copy of the value may be cut short or differ from the field itself;
    // the delimiters must be the ones the message's readers see.
    const std::string ownValue = FieldValue(text_, contentTypes.front());
    if (MediaTypeOf(ctValue) != MediaTypeOf(ownValue) ||
        ParameterValue(ctValue, "boundary") != ParameterValue(ownValue, "boundary")) {
        return FlattenResult::NotRecognised;
    }

    Level level{header->emptyLine, header->bodyStart, text_.size(), contentTypes.front(),
                std::string(ctValue)};
    for (int depth = 0;; ++depth) {
        const std::string mediaType = MediaTypeOf(level.value);
        if (!IsMultipartType(mediaType)) return FlattenResult::NotRecognised;
        if (IsSignedOrEncrypted(mediaType)) return FlattenResult::SignedOrEncrypted;
        if (depth == kMaxMultipartDepth) return FlattenResult::NotRecognised;
        const auto boundary = BoundaryOf(text_, level.contentType, level.value);
        if (!boundary) return FlattenResult::NotRecognised;
        // The parts after the first run to the closing delimiter, or to the end when
        // it is missing, and go.
        std::optional<PartBytes> first;
        std::size_t laterEnd = level.end;
        FlattenResult found = FlattenResult::Rewritten;
        // The alternatives of a blank plain text, for its HTML.
        const bool alternative = html_ && mediaType == "multipart/alternative";
        std::vector<PartBytes> later;
        const PartsRead read =
            ReadParts(text_, level.bodyStart, level.end, *boundary, laterEnd, [&](PartBytes part) {
                if (!first) {
                    first = part;
                    return true;
                }
                if (alternative) later.push_back(part);
                // A server that turned multipart/signed or multipart/encrypted into
                // multipart/mixed leaves the signature or the payload as a later part.
                if (HoldsSignatureOrEncryption(text_, part.begin, part.end)) {
                    found = FlattenResult::SignedOrEncrypted;
                    return false;
                }
                return true;
            });
        if (read == PartsRead::Stopped) return found;
        if (read == PartsRead::NotRecognised) return FlattenResult::NotRecognised;
        if (alternative && PlainTextOf(*first) == Plain::Blank) {
            if (const auto htmlPart = HtmlAlternative(later)) first = htmlPart;
        }
        // HTML first with a plain text beside it is no HTML without plain text: the
        // plain text is what the user reads, and flatten keeps first parts only.
        if (alternative && std::any_of(later.begin(), later.end(), [this](PartBytes part) {
                return PlainTextOf(part) == Plain::Text;
            })) {
            plainBeside_ = true;
        }
        const std::size_t partEnd = first->end;

        // The first part's header joins the message header, so it must be a real
        // header ending in an empty line inside the part.
        const auto partHeader = ReadHeader(text_, first->begin, partEnd);
        if (!partHeader) return FlattenResult::NotRecognised;
        const auto partTypes = FieldsNamed(partHeader->fields, "Content-Type");
        if (partTypes.size() > 1) return FlattenResult::NotRecognised;
        // A digest's part without a type is message/rfc822, which must not become text.
        if (mediaType == "multipart/digest" && partTypes.empty())
            return FlattenResult::NotRecognised;

        Drop(level.emptyLine, first->begin);  // header's empty line, preamble, delimiter
        Drop(partEnd, laterEnd);              // later parts and the closing delimiter
        if (laterEnd < level.end) epilogues_.push_back({laterEnd, level.end});
        // The first part's header fields take the place of the multipart Content-Type.
        if (!lifted.Lift(level.contentType, partHeader->fields, dropped_))
            return FlattenResult::NotRecognised;
        const auto partEncodings = FieldsNamed(partHeader->fields, kTransferEncoding);

        // A part without Content-Type is plain text.
        const std::string partValue =
            partTypes.empty() ? std::string("text/plain") : FieldValue(text_, partTypes.front());
        const std::string partType = PartMediaType(partValue);
        if (IsSignatureOrEncryptionPart(partType)) return FlattenResult::SignedOrEncrypted;
        if (IsMultipartType(partType)) {
            level = {partHeader->emptyLine, partHeader->bodyStart, partEnd, partTypes.front(),
                     partValue};
            continue;
        }
        // Keeping anything but the plain text would delete what the user wants to
        // keep: the text, or the images of an HTML message.
        if (partType == "text/html" && html_ && !plainBeside_ &&
            IsHtmlText(text_, partHeader->fields)) {
            auto part = TakeHtmlPart(text_, *partHeader, partEnd, lifted.Fields(), dropped_);
            if (!part) return FlattenResult::NotRecognised;
            html_->push_back(std::move(*part));
            // Only the text part stays; its body ends where the HTML's did.
            dropped_.insert(dropped_.end(), epilogues_.begin(), epilogues_.end());
            return FlattenResult::Rewritten;
        }
        if (partType == "text/html") return FlattenResult::HtmlOnly;
        if (partType != "text/plain") return FlattenResult::NoPlainTextPart;
        // An attached text file is not the message's text, which comes after it.
        const auto dispositions = FieldsNamed(partHeader->fields, "Content-Disposition");
        if (!dispositions.empty() &&
            IsAttachmentDisposition(FieldValue(text_, dispositions.front()))) {
            return FlattenResult::NoPlainTextPart;
        }
        // A blank text beside the HTML or an attachment: the content is in what the
        // rewrite would drop.
        const std::string encoding =
            partEncodings.empty() ? std::string() : EncodingOf(text_, partEncodings.front());
        if (IsBlankOnceDecoded(text_.substr(partHeader->bodyStart, partEnd - partHeader->bodyStart),
                               encoding)) {
            return FlattenResult::NoPlainTextPart;
        }
        // Text after base64 decodes as garbage.
        if (encoding == "base64") {
            dropped_.insert(dropped_.end(), epilogues_.begin(), epilogues_.end());
        }
        return FlattenResult::Rewritten;
    }
}

std::vector<ByteRange> Flattening::Kept() { return KeptRanges(dropped_, text_.size()); }

// Whether a part is plain text (not an attached file), and blank once decoded.
Flattening::Plain Flattening::PlainTextOf(PartBytes part) const {
    const auto header = ReadHeader(text_, part.begin, part.end);
    if (!header) return Plain::No;
    const auto types = FieldsNamed(header->fields, "Content-Type");
    const auto encodings = FieldsNamed(header->fields, kTransferEncoding);
    const auto dispositions = FieldsNamed(header->fields, "Content-Disposition");
    if (types.size() > 1 || encodings.size() > 1 ||
        (!types.empty() && PartMediaType(FieldValue(text_, types.front())) != "text/plain") ||
        (!dispositions.empty() &&
         IsAttachmentDisposition(FieldValue(text_, dispositions.front())))) {
        return Plain::No;
    }
    const std::string encoding =
        encodings.empty() ? std::string() : EncodingOf(text_, encodings.front());
    return IsBlankOnceDecoded(text_.substr(header->bodyStart, part.end - header->bodyStart),
                              encoding)
               ? Plain::Blank
               : Plain::Text;
}

// The first of `parts` that is HTML text, or a multipart/related around it.
std::optional<PartBytes> Flattening::HtmlAlternative(const std::vector<PartBytes>& parts) const {
    for (const PartBytes& part : parts) {
        const auto header = ReadHeader(text_, part.begin, part.end);
        if (!header) continue;
        const auto types = FieldsNamed(header->fields, "Content-Type");
        if (IsHtmlText(text_, header->fields) ||
            (types.size() == 1 &&
             PartMediaType(FieldValue(text_, types.front())) == "multipart/related")) {
            return part;
        }
    }
    return std::nullopt;
}

}  // namespace

bool IsMultipartValue(std::string_view ctValue) {
    return FindText("multipart/", LowerAscii(ctValue)) != 0;
}

FlattenResult FlattenToFirstPart(LineList& lines, std::string_view ctValue) {
    // The flattening reads the text itself; a list that has lost lines already is
    // first made whole again from what it holds.
    if (!lines.IsWhole()) lines.SetText(lines.JoinWithOwnBreaks());
    Flattening flattening(lines, nullptr);
    const FlattenResult result = flattening.Run(ctValue);
    if (result == FlattenResult::Rewritten) lines.KeepBytes(flattening.Kept());
    return result;
}

FlattenResult FlattenToFirstPart(LineList& lines, std::string_view ctValue,
                                 std::vector<HtmlPart>& html) {
    if (!lines.IsWhole()) lines.SetText(lines.JoinWithOwnBreaks());
    Flattening flattening(lines, &html);
    const FlattenResult result = flattening.Run(ctValue);
    if (result == FlattenResult::Rewritten)
        lines.KeepBytes(flattening.Kept());
    else
        html.clear();
    return result;
}

}  // namespace vornek
