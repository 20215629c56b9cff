// Gathers the header of an entity as parts are lifted into the place of its multipart.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "mime/HeaderFields.h"
#include "mime/LineList.h"

namespace vornek {

// The header fields an entity keeps while the rewrites (flatten, strip-html) put a
// part in the place of its multipart body, level by level: each level's multipart
// Content-Type goes and the lifted part's own header fields join.
class LiftedHeader {
  public:
    LiftedHeader(std::string_view text, std::vector<HeaderField> fields)
        : text_(text), fields_(std::move(fields)) {}

    // Lifts the part whose header fields are `partFields` into the place of the
    // multipart whose Content-Type field is `multipartType`. That field goes, and so
    // do the content fields the part brings its own of and a transfer encoding that
    // described the multipart; each field that goes is added to `dropped`. False when
    // readers could disagree on the result: the part has two transfer encodings,
    // brings again a field an entity has once at most (its own could pass for the
    // message's sender or subject), or the header would outgrow kMaxHeaderFields.
    bool Lift(const HeaderField& multipartType, const std::vector<HeaderField>& partFields,
              std::vector<ByteRange>& dropped);

    // The fields the rewritten header keeps, so far.
    const std::vector<HeaderField>& Fields() const { return fields_; }

  private:
    std::string_view text_;
    std::vector<HeaderField> fields_;  // the fields the rewritten header keeps, so far
};

// What stays of a text of `size` bytes once the `dropped` ranges go (in any order,
// overlapping or not): ascending, disjoint ranges for LineList::KeepBytes.
std::vector<ByteRange> KeptRanges(std::vector<ByteRange> dropped, std::size_t size);

}  // namespace vornek
