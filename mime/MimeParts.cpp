// Finds the parts of a multipart entity: its boundary, its delimiter lines and the
// transfer encoding and types of its parts.
#include "mime/MimeParts.h"

#include "mime/LineList.h"

namespace vornek {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// What a field value says before its parameters, without blanks around it.
std::string_view FirstToken(std::string_view value) {
    value = value.substr(0, value.find(';'));
    while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
    while (!value.empty() && IsBlank(value.back())) value.remove_suffix(1);
    return value;
}

// True when one line of the Content-Type `field`, read alone, gives the same
// `boundary`.
bool BoundaryOnOneLine(std::string_view text, const HeaderField& field,
                       const std::string& boundary) {
    for (std::size_t pos = field.begin; pos < field.end;) {
        const LineBounds bounds = LineAt(text, pos);
        std::string line(text.substr(pos, bounds.end - pos));
        // The first line holds the media type; a continuation line only parameters.
        line = pos == field.begin ? line.substr(line.find(':') + 1) : "x/x;" + line;
        if (ParameterValue(line, "boundary") == boundary) return true;
        pos = bounds.next;
    }
    return false;
}

}  // namespace

DelimiterKind KindOf(std::string_view line, std::string_view boundary) {
    if (line.size() < boundary.size() + 2 || line.substr(0, 2) != "--" ||
        line.substr(2, boundary.size()) != boundary) {
        return DelimiterKind::None;
    }
    auto onlyBlanks = [](std::string_view rest) {
        return rest.find_first_not_of(" \t") == std::string_view::npos;
    };
    std::string_view rest = line.substr(boundary.size() + 2);
    if (onlyBlanks(rest)) return DelimiterKind::Open;
    if (rest.substr(0, 2) == "--" && onlyBlanks(rest.substr(2))) return DelimiterKind::Close;
    return DelimiterKind::None;
}

// A delimiter line starts with "--" and the boundary, so the search jumps from one
// LF followed by that text to the next (FindNeedle), and the lines between, however
// many of them start with '-', are never looked at one by one. That matters where
// multipart entities nest: each level searches everything inside its parts for its
// own delimiters. The delimiter text is compared only where a line starts, and never
// beyond that line, so no boundary and no run of hyphens makes a search cost more
// than a pass over the bytes.
Delimiter NextDelimiter(std::string_view text, std::size_t from, std::size_t end,
                        std::string_view boundary) {
    if (from >= end) return {};
    auto delimiterAt = [&](std::size_t at) -> Delimiter {
        const LineBounds line = LineAt(text, at);
        const DelimiterKind kind = KindOf(text.substr(at, line.end - at), boundary);
        return kind == DelimiterKind::None ? Delimiter{} : Delimiter{kind, at, line.next};
    };
    // The line at `from` has no LF of its own in the range.
    if (text[from] == '-') {
        const Delimiter first = delimiterAt(from);
        if (first.kind != DelimiterKind::None) return first;
    }
    std::string needle = "\n--";
    needle.append(boundary);
    // Every later line starts after an LF, and before `end`.
    for (std::size_t pos = from; end - pos >= 2;) {
        const std::size_t lf = FindNeedle(text, needle, pos, end - 2);
        if (lf == std::string_view::npos) return {};
        const Delimiter found = delimiterAt(lf + 1);
        if (found.kind != DelimiterKind::None) return found;
        pos = lf + 1;
    }
    return {};
}

bool IsMultipartType(std::string_view mediaType) { return mediaType.substr(0, 10) == "multipart/"; }

bool IsSignedOrEncrypted(std::string_view mediaType) {
    return mediaType == "multipart/signed" || mediaType == "multipart/encrypted";
}

bool IsSignatureOrEncryptionPart(std::string_view mediaType) {
    static constexpr std::string_view kTypes[] = {
        "application/pgp-encrypted",     "application/pgp-signature", "application/pkcs7-signature",
        "application/x-pkcs7-signature", "application/pkcs7-mime",    "application/x-pkcs7-mime"};
    for (std::string_view type : kTypes) {
        if (mediaType == type) return true;
    }
    return false;
}

std::string PartMediaType(std::string_view contentType) {
    std::string type = MediaTypeOf(contentType);
    if (type.empty() && SameName(FirstToken(contentType), "text")) type = "text/plain";
    return type;
}

bool IsAttachmentDisposition(std::string_view disposition) {
    return SameName(FirstToken(disposition), "attachment");
}

std::string EncodingOf(std::string_view text, const HeaderField& field) {
    const std::string value = LowerAscii(FieldValue(text, field));
    return value.substr(0, value.find_first_of(" \t(;"));
}

bool IsIdentityEncoding(std::string_view encoding) {
    return encoding == "7bit" || encoding == "8bit" || encoding == "binary";
}

std::optional<std::string> BoundaryOf(std::string_view text, const HeaderField& field,
                                      std::string_view value) {
    auto boundary = ParameterValue(value, "boundary");
    if (!boundary || boundary->empty() || boundary->size() > kMaxBoundaryLength ||
        IsBlank(boundary->back()) || !BoundaryOnOneLine(text, field, *boundary)) {
        return std::nullopt;
    }
    return boundary;
}

}  // namespace vornek
