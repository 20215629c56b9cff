// The locks mail programs take on an mbox before they change it: a dot-lock and an
// fcntl lock.
#include "cli/MailboxLock.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string_view>

#include "cli/FileIo.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace vornek::cli {

#ifdef _WIN32

// On Windows, constructing throws at once, so no lock object ever exists; Lock, Waiting and the
// destructor only need to compile.
MailboxLock::MailboxLock(const std::string& path, const std::string& name,
                         Clock::time_point deadline, bool tellWaiting)
    : path_(path), name_(name), deadline_(deadline), tellWaiting_(tellWaiting) {
    throw IoError(name +
                  ": rewriting an mbox in place needs POSIX file locks, which "
                  "Windows does not have; nothing changed");
}
MailboxLock::~MailboxLock() = default;
void MailboxLock::Lock(int) {}
void MailboxLock::Waiting(Clock::time_point, const std::string&) {}

#else

namespace {

// How often a lock someone else holds is tried again: deliveries take moments, and a
// short pause keeps a waiting vornek from holding up mail for long.
constexpr std::chrono::milliseconds kRetryPause(50);

// Truncated to whole seconds for the messages given on giving up, so 1.9 s reads as 1.
std::string Seconds(MailboxLock::Clock::duration d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

// Splits kRetryPause into the seconds and nanoseconds nanosleep takes: 50 ms gives 0 s and
// 50000000 ns. A sleep cut short by a signal is not resumed; the next try just comes sooner.
void Pause() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(kRetryPause).count();
    timespec pause{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    nanosleep(&pause, nullptr);
}

// The unique file must sit in the mbox's own folder, since a hard link cannot cross file systems;
// a bare name such as "inbox" has an empty parent, so "." stands for it.
std::string FolderOf(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

}  // namespace

MailboxLock::MailboxLock(const std::string& path, const std::string& name,
                         Clock::time_point deadline, bool tellWaiting)
    : path_(path), name_(name), deadline_(deadline), tellWaiting_(tellWaiting) {
    // The dot-lock name is the mbox path with ".lock" added, so "mail/inbox" gives
    // "mail/inbox.lock".
    const std::string lockPath = path + ".lock";
    FileDescriptor fd;
    TemporaryName unique;
    try {
        // The pid is written to a uniquely named file first and only then linked to the lock name,
        // so the lock name never shows a file without its pid.
        unique = TemporaryName::CreateFile(FolderOf(path), fd);
    } catch (const IoError& e) {
        throw IoError(name + ": cannot make its dot-lock: " + e.what() + "; nothing changed");
    }
    // The holder's process id, as the other dot-locking programs write it.
    const std::string pid = std::to_string(getpid()) + "\n";
    if (!WriteAll(fd.Get(), pid.data(), pid.size()) || !fd.Close())
        throw IoError(name + ": cannot make its dot-lock: " + std::strerror(errno));
    const Clock::time_point started = Clock::now();
    for (;;) {
        try {
            // Each pass links afresh. An IoError here is a failure other than the lock being held:
            // when another holds it, dotLock_ comes back without an existing name and the loop
            // waits.
            dotLock_ = TemporaryName::LinkAs(unique.Path(), lockPath);
        } catch (const IoError& e) {
            throw IoError(name + ": cannot make its dot-lock: " + e.what() + "; nothing changed");
        }
        if (dotLock_.Exists()) return;
        // The deadline is checked only after a failed try, so a deadline already past still gets
        // one attempt. The lock file's age, from its mtime, helps the user judge a stale lock;
        // when stat fails, the age is left out.
        if (Clock::now() >= deadline_) {
            std::string age;
            struct stat st {};
            if (stat(lockPath.c_str(), &st) == 0) {
                const long long seconds = static_cast<long long>(std::time(nullptr)) -
                                          static_cast<long long>(st.st_mtime);
                age = ", " + std::to_string(seconds) + " seconds old";
            }
            throw IoError(name + ": locked by another program (" + lockPath + age +
                          "); gave up after " + Seconds(Clock::now() - started) +
                          " seconds; nothing changed. Remove the lock only if no mail "
                          "program holds it");
        }
        Waiting(started, lockPath);
        Pause();
    }
}

// The mbox is opened again for writing so that a write lock can be taken. Its device and inode
// must match `fd`. When it cannot be opened for writing, a read lock on `fd` is taken instead.
void MailboxLock::Lock(int fd) {
    // Same file: a name that was replaced meanwhile is not locked in its place.
    writable_ = FileDescriptor(
        open(path_.c_str(), O_RDWR | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat mine {};
    struct stat theirs {};
    if (writable_.Get() >= 0 && (fstat(writable_.Get(), &mine) != 0 || fstat(fd, &theirs) != 0 ||
                                 mine.st_dev != theirs.st_dev || mine.st_ino != theirs.st_ino)) {
        writable_.Reset();
        throw IoError(name_ + ": changed while being locked; nothing changed");
    }
    struct flock lock {};
    lock.l_type = writable_.Get() >= 0 ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file, however far it grows
    const int lockFd = writable_.Get() >= 0 ? writable_.Get() : fd;
    const Clock::time_point started = Clock::now();
    for (;;) {
        // F_SETLK does not wait. EACCES and EAGAIN mean another process holds a conflicting lock,
        // and EINTR means a signal came. These retry until the deadline; any other error ends the
        // attempt.
        if (fcntl(lockFd, F_SETLK, &lock) == 0) return;
        if (errno != EACCES && errno != EAGAIN && errno != EINTR)
            throw IoError(name_ + ": cannot lock it: " + std::strerror(errno) +
                          "; nothing changed");
        if (Clock::now() >= deadline_)
            throw IoError(name_ + ": locked by another program (fcntl lock); gave up after " +
                          Seconds(Clock::now() - started) + " seconds; nothing changed");
        Waiting(started, "its fcntl lock");
        Pause();
    }
}

// Speaks at most once per lock object, and only after a second of waiting, so short waits stay
// silent. The time left rounds up, so 2.3 s shows as 3.
void MailboxLock::Waiting(Clock::time_point started, const std::string& what) {
    if (!tellWaiting_ || Clock::now() - started < std::chrono::seconds(1)) return;
    tellWaiting_ = false;
    const auto left = std::chrono::ceil<std::chrono::seconds>(deadline_ - Clock::now());
    std::fprintf(stderr,
                 "vornek: %s: waiting for %s, held by another program (%lld s more at most)\n",
                 name_.c_str(), what.c_str(), static_cast<long long>(left.count()));
}

MailboxLock::~MailboxLock() {
    // The fcntl lock goes with the descriptor; the dot-lock with its name.
    writable_.Reset();
}

#endif

}  // namespace vornek::cli
