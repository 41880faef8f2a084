#include "vq_file.h"
#include "library_log.h"
#include "qx_safesave.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vq {

const char* const tz_cr = "\r\n";

namespace {

constexpr int kBufferLimit = 64 * 1024; // a long line without end is written in pieces

// Writes all bytes; false on an error (errno set). A short write is continued.
bool writeAll(int fd, const char* p, int64_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, static_cast<size_t>(n));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (w == 0) {
            errno = EIO;
            return false;
        }
        p += w;
        n -= w;
    }
    return true;
}

int openFile(const QString& path, int flags)
{
    const QByteArray p = QFile::encodeName(path);
    int fd;
    do {
        // Not blocking: opening a FIFO for reading would wait for a writer.
        fd = ::open(p.constData(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) { // files only, no folders or devices
            ::close(fd);
            errno = EISDIR;
            return -1;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    return fd;
}

} // namespace

QByteArray toLatin1Bytes(const QString& txt)
{
    QByteArray out;
    out.reserve(txt.size());
    for (int i = 0; i < txt.size(); ++i) {
        const QChar c = txt[i];
        if (c.unicode() <= 0xFF) {
            out.append(static_cast<char>(c.unicode()));
        } else {
            out.append('?');
            if (c.isHighSurrogate() && i + 1 < txt.size() && txt[i + 1].isLowSurrogate())
                ++i;
        }
    }
    return out;
}

// ---- o_fchar --------------------------------------------------------------------------------

o_fchar::~o_fchar()
{
    // Ending a save is the caller's to do (fcommit): dropped here, the file stays as it was.
    try {
        fclose();
    } catch (...) {
        qx::logCaught(lcLibrary(), "Closing a text file");
    }
}

bool o_fchar::openWith(const QString& dat, int flags)
{
    fclose();
    error_.clear();
    failed_ = false;
    ff = openFile(dat, flags);
    if (ff < 0) { // one retry
        fclose();
        ff = openFile(dat, flags);
    }
    fis_open = ff >= 0;
    if (!fis_open)
        error_ = QString::fromLocal8Bit(std::strerror(errno));
    if (fis_open)
        fname = dat;
    return fis_open;
}

bool o_fchar::fnew(const QString& dat)
{
    fclose();
    if (dat.isEmpty())
        return false;
    // An existing file (links followed) is replaced whole at fclose; a new one is written
    // directly, so that what a kill cuts short is kept.
    if (QFileInfo::exists(dat)) {
        if (fsave(dat) || fsave(dat)) {
            save_->keepWhenCut();
            replacing_ = true;
            return true;
        }
        // A folder that takes no new file: the file itself is written anew (it keeps what it
        // is, but not its old text).
        const QString why = error_;
        if (!openWith(dat, O_WRONLY | O_TRUNC)) {
            error_ = why;
            return false;
        }
        qCWarning(lcLibrary).noquote() << "writing" << dat << "in place, its old text is not kept:" << why;
        return true;
    }
    return openWith(dat, O_WRONLY | O_CREAT | O_TRUNC);
}

bool o_fchar::fappend(const QString& dat)
{
    if (dat.isEmpty()) {
        fclose();
        return false;
    }
    return openWith(dat, O_WRONLY | O_CREAT | O_APPEND);
}

bool o_fchar::fsave(const QString& dat)
{
    fclose();
    error_.clear();
    failed_ = false;
    auto save = std::make_unique<qx::SafeSave>(dat);
    if (!save->open()) {
        error_ = save->errorString();
        return false;
    }
    save_ = std::move(save);
    fname = dat;
    fis_open = true;
    return true;
}

void o_fchar::fcommit()
{
    replacing_ = false;
    if (!save_)
        throw EInOutError(QStringLiteral("the file is not being saved"));
    QString error;
    try {
        flush();
        if (!save_->commit())
            error = error_ = save_->errorString();
    } catch (const EInOutError& e) {
        error = e.text();
    }
    fclose(); // an uncommitted save drops its temporary file
    if (!error.isEmpty())
        throw EInOutError(error);
}

void o_fchar::flush()
{
    if (buf_.isEmpty() || (ff < 0 && !save_))
        return;
    const QByteArray pending = buf_;
    buf_.clear();
    if (failed_)
        throw EInOutError(QStringLiteral("I/O error writing %1: %2").arg(fname, error_));
    if (save_) {
        if (!save_->write(pending)) {
            failed_ = true;
            error_ = save_->errorString();
            throw EInOutError(error_);
        }
        return;
    }
    const off_t before = ::lseek(ff, 0, SEEK_CUR);
    if (!writeAll(ff, pending.constData(), pending.size())) {
        const int err = errno;
        failed_ = true;
        error_ = QString::fromLocal8Bit(std::strerror(err));
        // What part of it was written is cut off again: no line cut short.
        if (before < 0 || ::ftruncate(ff, before) != 0 || ::lseek(ff, before, SEEK_SET) != before) {
            const int e = errno;
            qCWarning(lcLibrary).noquote() << "cannot cut off the part written of" << fname << std::strerror(e);
        }
        throw EInOutError(QStringLiteral("I/O error writing %1: %2").arg(fname, error_));
    }
}

void o_fchar::fclose()
{
    if (save_ && replacing_) {
        replacing_ = false;
        fcommit();
        return;
    }
    if (save_) {
        save_.reset(); // not committed: dropped
        fis_open = false;
        buf_.clear();
        return;
    }
    if (ff < 0) {
        fis_open = false;
        buf_.clear();
        return;
    }
    QString error;
    try {
        flush();
    } catch (const EInOutError& e) {
        error = e.text();
    }
    ::close(ff); // released even when close reports an error, so it is not retried
    ff = -1;
    fis_open = false;
    buf_.clear();
    if (!error.isEmpty())
        throw EInOutError(error);
}

void o_fchar::fwrite(const QString& txt)
{
    if (!fis_open)
        return;
    buf_.append(toLatin1Bytes(txt));
    if (buf_.size() >= kBufferLimit)
        flush();
}

void o_fchar::fwriteln(const QString& txt)
{
    if (!fis_open)
        return;
    buf_.append(toLatin1Bytes(txt));
    buf_.append(tz_cr);
    flush();
}

// ---- TUntypedFile ---------------------------------------------------------------------------

bool TUntypedFile::Open(const QString& path, int flags)
{
    Close();
    writeFailed_ = false;
    fd_ = openFile(path, flags);
    return fd_ >= 0;
}

bool TUntypedFile::Truncate(int64_t size)
{
    return fd_ >= 0 && ::ftruncate(fd_, off_t(size)) == 0 && ::lseek(fd_, off_t(size), SEEK_SET) == off_t(size);
}

void TUntypedFile::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool TUntypedFile::BlockWrite(const void* data, int64_t count)
{
    if (fd_ < 0 || count < 0)
        return false;
    const bool ok = writeAll(fd_, static_cast<const char*>(data), count);
    writeFailed_ = writeFailed_ || !ok;
    return ok;
}

int64_t TUntypedFile::BlockRead(void* data, int64_t count)
{
    if (fd_ < 0 || count < 0)
        return -1;
    int64_t got = 0;
    char* p = static_cast<char*>(data);
    while (got < count) {
        const ssize_t r = ::read(fd_, p + got, static_cast<size_t>(count - got));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (r == 0)
            break; // end of file
        got += r;
    }
    return got;
}

bool TUntypedFile::Seek(int64_t pos) { return fd_ >= 0 && pos >= 0 && ::lseek(fd_, pos, SEEK_SET) == pos; }

int64_t TUntypedFile::FilePos() const { return fd_ >= 0 ? ::lseek(fd_, 0, SEEK_CUR) : -1; }

int64_t TUntypedFile::FileSize() const
{
    struct stat st {};
    return (fd_ >= 0 && ::fstat(fd_, &st) == 0) ? static_cast<int64_t>(st.st_size) : -1;
}

bool TUntypedFile::Eof() const { return fd_ < 0 || FilePos() >= FileSize(); }

// ---- o_funt ---------------------------------------------------------------------------------

bool o_funt::fnew(const QString& dat)
{
    if (dat.isEmpty())
        return false;
    fsize = 0;
    fclose();
    error_.clear();
    fm = 2;
    // Written in the file itself, which grows as the recording goes on (it can be read, and
    // the recording goes on in it after a pause): a link is written through, and an existing
    // file keeps its owner, group, mode, attributes and other names. Its old bytes are kept
    // first, so that a recording cut short leaves them to the user.
    const auto open = [&] {
        if (!ff.Open(dat, O_RDWR | O_CREAT))
            return false;
        kept_ = std::make_unique<qx::OldBytesKept>();
        if (!kept_->keep(dat, ff.fd_)) {
            error_ = kept_->errorString();
            kept_.reset();
            ff.Close();
            return false;
        }
        if (!ff.Truncate(0)) {
            error_ = QString::fromLocal8Bit(std::strerror(errno));
            kept_.reset();
            ff.Close();
            return false;
        }
        return true;
    };
    fis_open = open();
    if (!fis_open) { // one retry
        fclose();
        fis_open = open();
    }
    if (!fis_open && error_.isEmpty())
        error_ = QString::fromLocal8Bit(std::strerror(errno));
    if (fis_open) {
        error_.clear();
        fsize = ff.FileSize();
        fname = dat;
    } else {
        fname.clear();
    }
    return fis_open;
}

bool o_funt::fopen(const QString& dat)
{
    if (dat.isEmpty() || !QFileInfo::exists(dat))
        return false;
    fclose();
    error_.clear();
    fm = 2;
    fis_open = ff.Open(dat, O_RDWR);
    if (!fis_open) {
        fclose();
        fm = 0;
        fis_open = ff.Open(dat, O_RDONLY);
    }
    if (fis_open) {
        fsize = ff.FileSize();
        fname = dat;
    }
    return fis_open;
}

bool o_funt::fclose()
{
    const bool ended_short = ff.IsOpen() && ff.writeFailed_;
    ff.Close();
    if (kept_ && ended_short) {
        const QString at = kept_->keepBeside();
        if (!at.isEmpty())
            error_ = QStringLiteral("the file's old content is kept in ") + at;
    }
    kept_.reset();
    fis_open = false;
    return true;
}

} // namespace vq
