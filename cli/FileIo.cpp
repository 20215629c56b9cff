// Opens messages, copies them out and replaces files safely, for the command line.
#include "cli/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "cli/TemporaryName.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/xattr.h>
#endif

namespace vornek::cli {
namespace fs = std::filesystem;

IoError ChangedWhileRead(const std::string& name, const std::string& whatWasWritten) {
    return IoError(name + ": changed while being read; " + whatWasWritten);
}

namespace {

std::string Describe(const std::string& path, const std::string& what) {
    return path + ": " + what;
}

std::string ErrnoText() { return std::strerror(errno); }

std::string FolderOf(const std::string& path) {
    const fs::path folder = fs::path(path).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

// Opens `path` for reading; refuses a missing file and a directory with the words the
// user expects.
FileState LookUp(const std::string& path) {
    FileState state;
    if (!StatPath(path, state)) {
        if (errno == ENOENT) throw IoError(Describe(path, "no such file"));
        throw IoError(Describe(path, "cannot read it: " + ErrnoText()));
    }
    if (state.IsDirectory()) throw IoError(Describe(path, "is a directory"));
    return state;
}

FileDescriptor OpenForReading(const std::string& path, FileState& state) {
    state = LookUp(path);
#ifdef _WIN32
    FileDescriptor fd(_open(path.c_str(), _O_RDONLY | _O_BINARY));
#else
    FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
#endif
    if (fd.Get() < 0) throw IoError(Describe(path, "cannot open: " + ErrnoText()));
    if (!StatDescriptor(fd.Get(), state))
        throw IoError(Describe(path, "cannot read its size: " + ErrnoText()));
    return fd;
}

#ifdef __linux__
// Copies the extended attributes, and with them the ACLs and security labels, where the
// file system and the caller's rights allow; a file system without them loses nothing
// the user could see.
void CopyExtendedAttributes(int from, int to) {
    const ssize_t listSize = flistxattr(from, nullptr, 0);
    if (listSize <= 0) return;
    std::vector<char> names(static_cast<std::size_t>(listSize));
    const ssize_t got = flistxattr(from, names.data(), names.size());
    if (got <= 0) return;
    std::vector<char> value;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
        const char* name = &names[at];
        at += std::strlen(name) + 1;
        const ssize_t valueSize = fgetxattr(from, name, nullptr, 0);
        if (valueSize < 0) continue;
        value.resize(static_cast<std::size_t>(valueSize) + 1);
        const ssize_t read = fgetxattr(from, name, value.data(), value.size());
        if (read < 0) continue;
        fsetxattr(to, name, value.data(), static_cast<std::size_t>(read), 0);
    }
}
#endif

// Gives the new file `to` the owner, group, extended attributes and mode of the
// original. A setuid or setgid bit is only kept together with the owner and group it
// was granted for.
void CopyOwnership(const FileState& original, int originalFd, int to, const std::string& name) {
#ifdef _WIN32
    (void)original;
    (void)originalFd;
    (void)to;
    (void)name;
#else
    mode_t mode = static_cast<mode_t>(original.mode) & 07777;
    if (fchown(to, static_cast<uid_t>(original.owner), static_cast<gid_t>(original.group)) != 0) {
        mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
        fchown(to, static_cast<uid_t>(-1), static_cast<gid_t>(original.group));
    }
#ifdef __linux__
    if (originalFd >= 0) CopyExtendedAttributes(originalFd, to);
#else
    (void)originalFd;
#endif
    if (fchmod(to, mode) != 0)
        throw IoError(
            Describe(name, "cannot set the permissions of its new content: " + ErrnoText()));
#endif
}

// Writes a new hidden file in `folder`, whose content `write` puts through the
// descriptor it is given, that carries the original's ownership and is on disk before
// it is given any name a user would see.
template <typename Write>
TemporaryName WriteNewFile(const std::string& folder, Write write, const FileState& original,
                           int originalFd, const std::string& name) {
    FileDescriptor out;
    TemporaryName temporary;
    try {
        temporary = TemporaryName::CreateFile(folder, out);
    } catch (const IoError& e) {
        throw IoError(Describe(name, e.what()));
    }
    const auto failed = [&name](const char* what) {
        return IoError(Describe(name, std::string(what) + ": " + ErrnoText()));
    };
    write(out.Get());
    CopyOwnership(original, originalFd, out.Get(), name);
#ifdef _WIN32
    if (_commit(out.Get()) != 0) throw failed("cannot write its new content");
#else
    if (fsync(out.Get()) != 0) throw failed("cannot write its new content");
#endif
    if (!out.Close()) throw failed("cannot write its new content");
#ifdef _WIN32
    // Windows knows one permission bit: read-only.
    if ((original.mode & _S_IWRITE) == 0) _chmod(temporary.Path().c_str(), _S_IREAD);
#endif
    return temporary;
}

#ifdef _WIN32
std::string ResolveSymlinks(const std::string& path) { return path; }
#else
std::string ResolveSymlinks(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) throw IoError(Describe(path, "cannot follow its symlinks: " + ErrnoText()));
    return resolved.get();
}
#endif

// Copies the regular file `name`, open on `from` with `state`, whole to `to`; a
// failed write is told as `writeError`, and `whatWasWritten` tells what became of the
// copy when the file changed meanwhile.
void CopyWhole(int from, const FileState& state, const std::string& name, int to,
               const std::string& writeError, const std::string& whatWasWritten) {
    std::vector<char> buffer(kIoBufferSize);
    if (!SeekTo(from, 0)) throw IoError(Describe(name, "cannot read it: " + ErrnoText()));
    // No more than the file had when it was looked at, so a file that grows all the
    // while is never copied without end.
    std::uint64_t left = state.size;
    while (left > 0) {
        const long long n =
            ReadSome(from, buffer.data(),
                     static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size())));
        if (n < 0) throw IoError(Describe(name, "read error: " + ErrnoText()));
        if (n == 0) break;
        if (!WriteAll(to, buffer.data(), static_cast<std::size_t>(n)))
            throw IoError(writeError + ": " + ErrnoText());
        left -= static_cast<std::uint64_t>(n);
    }
    FileState after;
    if (left != 0 || !StatDescriptor(from, after) || !after.SameContentAs(state))
        throw IoError(Describe(name, "changed while being copied; " + whatWasWritten));
}

}  // namespace

Input OpenInput(const std::string& path) {
    Input input;
    input.owned = OpenForReading(path, input.state);
    input.fd = input.owned.Get();
    input.regular = input.state.IsRegular();
    if (!input.regular && !input.state.IsStream())
        throw IoError(Describe(path, "not a regular file, pipe or FIFO"));
    return input;
}

Input StandardInput() {
#ifdef _WIN32
    _setmode(0, _O_BINARY);
#endif
    // Standard input may be a file read from the middle, so its size says nothing:
    // it is read as a stream. Which file it is still counts (`< FILE >> FILE`).
    Input input;
    input.fd = 0;
    if (!StatDescriptor(0, input.state)) input.state = FileState();
    return input;
}

bool IsStandardOutput(const FileState& state) {
    FileState out;
    // Without inode numbers (Windows) no two files can be told apart this way.
    return state.IsRegular() && state.inode != 0 && StatDescriptor(1, out) &&
           out.device == state.device && out.inode == state.inode;
}

void CopyToStandardOutput(int fd, const FileState& state, const std::string& name) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    if (std::fflush(stdout) != 0) throw IoError("standard output: write error: " + ErrnoText());
    CopyWhole(fd, state, name, 1, "standard output: write error",
              "standard output may have had part or all of it; discard that");
}

void WriteStandardOutput(std::string_view data) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    // An empty message has no bytes to hand fwrite, not even an address.
    if ((!data.empty() && std::fwrite(data.data(), 1, data.size(), stdout) != data.size()) ||
        std::fflush(stdout) != 0) {
        throw IoError("standard output: write error: " + ErrnoText());
    }
}

InPlaceFile::InPlaceFile(const std::string& path) : path_(path) {
    const FileState named = LookUp(path);
    // A pipe, a terminal or a device cannot be replaced by a rename: the new file
    // would take its name and the data would never reach what it stands for.
    if (!named.IsRegular())
        throw IoError(Describe(path, "not a regular file; -i rewrites regular files only"));
    target_ = ResolveSymlinks(path);
    // Should the name have turned into a FIFO or a symlink since it was looked at,
    // O_NONBLOCK and O_NOFOLLOW keep the open from hanging or going elsewhere.
#ifdef _WIN32
    original_ = FileDescriptor(_open(target_.c_str(), _O_RDONLY | _O_BINARY));
#else
    original_ = FileDescriptor(
        open(target_.c_str(), O_RDONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
#endif
    if (original_.Get() < 0) throw IoError(Describe(path, "cannot open: " + ErrnoText()));
    if (!StatDescriptor(original_.Get(), state_))
        throw IoError(Describe(path, "cannot read its size: " + ErrnoText()));
    if (!state_.IsRegular() || state_.device != named.device || state_.inode != named.inode)
        throw ChangedWhileRead(path);
}

void InPlaceFile::LookAgain() {
    if (!StatDescriptor(original_.Get(), state_))
        throw IoError(Describe(path_, "cannot read its size: " + ErrnoText()));
}

std::string InPlaceFile::BackupPath(const std::string& backupSuffix) const {
    return backupSuffix.empty() ? std::string() : path_ + backupSuffix;
}

void InPlaceFile::CheckUnchanged() const {
    FileState now;
    if (!StatLinkItself(target_, now) || !now.SameContentAs(state_))
        throw IoError(Describe(path_, "changed while being rewritten; nothing written"));
}

// Gives the original the backup name under a fresh temporary name, to be renamed over
// `backupPath` once the new content is ready; empty when nothing needs to be made.
TemporaryName InPlaceFile::PrepareBackup(const std::string& backupPath) const {
    FileState existing;
    const bool alreadyLinked = state_.inode != 0 && StatLinkItself(backupPath, existing) &&
                               existing.device == state_.device && existing.inode == state_.inode;
    if (alreadyLinked) {
        // Through a symlink the backup name can be the file itself, and the original
        // would be lost. A second hard link of it (left by an interrupted run) already
        // keeps the original; renaming one link of a file over another does nothing.
        if (ResolveSymlinks(backupPath) == target_) {
            throw IoError(Describe(
                path_, "its backup name " + backupPath + " is the file itself; nothing written"));
        }
        return TemporaryName();
    }
    TemporaryName backup = TemporaryName::LinkTo(target_, FolderOf(backupPath));
    if (!backup.Exists()) {
        const auto copy = [this, &backupPath](int to) {
            CopyWhole(original_.Get(), state_, path_, to,
                      Describe(backupPath, "cannot write the copy of the original"),
                      "nothing written");
        };
        return WriteNewFile(FolderOf(backupPath), copy, state_, original_.Get(), backupPath);
    }
    FileState linked;
    if (!StatLinkItself(backup.Path(), linked) || !linked.SameContentAs(state_))
        throw IoError(Describe(path_, "changed while being rewritten; nothing written"));
    return backup;
}

void InPlaceFile::Replace(const std::function<void(int)>& writeContent,
                          const std::string& backupSuffix) {
    TemporaryName fresh =
        WriteNewFile(FolderOf(target_), writeContent, state_, original_.Get(), path_);
    const std::string backupPath = BackupPath(backupSuffix);
    TemporaryName backup;
    if (!backupPath.empty()) backup = PrepareBackup(backupPath);
    CheckUnchanged();
#ifdef _WIN32
    // Windows cannot rename over a file that is still open.
    original_.Reset();
#endif
    if (backup.Exists()) backup.RenameOver(backupPath);
    fresh.RenameOver(target_);
}

}  // namespace vornek::cli
