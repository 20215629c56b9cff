// Recognises header fields, unfolds their values and reads MIME parameters.
#include "mime/HeaderFields.h"

#include <algorithm>

namespace vornek {
namespace {

// Only space and tab count as blanks here, so a CR or LF is never trimmed or skipped as a blank.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Returns a view into the same text, so the caller's string must outlive it; for example, "
// text/plain\t" gives "text/plain".
std::string_view TrimView(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// RFC 2045 tspecials end a token; blanks and controls do too.
bool IsTokenByte(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Controls, space, DEL and every byte from 0x80 up end a token, so any UTF-8 byte stops a
    // name.
    if (u <= 32 || u >= 127) return false;
    return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

}  // namespace

// An empty line is not a continuation, so the line that ends a header never joins the field above
// it.
bool IsContinuationLine(std::string_view line) { return !line.empty() && IsBlank(line.front()); }

std::optional<std::string_view> FieldName(std::string_view line) {
    std::size_t n = 0;
    while (n < line.size()) {
        const unsigned char u = static_cast<unsigned char>(line[n]);
        // The scan stops at the first byte that is not printable ASCII or is a colon; the check
        // below then requires that byte to be the colon.
        if (u < 33 || u > 126 || u == ':') break;
        ++n;
    }
    // For "Subject : x" the scan stops at the blank with n == 7, and line[7] is not ':', so the
    // line is not a field line.
    if (n == 0 || n == line.size() || line[n] != ':') return std::nullopt;
    return line.substr(0, n);
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAsciiByte(a[i]) != LowerAsciiByte(b[i])) return false;
    }
    return true;
}

std::string UnfoldField(const std::vector<std::string_view>& fieldLines) {
    std::string value;
    for (std::size_t i = 0; i < fieldLines.size(); ++i) {
        std::string_view line = fieldLines[i];
        // When the first line has no colon, find returns npos and npos + 1 wraps to 0, so nothing
        // is removed; continuation lines keep their leading blank, which separates the joined
        // pieces.
        if (i == 0) line.remove_prefix(std::min(line.size(), line.find(':') + 1));
        value.append(line);
    }
    return std::string(TrimView(value));
}

std::string MediaTypeOf(std::string_view contentType) {
    std::string_view v = TrimView(contentType);
    std::size_t n = 0;
    while (n < v.size() && (IsTokenByte(v[n]) || v[n] == '/')) ++n;
    // Parameters follow a ';': anything else after the type (a missing ';' before
    // a folded charset) leaves readers with different types.
    const std::string_view rest = TrimView(v.substr(n));
    // "text/plain charset=x" leaves "charset=x" after the type, so no type is given rather than
    // "text/plain".
    if (!rest.empty() && rest.front() != ';') return {};
    std::string type(v.substr(0, n));
    for (char& c : type) c = LowerAsciiByte(c);
    const std::size_t slash = type.find('/');
    // The type must have exactly one slash with text on both sides: "text/" and "a/b/c" give an
    // empty type.
    if (slash == std::string::npos || slash == 0 || slash + 1 == type.size() ||
        type.find('/', slash + 1) != std::string::npos) {
        return {};
    }
    return type;
}

std::optional<std::string> ParameterValue(std::string_view contentType, std::string_view name) {
    // Readers split a parameter list that strays from `name=value; ...` in different
    // places, so anything else gives no value at all.
    std::string_view v = contentType;
    // The scan starts at the first ';', so the media type itself is never read as a parameter.
    const std::size_t semi = v.find(';');
    if (semi == std::string_view::npos) return std::nullopt;
    std::optional<std::string> found;
    std::size_t i = semi;
    while (i < v.size()) {
        while (i < v.size() && (IsBlank(v[i]) || v[i] == ';')) ++i;
        if (i == v.size()) break;
        const std::size_t nameStart = i;
        while (i < v.size() && IsTokenByte(v[i])) ++i;
        const std::string_view paramName = v.substr(nameStart, i - nameStart);
        while (i < v.size() && IsBlank(v[i])) ++i;
        // Each parameter must be a non-empty token, optional blanks, then '='; anything else
        // rejects the whole list.
        if (paramName.empty() || i == v.size() || v[i] != '=') return std::nullopt;
        ++i;
        while (i < v.size() && IsBlank(v[i])) ++i;
        std::string value;
        if (i < v.size() && v[i] == '"') {
            // The value ends at the next quote, with no escape handling, so the backslash check
            // above is what keeps readers in agreement.
            const std::size_t close = v.find('"', i + 1);
            // Some readers undo a backslash escape and some keep the backslash.
            if (close == std::string_view::npos ||
                v.substr(i + 1, close - i - 1).find('\\') != std::string_view::npos) {
                return std::nullopt;
            }
            value.assign(v.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            // Real mailers often leave a boundary like ----=_Part_01 unquoted although
            // '=' is not a token byte, so an unquoted value runs to ';' or a blank.
            const std::size_t start = i;
            while (i < v.size() && v[i] != ';' && !IsBlank(v[i])) ++i;
            value.assign(v.substr(start, i - start));
        }
        while (i < v.size() && IsBlank(v[i])) ++i;
        if (i < v.size() && v[i] != ';') return std::nullopt;  // text after the value
        if (SameName(paramName, name)) {
            // For example, `boundary="a"; Boundary=b` names the parameter twice, so the result is
            // nothing.
            if (found) return std::nullopt;  // readers take the first or the last
            found = std::move(value);
        }
    }
    return found;
}

std::optional<Header> ReadHeader(std::string_view text, std::size_t begin, std::size_t limit) {
    Header h;
    // The loop stops once pos reaches limit, so an empty line must start before limit; otherwise
    // the header is not read.
    for (std::size_t pos = begin; pos < limit;) {
        const LineBounds bounds = LineAt(text, pos);
        const std::string_view line = text.substr(pos, bounds.end - pos);
        if (line.empty()) {
            h.emptyLine = pos;
            h.bodyStart = bounds.next;
            return h;
        }
        if (IsContinuationLine(line)) {
            // A continuation before any field is refused, and a field's size is counted from its
            // name line up to the end of this line.
            if (h.fields.empty() || bounds.next - h.fields.back().begin > kMaxFieldBytes)
                return std::nullopt;
            h.fields.back().end = bounds.next;
        } else {
            const auto name = FieldName(line);
            // Refuses the field that would be number kMaxHeaderFields + 1.
            if (!name || h.fields.size() == kMaxHeaderFields || bounds.next - pos > kMaxFieldBytes)
                return std::nullopt;
            h.fields.push_back({*name, pos, bounds.next});
        }
        pos = bounds.next;
    }
    return std::nullopt;
}

std::vector<HeaderField> FieldsNamed(const std::vector<HeaderField>& fields,
                                     std::string_view name) {
    std::vector<HeaderField> out;
    for (const HeaderField& f : fields) {
        if (SameName(f.name, name)) out.push_back(f);
    }
    return out;
}

std::string FieldValue(std::string_view text, const HeaderField& field) {
    // Unfolded as it is read: a field of many short lines must not cost a record
    // for each of them.
    const std::size_t end = std::min(field.end, field.begin + kMaxFieldBytes);
    std::string value;
    for (std::size_t pos = field.begin; pos < end;) {
        const LineBounds bounds = LineAt(text, pos);
        std::string_view line = text.substr(pos, std::min(bounds.end, end) - pos);
        if (pos == field.begin) line.remove_prefix(std::min(line.size(), line.find(':') + 1));
        value.append(line);
        pos = bounds.next;
    }
    return std::string(TrimView(value));
}

std::string HeaderFieldValue(const LineList& lines, std::string_view name) {
    // A list that is not whole is joined into this local copy, and text points into it, so the
    // copy must live as long as the scan does.
    const std::string joined = lines.IsWhole() ? std::string() : lines.JoinWithOwnBreaks();
    const std::string_view text = lines.IsWhole() ? lines.Text() : std::string_view(joined);
    for (std::size_t pos = 0; pos < text.size();) {
        const LineBounds bounds = LineAt(text, pos);
        const std::string_view line = text.substr(pos, bounds.end - pos);
        // Stops at the header's empty line. Continuation lines of other fields start with a blank,
        // so FieldName rejects them and they are stepped over one at a time.
        if (line.empty()) break;
        const auto field = FieldName(line);
        std::size_t end = bounds.next;
        if (field && SameName(*field, name)) {
            while (end < text.size()) {
                const LineBounds next = LineAt(text, end);
                if (!IsContinuationLine(text.substr(end, next.end - end))) break;
                end = next.next;
            }
            // The range runs through the last continuation line, and FieldValue unfolds it as
            // ReadHeader's fields are unfolded.
            return FieldValue(text, {*field, pos, end});
        }
        pos = end;
    }
    return {};
}

}  // namespace vornek
