// Finds the parts of a multipart entity: its boundary, its delimiter lines and the
// transfer encoding and types of its parts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "mime/BlankBody.h"
#include "mime/HeaderFields.h"

namespace vornek {

enum class DelimiterKind { None, Open, Close };

// A delimiter is "--" + boundary, a closing delimiter "--" + boundary + "--", each
// optionally followed by blanks; a line that merely contains the boundary is neither.
DelimiterKind KindOf(std::string_view line, std::string_view boundary);

// A delimiter line: its kind, where it starts and where the next line starts.
struct Delimiter {
    DelimiterKind kind = DelimiterKind::None;
    std::size_t begin = 0;
    std::size_t next = 0;
};

// The first delimiter line of `boundary` among the lines in [from, end) of `text`.
// `from` is the start of a line, and no line breaks at a lone CR.
Delimiter NextDelimiter(std::string_view text, std::size_t from, std::size_t end,
                        std::string_view boundary);

// One part of a multipart body: from just after its delimiter line to the start of
// the next delimiter line, or to the end of the body when none follows.
struct PartBytes {
    std::size_t begin;
    std::size_t end;
};

enum class PartsRead {
    Whole,          // every part was handed over
    Stopped,        // the visitor stopped the reading
    NotRecognised,  // readers could see other parts
};

// Hands each part of the multipart body [bodyStart, end) of `text`, delimited by
// `boundary`, to `visit(PartBytes)` in order, until it returns false. Only this
// body is read: an outer epilogue or a later outer part may hold lines that look
// like its delimiters. Not recognised when no delimiter opens the first part, when a
// delimiter line comes right after another (it opens a part of no lines, whose
// first line MIME readers take as its content), or when a delimiter follows the
// closing one. `laterEnd` is set to where the closing delimiter line ends, or to
// `end` when it is missing.
template <typename Visit>
PartsRead ReadParts(std::string_view text, std::size_t bodyStart, std::size_t end,
                    std::string_view boundary, std::size_t& laterEnd, Visit visit) {
    auto next = [&](std::size_t from) { return NextDelimiter(text, from, end, boundary); };
    Delimiter at = next(bodyStart);
    if (at.kind != DelimiterKind::Open) return PartsRead::NotRecognised;
    for (;;) {
        const Delimiter following = next(at.next);
        if (following.kind != DelimiterKind::None && following.begin == at.next)
            return PartsRead::NotRecognised;
        const std::size_t partEnd = following.kind == DelimiterKind::None ? end : following.begin;
        if (!visit(PartBytes{at.next, partEnd})) return PartsRead::Stopped;
        if (following.kind == DelimiterKind::None) {
            laterEnd = end;
            return PartsRead::Whole;
        }
        if (following.kind == DelimiterKind::Close) {
            laterEnd = following.next;
            return next(following.next).kind == DelimiterKind::None ? PartsRead::Whole
                                                                    : PartsRead::NotRecognised;
        }
        at = following;
    }
}

bool IsMultipartType(std::string_view mediaType);

// multipart/signed and multipart/encrypted: a rewrite would drop the signature, or
// keep only the control part of an encrypted message.
bool IsSignedOrEncrypted(std::string_view mediaType);

// A part that carries a signature, or the control data or the payload of an encrypted
// message: mail servers turn multipart/signed and multipart/encrypted into
// multipart/mixed, and a rewrite that keeps one part would then drop the signature
// or the encrypted payload.
bool IsSignatureOrEncryptionPart(std::string_view mediaType);

// The media type a part's Content-Type value gives its readers, lower-cased: a bare
// `text`, which names no subtype, counts as text/plain, as MIME reads a type it
// cannot parse. Empty when the value names no type readers agree on.
std::string PartMediaType(std::string_view contentType);

// True when a Content-Disposition value says `attachment`: the part is an attached
// file, not the message's own text.
bool IsAttachmentDisposition(std::string_view disposition);

// The lowered encoding token of a Content-Transfer-Encoding field of `text`, without
// a comment that may follow it.
std::string EncodingOf(std::string_view text, const HeaderField& field);

// 7bit, 8bit and binary leave the bytes as they are.
bool IsIdentityEncoding(std::string_view encoding);

// MIME allows a boundary of at most 70 bytes, and real mailers go a little beyond;
// none comes near the longest line a message may have.
constexpr std::size_t kMaxBoundaryLength = 998;

// The boundary of the multipart entity whose Content-Type is `field` of `text`, with
// the unfolded value `value`; nothing when the message's readers could disagree on it:
// none or empty, too long, ending in a blank (MIME forbids it; readers strip it or
// not), or folded across lines (read with the fold's blank by some readers and with
// the line break by others).
std::optional<std::string> BoundaryOf(std::string_view text, const HeaderField& field,
                                      std::string_view value);

}  // namespace vornek
