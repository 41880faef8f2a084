#pragma once
// o_fchar: text files written one byte per character (Latin-1; a character above U+00FF is
// written as "?"), lines ended by CR LF, no byte-order mark. Output is buffered: a line goes to
// the system in one write. A failing write raises EInOutError; what was written before stays.
// o_fchar can also save a user's file whole (fsave, fcommit): the text goes to a temporary file
// beside it, which replaces it only once all of it is on disk.
// o_funt: a byte file whose record (ff) callers read and write directly.
// Both retry a failed open once and report success as a Boolean.
#include "qx_safesave.h"
#include "vq_errors.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

namespace vq {

// CR LF, the line end of the text files.
extern const char* const tz_cr;

// Latin-1 bytes of a text: one byte per character, "?" for characters above U+00FF (a
// character outside the basic plane, two UTF-16 units, gives one "?").
QByteArray toLatin1Bytes(const QString& txt);

class o_fchar {
public:
    o_fchar() = default;
    ~o_fchar(); // closes; a pending line that cannot be written is lost silently here
    o_fchar(const o_fchar&) = delete;
    o_fchar& operator=(const o_fchar&) = delete;

    bool fis_open = false;
    QString fname;
    int ff = -1; // file descriptor

    bool is_open() const { return fis_open; }
    // Closes the current file and starts dat anew (one retry). A link is written through to
    // the file it names. An existing file stays whole until fclose: the new text is written
    // beside it and then takes its place with its owner, group, mode, attributes and names
    // (as fsave and fcommit do); false (ferror() says why) when that cannot be.
    bool fnew(const QString& dat);
    // Closes the current file and opens dat for appending, creating it when missing.
    bool fappend(const QString& dat);
    // Closes the current file and starts saving dat anew: what is written goes to a temporary
    // file beside dat, and dat stays as it was until fcommit. False (ferror() says why) when
    // nothing can be written there.
    bool fsave(const QString& dat);
    // Ends a save started by fsave: the text written replaces dat. Raises EInOutError with the
    // reason when it cannot (dat then stays as it was). The object is closed afterwards.
    void fcommit();
    // Writes what is pending and closes. A pending text that cannot be written raises
    // EInOutError (the file is closed all the same); close errors are not reported. A save that
    // was not committed is dropped: its file stays as it was. A file started by fnew over an
    // existing one replaces it now; EInOutError with the reason when it cannot (the old file
    // then stays as it was).
    void fclose();
    // Why the last open, write or save failed, in the user's terms (never a temporary file's
    // name).
    const QString& ferror() const { return error_; }
    // Only when open: every character as one byte. Raises EInOutError when writing fails.
    // A failed write is cut off again (a line is written whole or not at all) and every later
    // write until the next open raises too: the file never holds a line cut short or a gap.
    void fwrite(const QString& txt);
    // fwrite of txt and CR LF; the line goes to the file at once.
    void fwriteln(const QString& txt);

private:
    bool openWith(const QString& dat, int flags);
    void flush();
    QByteArray buf_;
    std::unique_ptr<qx::SafeSave> save_; // while saving a file whole
    bool replacing_ = false;             // fnew over an existing file: fclose commits
    bool failed_ = false;                // a write failed since the open
    QString error_;
};

// The record of an untyped file of 1-byte records.
class TUntypedFile {
public:
    TUntypedFile() = default;
    ~TUntypedFile() { Close(); }
    TUntypedFile(const TUntypedFile&) = delete;
    TUntypedFile& operator=(const TUntypedFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // Writes count bytes; false when not all were written.
    bool BlockWrite(const void* data, int64_t count);
    // Reads up to count bytes; the number read, -1 on an error.
    int64_t BlockRead(void* data, int64_t count);
    bool Seek(int64_t pos);
    // Cuts the file to size bytes and positions there.
    bool Truncate(int64_t size);
    int64_t FilePos() const;
    int64_t FileSize() const; // -1 when not open
    bool Eof() const;

private:
    friend class o_funt;
    bool Open(const QString& path, int flags);
    void Close();
    int fd_ = -1;
    bool writeFailed_ = false; // a BlockWrite since the open did not write all
};

class o_funt {
public:
    bool fis_open = false;
    uint8_t fm = 2; // 2 read/write, 0 read-only (mode of the last open)
    TUntypedFile ff;
    QString fname;
    int64_t fsize = 0; // bytes when opened

    bool is_open() const { return fis_open; }
    // Empty name: false. Else starts dat anew read/write (one retry); on failure fname is
    // cleared. The file itself is written (it grows as it is written, so that it can be read
    // and goes on after a pause): a link is written through, an existing file keeps its owner,
    // group, mode, attributes and names. Its old bytes are kept until fclose (after a kill the
    // next start puts them beside the file); when they cannot be kept, the file stays as it
    // was and fnew fails.
    bool fnew(const QString& dat);
    // False when dat does not exist; opens read/write, else read-only (fm 0).
    bool fopen(const QString& dat);
    // Closes. The old bytes kept by fnew are dropped; when a write failed they are kept beside
    // the file instead, and ferror() says where.
    bool fclose();
    // Why the last fnew failed; after fclose, where the old bytes of a file whose writing
    // failed are kept.
    const QString& ferror() const { return error_; }

private:
    QString error_;
    std::unique_ptr<qx::OldBytesKept> kept_; // the old bytes while fnew's file is written
};

} // namespace vq
