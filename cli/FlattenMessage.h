// Flattens one message as the command line sees it: bytes in, bytes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/FileIo.h"
#include "mime/LineList.h"

namespace vornek::cli {

struct FlattenOutcome {
    bool rewritten = false;
    std::string text;    // the rewritten message (empty when unchanged)
    std::string reason;  // why the message was left unchanged
};

// What the message header alone decides, for `lines` that hold at least the whole
// header (every line up to the first empty line): the message stays unchanged when
// its type is not multipart, or when a NUL byte comes before the header has ended.
// Nothing when the rest of the message must be read.
std::optional<FlattenOutcome> DecidedByHeader(const LineList& lines);

// Flattens the message in `lines` to its first body part when its Content-Type
// names a multipart type. When it is rewritten, `lines` keeps the lines that stay;
// the outcome's text is left empty for the caller to join.
FlattenOutcome FlattenLines(LineList& lines);

// Flattens `message` to its first body part when its Content-Type names a multipart
// type. The output is the input with whole lines removed: every kept line keeps
// its own line break.
// A message left unchanged is written out from `message` itself.
FlattenOutcome FlattenMessage(const MessageText& message);

// Where a message read in pieces comes from.
class PieceSource {
  public:
    virtual ~PieceSource() = default;
    // Puts the next bytes of the message, at most `size`, into `buffer`; 0 at its end.
    virtual std::size_t Read(char* buffer, std::size_t size) = 0;
    // The message has been read to its end and gave `size` bytes.
    virtual void Ended(std::uint64_t size) = 0;
    // Appends the message's bytes offset .. offset + length - 1 to `out`.
    virtual void ReadBack(std::uint64_t offset, std::uint64_t length, std::string& out) = 0;
    // Everything the outcome needs has been read back.
    virtual void Done() = 0;
    // The size the message is expected to have; 0 when it is not known.
    virtual std::uint64_t ExpectedSize() const { return 0; }
};

// Flattens the message that `source` gives exactly as FlattenMessage would flatten
// it whole. It is read once, front to back through one buffer of `bufferSize` bytes,
// and no further than its header when that decides already. Only the lines the
// flattening reads are held in memory; the text that a rewritten message keeps is
// read back.
FlattenOutcome FlattenInPieces(PieceSource& source, std::size_t bufferSize);

}  // namespace vornek::cli
