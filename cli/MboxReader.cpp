// Splits an mbox into its messages while reading it front to back.
#include "cli/MboxReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "cli/FileDescriptor.h"
#include "cli/FileIo.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vornek::cli {
namespace {

constexpr char kFromLine[] = "From ";
constexpr std::size_t kFromLength = 5;
constexpr char kBoundary[] = "\nFrom ";
constexpr std::size_t kBoundaryLength = 6;
// Bytes kept before the read position when the buffer moves: the separator before a
// `From ` line is looked at behind it.
constexpr std::size_t kHistory = 16;

// The first "\nFrom " in [from, end) that lies whole in it, by a plain look at every
// line break.
const char* FindScalar(const char* p, const char* end) {
    while (end - p >= static_cast<std::ptrdiff_t>(kBoundaryLength)) {
        p = static_cast<const char*>(std::memchr(p, '\n', end - p - (kBoundaryLength - 1)));
        if (!p) return nullptr;
        if (std::memcmp(p, kBoundary, kBoundaryLength) == 0) return p;
        ++p;
    }
    return nullptr;
}

#if defined(__SSE2__)
// The same, 32 bytes at a time, for processors that have AVX2.
__attribute__((target("avx2"))) const char* FindAvx2(const char* p, const char* end) {
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i f = _mm256_set1_epi8('F');
    while (end - p >= 33) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
        auto hits = static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(here, lf), _mm256_cmpeq_epi8(next, f))));
        while (hits != 0) {
            const char* q = p + __builtin_ctz(hits);
            if (end - q < static_cast<std::ptrdiff_t>(kBoundaryLength)) return nullptr;
            if (std::memcmp(q, kBoundary, kBoundaryLength) == 0) return q;
            hits &= hits - 1;
        }
        p += 32;
    }
    return FindScalar(p, end);
}
#endif

// The same, 16 bytes at a time: a line break followed by 'F' is rare in mail (base64
// has no line breaks but its own), so almost every step only compares.
const char* FindSse2(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i f = _mm_set1_epi8('F');
    while (end - p >= 17) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        auto hits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, lf), _mm_cmpeq_epi8(next, f))));
        while (hits != 0) {
            const char* q = p + __builtin_ctz(hits);
            if (end - q < static_cast<std::ptrdiff_t>(kBoundaryLength)) return nullptr;
            if (std::memcmp(q, kBoundary, kBoundaryLength) == 0) return q;
            hits &= hits - 1;
        }
        p += 16;
    }
#endif
    return FindScalar(p, end);
}

const char* Find(const char* p, const char* end) {
#if defined(__SSE2__)
    static const auto find = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? FindAvx2 : FindSse2;
    }();
    return find(p, end);
#else
    return FindSse2(p, end);
#endif
}

}  // namespace

long long ReadAt(int fd, std::uint64_t offset, char* buffer, std::size_t size) {
#ifdef _WIN32
    if (!SeekTo(fd, offset)) return -1;
    return ReadSome(fd, buffer, size);
#else
    for (;;) {
        const ssize_t n = pread(fd, buffer, size, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR) return n;
    }
#endif
}

MboxReader::MboxReader(int fd, bool regular, std::uint64_t size, std::string name)
    : fd_(fd), regular_(regular), size_(size), name_(std::move(name)) {
    buffer_.resize(kIoBufferSize + kHistory);
}

// Moves what is still needed to the front and reads more behind it.
void MboxReader::Fill() {
    const std::size_t shift = position_ - std::min(position_, kHistory);
    if (shift > 0) {
        std::memmove(buffer_.data(), buffer_.data() + shift, length_ - shift);
        length_ -= shift;
        position_ -= shift;
        scanned_ -= std::min(scanned_, shift);
        safe_ -= std::min(safe_, shift);
        bufferStart_ += shift;
    }
    const std::size_t room = buffer_.size() - length_;
    long long n = 0;
    if (regular_) {
        const std::uint64_t left = size_ - readOffset_;
        if (left > 0) {
            n = ReadAt(fd_, readOffset_, buffer_.data() + length_,
                       static_cast<std::size_t>(std::min<std::uint64_t>(room, left)));
            // Shorter than it was: truncated while it is read.
            if (n == 0) throw ChangedWhileRead(name_);
        }
    } else {
        n = ReadSome(fd_, buffer_.data() + length_, room);
    }
    if (n < 0) throw IoError(name_ + ": read error: " + std::strerror(errno));
    if (n == 0) atEnd_ = true;
    length_ += static_cast<std::size_t>(n);
    readOffset_ += static_cast<std::uint64_t>(n);
}

// Looks for the separator that ends the current message among the bytes read.
void MboxReader::Scan() {
    if (boundaryFound_ || trailingSeparator_) return;
    const char* base = buffer_.data();
    const char* end = base + length_;
    const char* from = base + std::max(scanned_, position_);
    while (const char* found = Find(from, end)) {
        const auto at = static_cast<std::size_t>(found - base);
        // The line break at `at` ends an empty line when the line before it ended
        // right before it (LF) or one CR before it (CR LF). A message's own first line
        // starts with `From `, so both bytes looked at are its own.
        std::size_t separator = 0;
        if (at >= 1 && base[at - 1] == '\n')
            separator = at;
        else if (at >= 2 && base[at - 1] == '\r' && base[at - 2] == '\n')
            separator = at - 1;
        else {
            from = found + 1;
            continue;
        }
        boundaryFound_ = true;
        separatorBegin_ = separator;
        separatorEnd_ = at + 1;
        safe_ = separator;
        scanned_ = at + 1;
        return;
    }
    // A "\nFrom " that starts in the last five bytes may go on in the next read.
    if (atEnd_) {
        scanned_ = safe_ = length_;
        // Deliverers end every message with an empty line, the last one too: that
        // line is the mbox's, as it is between messages, not the last message's.
        std::size_t separator = length_;
        if (length_ >= 2 && base[length_ - 1] == '\n' && base[length_ - 2] == '\n')
            separator = length_ - 1;
        else if (length_ >= 3 && base[length_ - 1] == '\n' && base[length_ - 2] == '\r' &&
                 base[length_ - 3] == '\n')
            separator = length_ - 2;
        if (separator < length_ && separator >= position_) {
            trailingSeparator_ = true;
            separatorBegin_ = safe_ = separator;
            separatorEnd_ = length_;
        }
        return;
    }
    if (length_ >= kBoundaryLength) scanned_ = std::max(scanned_, length_ - kBoundaryLength + 1);
    // Its separator would start one byte before its line break (CR LF).
    safe_ = std::max({safe_, position_, scanned_ > 0 ? scanned_ - 1 : 0});
}

void MboxReader::EndMessage() {
    ended_ = true;
    messageEnd_ = bufferStart_ + position_;
    if (boundaryFound_ || trailingSeparator_)
        separator_.assign(buffer_.data() + separatorBegin_, separatorEnd_ - separatorBegin_);
    else
        separator_.clear();
}

std::size_t MboxReader::Read(char* buffer, std::size_t size) {
    if (ended_ || !started_) return 0;
    for (;;) {
        if (position_ < safe_) {
            const std::size_t take = std::min(size, safe_ - position_);
            std::memcpy(buffer, buffer_.data() + position_, take);
            position_ += take;
            return take;
        }
        if (boundaryFound_ || atEnd_) {
            EndMessage();
            return 0;
        }
        Fill();
        Scan();
    }
}

void MboxReader::Skip() {
    if (ended_ || !started_) return;
    for (;;) {
        position_ = std::max(position_, safe_);
        if (boundaryFound_ || atEnd_) {
            EndMessage();
            return;
        }
        Fill();
        Scan();
    }
}

bool MboxReader::NextMessage() {
    if (!started_) {
        started_ = true;
        while (length_ < kFromLength && !atEnd_) Fill();
        if (length_ == 0) {
            ended_ = true;
            return false;
        }
        if (length_ < kFromLength || std::memcmp(buffer_.data(), kFromLine, kFromLength) != 0)
            throw IoError(name_ + ": not an mbox: it does not start with a 'From ' line");
    } else {
        Skip();
        if (!boundaryFound_) return false;
        position_ = separatorEnd_;
        boundaryFound_ = false;
    }
    ended_ = false;
    messageBegin_ = bufferStart_ + position_;
    scanned_ = safe_ = position_;
    Scan();
    return true;
}

}  // namespace vornek::cli
