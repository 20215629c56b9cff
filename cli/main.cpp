// vornek: flattens multipart messages to their first part, or removes their HTML
// alternatives, from the command line.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Version.h"
#include "cli/BatchReport.h"
#include "cli/FileIo.h"
#include "cli/FlattenFile.h"
#include "cli/MboxCommand.h"
#ifdef VORNEK_HTML_TO_TEXT
#include "cli/HtmlConverter.h"
#endif

namespace {

using vornek::cli::BatchReport;
using vornek::cli::FileSource;
using vornek::cli::FlattenedInPieces;
using vornek::cli::FlattenFrom;
using vornek::cli::FlattenOutcome;
using vornek::cli::HtmlConverter;
using vornek::cli::InPlaceFile;
using vornek::cli::Input;
using vornek::cli::IoError;
using vornek::cli::PieceSource;
using vornek::cli::Rewrite;
using vornek::cli::StreamSource;

// ProcessAll keeps the largest code seen over its files, so the order of these values is what
// makes "worst status" work: a failure outranks an unchanged file, which outranks a rewrite.
// --help and --version also exit with kRewritten, because its value is 0.
enum ExitCode { kRewritten = 0, kUnchanged = 1, kFailure = 2 };

// Written to standard output by Run for --help or -h; the rules it states are enforced by
// RunCommand's parsing and the checks after it.
const char kUsage[] =
    "Usage: vornek COMMAND [--html-to-text] [-q] [FILE]\n"
    "       vornek COMMAND -i[SUFFIX] [-n] [-q] FILE...\n"
    "       vornek COMMAND --in-place[=SUFFIX] [--dry-run] [--quiet] FILE...\n"
    "       vornek COMMAND -n [-q] FILE...\n"
    "       vornek COMMAND --mbox [-q] [FILE]\n"
    "       vornek COMMAND --mbox -i[SUFFIX] [-n] [-q] [--lock-wait=SECONDS] FILE...\n"
    "       vornek --help | --version\n"
    "\n"
    "COMMAND is one of:\n"
    "\n"
    "  flatten     Rewrites a multipart message (plain text first, HTML after) into a\n"
    "              single-part message that keeps only its first part: the preamble,\n"
    "              the delimiters, the HTML part and every later part (attachments\n"
    "              included) are removed, and the first part's own header fields\n"
    "              take the place of the multipart Content-Type.\n"
    "  strip-html  Removes the HTML alternatives and keeps every attachment: each\n"
    "              multipart/alternative that holds a plain-text alternative (not\n"
    "              blank) beside HTML only is replaced by that plain text, at any\n"
    "              depth and whichever alternative comes first; a multipart/related\n"
    "              around it goes too, with its inline images. Attached messages,\n"
    "              other parts, the preamble and the epilogue keep their bytes. An\n"
    "              alternative that holds anything else (a calendar invitation)\n"
    "              stays as it is.\n"
    "\n"
    "  --html-to-text  where the only text of a message (or of an alternative) is\n"
    "                 HTML, turn it into a text/plain part (UTF-8, quoted-printable)\n"
    "                 instead of leaving the message unchanged; HTML attachments stay.\n"
    "                 A part whose charset cannot be converted cleanly is left as it\n"
    "                 is, and so is its message\n"
    "\n"
    "Without -i, reads FILE (a file, pipe or FIFO; standard input when FILE is absent\n"
    "or -) and writes the result to standard output.\n"
    "\n"
    "With -i, rewrites each FILE in place: the new content is written to a hidden\n"
    "temporary file (.vornek-XXXXXX) in the folder of the file and renamed over it,\n"
    "so the file is never seen half-written; it keeps its mode, owner, group and\n"
    "extended attributes. A symlink is followed: the file it points to is rewritten\n"
    "and the link keeps pointing at it. With a SUFFIX, the original stays as\n"
    "FILE+SUFFIX beside FILE as given (a hard link where possible, else a copy); an\n"
    "existing FILE+SUFFIX, even a symlink, is replaced, never written through. A\n"
    "file left unchanged is not touched at all. Anything but a regular file is\n"
    "refused.\n"
    "\n"
    "  -n, --dry-run  tell on standard output what would happen to each FILE;\n"
    "                 write nothing\n"
    "  -q, --quiet    no notes on unchanged messages, no progress, no summary\n"
    "  --mbox         FILE is an mbox: each message in it is rewritten or left as it\n"
    "                 is on its own; From lines, >From quoting and the empty lines\n"
    "                 between messages stay as they are. With -i the mbox is locked\n"
    "                 as mail programs lock it (FILE.lock and an fcntl lock) and\n"
    "                 replaced by a rename under the locks\n"
    "  --lock-wait=SECONDS  how long -i waits for those locks (default 60)\n"
    "\n"
    "With more than one FILE, a summary goes to standard error at the end, and a\n"
    "progress line while it runs when standard error is a terminal.\n"
    "\n"
    "Signed or encrypted messages, and messages whose MIME structure is not\n"
    "recognised, are left unchanged.\n"
    "\n"
    "Exit status: 0 rewritten; 1 left unchanged (the input is written unchanged and\n"
    "one line on standard error says why); 2 usage or input/output error (nothing\n"
    "written for that file, except that standard output may have had part of a file\n"
    "that changed while it was read; the other files are still processed). With\n"
    "several files, the worst status of them.\n";

// Filled by RunCommand from the arguments after the command, in the order they come, so a later -i
// or --in-place replaces the suffix of an earlier one. The mbox path passes all of these except
// `rewrite` and `html` to RunMbox, and captures those two in its per-message lambda.
struct Options {
    Rewrite rewrite = Rewrite::Flatten;
    // Points at the static converter of BuiltHtmlConverter, so it stays valid for the whole run;
    // null means HTML-only messages are left unchanged.
    const HtmlConverter* html = nullptr;  // --html-to-text
    bool inPlace = false;
    bool dryRun = false;
    bool quiet = false;
    // Empty means no backup is kept: "-i" and "--in-place" both leave it empty, while "-i.bak" and
    // "--in-place=.bak" both set it to ".bak".
    std::string suffix;
    std::vector<std::string> files;
    bool mbox = false;
    // Only the --mbox path uses this; RunCommand accepts at most six digits, so its largest value
    // is 999999.
    int lockWaitSeconds = 60;
};

// Returns kFailure so that any caller can write `return UsageError(...)` and end the run with
// status 2.
int UsageError(const std::string& what) {
    std::fprintf(stderr, "vornek: %s\nTry 'vornek --help'.\n", what.c_str());
    return kFailure;
}

// For example, name "a.eml" with the reason R gives "a.eml: R - left unchanged".
std::string UnchangedNote(const std::string& name, const FlattenOutcome& outcome) {
    return name + ": " + outcome.reason + " - left unchanged";
}

// An empty string is how RunCommand passes an absent FILE, so it counts as standard input just as
// "-" does.
bool IsStandardInput(const std::string& file) { return file.empty() || file == "-"; }

std::string DisplayName(const std::string& file) {
    return IsStandardInput(file) ? "standard input" : file;
}

// FILE, or standard input when FILE is absent or "-".
Input OpenMessage(const std::string& file) {
    // Both branches return an Input whose `regular` flag decides, in MessageSource, whether the
    // message is read back at offsets or kept as it streams by.
    return IsStandardInput(file) ? vornek::cli::StandardInput() : vornek::cli::OpenInput(file);
}

// Where a message is read from: its file, read back as needed, or the stream it
// comes on, kept as it is read.
struct MessageSource {
    // Both sources are built over the same descriptor, but Get hands out only one of them. Only
    // the file source receives `whatWasWritten`, which FlattenToStandardOutput uses to warn that
    // its output may already hold part of the message.
    MessageSource(const Input& input, const std::string& name,
                  const std::string& whatWasWritten = vornek::cli::kNothingWritten)
        : file(input.fd, input.state, name, whatWasWritten),
          stream(input.fd, name),
          regular(input.regular) {}
    // The choice rests on `regular` alone. FlattenToStandardOutput and ProcessOne later use
    // `stream` directly only when `regular` is false.
    PieceSource& Get() { return regular ? static_cast<PieceSource&>(file) : stream; }

    FileSource file;
    StreamSource stream;
    bool regular;
};

// The converter of --html-to-text; none, and `why` says why, where this build has no
// HTML parser or iconv (the Windows builds) or libxml2 cannot be loaded.
const HtmlConverter* BuiltHtmlConverter(std::string& why) {
#ifdef VORNEK_HTML_TO_TEXT
    // On failure the reason the loader gives is kept in `why`, behind a sentence naming the
    // option, and no converter is built.
    if (!vornek::cli::HtmlConverterLoads(&why)) {
        why = "--html-to-text needs libxml2, which cannot be loaded: " + why;
        return nullptr;
    }
    // Being static, the converter is built on the first successful call only, and each later
    // --html-to-text gets the same address.
    static const HtmlConverter converter = vornek::cli::ConvertHtmlToTextPart;
    return &converter;
#else
    why = "--html-to-text is not available in this build of vornek (it has no HTML parser)";
    return nullptr;
#endif
}

// Returns kRewritten or kUnchanged. Read and write errors leave as IoError for main to print,
// which makes the status kFailure.
int FlattenToStandardOutput(const std::string& file, const Options& options) {
    const Rewrite rewrite = options.rewrite;
    const bool quiet = options.quiet;
    const std::string name = DisplayName(file);
    const Input input = OpenMessage(file);
    // Its own output would be read back into it, as `cat FILE >> FILE` would.
    if (vornek::cli::IsStandardOutput(input.state))
        throw IoError(name + ": is standard output as well; nothing written");
    // Standard output has the rewritten message piece by piece as it is read back.
    MessageSource source(input, name,
                         "standard output may have had part or all of it; discard that");
    // Reads the message once through the chosen source; the result is only written out after the
    // whole message has been decided.
    const FlattenedInPieces flattened = FlattenFrom(source.Get(), rewrite, options.html);
    // Only a rewritten message is written from the flattened pieces; WriteTo receives the writer
    // and the descriptor of standard output.
    if (flattened.outcome.rewritten) {
        flattened.WriteTo(vornek::cli::WriteStandardOutput, fileno(stdout));
        return kRewritten;
    }
    // An unchanged regular file is copied again from its descriptor, while a stream can only be
    // copied from the bytes the stream source kept as it read them.
    if (input.regular)
        vornek::cli::CopyToStandardOutput(input.fd, input.state, name);
    else
        source.stream.CopyToStandardOutput();
    // The unchanged message itself was already written above, so -q drops only the note on
    // standard error.
    if (!quiet)
        std::fprintf(stderr, "vornek: %s\n", UnchangedNote(name, flattened.outcome).c_str());
    return kUnchanged;
}

// For example, 1200 and 800 give "1200 -> 800 bytes".
std::string ByteChange(std::uint64_t before, std::uint64_t after) {
    return std::to_string(before) + " -> " + std::to_string(after) + " bytes";
}

// One FILE of a run with -i or -n: everything is read and decided as for a real
// rewrite, and only a real run writes.
int ProcessOne(const std::string& file, const Options& options, BatchReport& report) {
    const std::string name = DisplayName(file);
    try {
        std::unique_ptr<InPlaceFile> inPlace;
        Input input;
        // With -i the file is opened through InPlaceFile, and its descriptor and state become the
        // Input. `regular` is set to true, so the message is read back at offsets through
        // FileSource.
        if (options.inPlace) {
            inPlace = std::make_unique<InPlaceFile>(file);
            input.fd = inPlace->Descriptor();
            input.regular = true;
            input.state = inPlace->State();
        } else {
            input = OpenMessage(file);
        }
        MessageSource source(input, name);
        const FlattenedInPieces flattened =
            FlattenFrom(source.Get(), options.rewrite, options.html);
        const FlattenOutcome& outcome = flattened.outcome;
        // A regular file's size comes from its state, but a stream's size is known only once the
        // rest of it has been read, which ReadToEnd does here even when nothing will be written.
        const std::uint64_t before = input.regular ? input.state.size : source.stream.ReadToEnd();
        if (!outcome.rewritten) {
            report.Unchanged(outcome.reason, before);
            if (options.dryRun)
                report.Tell(name, "would be left unchanged: " + outcome.reason);
            else if (!options.quiet)
                report.Note(UnchangedNote(name, outcome));
            return kUnchanged;
        }
        // `before` and `after` feed both the dry-run line and the batch totals in
        // report.Rewritten.
        const std::uint64_t after = flattened.Size();
        if (options.dryRun) {
            std::string what = "would be rewritten, " + ByteChange(before, after);
            // BackupPath is only named in this case, because with -n alone there is no InPlaceFile
            // and no backup to speak of.
            if (inPlace && !options.suffix.empty())
                what += ", original kept as " + inPlace->BackupPath(options.suffix);
            report.Tell(name, what);
        } else {
            // ProcessOne runs only when -i or -n was given, so outside a dry run -i is set and
            // `inPlace` is not null here. Replace calls the lambda with the descriptor of the new
            // content and keeps a backup only when `suffix` is not empty.
            inPlace->Replace(
                [&flattened, &name](int to) {
                    flattened.WriteTo(
                        [to, &name](std::string_view bytes) {
                            // A short or failed write becomes an IoError naming the file, and the
                            // errno value is read before anything else can change it.
                            if (!vornek::cli::WriteAll(to, bytes.data(), bytes.size()))
                                throw IoError(name + ": cannot write its new content: " +
                                              std::strerror(errno));
                        },
                        to);
                },
                options.suffix);
        }
        report.Rewritten(before, after);
        return kRewritten;
    } catch (...) {
        // Every exception, std::bad_alloc included, is handed to the report with the file's name,
        // so one bad FILE ends with kFailure while the other files are still processed.
        report.Failed(name, std::current_exception());
    }
    return kFailure;
}

// The report is told the number of files up front, FileDone after each one and Finish once at the
// end, for its progress line and summary.
int ProcessAll(const Options& options) {
    BatchReport report(options.files.size(), options.quiet, options.dryRun);
    int worst = kRewritten;
    for (const std::string& file : options.files) {
        // "-" cannot be rewritten in place, so it is counted as a failure and the loop goes on
        // with the next FILE.
        if (file == "-" && options.inPlace) {
            report.Note("cannot rewrite standard input in place");
            report.Failed();
            worst = kFailure;
        } else {
            worst = std::max(worst, ProcessOne(file, options, report));
        }
        report.FileDone();
    }
    report.Finish();
    return worst;
}

int RunCommand(const std::string& command, Rewrite rewrite, const std::vector<std::string>& args) {
    Options options;
    options.rewrite = rewrite;
    bool optionsEnded = false;
    for (const std::string& arg : args) {
        // After "--", every argument is a FILE, even one that starts with '-'.
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg.rfind("--in-place", 0) == 0 &&
                   (arg.size() == 10 || arg[10] == '=')) {
            options.inPlace = true;
            options.suffix = arg.size() > 10 ? arg.substr(11) : std::string();
        } else if (!optionsEnded && arg.rfind("-i", 0) == 0) {
            options.inPlace = true;
            options.suffix = arg.substr(2);
        } else if (!optionsEnded && (arg == "-n" || arg == "--dry-run")) {
            options.dryRun = true;
        } else if (!optionsEnded && (arg == "-q" || arg == "--quiet")) {
            options.quiet = true;
        } else if (!optionsEnded && arg == "--html-to-text") {
            std::string why;
            options.html = BuiltHtmlConverter(why);
            // An unavailable converter stops the run at once, before the remaining arguments are
            // looked at.
            if (!options.html) {
                // Not a mistake in the command line: no hint at --help.
                std::fprintf(stderr, "vornek: %s\n", why.c_str());
                return kFailure;
            }
        } else if (!optionsEnded && arg == "--mbox") {
            options.mbox = true;
        } else if (!optionsEnded && arg.rfind("--lock-wait=", 0) == 0) {
            const std::string seconds = arg.substr(12);
            // The six-digit limit keeps std::stoi within the range of int: at most 999999.
            if (seconds.empty() || seconds.size() > 6 ||
                seconds.find_first_not_of("0123456789") != std::string::npos)
                return UsageError("--lock-wait takes a number of seconds");
            options.lockWaitSeconds = std::stoi(seconds);
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option '" + arg + "'");
        } else {
            options.files.push_back(arg);
        }
    }
    // The --mbox checks mirror the ones for single messages, and then the whole run goes to
    // RunMbox.
    if (options.mbox) {
        if ((options.inPlace || options.dryRun) && options.files.empty())
            return UsageError(std::string(options.inPlace ? "-i" : "-n") +
                              " needs at least one FILE");
        if (!options.inPlace && !options.dryRun && options.files.size() > 1)
            return UsageError(command + " --mbox takes one FILE; use -i to rewrite several files");
        // The brace list fills RunMbox's options in its own field order. The lambda captures
        // `rewrite` and the converter pointer by value, and flattens each message using the
        // kMboxMessageBuffer buffer size.
        return vornek::cli::RunMbox({options.inPlace, options.dryRun, options.quiet, options.suffix,
                                     options.files, options.lockWaitSeconds},
                                    [rewrite, html = options.html](PieceSource& source) {
                                        return vornek::cli::FlattenInPieces(
                                            source, vornek::cli::kMboxMessageBuffer, rewrite, html);
                                    });
    }
    if (options.inPlace || options.dryRun) {
        if (options.files.empty())
            return UsageError(std::string(options.inPlace ? "-i" : "-n") +
                              " needs at least one FILE");
        return ProcessAll(options);
    }
    // Without -i or -n, only one message can be written to standard output.
    if (options.files.size() > 1)
        return UsageError(command + " takes one FILE; use -i to rewrite several files");
    return FlattenToStandardOutput(options.files.empty() ? std::string() : options.files.front(),
                                   options);
}

int Run(const std::vector<std::string>& args) {
    // The first argument is always the command; options given before it are refused as unknown
    // commands.
    if (args.empty()) return UsageError("missing command");
    const std::string& command = args.front();
    // Both fail when standard output cannot take the text (a closed pipe, a full disk).
    if (command == "--help" || command == "-h") {
        vornek::cli::WriteStandardOutput(kUsage);
        return kRewritten;
    }
    if (command == "--version") {
        vornek::cli::WriteStandardOutput(std::string("vornek ") + VORNEK_VERSION_DOTTED + " (" +
                                         VORNEK_PRODUCT_NAME + " " + VORNEK_PRODUCT_VERSION +
                                         ")\n");
        return kRewritten;
    }
    // Everything after the command goes to RunCommand, which parses it as options and FILEs.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "flatten") return RunCommand(command, Rewrite::Flatten, rest);
    if (command == "strip-html") return RunCommand(command, Rewrite::StripHtml, rest);
    return UsageError("unknown command '" + command + "'");
}

}  // namespace

// Run returns an exit code for every outcome it handles itself, and anything it throws is printed
// here and turned into kFailure.
int main(int argc, char** argv) {
#ifdef SIGXFSZ
    // Past a file size limit a write then fails, and is told, instead of killing
    // vornek before it can remove its temporary file.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const IoError& e) {
        std::fprintf(stderr, "vornek: %s\n", e.what());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "vornek: not enough memory to process the message\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vornek: %s\n", e.what());
    }
    return kFailure;
}
