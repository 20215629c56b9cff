// Rewrites one message as the command line sees it (flatten or strip-html): bytes in,
// bytes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mime/HtmlPart.h"
#include "mime/LineList.h"
#include "mime/MessageSkim.h"

namespace vornek::cli {

// The rewrites the command line offers; each reads the same header, delimiter and
// part-header lines, so both run on the skim's stand-in alike.
enum class Rewrite {
    Flatten,    // keep the first part only
    StripHtml,  // remove the HTML alternatives, keep everything else
};

struct FlattenOutcome {
    bool rewritten = false;
    std::string reason;  // why the message was left unchanged
};

// What the message header alone decides, for `lines` that hold at least the whole
// header (every line up to the first empty line): the message stays unchanged when
// its type is not multipart (nor text/html, with `htmlToText`), or when a NUL byte
// comes before the header has ended. Nothing when the rest of the message must be
// read.
std::optional<FlattenOutcome> DecidedByHeader(const LineList& lines, bool htmlToText = false);

// An HTML part turned into a text part (`--html-to-text`): the values of its
// Content-Type and Content-Transfer-Encoding fields and its body, each line ended as
// the part's header ends its lines; or, not `ok`, why it was not turned.
struct TextFromHtml {
    bool ok = false;
    std::string refusal;  // one line for the user
    std::string contentType;
    std::string transferEncoding;
    std::string body;
};
// Turns the HTML part `part`, whose body bytes (in its transfer encoding) are
// `body`, into a text part. The converter lives apart from the rewrites: it needs
// libraries that not every build has.
using HtmlConverter = std::function<TextFromHtml(std::string_view body, const HtmlPart& part)>;

// Applies `rewrite` to the message in `lines` when its Content-Type names a
// multipart type (flattens it to its first body part by default). When it is
// rewritten, `lines` keeps the lines that stay: the input with whole lines removed,
// every kept line with its own line break.
FlattenOutcome FlattenLines(LineList& lines, Rewrite rewrite = Rewrite::Flatten);

// Takes the next bytes of a rewritten message.
using Write = std::function<void(std::string_view)>;

// Where a message read in pieces comes from.
class PieceSource {
  public:
    virtual ~PieceSource() = default;
    // Puts the next bytes of the message, at most `size`, into `buffer`; 0 at its end.
    virtual std::size_t Read(char* buffer, std::size_t size) = 0;
    // The message has been read to its end and gave `size` bytes.
    virtual void Ended(std::uint64_t size) = 0;
    // Gives the message's bytes offset .. offset + length - 1 to `write`, in pieces.
    virtual void ReadBack(std::uint64_t offset, std::uint64_t length, const Write& write) = 0;
    // Copies the message's bytes offset .. offset + length - 1 straight to the file
    // descriptor `to`, without passing them through this process, where the system
    // can; false when it cannot, and nothing was copied: they are read back instead.
    virtual bool CopyBack(std::uint64_t /*offset*/, std::uint64_t /*length*/, int /*to*/) {
        return false;
    }
    // Everything the rewritten message needs has been read back.
    virtual void Done() = 0;
    // The size the message is expected to have; 0 when it is not known.
    virtual std::uint64_t ExpectedSize() const { return 0; }
};

// A message flattened from pieces. A rewritten message is not held: WriteTo writes it
// piece by piece, reading the text it keeps back from the source.
class FlattenedInPieces {
  public:
    FlattenOutcome outcome;

    // The size of the rewritten message.
    std::uint64_t Size() const;
    // Writes the rewritten message through `write`, then has the source make sure
    // that nothing it read back changed meanwhile. When `write` writes to the file
    // descriptor `to`, long runs of the message that stay (an attachment) may be
    // copied there directly instead.
    void WriteTo(const Write& write, int to = -1) const;

  private:
    friend FlattenedInPieces FlattenInPieces(PieceSource& source, std::size_t bufferSize,
                                             Rewrite rewrite, const HtmlConverter* html);
    explicit FlattenedInPieces(PieceSource& source) : source_(&source) {}

    // New bytes that go where the stand-in's offset `at` stands: a text part's
    // fields, or its body.
    struct Insertion {
        std::size_t at;
        std::string bytes;
    };
    bool ConvertHtml(const std::vector<HtmlPart>& parts, const HtmlConverter& convert);
    template <typename Emit, typename Fetch>
    void Expand(Emit emit, Fetch fetch) const;

    PieceSource* source_;
    MessageSkim skim_;
    std::vector<ByteRange> kept_;        // the pieces of the stand-in that stay
    std::vector<Insertion> insertions_;  // ascending
};

// Rewrites the message that `source` gives exactly as FlattenLines rewrites it
// whole. It is read front to back through one buffer of `bufferSize` bytes, and
// no further than its header when that decides already. Only the lines the
// rewrite reads are held in memory.
//
// With `html` (`--html-to-text`), HTML without a plain-text alternative is turned
// into text by it instead of being refused (FlattenToFirstPart and
// StripHtmlAlternatives tell which), also in a message that is not multipart. Its
// body is read back into memory and converted before anything is written, so a
// conversion that is refused leaves the message unchanged ("HTML not converted:
// ...").
FlattenedInPieces FlattenInPieces(PieceSource& source, std::size_t bufferSize,
                                  Rewrite rewrite = Rewrite::Flatten,
                                  const HtmlConverter* html = nullptr);

}  // namespace vornek::cli
