// Flattens a message in a regular file or a stream, read front to back in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cli/FileDescriptor.h"
#include "cli/FileIo.h"
#include "cli/FlattenMessage.h"
#include "cli/KeptBytes.h"

namespace vornek::cli {

// The regular file `name`, open on `fd` at its start with `state`: the text a
// rewritten message keeps is read back from it, so it must stay open until that is
// written. Throws IoError when the file cannot be read or changes while it is read;
// the error tells `whatWasWritten` by then.
class FileSource : public PieceSource {
  public:
    FileSource(int fd, const FileState& state, std::string name,
               std::string whatWasWritten = kNothingWritten)
        : fd_(fd),
          state_(state),
          name_(std::move(name)),
          whatWasWritten_(std::move(whatWasWritten)) {}

    std::size_t Read(char* buffer, std::size_t size) override;
    void Ended(std::uint64_t size) override;
    void ReadBack(std::uint64_t offset, std::uint64_t length, const Write& write) override;
    bool CopyBack(std::uint64_t offset, std::uint64_t length, int to) override;
    void Done() override { CheckUnchanged(whatWasWritten_); }
    std::uint64_t ExpectedSize() const override { return state_.size; }

  private:
    void CheckUnchanged(const std::string& whatWasWritten) const;

    int fd_;
    FileState state_;
    std::string name_;
    std::string whatWasWritten_;
    std::uint64_t read_ = 0;      // bytes read in order, from the start
    std::uint64_t position_ = 0;  // where the descriptor reads next
    std::vector<char> buffer_;    // the bytes windowStart_ .. windowEnd_ - 1 of the file
    std::uint64_t windowStart_ = 0;
    std::uint64_t windowEnd_ = 0;
};

// A stream (a pipe, FIFO, terminal or standard input) that can be read only once:
// every byte read is kept, in blocks that never move, for the text a rewritten
// message keeps and for a message left unchanged. Throws IoError on a read error.
class StreamSource : public PieceSource {
  public:
    StreamSource(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

    std::size_t Read(char* buffer, std::size_t size) override;
    void Ended(std::uint64_t) override {}
    void ReadBack(std::uint64_t offset, std::uint64_t length, const Write& write) override;
    void Done() override {}

    // Writes the message to standard output as it came: what was read, then the rest
    // of the stream as it comes. Throws IoError.
    void CopyToStandardOutput();
    // Reads the rest of the stream without keeping it; the size of the whole message.
    std::uint64_t ReadToEnd();

  private:
    long long ReadMore(char* buffer, std::size_t size);
    void ReadRest(const Write& take);

    int fd_;
    std::string name_;
    KeptBytes kept_;
    std::uint64_t size_ = 0;
    bool atEnd_ = false;
};

// FlattenInPieces through the command line's buffer.
FlattenedInPieces FlattenFrom(PieceSource& source, Rewrite rewrite = Rewrite::Flatten,
                              const HtmlConverter* html = nullptr);

}  // namespace vornek::cli
