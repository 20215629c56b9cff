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
