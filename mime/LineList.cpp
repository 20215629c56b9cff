// Splits a message source into lines and joins them back.
#include "mime/LineList.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
// Defined whenever SSE2 is: the AVX2 routines below carry their own target attribute, so the build
// needs no AVX2 flag, and HasAvx2 picks them at run time.
#define VORNEK_HAVE_AVX2_PATH 1
#endif

namespace vornek {
namespace {

// The scalar form of the three vector comparisons, used for the tail that no full vector covers.
bool IsBreakOrNul(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// First CR, LF or NUL in [p, end), or end. Large messages are mostly long runs of
// base64 lines, so this is the hot loop of the whole program.
const char* FindBreakOrNul(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i nul = _mm_setzero_si128();
    // Only while 16 whole bytes remain, so the unaligned load never reads past `end`; fewer than
    // 16 are left to the byte loop below.
    while (end - p >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Each byte of `hit` is all ones where the chunk holds CR, LF or NUL.
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf)),
                         _mm_cmpeq_epi8(chunk, nul));
        const int mask = _mm_movemask_epi8(hit);
        // The movemask puts byte i's top bit at bit i, so the lowest set bit is the first match: a
        // mask of 0b1000 gives p + 3.
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p != end && !IsBreakOrNul(*p)) ++p;
    return p;
}

#if defined(VORNEK_HAVE_AVX2_PATH)
// The same, 32 bytes at a time, for processors that have AVX2.
__attribute__((target("avx2"))) const char* FindBreakOrNulAvx2(const char* p, const char* end) {
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i nul = _mm256_setzero_si256();
    while (end - p >= 32) {
        const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i hit = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(chunk, cr), _mm256_cmpeq_epi8(chunk, lf)),
            _mm256_cmpeq_epi8(chunk, nul));
        // Cast before the ctz: a match in byte 31 sets the sign bit of the int that movemask
        // returns.
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(hit));
        if (mask != 0) return p + __builtin_ctz(mask);
        p += 32;
    }
    // Under 32 bytes remain; the SSE2 form may still take one 16-byte step before its byte loop.
    return FindBreakOrNul(p, end);
}
#endif

// Whether [p, end) holds a CR that is not followed by LF. Checked once for every
// message the flattening looks at, so it runs a vector step at a time.
bool HasLoneCrScalar(const char* p, const char* end) {
    for (; p != end; ++p) {
        // A CR as the very last byte has no LF after it and counts as lone.
        if (*p == '\r' && (p + 1 == end || p[1] != '\n')) return true;
    }
    return false;
}

#if defined(__SSE2__)
bool HasLoneCrSse2(const char* p, const char* end) {
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    // Strictly more than 16, so p[16], read to pair a CR in byte 15 with its LF, lies inside the
    // text; with exactly 16 left the scalar loop takes over.
    while (end - p > 16) {  // the byte after the step is read too
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Bit i is set where byte i is CR.
        const unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, cr)));
        if (crs != 0) {
            // Bit i is set where byte i is LF, and bit 16 stands for the byte just after the
            // chunk.
            const unsigned lfs =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf))) |
                (p[16] == '\n' ? 1u << 16 : 0u);
            // Shifting right by one moves "byte i + 1 is LF" to bit i; a CR bit left uncleared is
            // a lone CR. A CR in byte 15 with p[16] == '\n' clears through bit 16.
            if ((crs & ~(lfs >> 1)) != 0) return true;
        }
        p += 16;
    }
    return HasLoneCrScalar(p, end);
}
#endif

#if defined(VORNEK_HAVE_AVX2_PATH)
__attribute__((target("avx2"))) bool HasLoneCrAvx2(const char* p, const char* end) {
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    while (end - p > 32) {
        const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        // Through uint32 first, so that a negative int from movemask does not sign-extend into the
        // upper half, where bit 32 has to stand for p[32].
        const std::uint64_t crs =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(chunk, cr)));
        if (crs != 0) {
            const std::uint64_t lfs =
                static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(chunk, lf))) |
                (p[32] == '\n' ? std::uint64_t{1} << 32 : 0);
            if ((crs & ~(lfs >> 1)) != 0) return true;
        }
        p += 32;
    }
    // At most 32 bytes remain, handed to the SSE2 form.
    return HasLoneCrSse2(p, end);
}
#endif

// FindNeedle one offset at a time: the first byte by memchr, then the rest.
std::size_t FindNeedleScalar(std::string_view text, std::string_view needle, std::size_t from,
                             std::size_t lastStart) {
    // `lastStart` is inclusive and, as FindNeedle sets it, leaves room for the whole needle, so
    // the compare below stays within the text.
    while (from <= lastStart) {
        // Searches only the candidate starts from..lastStart, hence lastStart + 1 - from bytes.
        const void* first = std::memchr(text.data() + from, needle[0], lastStart + 1 - from);
        if (first == nullptr) return std::string_view::npos;
        from = static_cast<std::size_t>(static_cast<const char*>(first) - text.data());
        if (text.compare(from, needle.size(), needle) == 0) return from;
        ++from;
    }
    return std::string_view::npos;
}

#if defined(__SSE2__)
std::size_t FindNeedleSse2(std::string_view text, std::string_view needle, std::size_t from,
                           std::size_t lastStart) {
    const char* const data = text.data();
    // At least 1, since FindNeedle refuses needles shorter than two bytes.
    const std::size_t lastByte = needle.size() - 1;
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[lastByte]);
    // Runs while all 16 candidates lie at or before lastStart; the second load then ends at
    // lastStart + lastByte, still inside the text.
    for (; from + 15 <= lastStart; from += 16) {
        const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
        const __m128i ends =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from + lastByte));
        // Bit i is set when the start at from + i matches both the needle's first and last byte.
        auto both = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
        // Clearing the lowest bit each turn visits candidates in ascending order, so the first
        // full match is the earliest.
        for (; both != 0; both &= both - 1) {
            const std::size_t at = from + static_cast<std::size_t>(__builtin_ctz(both));
            // Only the inner bytes 1 .. lastByte - 1 are left to compare; a two-byte needle
            // compares none.
            if (std::memcmp(data + at + 1, needle.data() + 1, lastByte - 1) == 0) return at;
        }
    }
    // Fewer than 16 candidates remain; when `from` has passed lastStart the scalar loop returns
    // npos at once.
    return FindNeedleScalar(text, needle, from, lastStart);
}
#endif

#if defined(VORNEK_HAVE_AVX2_PATH)
__attribute__((target("avx2"))) std::size_t FindNeedleAvx2(std::string_view text,
                                                           std::string_view needle,
                                                           std::size_t from,
                                                           std::size_t lastStart) {
    const char* const data = text.data();
    const std::size_t lastByte = needle.size() - 1;
    const __m256i first = _mm256_set1_epi8(needle[0]);
    const __m256i last = _mm256_set1_epi8(needle[lastByte]);
    for (; from + 31 <= lastStart; from += 32) {
        const __m256i starts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + from));
        const __m256i ends =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + from + lastByte));
        auto both = static_cast<std::uint32_t>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(starts, first), _mm256_cmpeq_epi8(ends, last))));
        for (; both != 0; both &= both - 1) {
            const std::size_t at = from + static_cast<std::size_t>(__builtin_ctz(both));
            if (std::memcmp(data + at + 1, needle.data() + 1, lastByte - 1) == 0) return at;
        }
    }
    // Fewer than 32 candidates remain, handed to the SSE2 form.
    return FindNeedleSse2(text, needle, from, lastStart);
}
#endif

using NeedleFinder = std::size_t (*)(std::string_view, std::string_view, std::size_t, std::size_t);
using BreakFinder = const char* (*)(const char*, const char*);
using LoneCrFinder = bool (*)(const char*, const char*);

bool HasAvx2() {
#if defined(VORNEK_HAVE_AVX2_PATH)
    // Sets up the processor data that __builtin_cpu_supports reads, which may not be ready yet
    // when this runs early.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

const char* FindBreak(const char* p, const char* end) {
#if defined(VORNEK_HAVE_AVX2_PATH)
    // A function-local static: the processor is asked once, and C++ makes that first
    // initialisation thread-safe.
    static const BreakFinder find = HasAvx2() ? FindBreakOrNulAvx2 : FindBreakOrNul;
    return find(p, end);
#else
    return FindBreakOrNul(p, end);
#endif
}

}  // namespace

bool ContainsLoneCr(std::string_view text) {
    const char* const p = text.data();
    const char* const end = p + text.size();
#if defined(VORNEK_HAVE_AVX2_PATH)
    // Without AVX2 the SSE2 form serves; this branch exists only where SSE2 does.
    static const LoneCrFinder find = HasAvx2() ? HasLoneCrAvx2 : HasLoneCrSse2;
    return find(p, end);
#else
    return HasLoneCrScalar(p, end);
#endif
}

std::size_t FindNeedle(std::string_view text, std::string_view needle, std::size_t from,
                       std::size_t lastStart) {
    // The vector forms compare first and last bytes and then lastByte - 1 inner ones, which a
    // one-byte needle would wrap.
    if (needle.size() < 2 || text.size() < needle.size()) return std::string_view::npos;
    // A needle that starts at lastStart ends within the text.
    lastStart = std::min(lastStart, text.size() - needle.size());
    if (from > lastStart) return std::string_view::npos;
#if defined(VORNEK_HAVE_AVX2_PATH)
    static const NeedleFinder find = HasAvx2() ? FindNeedleAvx2 : FindNeedleSse2;
    return find(text, needle, from, lastStart);
#else
    return FindNeedleScalar(text, needle, from, lastStart);
#endif
}

LineBounds LineAt(std::string_view text, std::size_t pos) {
    const char* const begin = text.data();
    const char* const stop = begin + text.size();
    const char* at = FindBreak(begin + pos, stop);
    // The scanner also stops at NUL, which ends no line here: a text handed in
    // with one must still be walked to its end.
    while (at != stop && *at == '\0') at = FindBreak(at + 1, stop);
    const std::size_t end = static_cast<std::size_t>(at - begin);
    std::size_t next = end;
    // CR LF counts as one break and a lone CR or lone LF as one each: in "ab\r\ncd" from 0, end is
    // 2 and next is 4.
    if (next < text.size() && text[next] == '\r') ++next;
    if (next < text.size() && text[next] == '\n') ++next;
    return {end, next};
}

void LineList::SetText(std::string_view text) { SetText(std::string(text)); }

void LineList::SetText(std::string&& text) {
    // The string lives on the heap under the shared pointer, so the view taken from it stays valid
    // as the pointer moves into owner_.
    auto buffer = std::make_shared<const std::string>(std::move(text));
    const std::string_view view = *buffer;
    SetText(view, std::move(buffer));
}

void LineList::SetText(std::string_view text, std::shared_ptr<const void> owner) {
    // Guarded for empty text, whose data pointer memchr must not be handed.
    const void* nul = text.empty() ? nullptr : std::memchr(text.data(), '\0', text.size());
    endedAtNul_ = nul != nullptr;
    // Everything from the first NUL on is dropped, and the content ends there.
    if (nul)
        text =
            text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
    owner_ = std::move(owner);
    text_ = text;
    pieces_.clear();
    // One piece covers the whole text; an empty text has no pieces, as IsWhole expects.
    if (!text_.empty()) pieces_.push_back({0, text_.size()});
    spans_.clear();
    // The index and the lone-CR answer belong to the old text and are worked out again on demand.
    indexed_ = false;
    hasLoneCr_ = -1;
}

bool LineList::HasLoneCr() const {
    // Judged on the whole of text_, not on the pieces that remain, so deletions do not change it.
    if (hasLoneCr_ < 0) hasLoneCr_ = ContainsLoneCr(text_) ? 1 : 0;
    return hasLoneCr_ == 1;
}

bool LineList::IsWhole() const {
    return text_.empty()
               ? pieces_.empty()
               : pieces_.size() == 1 && pieces_[0].first == 0 && pieces_[0].last == text_.size();
}

void LineList::BuildIndex() const {
    if (indexed_) return;
    spans_.clear();
    ForEachLine([this](std::string_view line) {
        // Offsets count from the start of text_, which Delete and KeepBytes never move, so spans
        // stay valid across them.
        spans_.push_back({static_cast<std::size_t>(line.data() - text_.data()), line.size()});
        return true;
    });
    indexed_ = true;
}

std::size_t LineList::Count() const {
    BuildIndex();
    return spans_.size();
}

std::string_view LineList::Get(std::size_t index) const {
    BuildIndex();
    assert(index < spans_.size());
    const Span& s = spans_[index];
    return text_.substr(s.offset, s.length);
}

void LineList::Delete(std::size_t index) {
    BuildIndex();
    assert(index < spans_.size());
    const std::size_t from = spans_[index].offset;
    // The next line's start, so that the deleted line's break goes with it.
    const std::size_t to = LineAt(text_, from).next;
    // The other spans keep their offsets, so the index needs no rebuilding.
    spans_.erase(spans_.begin() + static_cast<std::ptrdiff_t>(index));
    for (std::size_t k = 0; k < pieces_.size(); ++k) {
        const ByteRange piece = pieces_[k];
        // Pieces are disjoint, so exactly one holds the line's first byte.
        if (from < piece.first || from >= piece.last) continue;
        // The piece loses the line: what stood before it and what stood after.
        std::vector<ByteRange> rest;
        if (piece.first < from) rest.push_back({piece.first, from});
        if (to < piece.last) rest.push_back({to, piece.last});
        const auto at = pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(k));
        // Zero, one or two ranges take the piece's place, keeping order: piece {0, 10} losing a
        // line at 4..7 leaves {0, 4} and {7, 10}.
        pieces_.insert(at, rest.begin(), rest.end());
        break;
    }
}

void LineList::KeepBytes(const std::vector<ByteRange>& ranges) {
    pieces_.clear();
    for (const ByteRange& r : ranges) {
        assert(r.first <= r.last && r.last <= text_.size());
        assert(pieces_.empty() || pieces_.back().last <= r.first);
        // Empty ranges are skipped, so no piece is ever empty.
        if (r.first < r.last) pieces_.push_back(r);
    }
    spans_.clear();
    // Line numbers change with the pieces, so the index is rebuilt when next needed.
    indexed_ = false;
}

std::size_t LineList::ContentSize() const {
    std::size_t size = 0;
    for (const ByteRange& piece : pieces_) size += piece.last - piece.first;
    return size;
}

std::string LineList::JoinWithOwnBreaks() const {
    std::string out;
    out.reserve(ContentSize());
    for (const ByteRange& piece : pieces_) out.append(text_, piece.first, piece.last - piece.first);
    return out;
}

std::size_t LineList::CrLfSize() const {
    // Walking the lines allocates nothing; each break that is not CR LF already
    // (LF alone, CR alone, none after the last line) grows to two bytes.
    std::size_t size = ContentSize();
    for (const ByteRange& piece : pieces_) {
        for (std::size_t p = piece.first; p < piece.last;) {
            const LineBounds line = LineAt(text_, p);
            // next - end is the break's size: 2 for CR LF adds nothing, 1 for a lone LF or CR adds
            // 1, 0 after a last line without one adds 2.
            size += 2 - (line.next - line.end);
            p = line.next;
        }
    }
    return size;
}

std::string LineList::GetText() const {
    // Sized once, exactly: a buffer that doubles on the way needs room for two
    // copies of the message, and a large capture must come back with one.
    std::string out;
    out.reserve(CrLfSize());
    for (const ByteRange& piece : pieces_) {
        // Runs of lines that already end in CR LF are copied whole; only other
        // line breaks are rewritten.
        std::size_t copied = piece.first;
        for (std::size_t p = piece.first; p < piece.last;) {
            const LineBounds line = LineAt(text_, p);
            // Only CR LF is two bytes long; any other break ends the run copied so far and is
            // written as CR LF.
            if (line.next - line.end != 2) {
                out.append(text_, copied, line.end - copied);
                out += "\r\n";
                copied = line.next;
            }
            p = line.next;
        }
        // The rest of the piece, all lines already ending in CR LF.
        out.append(text_, copied, piece.last - copied);
    }
    return out;
}

void SafeDeleteLine(LineList& lines, std::size_t index) {
    // Count builds the index if it is not built yet, which Delete needs.
    if (index < lines.Count()) lines.Delete(index);
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = LowerAsciiByte(c);
    return out;
}

std::size_t FindText(std::string_view needle, std::string_view haystack) {
    if (needle.empty() || haystack.empty()) return 0;
    const std::size_t at = haystack.find(needle);
    // Converts to 1-based: "b" in "abc" is found at 1 and returned as 2.
    return at == std::string_view::npos ? 0 : at + 1;
}

std::string CopyText(std::string_view text, long long start, long long count) {
    // Clamped first, so the cast to unsigned below never sees a negative start.
    if (start < 1) start = 1;
    if (text.empty() || count <= 0 || static_cast<unsigned long long>(start) > text.size())
        return {};
    const std::size_t from = static_cast<std::size_t>(start - 1);
    // "hello" from 2 for 10 bytes: from is 1, n is min(10, 4) = 4, giving "ello".
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(count), text.size() - from);
    return std::string(text.substr(from, n));
}

}  // namespace vornek
