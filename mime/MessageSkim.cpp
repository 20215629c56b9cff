// A small stand-in for a message that is read once, front to back, in pieces.
#include "mime/MessageSkim.h"

#include <cstring>

namespace vornek {
namespace {

const char* Find(const char* p, const char* end, char c) {
    return p == end ? nullptr : static_cast<const char*>(std::memchr(p, c, end - p));
}

}  // namespace

void MessageSkim::Feed(std::string_view bytes) {
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    const char* p = begin;
    while (p != end) {
        const char* stop = keeping_ ? KeepLines(p, end) : SkipLines(p, end);
        fed_ += static_cast<std::uint64_t>(stop - p);
        p = stop;
    }
}

void MessageSkim::Finish() {
    if (finished_) return;
    if (!keeping_) {
        if (lastWasCr_) runHasLoneCr_ = true;
        EndRun(fed_);
    }
    finished_ = true;
}

// Keeps the bytes from `p` on, up to and including the LF of the next empty line:
// the header being kept ends there. Returns where it stopped.
const char* MessageSkim::KeepLines(const char* p, const char* end) {
    const char* const start = p;
    while (p != end) {
        const char* lf = Find(p, end, '\n');
        const char* const stop = lf ? lf : end;
        if (lineLength_ == 0 && stop != p) lineFirst_ = *p;
        lineLength_ += static_cast<std::size_t>(stop - p);
        if (!lf) {
            text_.append(p, end);
            return end;
        }
        text_.append(p, lf + 1);
        // With the line's own CR, if it has one: whether a CR stands alone elsewhere
        // is for the flattening to judge from the kept bytes.
        const bool empty = lineLength_ == 0 || (lineLength_ == 1 && lineFirst_ == '\r');
        lineLength_ = 0;
        p = lf + 1;
        if (empty) {
            headerDone_ = true;
            keeping_ = false;
            lastWasLf_ = true;
            lastWasCr_ = false;
            runBegin_ = fed_ + static_cast<std::uint64_t>(p - start);
            runHasLoneCr_ = false;
            runHasNul_ = false;
            return p;
        }
    }
    return p;
}

// Skips the bytes from `p` on, up to the next line that starts with '-', which
// could be a delimiter. Returns where it stopped.
const char* MessageSkim::SkipLines(const char* p, const char* end) {
    // A CR at the end of the bytes fed before stands alone unless LF comes now.
    if (lastWasCr_ && *p != '\n') runHasLoneCr_ = true;
    const char* dash = nullptr;
    if (lastWasLf_ && *p == '-') {
        dash = p;
    } else {
        for (const char* from = p; (dash = Find(from, end, '-')) != nullptr;) {
            if (dash != p && dash[-1] == '\n') break;
            const char* lf = Find(dash, end, '\n');
            if (!lf) {
                dash = nullptr;
                break;
            }
            from = lf + 1;
        }
    }
    const char* const stop = dash ? dash : end;
    if (stop != p) {
        const std::string_view skipped(p, static_cast<std::size_t>(stop - p));
        if (Find(p, stop, '\0')) runHasNul_ = true;
        // A CR as the last byte is judged when the next byte comes.
        lastWasCr_ = skipped.back() == '\r';
        if (ContainsLoneCr(lastWasCr_ ? skipped.substr(0, skipped.size() - 1) : skipped))
            runHasLoneCr_ = true;
        lastWasLf_ = skipped.back() == '\n';
    }
    if (dash) {
        EndRun(fed_ + static_cast<std::uint64_t>(dash - p));
        keeping_ = true;
        lineLength_ = 0;
    }
    return stop;
}

// Puts one stand-in line in the place of the run of skipped lines that ends at
// offset `here` of the message.
void MessageSkim::EndRun(std::uint64_t here) {
    if (here == runBegin_) return;
    StandIn standIn{text_.size(), 0, runBegin_, here - runBegin_};
    text_ += '~';
    if (runHasLoneCr_) text_ += "\r~";
    if (runHasNul_) text_ += '\0';
    text_ += '\n';
    standIn.length = text_.size() - standIn.at;
    standIns_.push_back(standIn);
}

}  // namespace vornek
