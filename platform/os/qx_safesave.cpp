#include "qx_safesave.h"

#include "qx_log.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qx {


namespace {

QString sysError(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QByteArray native(const QString& path) { return QFile::encodeName(path); }

mode_t currentUmask()
{
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
}

bool writeAllTo(int fd, const char* data, qint64 size, int& err)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

SafeSave::SafeSave(const QString& target) : target_(target) {}

SafeSave::~SafeSave()
{
    if (!done_)
        cancel();
}

bool SafeSave::fail(const QString& what, int err)
{
    error_ = err ? QStringLiteral("%1: %2").arg(what, sysError(err)) : what;
    qCWarning(lcPlatform).noquote() << "saving" << target_ << "failed:" << error_;
    return false;
}

bool SafeSave::open(bool inPlaceAllowed)
{
    if (target_.isEmpty())
        return fail(QStringLiteral("no file name"), 0);
    // A link is followed: the file it names is replaced, the link stays.
    const QFileInfo link(target_);
    if (link.isSymLink() && link.exists())
        target_ = link.canonicalFilePath();
    struct stat st {};
    const QByteArray path = native(target_);
    const bool exists = ::stat(path.constData(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return fail(QStringLiteral("%1 is not a regular file").arg(target_), 0);
    if (exists && ::access(path.constData(), W_OK) != 0)
        return fail(QStringLiteral("%1 is write-protected").arg(target_), errno);

    const QFileInfo fi(target_);
    QByteArray templ = native(fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".XXXXXX"));
    fd_ = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd_ >= 0) {
        temp_ = QFile::decodeName(templ);
        return true;
    }
    const int err = errno;
    if (!inPlaceAllowed || !exists || (err != EACCES && err != EPERM && err != EROFS))
        return fail(QStringLiteral("cannot create a file in %1").arg(fi.absolutePath()), err);

    // The folder takes no new file but the file may be written: in place, old bytes kept.
    fd_ = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0)
        return fail(QStringLiteral("cannot write %1").arg(target_), errno);
    for (;;) {
        char buf[64 * 1024];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd_);
            fd_ = -1;
            return fail(QStringLiteral("cannot read %1").arg(target_), e);
        }
        if (n == 0)
            break;
        oldBytes_.append(buf, n);
    }
    ::lseek(fd_, 0, SEEK_SET);
    inPlace_ = true;
    temp_ = target_;
    return true;
}

bool SafeSave::write(const char* data, qint64 size)
{
    if (fd_ < 0)
        return fail(QStringLiteral("%1 is not open for writing").arg(target_), 0);
    int err = 0;
    if (!writeAllTo(fd_, data, size, err))
        return fail(QStringLiteral("cannot write %1").arg(temp_), err);
    return true;
}

bool SafeSave::restoreInPlace()
{
    int err = 0;
    const bool ok = ::lseek(fd_, 0, SEEK_SET) == 0 && writeAllTo(fd_, oldBytes_.constData(), oldBytes_.size(), err)
                    && ::ftruncate(fd_, oldBytes_.size()) == 0 && ::fsync(fd_) == 0;
    if (!ok)
        qCWarning(lcPlatform).noquote() << "the old content of" << target_ << "could not be written back";
    return ok;
}

bool SafeSave::commit()
{
    if (done_)
        return fail(QStringLiteral("%1 was already saved or cancelled").arg(target_), 0);
    if (fd_ < 0)
        return fail(QStringLiteral("%1 is not open for writing").arg(target_), 0);
    done_ = true;
    if (inPlace_) {
        const off_t end = ::lseek(fd_, 0, SEEK_CUR);
        int err = 0;
        if (end < 0 || ::ftruncate(fd_, end) != 0 || ::fsync(fd_) != 0) {
            err = errno;
            restoreInPlace();
        }
        if (::close(fd_) != 0 && !err)
            err = errno;
        fd_ = -1;
        return err ? fail(QStringLiteral("cannot write %1").arg(target_), err) : true;
    }

    int err = ::close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    const QByteArray tmp = native(temp_);
    const QByteArray path = native(target_);
    // By name: a writer may have made the temporary file anew.
    if (!err) {
        const int fd = ::open(tmp.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            err = errno;
        } else {
            struct stat st {};
            const mode_t mode = ::stat(path.constData(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~currentUmask());
            if (::fchmod(fd, mode) != 0)
                qCWarning(lcPlatform).noquote() << "cannot set the mode of" << temp_ << sysError(errno);
            if (::fsync(fd) != 0)
                err = errno;
            if (::close(fd) != 0 && !err)
                err = errno;
        }
    }
    if (!err && ::rename(tmp.constData(), path.constData()) != 0)
        err = errno;
    if (err) {
        ::unlink(tmp.constData());
        return fail(QStringLiteral("cannot write %1").arg(target_), err);
    }
    // The rename itself to disk; a failure here leaves a complete file of either version.
    const int dir = ::open(native(QFileInfo(target_).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void SafeSave::cancel()
{
    done_ = true;
    if (inPlace_) {
        if (fd_ >= 0) {
            restoreInPlace();
            ::close(fd_);
        }
    } else {
        if (fd_ >= 0)
            ::close(fd_);
        if (!temp_.isEmpty())
            ::unlink(native(temp_).constData());
    }
    fd_ = -1;
}

bool saveFile(const QString& target, const QByteArray& bytes, QString* error)
{
    SafeSave s(target);
    const bool ok = s.open() && s.write(bytes) && s.commit();
    if (!ok && error)
        *error = s.errorString();
    return ok;
}

bool isRegularFile(const QString& path, QString* why)
{
    struct stat st {};
    if (::stat(native(path).constData(), &st) != 0) {
        if (why)
            *why = sysError(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        if (why)
            *why = QStringLiteral("not a regular file");
        return false;
    }
    return true;
}

int openRegular(const QString& path, int flags, mode_t mode)
{
    const int fd = ::open(native(path).constData(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    if (!(flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace qx
