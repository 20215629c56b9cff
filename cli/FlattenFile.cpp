// Flattens a message in a regular file, read once from the front in pieces.
#include "cli/FlattenFile.h"

#include <cerrno>
#include <cstring>

namespace vornek::cli {
namespace {

// Large enough that reading costs few calls, small enough to stay in the cache while
// it is looked at: the bytes of a large message are never all in memory at once.
constexpr std::size_t kReadBufferSize = 256u << 10;

class FileSource : public PieceSource {
  public:
    FileSource(int fd, const FileState& state, const std::string& name)
        : fd_(fd), state_(state), name_(name) {}

    std::size_t Read(char* buffer, std::size_t size) override {
        const long long n = ReadSome(fd_, buffer, size);
        if (n < 0) throw ReadError();
        return static_cast<std::size_t>(n);
    }

    void Ended(std::uint64_t size) override {
        if (size != state_.size) throw ChangedWhileRead(name_);
        CheckUnchanged();
    }

    void ReadBack(std::uint64_t offset, std::uint64_t length, std::string& out) override {
        if (!SeekTo(fd_, offset)) throw ReadError();
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(length));
        for (std::size_t done = 0; done < length;) {
            const long long n =
                ReadSome(fd_, &out[at + done], static_cast<std::size_t>(length) - done);
            if (n < 0) throw ReadError();
            if (n == 0) throw ChangedWhileRead(name_);
            done += static_cast<std::size_t>(n);
        }
    }

    void Done() override { CheckUnchanged(); }

  private:
    IoError ReadError() const { return IoError(name_ + ": read error: " + std::strerror(errno)); }

    void CheckUnchanged() const {
        FileState now;
        if (!StatDescriptor(fd_, now) || !now.SameContentAs(state_)) throw ChangedWhileRead(name_);
    }

    int fd_;
    const FileState& state_;
    const std::string& name_;
};

}  // namespace

FlattenOutcome FlattenFile(int fd, const FileState& state, const std::string& name) {
    FileSource source(fd, state, name);
    return FlattenInPieces(source, kReadBufferSize);
}

}  // namespace vornek::cli
