// Rewrites every message of an mbox on its own, one message after another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "cli/FlattenMessage.h"

namespace vornek::cli {

// The rewrite of one message read in pieces (flatten, strip-html).
using MessageRewrite = std::function<FlattenedInPieces(PieceSource&)>;

// The buffer a rewrite reads an mbox's message through: smaller than a single file's,
// because an mbox holds thousands of messages and each rewrite makes (and clears) a
// buffer of its own; a 1 GB mbox takes a tenth less time with it.
constexpr std::size_t kMboxMessageBuffer = 16u << 10;

// An mbox to read: `fd` open at its start; a regular file is read back through
// offsets and never beyond `size`, a stream is read once to its end.
struct MboxInput {
    int fd = -1;
    bool regular = false;
    std::uint64_t size = 0;
    std::string name;
};

// What became of the messages of one mbox.
struct MboxTally {
    std::uint64_t messages = 0;
    std::uint64_t rewritten = 0;
    std::map<std::string, std::uint64_t> unchanged;  // by reason
    std::uint64_t bytesBefore = 0;
    std::uint64_t bytesAfter = 0;

    // One line: "N messages: R rewritten, U left unchanged (reason: n, ...); B -> A
    // bytes, S saved"; worded as what would happen for a dry run.
    std::string Describe(bool dryRun) const;
};

// Reads the mbox message by message and rewrites each on its own, as `rewrite` does
// for a single message: a `From ` line, the empty line before it and every byte of a
// message left unchanged are written as they are. A rewrite that would leave a
// `From ` line right after an empty line inside a message (a later line that the
// removed lines kept apart from it) is not made: the mbox would gain a message.
// The new mbox goes to `write` (not called at all for a dry run, when `write` is
// empty). Bytes of unchanged messages in a regular file are written only when a
// rewritten message or the end follows, so an mbox in which no message is rewritten
// gives `write` nothing until its end. Memory is bounded by the largest message's
// kept lines (for a stream: by the largest message). Throws IoError.
MboxTally RewriteMbox(const MboxInput& input, const MessageRewrite& rewrite, const Write& write);

}  // namespace vornek::cli
