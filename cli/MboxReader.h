// Splits an mbox into its messages while reading it front to back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vornek::cli {

// Reads `size` bytes at `offset` of a regular file without moving its read position
// for anyone else; -1 on error, 0 at its end.
long long ReadAt(int fd, std::uint64_t offset, char* buffer, std::size_t size);

// An mbox read message by message. A message starts with a `From ` line at the start
// of the mbox or right after an empty line. That empty line ("\n" or "\r\n") is the
// separator: it belongs to neither message, so a message ends with the line break of
// its own last line, as it would in a file of its own, and only the last message of
// the mbox can end without one. An empty line that ends the mbox, as deliverers end
// every message with one, is the last message's separator. The boundaries are found with one search
// for
// "\nFrom " over the bytes as they are read, so the bytes are read once.
class MboxReader {
  public:
    // `fd` is open at the mbox's start. A regular file (`regular`) is read at offsets,
    // never beyond the `size` it had when it was opened; a stream is read to its end.
    MboxReader(int fd, bool regular, std::uint64_t size, std::string name);

    // Moves to the next message, passing over the rest of the current one; false once
    // the mbox has no more. Throws IoError on a read error and for input that does not
    // start with a `From ` line (not an mbox).
    bool NextMessage();
    // Puts the next bytes of the current message, at most `size`, into `buffer`; 0 at
    // its end.
    std::size_t Read(char* buffer, std::size_t size);
    // Passes over the rest of the current message.
    void Skip();

    // Where the current message starts in the mbox.
    std::uint64_t MessageBegin() const { return messageBegin_; }
    // Where it ends, once it has been read or passed over to its end.
    std::uint64_t MessageEnd() const { return messageEnd_; }
    // The empty line that follows the current message once it has ended: empty after
    // the last message.
    std::string_view Separator() const { return separator_; }

  private:
    void Fill();
    void Scan();
    void EndMessage();

    int fd_;
    bool regular_;
    std::uint64_t size_;
    std::string name_;
    std::vector<char> buffer_;
    std::uint64_t bufferStart_ = 0;  // where buffer_[0] is in the mbox
    std::size_t position_ = 0;       // the next byte to give out
    std::size_t length_ = 0;         // bytes in buffer_
    std::size_t scanned_ = 0;        // every "\nFrom " before here has been looked at
    std::size_t safe_ = 0;           // the bytes before here are the current message's
    std::uint64_t readOffset_ = 0;   // where the next read from the file starts
    bool atEnd_ = false;             // nothing more to read
    bool started_ = false;
    bool ended_ = false;              // the current message has been read to its end
    bool boundaryFound_ = false;      // a separator and another message follow
    bool trailingSeparator_ = false;  // the mbox ends with the current message's separator
    std::size_t separatorBegin_ = 0;
    std::size_t separatorEnd_ = 0;  // where the next message starts
    std::uint64_t messageBegin_ = 0;
    std::uint64_t messageEnd_ = 0;
    std::string separator_;
};

}  // namespace vornek::cli
