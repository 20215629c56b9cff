// Opens messages, copies them out and replaces files safely, for the command line.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cli/FileDescriptor.h"
#include "cli/TemporaryName.h"

namespace vornek::cli {

// An input or output failure, with a message fit for the user.
class IoError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What a file that changed while it was read left written, by default nothing.
inline constexpr char kNothingWritten[] = "nothing written";
// The error for a file that changed while it was read.
IoError ChangedWhileRead(const std::string& name,
                         const std::string& whatWasWritten = kNothingWritten);

// A message to read: a regular file, or a stream (a pipe, FIFO, terminal or standard
// input) that can be read only once.
struct Input {
    FileDescriptor owned;  // closed with the input; not standard input
    int fd = -1;
    bool regular = false;  // read as a file: opened by name, not standard input
    FileState state;
};
// FILE opened for reading. Throws IoError for a missing file, a directory, an
// unreadable file or anything but a regular file, pipe, FIFO or terminal.
Input OpenInput(const std::string& path);
// Standard input, in binary mode.
Input StandardInput();

// True when standard output is the very file that `state` describes (`>> FILE`).
bool IsStandardOutput(const FileState& state);

// Copies the regular file `name`, open on `fd` with `state`, whole to standard output.
// Throws IoError when it cannot be read or written, or changes while it is copied:
// what was written by then is not the whole file.
void CopyToStandardOutput(int fd, const FileState& state, const std::string& name);

// Writes `data` to standard output in binary mode and flushes it; throws IoError.
void WriteStandardOutput(std::string_view data);

// A message to be rewritten in place: the regular file that a path names (symlinks
// followed), open for reading. Anything that is not a regular file is refused.
class InPlaceFile {
  public:
    // Throws IoError: missing, not a regular file, unreadable, changed while opened.
    explicit InPlaceFile(const std::string& path);

    int Descriptor() const { return original_.Get(); }
    const FileState& State() const { return state_; }

    // Looks at the open file again, so that what it holds now is the original: for a
    // file another program may have written until a lock on it was granted.
    void LookAgain();

    // Where the original would be kept with `backupSuffix`: beside FILE as given, so
    // a symlink's backup sits beside the symlink. Empty without a suffix.
    std::string BackupPath(const std::string& backupSuffix) const;

    // Replaces the file's content: the new content goes to a hidden
    // temporary file in the folder of the real file, gets the original's mode, owner,
    // group and extended attributes, and is renamed over it, so a symlink keeps
    // pointing at the rewritten file. With a suffix, the original is first given the
    // backup name by a hard link (a copy where links fail), renamed over any existing
    // backup. `writeContent` writes the new content to the descriptor it is given; it
    // may read the original through Descriptor() meanwhile. Throws IoError and then
    // leaves the file and its backup as they were. The file is no longer open
    // afterwards on Windows.
    void Replace(const std::function<void(int)>& writeContent, const std::string& backupSuffix);

  private:
    void CheckUnchanged() const;
    TemporaryName PrepareBackup(const std::string& backupPath) const;
    std::string path_;    // as given
    std::string target_;  // the regular file itself
    FileState state_;
    FileDescriptor original_;
};

}  // namespace vornek::cli
