// The command line's flattening of a message held whole: what flattening it in
// pieces must give, byte for byte.
#pragma once

#include <string>
#include <string_view>

#include "cli/FlattenMessage.h"
#include "mime/LineList.h"

namespace testfiles {

struct WholeOutcome {
    bool rewritten = false;
    std::string text;    // the rewritten message (empty when unchanged)
    std::string reason;  // why the message was left unchanged
};

// Flattens `message` whole (or applies another `rewrite`): the input with whole lines
// removed, every kept line with its own line break.
inline WholeOutcome FlattenWhole(std::string_view message,
                                 vornek::cli::Rewrite rewrite = vornek::cli::Rewrite::Flatten) {
    vornek::LineList lines;
    lines.SetText(message, nullptr);
    const vornek::cli::FlattenOutcome outcome = vornek::cli::FlattenLines(lines, rewrite);
    return {outcome.rewritten, outcome.rewritten ? lines.JoinWithOwnBreaks() : std::string(),
            outcome.reason};
}

}  // namespace testfiles
