#pragma once
// One way to save a user's file: the new content goes to a temporary file in the target's
// folder, every write and the final flush to disk are checked, and only then is the temporary
// file renamed over the old one. On any failure the old file stays byte for byte and the
// temporary file is removed.
//
// A save changes the file's text and nothing else. Before the rename the temporary file gets the
// target's owner, group, mode and extended attributes (ACLs among them). Where that cannot be
// (another user's file, a group the user is not in, a file with more than one name) the new
// text is written into the file itself, in place; so is it, on request, when the folder takes
// no new file. The old text is kept beside the save journal first, so that a write in place
// cut short by a kill is undone at the next start: after a kill at any point the file is the
// old or the new one. A link is written through: the file it names is saved (and made when it
// is not there yet), the link stays.
//
// The temporary file is hidden beside the target: "." + the target's name + ".qxsave-" + 12
// letters or digits. While a save journal is started, each save in progress is listed in it
// with its temporary file's identity, so that what a save that never ended (the program
// killed) left is removed, or put back, at the next start.
//
// Writers that write by name (libraries) write to tempName() and then call commit(); bytes
// written after them follow what they wrote. A save to the temporary file of a save that runs
// writes into it directly.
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
    // regular file, is write-protected, its name cannot be written as given (not valid UTF-8),
    // or nothing can be written beside it. With inPlaceAllowed a writable file in a folder that
    // takes no new file is written in place (byte writers only: a writer by name always gets a
    // temporary file).
    bool open(bool inPlaceAllowed = false);
    // The file written to by name: the temporary file, or the target itself when written in
    // place.
    const QString& tempName() const { return temp_; }
    // Appends bytes; false when not all of them were written. A failed write fails the save:
    // every later write and the commit fail too.
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // Flushes to disk and replaces the target's text. False when any step failed; the target is
    // then as it was.
    bool commit();
    // Drops what was written; the target stays as it was.
    void cancel();

    // For a file written as it comes (a recording): when a kill cuts the save short, the next
    // start keeps what was written beside the target (name.cut-short) instead of removing it.
    void keepWhenCut();
    // The open temporary file, for a writer that writes and moves in it itself (cleared of
    // O_APPEND); -1 when the save writes in place at the commit. Owned by the save.
    int descriptor();

    const QString& target() const { return target_; }
    const QString& errorString() const { return error_; }

private:
    enum class Mode { Temp, InPlace, Inner };
    bool fail(const QString& why, int err = 0);
    bool resolveLinks();
    bool beginJournal();
    bool appendJournal(const QByteArray& fields, bool sync);
    void endJournal(bool keepEntry = false);
    bool createTemp(const QString& folder, const QString& name, int& err);
    bool commitTemp();
    bool writeInPlace(int source);
    void dropTemp();
    QString target_;
    QString temp_;
    QString error_;
    QString journal_;     // this save's entry in the save journal
    QByteArray newBytes_; // in place without a temporary file: the text to write
    qint64 journalSize_ = 0;
    int journalError_ = 0; // why the entry could not be written
    int fd_ = -1;
    int journalFd_ = -1; // locked while the save runs
    Mode mode_ = Mode::Temp;
    bool open_ = false;
    bool failed_ = false;        // a write failed
    bool journalBroken_ = false; // the entry could not be written
    bool done_ = false;
    bool newFile_ = false; // no file at the target when the save began
};

// For a file written as it comes into the file itself (a recording: it is read while it grows
// and goes on after a pause, which no temporary file could stand in for), so that the file
// keeps its owner, group, mode, attributes and other names: its old bytes are copied first, into
// the save journal (without one beside the file, as name.old), and dropped when the writing
// ends. When a kill cuts the writing short, the next start keeps what was written in the file
// and the old bytes beside it (name.old, name.old2, ...), and says so.
class OldBytesKept {
public:
    OldBytesKept() = default;
    ~OldBytesKept() { done(); }
    OldBytesKept(const OldBytesKept&) = delete;
    OldBytesKept& operator=(const OldBytesKept&) = delete;

    // Copies the bytes of file fd, opened by the name path (links followed) and not yet cut.
    // False (errorString() says why) when they cannot be kept whole; nothing is kept then.
    bool keep(const QString& path, int fd);
    // The writing ended: the copy is dropped.
    void done();
    // The writing ended short (a write failed): the old bytes are kept beside the file
    // (name.old, ...; else in the journal folder) for the user. Where they are, empty when
    // nothing was kept.
    QString keepBeside();
    const QString& errorString() const { return error_; }

private:
    QString error_;
    QString target_; // the file written
    QString copy_;   // where the old bytes are
    QString entry_;  // the journal entry naming them
    int entryFd_ = -1;
};

// Saves bytes as the whole content of target through SafeSave; false and *error on failure.
bool saveFile(const QString& target, const QByteArray& bytes, QString* error = nullptr);

// True when name is the name of a temporary file of SafeSave.
bool isSaveTempName(const QString& fileName);

// The save journal: a folder of the user's (created with mode 0700) that lists the saves in
// progress of every running copy of the program, one locked entry per save, with the old text
// of a file being written in place. Starting it clears what saves that never ended left
// behind: it puts back the old text of a file whose write in place did not end, removes their
// temporary files (only files that such a save made: of this user, named and identified as its
// temporary file) and their entries. The old text goes back only over a file still exactly as
// the cut write left it; a file changed since keeps what it holds and its old text is kept
// beside it (name.old) or in the journal folder. Returns the temporary files removed. An empty
// folder stops the journal.
QStringList startSaveJournal(const QString& folder);

// What the last startSaveJournal did that the user is to be told, one text each: an old text
// put back, a file changed (or renamed) after its save was cut short that keeps what it holds,
// with where its old text is kept now, or a journal folder that cannot be used.
QStringList saveJournalNotes();

// True when path names a regular file (links followed). Otherwise false and *why: a FIFO, a
// device or a folder would block or cannot be read as a file, so it is never opened.
bool isRegularFile(const QString& path, QString* why = nullptr);

// Opens path with open(2) flags, refusing anything but a regular file (the open itself does
// not block on a FIFO). The descriptor, or -1 with errno set (EINVAL for a non-regular file).
int openRegular(const QString& path, int flags, mode_t mode = 0666);

} // namespace qx
