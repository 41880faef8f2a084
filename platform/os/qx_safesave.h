#pragma once
// One way to save a user's file: the new content goes to a temporary file in the target's
// folder, every write and the final flush to disk are checked, and only then is the temporary
// file renamed over the old one. On any failure the old file stays byte for byte and the
// temporary file is removed. On request a writable file in a folder that is not writable is
// written in place; when that fails, the old bytes are written back.
//
// The temporary file is hidden beside the target: "." + the target's name + ".qxsave-" + 12
// letters or digits. While a save journal is started, each save in progress is listed in it, so
// that the temporary file of a save that never ended (the program killed) is removed at the
// next start.
//
// Writers that write by name (libraries) write to tempName() and then call commit().
// errorString() gives the reason of a failure in the user's terms; it never names the
// temporary file.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace qx {

class SafeSave {
public:
    explicit SafeSave(const QString& target);
    ~SafeSave(); // an uncommitted save is cancelled
    SafeSave(const SafeSave&) = delete;
    SafeSave& operator=(const SafeSave&) = delete;

    // Creates the temporary file. False (errorString() says why) when the target is not a
    // regular file, is write-protected, or nothing can be written beside it. With inPlaceAllowed
    // a writable file in a folder that takes no new file is written in place (byte writers
    // only: a writer by name always gets a temporary file).
    bool open(bool inPlaceAllowed = false);
    // The file written to: the temporary file, or the target itself when written in place.
    const QString& tempName() const { return temp_; }
    // Appends bytes; false when not all of them were written.
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // Flushes to disk and replaces the target. False when any step failed; the target is then
    // as it was.
    bool commit();
    // Drops what was written; the target stays as it was.
    void cancel();

    const QString& target() const { return target_; }
    const QString& errorString() const { return error_; }

private:
    bool fail(const QString& why, int err = 0);
    bool createTemp(const QString& folder, const QString& name, int& err);
    bool restoreInPlace();
    void endJournal();
    QString target_;
    QString temp_;
    QString error_;
    QString journal_;     // this save's entry in the save journal
    QByteArray oldBytes_; // in place only: the target's bytes before the save
    int fd_ = -1;
    int journalFd_ = -1; // locked while the save runs
    bool inPlace_ = false;
    bool done_ = false;
};

// Saves bytes as the whole content of target through SafeSave; false and *error on failure.
bool saveFile(const QString& target, const QByteArray& bytes, QString* error = nullptr);

// True when name is the name of a temporary file of SafeSave.
bool isSaveTempName(const QString& fileName);

// The save journal: a folder of the user's (created with mode 0700) that lists the saves in
// progress of every running copy of the program, one locked entry per save. Starting it removes
// what saves that never ended left behind: their temporary files (only files of this user
// whose names are a temporary file's) and their entries. Returns the temporary files removed.
// An empty folder stops the journal.
QStringList startSaveJournal(const QString& folder);

// True when path names a regular file (links followed). Otherwise false and *why: a FIFO, a
// device or a folder would block or cannot be read as a file, so it is never opened.
bool isRegularFile(const QString& path, QString* why = nullptr);

// Opens path with open(2) flags, refusing anything but a regular file (the open itself does
// not block on a FIFO). The descriptor, or -1 with errno set (EINVAL for a non-regular file).
int openRegular(const QString& path, int flags, mode_t mode = 0666);

} // namespace qx
