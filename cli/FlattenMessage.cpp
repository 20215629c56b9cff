// Rewrites one message as the command line sees it (flatten or strip-html): bytes in,
// bytes out.
#include "cli/FlattenMessage.h"

#include <algorithm>
#include <vector>

#include "cli/FileDescriptor.h"
#include "mime/Flatten.h"
#include "mime/HeaderFields.h"
#include "mime/MimeParts.h"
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

std::optional<FlattenOutcome> DecidedByHeader(const LineList& lines, bool htmlToText) {
    const std::string type = HeaderFieldValue(lines, "Content-Type");
    const bool readOn =
        IsMultipartValue(type) || (htmlToText && PartMediaType(type) == "text/html");
    // A header that ends before any NUL byte names the type by itself, so the rest
    // of a message that is not multipart need not even be read.
    if (!readOn && (!lines.EndedAtNul() || HasEmptyLine(lines)))
        return Unchanged("not a multipart message");
    // A NUL byte ends the text for the line list, so everything after it would be
    // lost from the rewritten message.
    if (lines.EndedAtNul()) return Unchanged("the message contains NUL bytes");
    if (!readOn) return Unchanged("not a multipart message");
    return std::nullopt;
}

namespace {

FlattenOutcome FlattenToFirstPartLines(LineList& lines, std::vector<HtmlPart>* html) {
    const std::string type = HeaderFieldValue(lines, "Content-Type");
    switch (html ? FlattenToFirstPart(lines, type, *html) : FlattenToFirstPart(lines, type)) {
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

FlattenOutcome StripHtmlLines(LineList& lines, std::vector<HtmlPart>* html) {
    switch (html ? StripHtmlAlternatives(lines, *html) : StripHtmlAlternatives(lines)) {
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

// The rewrite; with `html`, HTML without a plain-text alternative goes there to be
// turned into text instead of being refused.
FlattenOutcome RewriteLines(LineList& lines, Rewrite rewrite, std::vector<HtmlPart>* html) {
    if (auto decided = DecidedByHeader(lines, html != nullptr)) return *decided;
    if (html && !IsMultipartValue(HeaderFieldValue(lines, "Content-Type"))) {
        auto part = TakeSingleHtmlPart(lines);
        if (!part) return Unchanged("not a multipart message");
        html->push_back(std::move(*part));
        return {true, {}};
    }
    return rewrite == Rewrite::StripHtml ? StripHtmlLines(lines, html)
                                         : FlattenToFirstPartLines(lines, html);
}

}  // namespace

FlattenOutcome FlattenLines(LineList& lines, Rewrite rewrite) {
    return RewriteLines(lines, rewrite, nullptr);
}

FlattenedInPieces FlattenInPieces(PieceSource& source, std::size_t bufferSize, Rewrite rewrite,
                                  const HtmlConverter* html) {
    FlattenedInPieces result(source);
    MessageSkim& skim = result.skim_;
    const std::uint64_t expected = source.ExpectedSize();
    skim.Reserve(expected);
    // A small message gets a small buffer: the pages of a large one would cost it
    // more than its reading does. One of known size gets a buffer its size (and a
    // byte to tell that it grew); one of unknown size, from a pipe, starts small and
    // gets the whole buffer once a read fills the small one.
    constexpr std::size_t kSmallBuffer = 16u << 10;
    std::vector<char> buffer(expected != 0 && expected < bufferSize
                                 ? static_cast<std::size_t>(expected) + 1
                             : expected == 0 ? std::min(bufferSize, kSmallBuffer)
                                             : bufferSize);
    bool headerLooked = false;
    while (const std::size_t n = source.Read(buffer.data(), buffer.size())) {
        skim.Feed(std::string_view(buffer.data(), n));
        if (n == buffer.size() && buffer.size() < bufferSize) buffer.resize(bufferSize);
        if (!headerLooked && skim.HasHeader()) {
            headerLooked = true;
            LineList header;
            header.SetText(skim.Text(), nullptr);
            if (auto decided = DecidedByHeader(header, html != nullptr)) {
                result.outcome = *decided;
                return result;
            }
        }
    }
    skim.Finish();
    source.Ended(skim.FedSize());

    LineList lines;
    lines.SetText(skim.Text(), nullptr);
    std::vector<HtmlPart> htmlParts;
    result.outcome = RewriteLines(lines, rewrite, html ? &htmlParts : nullptr);
    if (!result.outcome.rewritten) return result;
    result.kept_ = lines.Pieces();
    if (!htmlParts.empty() && !result.ConvertHtml(htmlParts, *html)) result.kept_.clear();
    return result;
}

// Each part's body is read back whole, converted and dropped again before the next:
// a refused part must be known before any byte is written.
bool FlattenedInPieces::ConvertHtml(const std::vector<HtmlPart>& parts,
                                    const HtmlConverter& convert) {
    for (const HtmlPart& part : parts) {
        std::string body;
        const Write append = [&body](std::string_view bytes) { body.append(bytes); };
        skim_.Expand({ByteRange{part.bodyBegin, part.bodyEnd}}, append,
                     [&](std::uint64_t offset, std::uint64_t length) {
                         source_->ReadBack(offset, length, append);
                     });
        TextFromHtml text = convert(body, part);
        if (!text.ok) {
            outcome = {false, "HTML not converted: " + text.refusal};
            insertions_.clear();
            return false;
        }
        insertions_.push_back({part.fieldsAt, "Content-Type: " + text.contentType + part.lineBreak +
                                                  "Content-Transfer-Encoding: " +
                                                  text.transferEncoding + part.lineBreak});
        insertions_.push_back({part.bodyBegin, std::move(text.body)});
    }
    std::stable_sort(insertions_.begin(), insertions_.end(),
                     [](const Insertion& a, const Insertion& b) { return a.at < b.at; });
    return true;
}

// The kept pieces, runs of them cut where an insertion goes, each inserted in its place.
template <typename Emit, typename Fetch>
void FlattenedInPieces::Expand(Emit emit, Fetch fetch) const {
    if (insertions_.empty()) {
        skim_.Expand(kept_, emit, fetch);
        return;
    }
    std::vector<ByteRange> kept = kept_;
    std::size_t next = 0;
    std::vector<ByteRange> run;
    for (const Insertion& insertion : insertions_) {
        run.clear();
        while (next < kept.size() && kept[next].first < insertion.at) {
            if (kept[next].last > insertion.at) {
                run.push_back({kept[next].first, insertion.at});
                kept[next].first = insertion.at;
                break;
            }
            run.push_back(kept[next++]);
        }
        skim_.Expand(run, emit, fetch);
        emit(std::string_view(insertion.bytes));
    }
    skim_.Expand(
        std::vector<ByteRange>(kept.begin() + static_cast<std::ptrdiff_t>(next), kept.end()), emit,
        fetch);
}

std::uint64_t FlattenedInPieces::Size() const {
    std::uint64_t size = 0;
    Expand([&size](std::string_view bytes) { size += bytes.size(); },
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
    Expand(gather, [&](std::uint64_t offset, std::uint64_t length) {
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
