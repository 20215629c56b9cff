// Gathers the header of an entity as parts are lifted into the place of its multipart.
#include "mime/LiftedHeader.h"

#include <algorithm>

#include "mime/MimeParts.h"

namespace vornek {
namespace {

// Content fields that a lifted part may bring and that must then stand only once.
constexpr std::string_view kPartOwnedFields[] = {"Content-Transfer-Encoding", "Content-Disposition",
                                                 "Content-Description", "Content-ID"};
constexpr std::string_view kTransferEncoding = "Content-Transfer-Encoding";

// Fields a message has once at most: when a lifted part brings one of them again,
// readers show the first or the last, and the part's own could pass for the
// message's sender or subject.
constexpr std::string_view kSingleFields[] = {"From",       "Sender",      "Reply-To",  "To",
                                              "Cc",         "Bcc",         "Subject",   "Date",
                                              "Message-ID", "In-Reply-To", "References"};

}  // namespace

bool LiftedHeader::Lift(const HeaderField& multipartType,
                        const std::vector<HeaderField>& partFields,
                        std::vector<ByteRange>& dropped) {
    const auto partEncodings = FieldsNamed(partFields, kTransferEncoding);
    if (partEncodings.size() > 1) return false;
    // The part's own content fields replace the entity's.
    std::vector<std::string_view> replaced;
    for (std::string_view name : kPartOwnedFields) {
        if (!FieldsNamed(partFields, name).empty()) replaced.push_back(name);
    }
    // One pass over the fields: a header may hold any number of them.
    std::vector<HeaderField> kept;
    kept.reserve(fields_.size());
    for (const HeaderField& f : fields_) {
        bool goes = f.begin == multipartType.begin;
        for (std::string_view name : replaced) goes = goes || SameName(f.name, name);
        // A transfer encoding that described the multipart would make readers decode
        // the lifted part.
        goes = goes || (partEncodings.empty() && SameName(f.name, kTransferEncoding) &&
                        !IsIdentityEncoding(EncodingOf(text_, f)));
        if (goes) {
            dropped.push_back({f.begin, f.end});
        } else {
            kept.push_back(f);
        }
    }
    fields_ = std::move(kept);
    for (std::string_view name : kSingleFields) {
        if (!FieldsNamed(partFields, name).empty() && !FieldsNamed(fields_, name).empty())
            return false;
    }
    // The rewritten header gathers the fields of every level; it is held to the bound
    // of one header.
    if (fields_.size() + partFields.size() > kMaxHeaderFields) return false;
    fields_.insert(fields_.end(), partFields.begin(), partFields.end());
    return true;
}

std::vector<ByteRange> KeptRanges(std::vector<ByteRange> dropped, std::size_t size) {
    std::sort(dropped.begin(), dropped.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
    std::vector<ByteRange> kept;
    std::size_t from = 0;
    for (const ByteRange& d : dropped) {
        if (d.first > from) kept.push_back({from, d.first});
        from = std::max(from, d.last);
    }
    if (from < size) kept.push_back({from, size});
    return kept;
}

}  // namespace vornek
