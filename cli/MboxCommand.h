// `--mbox`: a rewrite command run over every message of mbox files.
#pragma once

#include <string>
#include <vector>

#include "cli/Mbox.h"

namespace vornek::cli {

struct MboxOptions {
    bool inPlace = false;
    bool dryRun = false;
    bool quiet = false;
    std::string suffix;
    std::vector<std::string> files;  // none, or "-", for standard input
    int lockWaitSeconds = 60;
};

// Runs `rewrite` over every message of the mboxes: the one FILE (or standard input)
// to standard output, or, with -i or -n, each FILE. Returns the exit status: 0 when
// a message was rewritten, 1 when none was, 2 on an error (for that mbox, nothing
// changed); the worst of them for several files.
int RunMbox(const MboxOptions& options, const MessageRewrite& rewrite);

}  // namespace vornek::cli
