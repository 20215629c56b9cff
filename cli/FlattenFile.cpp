// Flattens a message in a regular file or a stream, read front to back in pieces.
#include "cli/FlattenFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#ifdef __linux__
#include <sys/sendfile.h>
#endif

namespace vornek::cli {
namespace {

IoError ReadError(const std::string& name) {
    return IoError(name + ": read error: " + std::strerror(errno));
}

}  // namespace

// Never more than one byte beyond the size the file had when it was looked at: that
// byte tells it grew, and a file that grows all the while is not read without end.
std::size_t FileSource::Read(char* buffer, std::size_t size) {
    if (read_ > state_.size) return 0;
    const long long n =
        ReadSome(fd_, buffer,
                 static_cast<std::size_t>(std::min<std::uint64_t>(size, state_.size + 1 - read_)));
    if (n < 0) throw ReadError(name_);
    read_ += static_cast<std::uint64_t>(n);
    position_ = read_;
    return static_cast<std::size_t>(n);
}

void FileSource::Ended(std::uint64_t size) {
    if (size != state_.size) throw ChangedWhileRead(name_);
    CheckUnchanged(kNothingWritten);
}

// Reads back through a window of the file: the runs a message keeps often lie close
// together, and one read then serves many of them.
void FileSource::ReadBack(std::uint64_t offset, std::uint64_t length, const Write& write) {
    // No larger than the file: its pages would be touched for nothing.
    buffer_.resize(static_cast<std::size_t>(
        std::max<std::uint64_t>(1, std::min<std::uint64_t>(kIoBufferSize, state_.size))));
    while (length > 0) {
        if (offset < windowStart_ || offset >= windowEnd_) {
            if (offset != position_ && !SeekTo(fd_, offset)) throw ReadError(name_);
            const long long n = ReadSome(fd_, buffer_.data(), buffer_.size());
            if (n < 0) throw ReadError(name_);
            if (n == 0) throw ChangedWhileRead(name_, whatWasWritten_);
            windowStart_ = offset;
            windowEnd_ = position_ = offset + static_cast<std::uint64_t>(n);
        }
        const auto take = static_cast<std::size_t>(std::min(length, windowEnd_ - offset));
        write(std::string_view(buffer_.data() + (offset - windowStart_), take));
        offset += take;
        length -= take;
    }
}

// The kernel copies from the page cache to the output without a copy through this
// process, and the window of ReadBack stays as it was.
bool FileSource::CopyBack(std::uint64_t offset, std::uint64_t length, int to) {
#ifdef __linux__
    bool copied = false;
    while (length > 0) {
        off_t at = static_cast<off_t>(offset);
        const ssize_t n = sendfile(
            to, fd_, &at,
            static_cast<std::size_t>(std::min<std::uint64_t>(length, std::uint64_t{1} << 30)));
        if (n < 0 && errno == EINTR) continue;
        // Some outputs (a file opened for appending) take no bytes this way.
        if (n < 0 && !copied && (errno == EINVAL || errno == ENOSYS)) return false;
        if (n < 0) throw IoError(name_ + ": cannot copy it out: " + std::strerror(errno));
        if (n == 0) throw ChangedWhileRead(name_, whatWasWritten_);
        copied = true;
        offset += static_cast<std::uint64_t>(n);
        length -= static_cast<std::uint64_t>(n);
    }
    return true;
#else
    (void)offset;
    (void)length;
    (void)to;
    return false;
#endif
}

void FileSource::CheckUnchanged(const std::string& whatWasWritten) const {
    FileState now;
    if (!StatDescriptor(fd_, now) || !now.SameContentAs(state_))
        throw ChangedWhileRead(name_, whatWasWritten);
}

FlattenedInPieces FlattenFrom(PieceSource& source, Rewrite rewrite, const HtmlConverter* html) {
    return FlattenInPieces(source, kIoBufferSize, rewrite, html);
}

long long StreamSource::ReadMore(char* buffer, std::size_t size) {
    // A terminal gives an end once and then waits for more.
    if (atEnd_) return 0;
    const long long n = ReadSome(fd_, buffer, size);
    if (n < 0) throw ReadError(name_);
    atEnd_ = n == 0;
    return n;
}

std::size_t StreamSource::Read(char* buffer, std::size_t size) {
    const auto n = static_cast<std::size_t>(ReadMore(buffer, size));
    kept_.Append(buffer, n);
    size_ += n;
    return n;
}

void StreamSource::ReadBack(std::uint64_t offset, std::uint64_t length, const Write& write) {
    kept_.ReadBack(offset, length, write);
}

void StreamSource::CopyToStandardOutput() {
    kept_.WriteAll(WriteStandardOutput);
    ReadRest(WriteStandardOutput);
}

std::uint64_t StreamSource::ReadToEnd() {
    ReadRest([this](std::string_view bytes) { size_ += bytes.size(); });
    return size_;
}

// The rest of a small message is read without a large buffer, whose pages would
// cost more than the reading: the buffer grows to its full size once a read fills
// it.
void StreamSource::ReadRest(const Write& take) {
    std::vector<char> buffer(std::min<std::size_t>(kIoBufferSize, 16u << 10));
    while (const long long n = ReadMore(buffer.data(), buffer.size())) {
        take(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        if (static_cast<std::size_t>(n) == buffer.size()) buffer.resize(kIoBufferSize);
    }
}

}  // namespace vornek::cli
