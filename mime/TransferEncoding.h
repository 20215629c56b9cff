// Decodes a MIME part's body from its Content-Transfer-Encoding, and encodes text as
// quoted-printable.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vornek {

// The bytes a part's body stands for under its Content-Transfer-Encoding value
// (any letter case, blanks and a trailing ';' ignored): base64 and quoted-printable
// are decoded, 7bit, 8bit, binary and an absent value leave the body as it is.
// Nothing for any other value: such a part is opaque data to a reader.
//
// Decoding is as lenient as mail readers are: base64 skips line breaks and any
// other byte outside its alphabet and stops at '='; quoted-printable drops the
// blanks that transports add at line ends, joins soft line breaks and keeps a '='
// that starts no escape as it is.
std::optional<std::string> DecodeTransferEncoding(std::string_view body,
                                                  std::string_view transferEncoding);

// Whether a part's body stands for itself under its Content-Transfer-Encoding
// value: 7bit, 8bit, binary or none.
bool LeavesBodyAsItIs(std::string_view transferEncoding);

// `text` as quoted-printable body lines: every line at most 76 characters, longer
// ones split by soft line breaks ('=' at the end), each line ended with
// `lineBreak` ("\r\n" or "\n", as the message around it uses). LF in `text` ends
// a line (a CR right before it is dropped); '=', control characters, bytes of 8
// bits and a blank at a line's end are escaped; an escape is never split. The
// result ends with a line break when `text` is not empty.
std::string EncodeQuotedPrintable(std::string_view text, std::string_view lineBreak);

}  // namespace vornek
