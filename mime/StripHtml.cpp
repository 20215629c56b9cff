// Removes the HTML alternatives of a message and keeps everything else, attachments included.
#include "mime/StripHtml.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mime/Flatten.h"
#include "mime/HeaderFields.h"
#include "mime/LiftedHeader.h"
#include "mime/MimeParts.h"

namespace vornek {
namespace {

constexpr std::string_view kTransferEncoding = "Content-Transfer-Encoding";

// One entity of the message: its header, its body up to `end`, its type. Offsets
// into the text; `begin` is where its header starts (just after its delimiter line).
struct Entity {
    std::size_t begin = 0;
    Header header;
    std::size_t end = 0;
    std::optional<HeaderField> contentType;
    std::string value;  // the unfolded Content-Type value
    std::string type;   // the media type, lowered; the default when there is no Content-Type
    // Of a multipart entity once its parts were read: where its closing delimiter
    // line ends (or its end, when that is missing).
    std::size_t laterEnd = 0;
};

// What becomes of a multipart entity: replaced by a plain-text part found through
// `chain` (the entity itself first, the plain part last), or kept when it is empty.
struct Decision {
    std::vector<Entity> chain;
};

bool IsAttachment(std::string_view text, const Entity& e) {
    const auto dispositions = FieldsNamed(e.header.fields, "Content-Disposition");
    return !dispositions.empty() && IsAttachmentDisposition(FieldValue(text, dispositions.front()));
}

// A part of a multipart/related beside its root that exists only for the HTML: an
// inline image or style sheet, which the HTML refers to by its Content-ID or
// Content-Location and which is no attachment. Anything else (an attached PDF, a
// part nothing can refer to) is content of its own, which must not go with the HTML.
bool ServesOnlyTheRoot(std::string_view text, const Entity& part) {
    return !IsAttachment(text, part) &&
           (!FieldsNamed(part.header.fields, "Content-ID").empty() ||
            !FieldsNamed(part.header.fields, "Content-Location").empty());
}

class Stripping {
  public:
    Stripping(const LineList& lines, std::vector<HtmlPart>* html)
        : lines_(lines), text_(lines.Text()), html_(html) {}

    // Works out which bytes go; `Kept()` then gives the rest.
    StripHtmlResult Run();
    std::vector<ByteRange> Kept();

  private:
    bool Refuse(StripHtmlResult why) {
        fault_ = why;
        return false;
    }
    // A message may have any number of alternatives: a range that goes right after
    // the last one is joined to it.
    void Drop(std::size_t from, std::size_t to) {
        if (from == to) return;
        if (!dropped_.empty() && dropped_.back().last == from) {
            dropped_.back().last = to;
        } else {
            dropped_.push_back({from, to});
        }
    }

    std::optional<Entity> ReadEntity(std::size_t begin, std::size_t end,
                                     std::string_view defaultType) const;
    template <typename Visit>
    bool ForEachPart(Entity& e, Visit visit);
    bool Process(Entity& e, int depth, Decision& out);
    bool ProcessAlternative(Entity& e, int depth, Decision& out);
    bool ProcessRelated(Entity& e, int depth, Decision& out);
    bool RelatedRootIsHtml(Entity& related, int depth, bool& html,
                           std::optional<Entity>* root = nullptr);
    bool IsUsablePlainText(const Entity& plain, bool& usable);
    bool Lift(const std::vector<Entity>& chain, std::string_view parentType);
    bool TakeHtml(const Entity& part, const std::vector<HeaderField>& headerFields);

    const LineList& lines_;
    std::string_view text_;
    std::vector<HtmlPart>* html_;  // where HTML to turn into text goes; none: it stays
    std::optional<StripHtmlResult> fault_;
    std::vector<ByteRange> dropped_;
    bool removedAny_ = false;
    bool sawHtmlOnly_ = false;
};

std::optional<Entity> Stripping::ReadEntity(std::size_t begin, std::size_t end,
                                            std::string_view defaultType) const {
    auto header = ReadHeader(text_, begin, end);
    if (!header) return std::nullopt;
    const auto types = FieldsNamed(header->fields, "Content-Type");
    // With two, readers take the first and a rewrite could leave a stale one standing.
    if (types.size() > 1) return std::nullopt;
    Entity e;
    e.begin = begin;
    e.header = std::move(*header);
    e.end = end;
    if (types.empty()) {
        e.type = defaultType;
    } else {
        e.contentType = types.front();
        e.value = FieldValue(text_, types.front());
        e.type = PartMediaType(e.value);
    }
    return e;
}

// Reads the parts of multipart entity `e` one by one and hands each to
// `visit(Entity&&)`, which returns false to stop; sets `e.laterEnd`. A part whose
// header readers could take differently is reason enough to refuse, since what it is
// decides what may go. Only the part being visited is held: a message may have any
// number of them.
template <typename Visit>
bool Stripping::ForEachPart(Entity& e, Visit visit) {
    const auto boundary = BoundaryOf(text_, *e.contentType, e.value);
    if (!boundary) return Refuse(StripHtmlResult::NotRecognised);
    // A part of a digest without a type is an attached message.
    const std::string_view defaultType =
        e.type == "multipart/digest" ? "message/rfc822" : "text/plain";
    const PartsRead read =
        ReadParts(text_, e.header.bodyStart, e.end, *boundary, e.laterEnd, [&](PartBytes bytes) {
            auto part = ReadEntity(bytes.begin, bytes.end, defaultType);
            if (!part) return Refuse(StripHtmlResult::NotRecognised);
            // A signature beside the parts, or an encrypted payload, goes with any change.
            if (IsSignedOrEncrypted(part->type) || IsSignatureOrEncryptionPart(part->type))
                return Refuse(StripHtmlResult::SignedOrEncrypted);
            return visit(std::move(*part));
        });
    if (read == PartsRead::NotRecognised) return Refuse(StripHtmlResult::NotRecognised);
    return read == PartsRead::Whole;
}

bool Stripping::IsUsablePlainText(const Entity& plain, bool& usable) {
    const auto encodings = FieldsNamed(plain.header.fields, kTransferEncoding);
    if (encodings.size() > 1) return Refuse(StripHtmlResult::NotRecognised);
    const std::string encoding =
        encodings.empty() ? std::string() : EncodingOf(text_, encodings.front());
    // A blank text leaves the content in the HTML; an attached text file is not the
    // message's text.
    usable =
        !IsAttachment(text_, plain) &&
        !IsBlankOnceDecoded(
            text_.substr(plain.header.bodyStart, plain.end - plain.header.bodyStart), encoding);
    return true;
}

// Whether a multipart/related stands for HTML alone: its root, the first part, is
// HTML and every other part exists only for it. A `start` parameter names another
// root, which is not looked for. The root goes to `root` when asked for.
bool Stripping::RelatedRootIsHtml(Entity& related, int depth, bool& html,
                                  std::optional<Entity>* root) {
    if (depth >= kMaxMultipartDepth) return Refuse(StripHtmlResult::NotRecognised);
    if (ParameterValue(related.value, "start")) return Refuse(StripHtmlResult::NotRecognised);
    bool first = true;
    return ForEachPart(related, [&](Entity&& part) {
        if (first) {
            html = part.type == "text/html";
            if (html && root) *root = std::move(part);
        } else if (!ServesOnlyTheRoot(text_, part)) {
            html = false;
        }
        first = false;
        return true;
    });
}

bool Stripping::ProcessAlternative(Entity& e, int depth, Decision& out) {
    std::optional<Entity> plain;
    int plains = 0;
    bool html = false;
    bool other = false;
    // The HTML to keep as text when no plain text is usable: the path to it.
    std::vector<Entity> htmlChain;
    const bool read = ForEachPart(e, [&](Entity&& part) {
        if (part.type == "text/plain") {
            if (++plains == 1) plain = std::move(part);
        } else if (part.type == "text/html") {
            html = true;
            if (html_ && htmlChain.empty() && !IsAttachment(text_, part))
                htmlChain = {e, std::move(part)};
        } else if (part.type == "multipart/related") {
            bool htmlRoot = false;
            std::optional<Entity> root;
            if (!RelatedRootIsHtml(part, depth + 1, htmlRoot, html_ ? &root : nullptr))
                return false;
            (htmlRoot ? html : other) = true;
            if (root && htmlChain.empty() && !IsAttachment(text_, *root))
                htmlChain = {e, std::move(part), std::move(*root)};
        } else {
            // A calendar invitation, an application part, or anything nested: the
            // alternative is more than text and HTML, and stays as it is.
            other = true;
        }
        return true;
    });
    if (!read) return false;
    if (!html || other || plains > 1) return true;
    bool usable = false;
    if (plain && !IsUsablePlainText(*plain, usable)) return false;
    if (!usable && !htmlChain.empty()) {
        // The alternative was copied before its closing delimiter was read.
        htmlChain.front().laterEnd = e.laterEnd;
        out.chain = std::move(htmlChain);
        return true;
    }
    if (!usable) {
        sawHtmlOnly_ = true;
        return true;
    }
    out.chain = {e, std::move(*plain)};
    return true;
}

bool Stripping::ProcessRelated(Entity& e, int depth, Decision& out) {
    if (ParameterValue(e.value, "start")) return Refuse(StripHtmlResult::NotRecognised);
    bool first = true;
    bool contentOfItsOwn = false;
    Decision rootDecision;
    const bool read = ForEachPart(e, [&](Entity&& part) {
        const bool isRoot = first;
        first = false;
        if (isRoot && IsMultipartType(part.type)) return Process(part, depth + 1, rootDecision);
        if (isRoot && part.type == "text/html" && html_ && !IsAttachment(text_, part)) {
            rootDecision.chain = {std::move(part)};
            return true;
        }
        if (isRoot && part.type == "text/html") sawHtmlOnly_ = true;
        if (isRoot) return true;
        if (!ServesOnlyTheRoot(text_, part)) contentOfItsOwn = true;
        // Once the root goes for its plain text, its other parts, inline images and
        // style sheets, go with it; a multipart among them that holds content of its
        // own keeps the related and has its own alternatives stripped (what goes
        // inside a part that goes with the root goes anyway).
        if (!IsMultipartType(part.type)) return true;
        Decision decision;
        return Process(part, depth + 1, decision) &&
               (decision.chain.empty() || Lift(decision.chain, e.type));
    });
    if (!read) return false;
    // A related that holds an attachment stays whole, its HTML included: removing
    // the HTML root would take the attachment with it.
    if (!rootDecision.chain.empty() && !contentOfItsOwn) {
        out.chain.reserve(rootDecision.chain.size() + 1);
        out.chain.push_back(e);
        for (Entity& level : rootDecision.chain) out.chain.push_back(std::move(level));
    }
    return true;
}

bool Stripping::Process(Entity& e, int depth, Decision& out) {
    if (IsSignedOrEncrypted(e.type)) return Refuse(StripHtmlResult::SignedOrEncrypted);
    if (depth >= kMaxMultipartDepth) return Refuse(StripHtmlResult::NotRecognised);
    if (e.type == "multipart/alternative") return ProcessAlternative(e, depth, out);
    if (e.type == "multipart/related") return ProcessRelated(e, depth, out);
    bool first = true;
    return ForEachPart(e, [&](Entity&& part) {
        // HTML as the first part is the message's text, with no plain text beside it.
        if (first && part.type == "text/html" && !IsAttachment(text_, part)) {
            first = false;
            if (html_) return TakeHtml(part, part.header.fields);
            sawHtmlOnly_ = true;
        }
        first = false;
        if (!IsMultipartType(part.type)) return true;
        Decision decision;
        return Process(part, depth + 1, decision) &&
               (decision.chain.empty() || Lift(decision.chain, e.type));
    });
}

// Puts the last entity of `chain` in the place of the first, as FlattenToFirstPart
// lifts a first part: each level's Content-Type, empty line, preamble, other parts
// and delimiters go, and the lifted part's header fields join the header.
bool Stripping::Lift(const std::vector<Entity>& chain, std::string_view parentType) {
    const Entity& kept = chain.back();
    // In a digest, a part without a type is an attached message, not text.
    if (parentType == "multipart/digest" && !kept.contentType)
        return Refuse(StripHtmlResult::NotRecognised);
    LiftedHeader lifted(text_, chain.front().header.fields);
    std::vector<ByteRange> epilogues;
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        const Entity& level = chain[i];
        const Entity& part = chain[i + 1];
        // The Content-Type field first: it most often ends right at the empty line.
        if (!lifted.Lift(*level.contentType, part.header.fields, dropped_))
            return Refuse(StripHtmlResult::NotRecognised);
        Drop(level.header.emptyLine, part.begin);  // empty line, preamble, earlier parts
        Drop(part.end, level.laterEnd);            // later parts and the closing delimiter
        if (level.laterEnd < level.end) epilogues.push_back({level.laterEnd, level.end});
    }
    // Only the text part stays; its body ends where the HTML's did.
    if (html_ && kept.type == "text/html") {
        dropped_.insert(dropped_.end(), epilogues.begin(), epilogues.end());
        return TakeHtml(kept, lifted.Fields());
    }
    // Text after base64 decodes as garbage.
    const auto encodings = FieldsNamed(kept.header.fields, kTransferEncoding);
    if (!encodings.empty() && EncodingOf(text_, encodings.front()) == "base64")
        dropped_.insert(dropped_.end(), epilogues.begin(), epilogues.end());
    removedAny_ = true;
    return true;
}

// Leaves HTML part `part`, whose header is now `headerFields`, to be turned into text.
bool Stripping::TakeHtml(const Entity& part, const std::vector<HeaderField>& headerFields) {
    auto html = TakeHtmlPart(text_, part.header, part.end, headerFields, dropped_);
    if (!html) return Refuse(StripHtmlResult::NotRecognised);
    html_->push_back(std::move(*html));
    removedAny_ = true;
    return true;
}

StripHtmlResult Stripping::Run() {
    // A CR without LF would split a header value into a field of its own, or change
    // the kept text, for readers that do not break lines there.
    if (lines_.HasLoneCr()) return StripHtmlResult::NotRecognised;
    // The mbox envelope line that procmail and mbox files put before the header.
    const std::size_t headerBegin = text_.substr(0, 5) == "From " ? LineAt(text_, 0).next : 0;
    auto message = ReadEntity(headerBegin, text_.size(), "text/plain");
    if (!message || !IsMultipartType(message->type)) return StripHtmlResult::NotRecognised;
    Decision decision;
    if (!Process(*message, 0, decision) || (!decision.chain.empty() && !Lift(decision.chain, {})))
        return *fault_;
    if (removedAny_) return StripHtmlResult::Rewritten;
    return sawHtmlOnly_ ? StripHtmlResult::HtmlOnly : StripHtmlResult::NothingToRemove;
}

std::vector<ByteRange> Stripping::Kept() { return KeptRanges(std::move(dropped_), text_.size()); }

}  // namespace

StripHtmlResult StripHtmlAlternatives(LineList& lines) {
    // The rewrite reads the text itself; a list that has lost lines already is first
    // made whole again from what it holds.
    if (!lines.IsWhole()) lines.SetText(lines.JoinWithOwnBreaks());
    Stripping stripping(lines, nullptr);
    const StripHtmlResult result = stripping.Run();
    if (result == StripHtmlResult::Rewritten) lines.KeepBytes(stripping.Kept());
    return result;
}

StripHtmlResult StripHtmlAlternatives(LineList& lines, std::vector<HtmlPart>& html) {
    if (!lines.IsWhole()) lines.SetText(lines.JoinWithOwnBreaks());
    Stripping stripping(lines, &html);
    const StripHtmlResult result = stripping.Run();
    if (result == StripHtmlResult::Rewritten)
        lines.KeepBytes(stripping.Kept());
    else
        html.clear();
    return result;
}

}  // namespace vornek
