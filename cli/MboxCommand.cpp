// `--mbox`: a rewrite command run over every message of mbox files.
#include "cli/MboxCommand.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "cli/BatchReport.h"
#include "cli/FileIo.h"
#include "cli/MailboxLock.h"

namespace vornek::cli {
namespace {

// The values are ordered on purpose: RunMbox keeps the worst status of several files with
// std::max, so a failure (2) outranks a file left unchanged (1), which outranks one rewritten (0).
enum ExitCode { kRewritten = 0, kUnchanged = 1, kFailure = 2 };

// Ends an in-place run whose mbox has no message to rewrite: its new copy is thrown
// away unwritten.
struct NothingRewritten {};

// An empty name is what RunMbox passes when no FILE was given, so both it and "-" mean standard
// input.
bool IsStandardInput(const std::string& file) { return file.empty() || file == "-"; }

std::string DisplayName(const std::string& file) {
    return IsStandardInput(file) ? "standard input" : file;
}

int ToStandardOutput(const std::string& file, const MboxOptions& options,
                     const MessageRewrite& rewrite) {
    const std::string name = DisplayName(file);
    const Input input = IsStandardInput(file) ? StandardInput() : OpenInput(file);
    // Refused because writing the new mbox would change the bytes still to be read from it.
    if (IsStandardOutput(input.state))
        throw IoError(name + ": is standard output as well; nothing written");
    const MboxInput mbox{input.fd, input.regular, input.state.size, name};
    const MboxTally tally = RewriteMbox(mbox, rewrite, WriteStandardOutput);
    FileState now;
    // Only a regular file can be checked again: if its state no longer matches the one taken when
    // it was opened, the output may mix old and new bytes, so the error tells the user to discard
    // it.
    if (input.regular && (!StatDescriptor(input.fd, now) || !now.SameContentAs(input.state)))
        throw ChangedWhileRead(name,
                               "standard output may have had part or all of it; discard that");
    if (!options.quiet)
        std::fprintf(stderr, "vornek: %s: %s\n", name.c_str(), tally.Describe(false).c_str());
    return tally.rewritten > 0 ? kRewritten : kUnchanged;
}

int InPlace(const std::string& file, const MboxOptions& options, const MessageRewrite& rewrite,
            MboxTally& tally, std::string& backup) {
    const std::string name = DisplayName(file);
    // A dry run opens the file without any lock, and the backup name is only recorded for the
    // report; nothing is written.
    if (options.dryRun) {
        const Input input = OpenInput(file);
        if (options.inPlace && !options.suffix.empty()) backup = file + options.suffix;
        const MboxInput mbox{input.fd, input.regular, input.state.size, name};
        // An empty Write makes RewriteMbox write nothing while it still counts every message and
        // byte in the tally.
        tally = RewriteMbox(mbox, rewrite, Write());
        return tally.rewritten > 0 ? kRewritten : kUnchanged;
    }
    // The dot-lock first, then the file is opened and locked with fcntl: a deliverer
    // that waits on either opens the file after vornek let go of it, and so appends to
    // the rewritten file, never to the one it replaced.
    const auto deadline = MailboxLock::Clock::now() + std::chrono::seconds(options.lockWaitSeconds);
    std::string target = file;
    {
        FileState state;
        if (!StatPath(file, state)) {
            if (errno == ENOENT) throw IoError(name + ": no such file");
            throw IoError(name + ": cannot read it: " + std::strerror(errno));
        }
        if (!state.IsRegular())
            throw IoError(name + ": not a regular file; -i rewrites regular files only");
#ifndef _WIN32
        // realpath follows every symlink, so the dot-lock is made beside the real mbox rather than
        // beside the link; the unique_ptr frees the buffer realpath allocates.
        std::unique_ptr<char, decltype(&std::free)> resolved(realpath(file.c_str(), nullptr),
                                                             &std::free);
        if (!resolved)
            throw IoError(name + ": cannot follow its symlinks: " + std::strerror(errno));
        target = resolved.get();
#endif
    }
    MailboxLock lock(target, name, deadline, !options.quiet);
    // mboxFile outlives every use of the lock, so the descriptor passed to Lock stays open while
    // the fcntl lock is needed.
    InPlaceFile mboxFile(file);
    lock.Lock(mboxFile.Descriptor());
    // A program that held the lock may have appended until it let go.
    mboxFile.LookAgain();
    // The size is read only after LookAgain, so bytes appended while vornek waited are part of the
    // rewrite.
    const MboxInput mbox{mboxFile.Descriptor(), true, mboxFile.State().size, name};
    try {
        mboxFile.Replace(
            [&](int to) {
                tally = RewriteMbox(mbox, rewrite, [to, &name](std::string_view bytes) {
                    if (!WriteAll(to, bytes.data(), bytes.size()))
                        throw IoError(name + ": cannot write its new content: " +
                                      std::strerror(errno) + "; nothing changed");
                });
                // Thrown out of the callback so that Replace discards the new copy; a write error
                // raised by the lambda above leaves the same way as an IoError.
                if (tally.rewritten == 0) throw NothingRewritten();
            },
            options.suffix);
    } catch (const NothingRewritten&) {
        return kUnchanged;
    }
    return kRewritten;
}

int ProcessOne(const std::string& file, const MboxOptions& options, const MessageRewrite& rewrite,
               BatchReport& report) {
    const std::string name = DisplayName(file);
    try {
        // Both -i and -n need a named FILE: standard input can be neither locked nor replaced.
        if (IsStandardInput(file))
            throw IoError(options.dryRun && !options.inPlace
                              ? "standard input: -n reads a FILE; without -n, --mbox reads "
                                "standard input"
                              : "cannot rewrite standard input in place");
        MboxTally tally;
        std::string backup;
        const int status = InPlace(file, options, rewrite, tally, backup);
        std::string line = tally.Describe(options.dryRun);
        // Only a dry run that would rewrite something mentions the backup, because a run that
        // rewrites nothing replaces no file.
        if (options.dryRun && status == kRewritten && !backup.empty())
            line += ", original kept as " + backup;
        if (options.dryRun)
            report.Tell(name, line);
        else if (!options.quiet)
            report.Note(name + ": " + line);
        if (status == kRewritten)
            report.Rewritten(tally.bytesBefore, tally.bytesAfter);
        else
            report.Unchanged("no message rewritten", tally.bytesBefore);
        return status;
    } catch (...) {
        report.Failed(name, std::current_exception());
    }
    return kFailure;
}

}  // namespace

int RunMbox(const MboxOptions& options, const MessageRewrite& rewrite) {
    // Without -i or -n only the first FILE is read, or standard input when the list is empty, and
    // there is no batch report.
    if (!options.inPlace && !options.dryRun)
        return ToStandardOutput(options.files.empty() ? std::string() : options.files.front(),
                                options, rewrite);
    BatchReport report(options.files.size(), options.quiet, options.dryRun);
    int worst = kRewritten;
    for (const std::string& file : options.files) {
        // For example, files giving 0, then 1, then 0 end with 1; a single failure anywhere makes
        // the result 2.
        worst = std::max(worst, ProcessOne(file, options, rewrite, report));
        report.FileDone();
    }
    report.Finish();
    return worst;
}

}  // namespace vornek::cli
