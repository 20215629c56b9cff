// Recognises header fields, unfolds their values and reads MIME parameters.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mime/LineList.h"

namespace vornek {

// A header line that begins with a blank continues the field above it.
bool IsContinuationLine(std::string_view line);

// The field name of a header line `name:` (printable ASCII without colon, the colon
// right after it); nothing when the line is not a field line. Blanks before the
// colon are obsolete syntax that some readers take as the start of the body.
std::optional<std::string_view> FieldName(std::string_view line);

// ASCII-only, letter-case-insensitive comparison of two field or parameter names.
bool SameName(std::string_view a, std::string_view b);

// The value of a field from its lines (the `name:` line, then its continuation lines):
// everything after the colon, the line breaks removed, outer blanks trimmed.
std::string UnfoldField(const std::vector<std::string_view>& fieldLines);

// The media type of a Content-Type value, lower-cased ("multipart/alternative");
// empty when the value has none.
std::string MediaTypeOf(std::string_view contentType);

// The value of the MIME parameter `name` (any letter case; quoted or a token) in a
// Content-Type value; nothing when the parameter is absent, given twice, or when
// the parameter list is not plain `name=value` pairs (text after a value, a
// backslash escape in a quoted value, a part without '=').
std::optional<std::string> ParameterValue(std::string_view contentType, std::string_view name);

// One header field in a text: its `name:` line and its continuation lines.
struct HeaderField {
    std::string_view name;
    std::size_t begin;  // offset of the `name:` line
    std::size_t end;    // offset just after the line break of its last line
};

// A header in a text: its fields in order and the empty line that ends it.
struct Header {
    std::vector<HeaderField> fields;
    std::size_t emptyLine = 0;  // offset of the empty line
    std::size_t bodyStart = 0;  // offset just after it
};

// More fields than any real message has in its header (a few hundred at most). Each
// field read costs a record many times the size of a short field line, so a header
// of more is not read at all.
constexpr std::size_t kMaxHeaderFields = 10000;

// Far more than any real field spans, folded or not (a long References field holds a
// few kilobytes). A header with a longer field is not read, and the value of a field
// is read from no more than this many of its bytes.
constexpr std::size_t kMaxFieldBytes = 1u << 20;

// The header that starts at offset `begin` of `text` and ends at an empty line that
// starts before `limit`, made only of field lines and their continuation lines;
// nothing when the lines have another shape, no empty line ends them, or they hold
// more than kMaxHeaderFields fields or a field longer than kMaxFieldBytes.
std::optional<Header> ReadHeader(std::string_view text, std::size_t begin, std::size_t limit);

// The fields among `fields` called `name` (any letter case), in order.
std::vector<HeaderField> FieldsNamed(const std::vector<HeaderField>& fields, std::string_view name);

// The unfolded value of `field` of `text` (see UnfoldField), read from at most
// kMaxFieldBytes of it.
std::string FieldValue(std::string_view text, const HeaderField& field);

// The unfolded value of the first field called `name` in the message header (the
// lines above the first empty line); empty when there is no such field.
std::string HeaderFieldValue(const LineList& lines, std::string_view name);

}  // namespace vornek
