#include "qx_safesave.h"

#include "qx_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qx {

namespace {

QString g_journal; // the save journal's folder; empty: none

const QString kTempMark = QStringLiteral(".qxsave-");
constexpr int kTempTail = 12;
constexpr int kNameMax = 255; // bytes of one file name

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

// "." + name + ".qxsave-" + 12 letters or digits; a name too long for that is cut.
QString tempFileName(const QString& name)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString tail;
    for (int i = 0; i < kTempTail; ++i)
        tail += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet) - 1)]);
    QString base = name;
    const int room = kNameMax - 1 - int(kTempMark.size()) - kTempTail;
    while (!base.isEmpty() && native(base).size() > room) {
        base.chop(1);
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
    }
    return QChar('.') + base + kTempMark + tail;
}

bool lockEntry(int fd, bool wait)
{
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

} // namespace

SafeSave::SafeSave(const QString& target) : target_(target) {}

SafeSave::~SafeSave()
{
    if (!done_)
        cancel();
}

bool SafeSave::fail(const QString& why, int err)
{
    error_ = err ? (why.isEmpty() ? sysError(err) : QStringLiteral("%1: %2").arg(why, sysError(err))) : why;
    qCWarning(lcPlatform).noquote() << "saving" << target_ << "failed:" << error_;
    return false;
}

bool SafeSave::createTemp(const QString& folder, const QString& name, int& err)
{
    // The save's entry in the journal, locked as long as the save runs, names the temporary
    // file before it exists: a kill at any point leaves nothing the next start does not find.
    if (!g_journal.isEmpty()) {
        QByteArray entry = native(g_journal + QStringLiteral("/pending-XXXXXX"));
        journalFd_ = ::mkostemp(entry.data(), O_CLOEXEC);
        if (journalFd_ >= 0 && lockEntry(journalFd_, true)) {
            journal_ = QFile::decodeName(entry);
        } else {
            qCWarning(lcPlatform).noquote()
                << "the save of" << target_ << "is not listed in the save journal" << g_journal << sysError(errno);
            if (journalFd_ >= 0) {
                ::unlink(entry.constData());
                ::close(journalFd_);
            }
            journalFd_ = -1;
        }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = folder + QChar('/') + tempFileName(name);
        const QByteArray p = native(path);
        if (journalFd_ >= 0 && (::pwrite(journalFd_, p.constData(), size_t(p.size()), 0) != p.size() ||
                                ::ftruncate(journalFd_, p.size()) != 0))
            qCWarning(lcPlatform).noquote()
                << "the save journal entry" << journal_ << "cannot be written" << sysError(errno);
        fd_ = ::open(p.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ >= 0) {
            temp_ = path;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    err = errno;
    endJournal();
    return false;
}

void SafeSave::endJournal()
{
    if (journalFd_ < 0)
        return;
    ::unlink(native(journal_).constData()); // while still locked
    ::close(journalFd_);
    journalFd_ = -1;
    journal_.clear();
}

bool SafeSave::open(bool inPlaceAllowed)
{
    if (target_.isEmpty())
        return fail(QStringLiteral("no file name"));
    // A link is followed: the file it names is replaced, the link stays.
    const QFileInfo link(target_);
    if (link.isSymLink() && link.exists())
        target_ = link.canonicalFilePath();
    struct stat st {};
    const QByteArray path = native(target_);
    const bool exists = ::stat(path.constData(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return fail(QStringLiteral("not a regular file"));
    if (exists && ::access(path.constData(), W_OK) != 0)
        return fail(QStringLiteral("the file is write-protected"), errno);

    const QFileInfo fi(target_);
    int err = 0;
    if (createTemp(fi.absolutePath(), fi.fileName(), err))
        return true;
    if (!inPlaceAllowed || !exists || (err != EACCES && err != EPERM && err != EROFS))
        return fail(QStringLiteral("no file can be made in %1").arg(fi.absolutePath()), err);

    // The folder takes no new file but the file may be written: in place, old bytes kept.
    fd_ = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0)
        return fail(QString(), errno);
    for (;;) {
        char buf[64 * 1024];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd_);
            fd_ = -1;
            return fail(QStringLiteral("the file cannot be read"), e);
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
        return fail(QStringLiteral("the file is not open for writing"));
    int err = 0;
    if (!writeAllTo(fd_, data, size, err))
        return fail(QString(), err);
    return true;
}

bool SafeSave::restoreInPlace()
{
    int err = 0;
    const bool ok = ::lseek(fd_, 0, SEEK_SET) == 0 && writeAllTo(fd_, oldBytes_.constData(), oldBytes_.size(), err) &&
                    ::ftruncate(fd_, oldBytes_.size()) == 0 && ::fsync(fd_) == 0;
    if (!ok)
        qCWarning(lcPlatform).noquote() << "the old content of" << target_ << "could not be written back";
    return ok;
}

bool SafeSave::commit()
{
    if (done_)
        return fail(QStringLiteral("the file was already saved or the save cancelled"));
    if (fd_ < 0)
        return fail(QStringLiteral("the file is not open for writing"));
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
        return err ? fail(QString(), err) : true;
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
                qCWarning(lcPlatform).noquote() << "cannot set the mode of the new" << target_ << sysError(errno);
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
        endJournal();
        return fail(QString(), err);
    }
    endJournal();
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
        endJournal();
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

bool isSaveTempName(const QString& fileName)
{
    static const QRegularExpression re(QStringLiteral("^\\..*\\.qxsave-[A-Za-z0-9]{12}$"),
                                       QRegularExpression::DotMatchesEverythingOption);
    return re.match(fileName).hasMatch();
}

QStringList startSaveJournal(const QString& folder)
{
    g_journal = folder;
    QStringList removed;
    if (folder.isEmpty())
        return removed;
    const QByteArray f = native(folder);
    if (!QFileInfo(folder).isDir()) {
        QDir().mkpath(QFileInfo(folder).path());
        if (::mkdir(f.constData(), 0700) != 0 && errno != EEXIST) {
            qCWarning(lcPlatform).noquote() << "no save journal in" << folder << sysError(errno);
            g_journal.clear();
            return removed;
        }
    }
    const QStringList entries = QDir(folder).entryList({QStringLiteral("pending-*")}, QDir::Files | QDir::Hidden);
    for (const QString& e : entries) {
        const QByteArray entry = native(folder + QChar('/') + e);
        const int fd = ::open(entry.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        if (!lockEntry(fd, false)) { // a save that still runs
            ::close(fd);
            continue;
        }
        char buf[4096];
        const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
        const QString temp = n > 0 ? QFile::decodeName(QByteArray(buf, int(n))) : QString();
        struct stat st {};
        const QByteArray t = native(temp);
        // Only a file of this user, named as a temporary file of a save, is removed.
        if (!temp.isEmpty() && QDir::isAbsolutePath(temp) && isSaveTempName(QFileInfo(temp).fileName()) &&
            ::lstat(t.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
            if (::unlink(t.constData()) == 0) {
                removed << temp;
                qCInfo(lcPlatform).noquote() << "removed" << temp << "left by a save that did not end";
            } else {
                qCWarning(lcPlatform).noquote()
                    << "cannot remove" << temp << "left by a save that did not end:" << sysError(errno);
            }
        }
        ::unlink(entry.constData());
        ::close(fd);
    }
    return removed;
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
