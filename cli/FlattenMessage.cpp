// Rewrites one message as the command line sees it (flatten or strip-html): bytes in,
// bytes out.
#include "cli/FlattenMessage.h"

#include <vector>

#include "cli/FileDescriptor.h"
#include "mime/Flatten.h"
#include "mime/HeaderFields.h"
#include "mime/StripHtml.h"

namespace vornek::cli {
namespace {

FlattenOutcome Unchanged(const char* reason) { return {false, reason}; }

bool HasEmptyLine(const LineList& lines) {
    bool found = false;
    lines.ForEachLine([&found](std::string_view line) {
        found = line.empty();
        return !found;
    });
    return found;
}

}  // namespace

std::optional<FlattenOutcome> DecidedByHeader(const LineList& lines) {
    const bool multipart = IsMultipartValue(HeaderFieldValue(lines, "Content-Type"));
    // A header that ends before any NUL byte names the type by itself, so the rest
    // of a message that is not multipart need not even be read.
    if (!multipart && (!lines.EndedAtNul() || HasEmptyLine(lines)))
        return Unchanged("not a multipart message");
    // A NUL byte ends the text for the line list, so everything after it would be
    // lost from the rewritten message.
    if (lines.EndedAtNul()) return Unchanged("the message contains NUL bytes");
    if (!multipart) return Unchanged("not a multipart message");
    return std::nullopt;
}

namespace {

FlattenOutcome FlattenToFirstPartLines(LineList& lines) {
    switch (FlattenToFirstPart(lines, HeaderFieldValue(lines, "Content-Type"))) {
        case FlattenResult::Rewritten:
            return {true, {}};
        case FlattenResult::SignedOrEncrypted:
            return Unchanged("signed or encrypted message");
        case FlattenResult::HtmlOnly:
            return Unchanged("HTML only - can't delete");
        case FlattenResult::NoPlainTextPart:
            return Unchanged("no plain-text part to keep");
        case FlattenResult::NotRecognised:
            break;
    }
    return Unchanged("MIME structure not recognised");
}

FlattenOutcome StripHtmlLines(LineList& lines) {
    switch (StripHtmlAlternatives(lines)) {
        case StripHtmlResult::Rewritten:
            return {true, {}};
        case StripHtmlResult::SignedOrEncrypted:
            return Unchanged("signed or encrypted message");
        case StripHtmlResult::HtmlOnly:
            return Unchanged("HTML only");
        case StripHtmlResult::NothingToRemove:
            return Unchanged("no HTML alternative to remove");
        case StripHtmlResult::NotRecognised:
            break;
    }
    return Unchanged("MIME structure not recognised");
}

}  // namespace

FlattenOutcome FlattenLines(LineList& lines, Rewrite rewrite) {
    if (auto decided = DecidedByHeader(lines)) return *decided;
    return rewrite == Rewrite::StripHtml ? StripHtmlLines(lines) : FlattenToFirstPartLines(lines);
}

FlattenedInPieces FlattenInPieces(PieceSource& source, std::size_t bufferSize, Rewrite rewrite) {
    FlattenedInPieces result(source);
    MessageSkim& skim = result.skim_;
    skim.Reserve(source.ExpectedSize());
    std::vector<char> buffer(bufferSize);
    bool headerLooked = false;
    while (const std::size_t n = source.Read(buffer.data(), buffer.size())) {
        skim.Feed(std::string_view(buffer.data(), n));
        if (!headerLooked && skim.HasHeader()) {
            headerLooked = true;
            LineList header;
            header.SetText(skim.Text(), nullptr);
            if (auto decided = DecidedByHeader(header)) {
                result.outcome = *decided;
                return result;
            }
        }
    }
    skim.Finish();
    source.Ended(skim.FedSize());

    LineList lines;
    lines.SetText(skim.Text(), nullptr);
    result.outcome = FlattenLines(lines, rewrite);
    if (result.outcome.rewritten) result.kept_ = lines.Pieces();
    return result;
}

std::uint64_t FlattenedInPieces::Size() const {
    std::uint64_t size = 0;
    skim_.Expand(
        kept_, [&size](std::string_view bytes) { size += bytes.size(); },
        [&size](std::uint64_t, std::uint64_t length) { size += length; });
    return size;
}

void FlattenedInPieces::WriteTo(const Write& write, int to) const {
    // The kept lines between runs read back are often short: they go out together,
    // not a write each.
    std::string pending;
    const Write gather = [&pending, &write](std::string_view bytes) {
        if (!pending.empty() && pending.size() + bytes.size() > kIoBufferSize) {
            write(pending);
            pending.clear();
        }
        if (bytes.size() >= kIoBufferSize)
            write(bytes);
        else
            pending.append(bytes);
    };
    PieceSource& source = *source_;
    skim_.Expand(kept_, gather, [&](std::uint64_t offset, std::uint64_t length) {
        // An attachment that stays need not pass through this process at all: the
        // kept text around it is short, the attachment may be most of the message.
        if (to >= 0 && length >= kIoBufferSize) {
            if (!pending.empty()) write(pending);
            pending.clear();
            if (source.CopyBack(offset, length, to)) return;
        }
        source.ReadBack(offset, length, gather);
    });
    if (!pending.empty()) write(pending);
    source.Done();
}

}  // namespace vornek::cli
