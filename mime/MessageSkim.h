// A small stand-in for a message that is read once, front to back, in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "mime/BlankBody.h"
#include "mime/LineList.h"

namespace vornek {

// The flattening reads the bytes of only three kinds of lines: the message header,
// the delimiter lines, which start with '-', and a part's header after a delimiter:
// its field lines up to the empty line that ends it, or up to the first line that
// shows it is no header at all. Of every other line it only needs to know that it
// is there: a preamble, an HTML part or an attachment is passed over or dropped
// whole, and the plain text it keeps is copied as it stands.
//
// The skim keeps those lines byte for byte and puts one short stand-in line in the
// place of every other run of lines longer than a stand-in costs, so the flattening
// decides on the stand-in exactly as on the message, while the stand-in holds almost
// nothing of a large body. A stand-in line carries a CR without LF or a NUL byte
// when its run had one, so those still refuse the message, and it is blank once
// decoded exactly when its run is, so a blank text part is still told. Where the rewritten
// message keeps a run, the plain text itself, `Expand` has its bytes fetched from
// the original.
class MessageSkim {
  public:
    // Makes room for a stand-in of a message of `size` bytes. The stand-in is never
    // longer than the message, so it then never has to move while it grows, which
    // would hold it twice for a moment.
    void Reserve(std::uint64_t size);
    // Takes the next bytes of the message.
    void Feed(std::string_view bytes);
    // The message has ended.
    void Finish();

    // True once the stand-in holds the whole message header: every line up to its
    // first empty line (or the whole message, once it has ended).
    bool HasHeader() const { return headerDone_ || finished_; }
    // The stand-in; whole only after Finish().
    std::string_view Text() const { return text_; }
    // How many bytes of the message were fed.
    std::uint64_t FedSize() const { return fed_; }

    // Gives the original bytes that `pieces` of Text() stand for (ascending, disjoint,
    // each a run of whole lines), in order: bytes the stand-in kept go to
    // `emit(std::string_view)`; for each run it stood in for, `fetch(offset, length)`
    // is to give the message's bytes offset .. offset + length - 1. Throws
    // std::logic_error when a piece splits a stand-in line, which the flattening never
    // does.
    template <typename Emit, typename Fetch>
    void Expand(const std::vector<ByteRange>& pieces, Emit emit, Fetch fetch) const;

  private:
    // One stand-in line: where it is in the stand-in, and the run of the message's
    // bytes it replaces.
    struct StandIn {
        std::size_t at;
        std::size_t length;
        std::uint64_t original;
        std::uint64_t originalLength;
    };

    const char* KeepHeader(const char* p, const char* end);
    const char* KeepPartHeader(const char* p, const char* end);
    const char* SkipLines(const char* p, const char* end);
    void BeginRun(std::uint64_t at);
    void EndRun(std::uint64_t here);

    // A run of at most this many bytes is kept as it is.
    static constexpr std::size_t kLongestKeptRun = 128;

    std::string text_;
    std::vector<StandIn> standIns_;
    std::uint64_t fed_ = 0;
    bool finished_ = false;
    bool headerDone_ = false;
    // Keeping the lines of a header, or skipping lines until one starts with '-'.
    bool keeping_ = true;
    // Where the header line being kept starts in the stand-in.
    std::size_t lineAt_ = 0;
    // Of the bytes being skipped: whether the last one fed was LF (so the next byte
    // starts a line) or CR (whose LF may come in the next bytes), where the run began,
    // and what it held.
    bool lastWasLf_ = true;
    bool lastWasCr_ = false;
    std::uint64_t runBegin_ = 0;
    bool runHasLoneCr_ = false;
    bool runHasNul_ = false;
    BlankScan runScan_;     // whether the run is blank once decoded
    std::string shortRun_;  // the run's bytes while it is short enough to keep
};

template <typename Emit, typename Fetch>
void MessageSkim::Expand(const std::vector<ByteRange>& pieces, Emit emit, Fetch fetch) const {
    const std::string_view text = text_;
    std::size_t next = 0;  // the first stand-in line not yet passed
    for (const ByteRange& piece : pieces) {
        std::size_t from = piece.first;
        while (next < standIns_.size() && standIns_[next].at + standIns_[next].length <= from)
            ++next;
        while (next < standIns_.size() && standIns_[next].at < piece.last) {
            const StandIn& s = standIns_[next];
            if (s.at < from || s.at + s.length > piece.last)
                throw std::logic_error("a kept range splits a skipped run of lines");
            if (s.at > from) emit(text.substr(from, s.at - from));
            fetch(s.original, s.originalLength);
            from = s.at + s.length;
            ++next;
        }
        if (piece.last > from) emit(text.substr(from, piece.last - from));
    }
}

}  // namespace vornek
