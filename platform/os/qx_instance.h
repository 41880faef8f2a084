#pragma once
// The single-instance lock: one exclusive lock per user and name, held as long as the holder
// keeps it and released by the system when the holding process ends, however it ends.
// A lock file in one folder per user carries an flock(2) lock.
#include <QString>

namespace qx {

enum class InstanceLockResult {
    Acquired, // this holder is the only one
    Busy,     // another holder (another process, or another lock object) has it
    Failed,   // no lock file could be made; the caller decides (the program then runs)
};

// Folder of the lock files: ".config/quarvix" in the home folder of the user's account (from
// the account, not the environment, so every session of the user finds the same lock; created
// with mode 0700).
QString instanceLockDir();
// Puts the lock files into dir instead (tests); empty returns to the default.
void setInstanceLockDir(const QString& dir);

class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock() { release(); }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Tries to take the lock of name (without waiting). Taking it again while held is Acquired.
    InstanceLockResult tryAcquire(const QString& name);
    bool held() const { return fd_ >= 0; }
    void release();

private:
    int fd_ = -1;
};

} // namespace qx
