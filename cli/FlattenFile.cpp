// Flattens a message in a regular file or a stream, read once from the front in pieces.
#include "cli/FlattenFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace vornek::cli {
namespace {

// What a stream gave is kept in blocks of this size: growing one buffer would copy
// it and, for a moment, hold it twice.
constexpr std::size_t kBlockSize = 1u << 20;

IoError ReadError(const std::string& name) {
    return IoError(name + ": read error: " + std::strerror(errno));
}

class FileSource : public PieceSource {
  public:
    FileSource(int fd, const FileState& state, const std::string& name)
        : fd_(fd), state_(state), name_(name) {}

    // Never more than one byte beyond the size the file had when it was looked at:
    // that byte tells it grew, and a file that grows all the while is not read
    // without end.
    std::size_t Read(char* buffer, std::size_t size) override {
        if (read_ > state_.size) return 0;
        const long long n = ReadSome(
            fd_, buffer,
            static_cast<std::size_t>(std::min<std::uint64_t>(size, state_.size + 1 - read_)));
        if (n < 0) throw ReadError(name_);
        read_ += static_cast<std::uint64_t>(n);
        return static_cast<std::size_t>(n);
    }

    void Ended(std::uint64_t size) override {
        if (size != state_.size) throw ChangedWhileRead(name_);
        CheckUnchanged();
    }

    void ReadBack(std::uint64_t offset, std::uint64_t length, std::string& out) override {
        if (!SeekTo(fd_, offset)) throw ReadError(name_);
        const std::size_t at = out.size();
        if (length > out.max_size() - at) throw IoError(name_ + ": too large to be read");
        out.resize(at + static_cast<std::size_t>(length));
        for (std::size_t done = 0; done < length;) {
            const long long n =
                ReadSome(fd_, &out[at + done], static_cast<std::size_t>(length) - done);
            if (n < 0) throw ReadError(name_);
            if (n == 0) throw ChangedWhileRead(name_);
            done += static_cast<std::size_t>(n);
        }
    }

    void Done() override { CheckUnchanged(); }
    std::uint64_t ExpectedSize() const override { return state_.size; }

  private:
    void CheckUnchanged() const {
        FileState now;
        if (!StatDescriptor(fd_, now) || !now.SameContentAs(state_)) throw ChangedWhileRead(name_);
    }

    int fd_;
    const FileState& state_;
    const std::string& name_;
    std::uint64_t read_ = 0;
};

}  // namespace

FlattenOutcome FlattenFile(int fd, const FileState& state, const std::string& name) {
    FileSource source(fd, state, name);
    return FlattenInPieces(source, kIoBufferSize);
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
    for (std::size_t kept = 0; kept < n;) {
        if (blocks_.empty() || blocks_.back().size() == kBlockSize) {
            blocks_.emplace_back();
            blocks_.back().reserve(kBlockSize);
        }
        std::vector<char>& block = blocks_.back();
        const std::size_t take = std::min(n - kept, kBlockSize - block.size());
        block.insert(block.end(), buffer + kept, buffer + kept + take);
        kept += take;
    }
    size_ += n;
    return n;
}

void StreamSource::ReadBack(std::uint64_t offset, std::uint64_t length, std::string& out) {
    while (length > 0) {
        const std::vector<char>& block = blocks_.at(static_cast<std::size_t>(offset / kBlockSize));
        const auto at = static_cast<std::size_t>(offset % kBlockSize);
        const std::size_t take = std::min<std::uint64_t>(length, block.size() - at);
        out.append(block.data() + at, take);
        offset += take;
        length -= take;
    }
}

void StreamSource::CopyToStandardOutput() {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const auto writeError = [] {
        return IoError(std::string("standard output: write error: ") + std::strerror(errno));
    };
    if (std::fflush(stdout) != 0) throw writeError();
    for (const std::vector<char>& block : blocks_) {
        if (!WriteAll(1, block.data(), block.size())) throw writeError();
    }
    std::vector<char> buffer(kIoBufferSize);
    while (const long long n = ReadMore(buffer.data(), buffer.size())) {
        if (!WriteAll(1, buffer.data(), static_cast<std::size_t>(n))) throw writeError();
    }
}

std::uint64_t StreamSource::ReadToEnd() {
    std::vector<char> buffer(kIoBufferSize);
    while (const long long n = ReadMore(buffer.data(), buffer.size()))
        size_ += static_cast<std::uint64_t>(n);
    return size_;
}

FlattenOutcome FlattenStream(StreamSource& source) {
    return FlattenInPieces(source, kIoBufferSize);
}

}  // namespace vornek::cli
