// Rewrites every message of an mbox on its own, one message after another.
#include "cli/Mbox.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "cli/FileDescriptor.h"
#include "cli/FileIo.h"
#include "cli/KeptBytes.h"
#include "cli/MboxReader.h"

namespace vornek::cli {
namespace {

// Kept runs this close together are read back with one read.
constexpr std::uint64_t kNearRuns = 16u << 10;

// The bytes of a regular file, read back through one window, for the text a rewritten
// message keeps and for runs of unchanged messages.
class FileWindow {
  public:
    explicit FileWindow(const MboxInput& input) : input_(input), buffer_(kIoBufferSize) {}

    // Gives the bytes offset .. offset + length - 1 to `write`, reading none at or
    // beyond `end`. A window that reaches further serves the kept runs that lie close
    // together; one that reaches into the attachment after them, or the next message,
    // would be read for nothing.
    void Give(std::uint64_t offset, std::uint64_t length, std::uint64_t end, const Write& write) {
        while (length > 0) {
            if (offset < start_ || offset >= end_) {
                if (offset >= input_.size) throw ChangedWhileRead(input_.name);
                const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(
                    {buffer_.size(), input_.size - offset, std::max(end, offset + length) - offset,
                     std::max<std::uint64_t>(length, kNearRuns)}));
                const long long n = ReadAt(input_.fd, offset, buffer_.data(), want);
                if (n < 0) throw IoError(input_.name + ": read error: " + std::strerror(errno));
                if (n == 0) throw ChangedWhileRead(input_.name);
                start_ = offset;
                end_ = offset + static_cast<std::uint64_t>(n);
            }
            const auto take = static_cast<std::size_t>(std::min(length, end_ - offset));
            write(std::string_view(buffer_.data() + (offset - start_), take));
            offset += take;
            length -= take;
        }
    }

  private:
    const MboxInput& input_;
    std::vector<char> buffer_;
    std::uint64_t start_ = 0;
    std::uint64_t end_ = 0;
};

// One message of the mbox as the rewrite sees it: its bytes from the reader, read
// back from the file or, for a stream, from what was kept of it.
class MessageSource : public PieceSource {
  public:
    MessageSource(MboxReader& reader, const MboxInput& input, FileWindow& window)
        : reader_(reader), input_(input), window_(window) {}

    std::size_t Read(char* buffer, std::size_t size) override {
        const std::size_t n = reader_.Read(buffer, size);
        if (!input_.regular) kept_.Append(buffer, n);
        return n;
    }
    void Ended(std::uint64_t) override {}
    void ReadBack(std::uint64_t offset, std::uint64_t length, const Write& write) override {
        if (input_.regular) {
            window_.Give(reader_.MessageBegin() + offset, length, reader_.MessageEnd(), write);
            return;
        }
        kept_.ReadBack(offset, length, write);
    }
    void Done() override {}

    // A stream's message left unchanged: what was read of it, then the rest as it is
    // read, through `buffer` (the run's own: a buffer of each message's own would cost
    // more than a small message).
    void CopyUnchanged(const Write& write, std::vector<char>& buffer) {
        kept_.WriteAll(write);
        buffer.resize(kIoBufferSize);
        while (const std::size_t n = reader_.Read(buffer.data(), buffer.size()))
            write(std::string_view(buffer.data(), n));
    }

  private:
    MboxReader& reader_;
    const MboxInput& input_;
    FileWindow& window_;
    KeptBytes kept_;
};

// Follows the lines of a rewritten message, counting its bytes, and tells whether a
// line after its first starts with "From " right after an empty line: every mbox
// reader would start another message there.
class FromLineWatch {
  public:
    void operator()(std::string_view bytes) {
        size_ += bytes.size();
        while (!bytes.empty()) {
            const std::size_t lineEnd = std::min(bytes.find('\n'), bytes.size());
            if (head_.size() < 5)
                head_.append(bytes.substr(0, std::min(lineEnd, 5 - head_.size())));
            lineLength_ += lineEnd;
            if (!firstLine_ && previousEmpty_ && head_ == "From ") found_ = true;
            if (lineEnd == bytes.size()) return;
            previousEmpty_ = lineLength_ == 0 || (lineLength_ == 1 && head_ == "\r");
            firstLine_ = false;
            lineLength_ = 0;
            head_.clear();
            bytes.remove_prefix(lineEnd + 1);
        }
    }
    bool Found() const { return found_; }
    std::uint64_t Size() const { return size_; }

  private:
    bool firstLine_ = true;
    bool previousEmpty_ = false;
    bool found_ = false;
    std::uint64_t lineLength_ = 0;
    std::string head_;  // the first bytes of the line, up to five
    std::uint64_t size_ = 0;
};

// Gathers the short writes (separators, runs of short kept lines) into few large ones.
class Gather {
  public:
    explicit Gather(const Write& write) : write_(write) {}
    void operator()(std::string_view bytes) {
        if (!pending_.empty() && pending_.size() + bytes.size() > kIoBufferSize) Flush();
        if (bytes.size() >= kIoBufferSize)
            write_(bytes);
        else
            pending_.append(bytes);
    }
    void Flush() {
        if (!pending_.empty()) write_(pending_);
        pending_.clear();
    }

  private:
    const Write& write_;
    std::string pending_;
};

std::string Count(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string MboxTally::Describe(bool dryRun) const {
    if (messages == 0) return "no messages";
    std::uint64_t left = 0;
    std::string reasons;
    for (const auto& entry : unchanged) {
        left += entry.second;
        reasons +=
            (reasons.empty() ? "" : ", ") + entry.first + ": " + std::to_string(entry.second);
    }
    std::string line = Count(messages, "message", "messages") + ": " + std::to_string(rewritten) +
                       (dryRun ? " would be rewritten, " : " rewritten, ") + std::to_string(left) +
                       (dryRun ? " would be left unchanged" : " left unchanged");
    if (!reasons.empty()) line += " (" + reasons + ")";
    line += "; " + std::to_string(bytesBefore) + " -> " + std::to_string(bytesAfter) + " bytes, " +
            std::to_string(bytesBefore - bytesAfter) + " saved";
    return line;
}

MboxTally RewriteMbox(const MboxInput& input, const MessageRewrite& rewrite, const Write& write) {
    MboxTally tally;
    const bool writing = static_cast<bool>(write);
    Gather out(write);
    const Write emit = [&out](std::string_view bytes) { out(bytes); };
    FileWindow window(input);
    MboxReader reader(input.fd, input.regular, input.size, input.name);
    // Of a regular file, the unchanged bytes from here on are not written yet.
    std::uint64_t unwritten = 0;
    std::vector<char> copyBuffer;

    while (reader.NextMessage()) {
        ++tally.messages;
        MessageSource source(reader, input, window);
        FlattenedInPieces result = rewrite(source);
        FlattenOutcome outcome = result.outcome;
        std::uint64_t after = 0;
        if (outcome.rewritten) {
            FromLineWatch watch;
            result.WriteTo([&watch](std::string_view bytes) { watch(bytes); });
            after = watch.Size();
            if (watch.Found()) outcome = {false, "a From line would start a new message"};
        }
        if (outcome.rewritten) {
            reader.Skip();
            if (writing) {
                if (input.regular)
                    window.Give(unwritten, reader.MessageBegin() - unwritten, reader.MessageBegin(),
                                emit);
                result.WriteTo(emit);
                if (!input.regular) emit(reader.Separator());
            }
            unwritten = reader.MessageEnd();
            ++tally.rewritten;
        } else {
            if (writing && !input.regular) {
                source.CopyUnchanged(emit, copyBuffer);
                emit(reader.Separator());
            } else {
                reader.Skip();
            }
            after = reader.MessageEnd() - reader.MessageBegin();
            ++tally.unchanged[outcome.reason];
        }
        const std::uint64_t before = reader.MessageEnd() - reader.MessageBegin();
        const std::uint64_t separator = reader.Separator().size();
        tally.bytesBefore += before + separator;
        tally.bytesAfter += after + separator;
    }
    if (writing && input.regular) window.Give(unwritten, input.size - unwritten, input.size, emit);
    out.Flush();
    return tally;
}

}  // namespace vornek::cli
