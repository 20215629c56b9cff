// The locks mail programs take on an mbox before they change it: a dot-lock and an
// fcntl lock.
#pragma once

#include <chrono>
#include <string>

#include "cli/FileDescriptor.h"
#include "cli/TemporaryName.h"

namespace vornek::cli {

// Holds an mbox as mail delivery programs (procmail among them) lock it, in their
// order: first the dot-lock `MBOX.lock` beside the file (made under a unique
// hidden name and hard-linked to its lock name, the one way that is atomic even over
// NFS), then an fcntl lock on the whole file. Each is waited for until `deadline`;
// a lock another program holds longer makes the constructor or Lock throw IoError
// saying so. A dot-lock left behind by a program that died is not removed: only its
// age is told (procmail takes one older than its LOCKTIMEOUT for stale; a lock that
// vornek could not tell from a live one would let two writers in). Released in the
// reverse order by the destructor, and the dot-lock also when SIGINT, SIGTERM or
// SIGHUP end vornek. POSIX only: on Windows the constructor throws IoError.
class MailboxLock {
  public:
    using Clock = std::chrono::steady_clock;

    // Takes the dot-lock of the mbox `path` (the file itself, symlinks followed);
    // `name` is how the user named it. With `tellWaiting`, a wait longer than a second
    // is told on standard error once, so a user knows why nothing happens.
    MailboxLock(const std::string& path, const std::string& name, Clock::time_point deadline,
                bool tellWaiting);
    ~MailboxLock();
    MailboxLock(const MailboxLock&) = delete;
    MailboxLock& operator=(const MailboxLock&) = delete;

    // Takes the fcntl lock on the mbox, open for reading on `fd`: a write lock through
    // a descriptor of its own when the file can be opened for writing, else a read
    // lock on `fd`, which keeps every writer out just as well. The descriptors must
    // stay open while the lock is needed: closing any descriptor of the file in this
    // process ends its fcntl locks.
    void Lock(int fd);

  private:
    void Waiting(Clock::time_point started, const std::string& what);

    std::string path_;
    std::string name_;
    Clock::time_point deadline_;
    bool tellWaiting_;
    TemporaryName dotLock_;
    FileDescriptor writable_;
};

}  // namespace vornek::cli
