// A small stand-in for a message that is read once, front to back, in pieces.
#include "mime/MessageSkim.h"

#include <cstring>
#include <exception>

#include "mime/HeaderFields.h"

namespace vornek {
namespace {

const char* Find(const char* p, const char* end, char c) {
    return p == end ? nullptr : static_cast<const char*>(std::memchr(p, c, end - p));
}

// The end of the first empty line in [p, end) that starts after an LF in it: just past
// the LF that ends it; nothing when there is none.
const char* EndOfEmptyLine(const char* p, const char* end) {
    for (const char* lf = Find(p, end, '\n'); lf != nullptr && lf + 1 != end;
         lf = Find(lf + 1, end, '\n')) {
        if (lf[1] == '\n') return lf + 2;
        if (lf[1] == '\r' && lf + 2 != end && lf[2] == '\n') return lf + 3;
    }
    return nullptr;
}

// A stand-in line that is blank, once decoded with a transfer encoding, exactly when
// the run of lines it stands for is: whether a kept text part holds anything to read
// is then judged on the stand-in as on the message itself.
std::string_view StandInText(const BlankScan& run) {
    if (run.BlankAsIs()) return "";  // blank under every encoding
    if (run.BlankAsBase64() && run.BlankAsQuotedPrintable()) return "=";
    if (run.BlankAsBase64()) return "IA==";          // one space in base64
    if (run.BlankAsQuotedPrintable()) return "=20";  // and "=20" is no blank in base64
    // Whole base64 groups of zero bytes, whatever group the text before left open.
    return "~AAAAAAAA";
}

}  // namespace

void MessageSkim::Feed(std::string_view bytes) {
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    const char* p = begin;
    while (p != end) {
        const char* stop = !keeping_     ? SkipLines(p, end)
                           : headerDone_ ? KeepPartHeader(p, end)
                                         : KeepHeader(p, end);
        fed_ += static_cast<std::uint64_t>(stop - p);
        p = stop;
    }
}

void MessageSkim::Reserve(std::uint64_t size) {
    // Pages are taken only as they are written (on Windows the room still counts
    // against committed memory); where there is not that much room, the stand-in
    // grows as it goes.
    try {
        if (size < text_.max_size()) text_.reserve(static_cast<std::size_t>(size));
    } catch (const std::exception&) {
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
// the message header ends there. Returns where it stopped.
const char* MessageSkim::KeepHeader(const char* p, const char* end) {
    // The line that the bytes continue or begin may be the empty one itself; what
    // came of it so far is the end of the stand-in.
    const std::size_t lineSoFar = text_.size() - lineAt_;
    const char* emptyEnd = nullptr;
    if (lineSoFar == 0 && *p == '\n') {
        emptyEnd = p + 1;
    } else if (lineSoFar == 0 && *p == '\r' && p + 1 != end && p[1] == '\n') {
        emptyEnd = p + 2;
    } else if (lineSoFar == 1 && text_.back() == '\r' && *p == '\n') {
        emptyEnd = p + 1;
    } else {
        emptyEnd = EndOfEmptyLine(p, end);
    }
    if (emptyEnd) {
        text_.append(p, emptyEnd);
        headerDone_ = true;
        BeginRun(fed_ + static_cast<std::uint64_t>(emptyEnd - p));
        return emptyEnd;
    }
    // No empty line ends in these bytes: the line being kept now starts after the
    // last LF among them, if they hold one.
    const char* lineStart = end;
    while (lineStart != p && lineStart[-1] != '\n') --lineStart;
    text_.append(p, end);
    if (lineStart != p) lineAt_ = text_.size() - static_cast<std::size_t>(end - lineStart);
    return end;
}

// Keeps the lines from `p` on that a part's header is read from: the line that
// starts with '-' (it may be a delimiter), then its field lines and their
// continuation lines, up to and including the first line of another shape. An empty
// line ends a header; any other line ends the reading of one, so what follows it is
// never read as a header. A line that starts with '-' starts anew. Returns where it
// stopped.
const char* MessageSkim::KeepPartHeader(const char* p, const char* end) {
    const char* const start = p;
    while (p != end) {
        const char* lf = Find(p, end, '\n');
        if (!lf) {
            text_.append(p, end);
            return end;
        }
        text_.append(p, lf + 1);
        std::string_view line(text_.data() + lineAt_, text_.size() - 1 - lineAt_);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lineAt_ = text_.size();
        p = lf + 1;
        const bool headerGoesOn =
            !line.empty() && (line.front() == '-' || IsContinuationLine(line) || FieldName(line));
        if (!headerGoesOn) {
            BeginRun(fed_ + static_cast<std::uint64_t>(p - start));
            return p;
        }
    }
    return p;
}

// Starts a run of skipped lines at offset `at` of the message.
void MessageSkim::BeginRun(std::uint64_t at) {
    keeping_ = false;
    lastWasLf_ = true;
    lastWasCr_ = false;
    runBegin_ = at;
    runHasLoneCr_ = false;
    runHasNul_ = false;
    runScan_ = BlankScan();
    shortRun_.clear();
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
        if (shortRun_.size() + skipped.size() <= kLongestKeptRun) shortRun_.append(skipped);
        if (Find(p, stop, '\0')) runHasNul_ = true;
        runScan_.Feed(skipped);
        // A CR as the last byte is judged when the next byte comes.
        lastWasCr_ = skipped.back() == '\r';
        if (ContainsLoneCr(lastWasCr_ ? skipped.substr(0, skipped.size() - 1) : skipped))
            runHasLoneCr_ = true;
        lastWasLf_ = skipped.back() == '\n';
    }
    if (dash) {
        EndRun(fed_ + static_cast<std::uint64_t>(dash - p));
        keeping_ = true;
        lineAt_ = text_.size();
    }
    return stop;
}

// Puts one stand-in line in the place of the run of skipped lines that ends at
// offset `here` of the message.
void MessageSkim::EndRun(std::uint64_t here) {
    if (here == runBegin_) return;
    // A short run is kept as it is: a stand-in would cost more than its bytes.
    if (here - runBegin_ <= kLongestKeptRun) {
        text_ += shortRun_;
        return;
    }
    StandIn standIn{text_.size(), 0, runBegin_, here - runBegin_};
    runScan_.Finish();
    if (runHasLoneCr_ || runHasNul_) {
        // The message is refused for these alone.
        text_ += '~';
        if (runHasLoneCr_) text_ += "\r~";
        if (runHasNul_) text_ += '\0';
    } else {
        text_ += StandInText(runScan_);
    }
    text_ += '\n';
    standIn.length = text_.size() - standIn.at;
    standIns_.push_back(standIn);
}

}  // namespace vornek
