#pragma once

// An exclusively locked file: the program's lock file and its log files. The lock is an advisory
// flock(2) lock held for as long as the file stays open, so a second copy of the program (or a second
// open within this one) is refused instead of writing into the same file.

#include <QByteArray>
#include <QString>
#include <optional>

namespace Tarn::Platform {

enum class LockedOpenMode {
    Append, // keep the contents; writes go to the end
    Empty,  // cut the file to length 0, but only once the lock is held
};

class TFileLock
{
public:
    TFileLock() = default;
    ~TFileLock();
    TFileLock(const TFileLock &) = delete;
    TFileLock &operator=(const TFileLock &) = delete;
    TFileLock(TFileLock &&) = delete;
    TFileLock &operator=(TFileLock &&) = delete;

    // Opens the file for reading and writing (creating it with mode 0644 when missing) and takes the
    // lock without waiting. Returns "" or the reason it failed; on failure nothing is changed and no
    // file stays open. A file that is already open here is closed first.
    [[nodiscard]] QString Open(const QString &path, LockedOpenMode mode);
    void Close();

    bool IsOpen() const { return fd_ >= 0; }
    // The open file's descriptor, -1 when none: for writes that bypass Append (from another thread).
    int Descriptor() const { return fd_; }
    const QString &Path() const { return path_; }

    // Appends all bytes at the end of the file. Returns "" or the reason it failed.
    [[nodiscard]] QString Append(const QByteArray &bytes);
    // Cuts the open file to length 0, keeping the lock. Returns "" or the reason it failed.
    [[nodiscard]] QString Truncate();

private:
    int fd_ = -1;
    QString path_;
};

// The process that holds the lock of TFileLock on the file now; nothing when none does or it cannot be
// told (the system's list of locks names the file by its device and inode).
std::optional<qint64> LockHolder(const QString &path);

} // namespace Tarn::Platform
