#include "qx_safesave.h"

#include "qx_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qx {

namespace {

QString g_journal; // the save journal's folder; empty: none

// The temporary files of the saves running in this process. A save to one of them (a writer
// that writes part of a file by name through a save of its own) writes into it directly: the
// outer save replaces the target.
std::mutex g_liveMutex;
QSet<QString> g_live;

const QString kTempMark = QStringLiteral(".qxsave-");
constexpr int kTempTail = 12;
constexpr int kNameMax = 255; // bytes of one file name
constexpr int kMaxLinks = 40; // links followed in a row
const QByteArray kEntryPrefix = "pending-";
const QByteArray kBackupPrefix = "old-";
const QByteArray kNewPrefix = "new-"; // the new text of a write in place without a temporary file
const QByteArray kKeptPrefix = "kept-";

QStringList g_notes; // what the last start of the journal did that the user should know

QString sysError(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QByteArray native(const QString& path) { return QFile::encodeName(path); }

mode_t currentUmask()
{
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
}

// Writes all bytes at offset at (at < 0: where the file stands); false and err on failure.
bool writeAll(int fd, const char* data, qint64 size, off_t at, int& err)
{
    while (size > 0) {
        const ssize_t n = at < 0 ? ::write(fd, data, size_t(size)) : ::pwrite(fd, data, size_t(size), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            return false;
        }
        data += n;
        size -= n;
        if (at >= 0)
            at += n;
    }
    return true;
}

bool cutAndSync(int fd, off_t size, int& err)
{
    if (::ftruncate(fd, size) != 0 || ::fsync(fd) != 0) {
        err = errno;
        return false;
    }
    return true;
}

// Reads file fd from its start, handing each piece to take (which stops the reading by
// returning false); false with err on a read error.
template <class Take> bool readEach(int fd, int& err, Take take)
{
    char buf[64 * 1024];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = errno;
            return false;
        }
        if (n == 0)
            return true;
        if (!take(buf, n, at))
            return false;
        at += n;
    }
}

// The whole content of `from` becomes the content of `to`, on disk.
bool copyOver(int from, int to, int& err)
{
    off_t size = 0;
    return readEach(from, err,
                    [&](const char* piece, ssize_t n, off_t at) {
                        size = at + n;
                        return writeAll(to, piece, n, at, err);
                    }) &&
           cutAndSync(to, size, err);
}

bool putOver(const QByteArray& bytes, int to, int& err)
{
    return writeAll(to, bytes.constData(), bytes.size(), 0, err) && cutAndSync(to, bytes.size(), err);
}

// The whole content of `from` into the empty file `to`, on disk: blocks shared where the file
// system can (a long recording is not copied), else copied by the system, else read and written.
bool copyWhole(int from, int to, int& err)
{
    struct stat st {};
    if (::fstat(from, &st) != 0) {
        err = errno;
        return false;
    }
    if (::ioctl(to, FICLONE, from) != 0) {
        off_t in = 0, out = 0;
        while (in < st.st_size) {
            const ssize_t n = ::copy_file_range(from, &in, to, &out, size_t(st.st_size - in), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && in == 0)
                return copyOver(from, to, err); // not between these file systems
            if (n <= 0) {
                err = n < 0 ? errno : EIO;
                return false;
            }
        }
    }
    struct stat copied {};
    if (::fstat(to, &copied) != 0 || ::fsync(to) != 0) {
        err = errno;
        return false;
    }
    if (copied.st_size != st.st_size) {
        err = EIO;
        return false;
    }
    return true;
}

bool readAllOf(int fd, QByteArray& out, int& err)
{
    return readEach(fd, err, [&](const char* piece, ssize_t n, off_t) {
        out.append(piece, n);
        return true;
    });
}

// A file's identity: device, inode and, where the file system keeps it, the time the file was
// made (an inode number is given again to the next new file). Empty when it cannot be read.
QByteArray fileId(int dirfd, const char* path, int flags)
{
    struct statx sx {};
    if (::statx(dirfd, path, flags, STATX_INO | STATX_BTIME, &sx) != 0)
        return {};
    QByteArray id = QByteArray::number(sx.stx_dev_major) + ':' + QByteArray::number(sx.stx_dev_minor) + ':' +
                    QByteArray::number(quint64(sx.stx_ino));
    if (sx.stx_mask & STATX_BTIME)
        id += ':' + QByteArray::number(qint64(sx.stx_btime.tv_sec)) + '.' + QByteArray::number(sx.stx_btime.tv_nsec);
    return id;
}
QByteArray fileId(int fd) { return fileId(fd, "", AT_EMPTY_PATH); }

// A journal entry is a list of key=value fields, each ended by a NUL byte; fields are only
// added, so an entry cut short by a kill holds its complete fields and an unended last one.
QByteArray field(const char* key, const QByteArray& value) { return QByteArray(key) + '=' + value + '\0'; }

std::map<QByteArray, QByteArray> fieldsOf(const QByteArray& entry)
{
    std::map<QByteArray, QByteArray> fields;
    qsizetype from = 0;
    for (qsizetype end; (end = entry.indexOf('\0', from)) >= 0; from = end + 1) {
        const QByteArray f = entry.mid(from, end - from);
        const qsizetype eq = f.indexOf('=');
        if (eq > 0)
            fields.emplace(f.left(eq), f.mid(eq + 1));
    }
    return fields;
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

// The names of a file's extended attributes (fd >= 0: of that file, else of path); false when
// they cannot be read. A file system without them has none.
bool attributeNames(int fd, const QByteArray& path, QList<QByteArray>& names)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = fd >= 0 ? ::flistxattr(fd, nullptr, 0) : ::listxattr(path.constData(), nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        QByteArray buf(size, '\0');
        const ssize_t n = fd >= 0 ? ::flistxattr(fd, buf.data(), size_t(size))
                                  : ::listxattr(path.constData(), buf.data(), size_t(size));
        if (n < 0 && errno == ERANGE)
            continue; // grew meanwhile
        if (n < 0)
            return false;
        names = buf.left(n).split('\0');
        names.removeAll(QByteArray());
        return true;
    }
    return false;
}

bool attributeValue(int fd, const QByteArray& path, const QByteArray& name, QByteArray& value)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = fd >= 0 ? ::fgetxattr(fd, name.constData(), nullptr, 0)
                                     : ::getxattr(path.constData(), name.constData(), nullptr, 0);
        if (size < 0)
            return false;
        value = QByteArray(size, '\0');
        const ssize_t n = fd >= 0 ? ::fgetxattr(fd, name.constData(), value.data(), size_t(size))
                                  : ::getxattr(path.constData(), name.constData(), value.data(), size_t(size));
        if (n < 0 && errno == ERANGE)
            continue;
        if (n < 0)
            return false;
        value.truncate(n);
        return true;
    }
    return false;
}

// The file's inode flags (chattr); 0 when it has none or they cannot be read.
unsigned inodeFlags(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return 0;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        flags = 0;
    ::close(fd);
    return unsigned(flags);
}

// The flags a user may give a file of his that a new file takes over: no dump, no access time.
bool giveFlags(int fd, const QByteArray& path)
{
    constexpr unsigned kept = FS_NODUMP_FL | FS_NOATIME_FL;
    const unsigned want = inodeFlags(path) & kept;
    int have = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &have) != 0)
        return want == 0; // a file system without flags
    if ((unsigned(have) & kept) == want)
        return true;
    int flags = int((unsigned(have) & ~kept) | want);
    return ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
}

// Gives the file fd what the target (path, st) has besides its text: owner, group, extended
// attributes (ACLs among them), flags and mode. False when any of it is not permitted.
bool giveLike(int fd, const QByteArray& path, const struct stat& st)
{
    if (!giveFlags(fd, path))
        return false;
    struct stat own {};
    if (::fstat(fd, &own) != 0)
        return false;
    if ((own.st_uid != st.st_uid || own.st_gid != st.st_gid) &&
        ::fchown(fd, own.st_uid == st.st_uid ? uid_t(-1) : st.st_uid,
                 own.st_gid == st.st_gid ? gid_t(-1) : st.st_gid) != 0)
        return false;
    QList<QByteArray> theirs, ours;
    if (!attributeNames(-1, path, theirs) || !attributeNames(fd, path, ours))
        return false;
    for (const QByteArray& name : ours) // what the new file got from its folder (a default ACL)
        if (!theirs.contains(name) && ::fremovexattr(fd, name.constData()) != 0)
            return false;
    for (const QByteArray& name : theirs) {
        QByteArray value, now;
        if (!attributeValue(-1, path, name, value))
            return false;
        if (ours.contains(name) && attributeValue(fd, path, name, now) && now == value)
            continue;
        if (::fsetxattr(fd, name.constData(), value.constData(), size_t(value.size()), 0) != 0)
            return false;
    }
    return ::fchmod(fd, st.st_mode & 07777) == 0;
}

QString absolute(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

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

bool SafeSave::resolveLinks()
{
    // A link is followed: the file it names is saved (made when it is not there yet), the link
    // stays.
    QString p = target_;
    for (int i = 0; i < kMaxLinks; ++i) {
        struct stat ls {};
        const QByteArray n = native(p);
        if (::lstat(n.constData(), &ls) != 0) {
            if (i > 0) {
                const QFileInfo fi(p);
                const QString folder = QFileInfo(fi.path()).canonicalFilePath();
                target_ = folder.isEmpty() ? p : folder + QChar('/') + fi.fileName();
            }
            return true;
        }
        if (!S_ISLNK(ls.st_mode)) {
            if (i > 0)
                target_ = QFileInfo(p).canonicalFilePath();
            return true;
        }
        // As the system does for opening: another user's link in a folder that every user may
        // write (as /tmp) is not followed.
        const QString folder = QFileInfo(p).path();
        struct stat ds {};
        if (::stat(native(folder).constData(), &ds) == 0 && (ds.st_mode & S_ISVTX) && (ds.st_mode & S_IWOTH) &&
            ls.st_uid != ::geteuid() && ls.st_uid != ds.st_uid)
            return fail(QStringLiteral("another user's link in a folder that every user may write is not followed"));
        char to[PATH_MAX];
        const ssize_t len = ::readlink(n.constData(), to, sizeof to);
        if (len < 0)
            return fail(QString(), errno);
        if (len >= ssize_t(sizeof to))
            return fail(QString(), ENAMETOOLONG);
        const QString next = QFile::decodeName(QByteArray(to, len));
        p = QDir::isAbsolutePath(next) ? next : folder + QChar('/') + next;
    }
    return fail(QString(), ELOOP);
}

bool SafeSave::beginJournal()
{
    if (journalFd_ >= 0)
        return true;
    if (g_journal.isEmpty())
        return false;
    QByteArray entry = native(g_journal + QChar('/')) + kEntryPrefix + "XXXXXX";
    journalFd_ = ::mkostemp(entry.data(), O_CLOEXEC);
    int err = errno;
    if (journalFd_ >= 0 && !lockEntry(journalFd_, true)) {
        err = errno;
        ::unlink(entry.constData());
        ::close(journalFd_);
        journalFd_ = -1;
    }
    if (journalFd_ < 0) {
        qCWarning(lcPlatform).noquote() << "the save of" << target_ << "is not listed in the save journal"
                                        << g_journal + QChar(':') << sysError(err);
        return false;
    }
    journal_ = QFile::decodeName(entry);
    journalSize_ = 0;
    journalBroken_ = false;
    return true;
}

bool SafeSave::appendJournal(const QByteArray& fields, bool sync)
{
    if (journalFd_ < 0 || journalBroken_)
        return false;
    int err = 0;
    if (!writeAll(journalFd_, fields.constData(), fields.size(), off_t(journalSize_), err) ||
        (sync && ::fsync(journalFd_) != 0 && (err = errno) != 0)) {
        qCWarning(lcPlatform).noquote() << "the save journal entry" << journal_ + QStringLiteral(" cannot be written:")
                                        << sysError(err);
        journalBroken_ = true; // what it holds is no longer what the save does
        journalError_ = err;
        return false;
    }
    journalSize_ += fields.size();
    return true;
}

void SafeSave::endJournal(bool keepEntry)
{
    if (journalFd_ < 0)
        return;
    if (!keepEntry)
        ::unlink(native(journal_).constData()); // while still locked
    ::close(journalFd_);
    journalFd_ = -1;
    journal_.clear();
}

bool SafeSave::createTemp(const QString& folder, const QString& name, int& err)
{
    // The save's entry in the journal, locked as long as the save runs, names the temporary
    // file before it exists and then gives its identity: a kill at any point leaves nothing the
    // next start does not find, and the next start removes nothing else.
    beginJournal();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = folder + QChar('/') + tempFileName(name);
        const QByteArray p = native(path);
        journalSize_ = 0; // the names tried are all as long
        appendJournal(field("temp", p), false);
        // A new file is made as any new file there (the umask or the folder's default ACL
        // give its mode); a file that replaces one is the saver's alone until it gets the
        // old one's mode.
        fd_ = ::open(p.constData(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                     newFile_ ? 0666 : 0600);
        if (fd_ >= 0) {
            if (journalFd_ >= 0)
                appendJournal(field("id", fileId(fd_)), false);
            temp_ = path;
            const std::lock_guard<std::mutex> lock(g_liveMutex);
            g_live.insert(absolute(temp_));
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    err = errno;
    endJournal();
    return false;
}

bool SafeSave::open(bool inPlaceAllowed)
{
    if (target_.isEmpty())
        return fail(QStringLiteral("no file name"));
    // Bytes that are no UTF-8 were read as U+FFFD: the name would be another file's.
    if (target_.contains(QChar(QChar::ReplacementCharacter)) || QFile::decodeName(native(target_)) != target_)
        return fail(QStringLiteral("the file name is not valid UTF-8: it cannot be written as given"));
    if (!resolveLinks())
        return false;
    struct stat st {};
    const QByteArray path = native(target_);
    const bool exists = ::stat(path.constData(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return fail(QStringLiteral("not a regular file"));
    if (exists && ::access(path.constData(), W_OK) != 0)
        return fail(QStringLiteral("the file is write-protected"), errno);

    bool inner;
    {
        const std::lock_guard<std::mutex> lock(g_liveMutex);
        inner = exists && g_live.contains(absolute(target_));
    }
    if (inner) {
        fd_ = ::open(path.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
        if (fd_ < 0)
            return fail(QString(), errno);
        mode_ = Mode::Inner;
        temp_ = target_;
        open_ = true;
        return true;
    }

    const QFileInfo fi(target_);
    int err = 0;
    // A folder that only takes new files keeps every temporary file: the file is written in
    // place or not at all.
    if (const unsigned flags = inodeFlags(native(fi.absolutePath())); flags & FS_APPEND_FL) {
        if (!inPlaceAllowed || !exists)
            return fail(
                QStringLiteral("the folder %1 is append-only: no file in it can be replaced").arg(fi.absolutePath()));
        mode_ = Mode::InPlace;
        temp_ = target_;
        open_ = true;
        return true;
    }
    newFile_ = !exists;
    if (createTemp(fi.absolutePath(), fi.fileName(), err)) {
        open_ = true;
        return true;
    }
    if (!inPlaceAllowed || !exists || (err != EACCES && err != EPERM && err != EROFS))
        return fail(QStringLiteral("no file can be made in %1").arg(fi.absolutePath()), err);
    // The folder takes no new file but the file may be written: in place, at the commit.
    mode_ = Mode::InPlace;
    temp_ = target_;
    open_ = true;
    return true;
}

void SafeSave::keepWhenCut()
{
    if (open_ && !done_ && mode_ == Mode::Temp)
        appendJournal(field("keep", "1"), false);
}

int SafeSave::descriptor()
{
    if (!open_ || done_ || mode_ == Mode::InPlace || fd_ < 0)
        return -1;
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_APPEND);
    return fd_;
}

bool SafeSave::write(const char* data, qint64 size)
{
    if (!open_ || done_)
        return fail(QStringLiteral("the file is not open for writing"));
    if (failed_)
        return false; // errorString() tells the first failure
    if (mode_ == Mode::InPlace) {
        newBytes_.append(data, size);
        return true;
    }
    int err = 0;
    if (!writeAll(fd_, data, size, -1, err)) {
        failed_ = true;
        return fail(QString(), err);
    }
    return true;
}

void SafeSave::dropTemp()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    bool keepEntry = false;
    if (mode_ == Mode::Temp && !temp_.isEmpty()) {
        {
            const std::lock_guard<std::mutex> lock(g_liveMutex);
            g_live.remove(absolute(temp_));
        }
        if (::unlink(native(temp_).constData()) != 0 && errno != ENOENT) {
            const int err = errno;
            qCWarning(lcPlatform).noquote() << "cannot remove" << temp_ + QChar(':') << sysError(err);
            keepEntry = true; // the next start removes it
        }
    }
    endJournal(keepEntry);
}

bool SafeSave::commit()
{
    if (done_)
        return fail(QStringLiteral("the file was already saved or the save cancelled"));
    if (!open_)
        return fail(QStringLiteral("the file is not open for writing"));
    done_ = true;
    if (failed_) {
        dropTemp();
        qCWarning(lcPlatform).noquote() << "saving" << target_ << "failed:" << error_;
        return false;
    }
    switch (mode_) {
    case Mode::Inner: {
        int err = ::fsync(fd_) == 0 ? 0 : errno;
        if (::close(fd_) != 0 && !err)
            err = errno;
        fd_ = -1;
        return err ? fail(QString(), err) : true;
    }
    case Mode::InPlace: return writeInPlace(-1);
    case Mode::Temp: break;
    }
    return commitTemp();
}

bool SafeSave::commitTemp()
{
    int err = ::close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    const QByteArray tmp = native(temp_);
    const QByteArray path = native(target_);
    // By name: a writer may have made the temporary file anew.
    int fd = -1;
    bool inPlace = false;
    if (!err) {
        fd = ::open(tmp.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0)
            err = errno;
    }
    if (!err) {
        struct stat st {};
        if (::stat(path.constData(), &st) == 0) {
            // A file with more names, or whose owner, group or attributes the new file cannot
            // get, keeps its identity: its text is written in place.
            inPlace = st.st_nlink > 1 || !giveLike(fd, path, st);
        } else if (!newFile_ && ::fchmod(fd, 0666 & ~currentUmask()) != 0) {
            err = errno;
        }
        if (!err && ::fsync(fd) != 0)
            err = errno;
    }
    if (!err && inPlace) {
        const bool ok = writeInPlace(fd);
        ::close(fd);
        return ok;
    }
    if (fd >= 0 && ::close(fd) != 0 && !err)
        err = errno;
    if (!err && ::rename(tmp.constData(), path.constData()) != 0)
        err = errno;
    if (err) {
        dropTemp();
        const unsigned flags = err == EPERM ? inodeFlags(path) : 0;
        if (flags & FS_IMMUTABLE_FL)
            return fail(QStringLiteral("the file is immutable"), err);
        if (flags & FS_APPEND_FL)
            return fail(QStringLiteral("the file is append-only: it can only be added to"), err);
        return fail(QString(), err);
    }
    {
        const std::lock_guard<std::mutex> lock(g_liveMutex);
        g_live.remove(absolute(temp_));
    }
    endJournal();
    // The rename itself to disk; a failure here leaves a complete file of either version.
    const int dir = ::open(native(QFileInfo(target_).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0) {
        const int e = errno;
        qCWarning(lcPlatform).noquote() << "the folder of" << target_ << "cannot be synced:" << sysError(e);
    }
    if (dir >= 0)
        ::close(dir);
    return true;
}

bool SafeSave::writeInPlace(int source)
{
    const QByteArray path = native(absolute(target_));
    int err = 0;
    const int file = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    struct stat st {};
    if (file < 0 || ::fstat(file, &st) != 0) {
        err = errno;
        if (file >= 0)
            ::close(file);
        dropTemp();
        return fail(QString(), err);
    }
    // The old text is kept first: beside the journal, where the next start finds it when a kill
    // cuts the write short, else (no journal) in memory.
    QByteArray backupPath, newPath, old;
    int backup = -1;
    if (beginJournal()) {
        const QByteArray name = kBackupPrefix + native(QFileInfo(journal_).fileName()).mid(kEntryPrefix.size());
        backupPath = native(g_journal + QChar('/')) + name;
        backup = ::open(backupPath.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (backup < 0)
            err = errno;
        // The new text is kept too (a temporary file holds it already): the next start puts the
        // old text back only over a file that is still the mix of the two a cut write leaves.
        const QByteArray newName = source >= 0 ? QByteArray() : kNewPrefix + name.mid(kBackupPrefix.size());
        newPath = newName.isEmpty() ? QByteArray() : native(g_journal + QChar('/')) + newName;
        int keptNew = -1;
        if (!newName.isEmpty()) {
            keptNew = ::open(newPath.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (keptNew < 0)
                err = errno;
        }
        const bool newKept = newName.isEmpty() || (keptNew >= 0 && putOver(newBytes_, keptNew, err));
        if (keptNew >= 0)
            ::close(keptNew);
        if (backup < 0 || !newKept || !copyOver(file, backup, err) ||
            !appendJournal(field("target", path) + field("targetid", fileId(file)) + field("backup", name) +
                               (newName.isEmpty() ? QByteArray() : field("new", newName)),
                           true)) {
            if (!err)
                err = journalError_ ? journalError_ : EIO;
            if (backup >= 0) {
                ::close(backup);
                ::unlink(backupPath.constData());
            }
            if (!newPath.isEmpty())
                ::unlink(newPath.constData());
            ::close(file);
            dropTemp();
            return fail(QStringLiteral("the old text cannot be kept"), err);
        }
    } else if (!readAllOf(file, old, err)) {
        ::close(file);
        dropTemp();
        return fail(QStringLiteral("the file cannot be read"), err);
    }

    if (!(source >= 0 ? copyOver(source, file, err) : putOver(newBytes_, file, err))) {
        int back = 0;
        const bool restored = backup >= 0 ? copyOver(backup, file, back) : putOver(old, file, back);
        ::close(file);
        if (backup >= 0)
            ::close(backup);
        if (!restored) {
            qCWarning(lcPlatform).noquote()
                << "the old text of" << target_ << "could not be written back:" << sysError(back);
            endJournal(true); // the entry and the old text stay: the next start puts it back
            dropTemp();
            return fail(sysError(err) + (backup >= 0 ? QStringLiteral("; the old text is put back at the next start")
                                                     : QStringLiteral("; the old text could not be put back")));
        }
        if (backup >= 0) {
            appendJournal(field("done", "1"), false); // nothing left to put back
            ::unlink(backupPath.constData());
        }
        if (!newPath.isEmpty())
            ::unlink(newPath.constData());
        dropTemp();
        return fail(QString(), err);
    }
    // Written whole: the next start leaves it as it is.
    if (backup >= 0)
        appendJournal(field("done", "1"), false);
    if (::close(file) != 0) {
        const int e = errno;
        qCWarning(lcPlatform).noquote() << "closing" << target_ << "after writing it:" << sysError(e);
    }
    dropTemp(); // the temporary file, then the entry
    if (backup >= 0) {
        ::close(backup);
        ::unlink(backupPath.constData());
    }
    if (!newPath.isEmpty())
        ::unlink(newPath.constData());
    newBytes_.clear();
    return true;
}

void SafeSave::cancel()
{
    done_ = true;
    newBytes_.clear();
    if (mode_ == Mode::Inner) { // the outer save drops the file
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        return;
    }
    dropTemp();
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
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral("\\..*\\.qxsave-[A-Za-z0-9]{12}")),
        QRegularExpression::DotMatchesEverythingOption);
    return re.match(fileName).hasMatch();
}

namespace {

// Reads a file by descriptor whole; false on a read error.
bool readWhole(int fd, QByteArray& out)
{
    int err = 0;
    out.clear();
    return readAllOf(fd, out, err);
}

// A regular file of this user, opened for reading without following a link; -1 otherwise.
int openOwn(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The text a cut-short write in place was writing: kept in the journal, or the save's
// temporary file (only one this user's save made, by its recorded identity).
bool newTextOf(const QString& folder, const QByteArray& suffix, std::map<QByteArray, QByteArray>& fields,
               QByteArray& text)
{
    int fd = -1;
    if (fields.count("new")) {
        if (fields["new"] != kNewPrefix + suffix)
            return false;
        fd = openOwn(native(folder + QChar('/')) + fields["new"]);
    } else if (fields.count("temp") && fields.count("id")) {
        const QByteArray t = fields["temp"];
        if (!isSaveTempName(QFileInfo(QFile::decodeName(t)).fileName()))
            return false;
        fd = openOwn(t);
        if (fd >= 0 && fileId(fd) != fields["id"]) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0)
        return false;
    const bool ok = readWhole(fd, text);
    ::close(fd);
    return ok;
}

// True when file is what a write of neu over old leaves when cut short: the first bytes of the
// new text, then the old text from there on (or only new text, as long as the old one at least).
bool isCutMix(const QByteArray& file, const QByteArray& old, const QByteArray& neu)
{
    qsizetype k = 0;
    const qsizetype n = std::min(file.size(), neu.size());
    while (k < n && file[k] == neu[k])
        ++k;
    const QByteArray rest = file.mid(k);
    return rest == old.mid(k) || (rest.isEmpty() && k >= old.size());
}

// Keeps the old text of target beside it (name.old, name.old2, ...), else in the journal
// folder; the path it is kept at, empty when it could not be kept (the backup then stays).
QString keepOldText(const QString& folder, const QByteArray& backupPath, const QString& target)
{
    const int from = openOwn(backupPath);
    if (from < 0)
        return {};
    const QFileInfo fi(target);
    QString kept;
    for (int i = 1; i <= 20 && kept.isEmpty(); ++i) {
        const QString name = fi.absolutePath() + QChar('/') + fi.fileName() + QStringLiteral(".old") +
                             (i > 1 ? QString::number(i) : QString());
        const int to = ::open(native(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (to < 0) {
            if (errno == EEXIST)
                continue;
            break; // the folder takes no file
        }
        int err = 0;
        const bool ok = copyOver(from, to, err);
        ::close(to);
        if (ok)
            kept = name;
        else
            ::unlink(native(name).constData());
        if (!ok)
            break;
    }
    ::close(from);
    if (!kept.isEmpty()) {
        ::unlink(backupPath.constData());
        return kept;
    }
    // In the journal folder, under a name the next start leaves alone.
    const QString inJournal = folder + QChar('/') + QString::fromLatin1(kKeptPrefix) +
                              QFileInfo(QFile::decodeName(backupPath)).fileName().mid(kBackupPrefix.size()) +
                              QChar('-') + fi.fileName();
    if (::rename(backupPath.constData(), native(inJournal).constData()) == 0)
        return inJournal;
    return {};
}

// The file with this identity in folder (a file renamed, or another name of it), empty when none.
QByteArray findById(const QString& folder, const QByteArray& id)
{
    if (id.isEmpty())
        return {};
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& n : names) {
        const QByteArray p = native(folder + QChar('/') + n);
        if (fileId(AT_FDCWD, p.constData(), AT_SYMLINK_NOFOLLOW) == id)
            return p;
    }
    return {};
}

// A write in place that a kill cut short: the old text back into the file, when the file is
// still exactly what the cut write left. A file changed since, renamed or gone keeps what it
// holds, and the old text is kept beside it. False when nothing could be done (the entry then
// stays for the next start).
bool putBackOldText(const QString& folder, const QByteArray& entryName, std::map<QByteArray, QByteArray>& fields)
{
    const QByteArray suffix = entryName.mid(kEntryPrefix.size());
    QByteArray target = fields["target"];
    const QString shown = QFile::decodeName(target);
    // Only the old text kept for this entry, by its exact name.
    if (fields["backup"] != kBackupPrefix + suffix || !target.startsWith('/'))
        return true;
    const QByteArray backupPath = native(folder + QChar('/')) + fields["backup"];
    const int backup = openOwn(backupPath);
    if (backup < 0) {
        qCWarning(lcPlatform).noquote() << "the old text of" << shown << "that a save cut short is missing";
        return true;
    }
    const auto keep = [&](const QString& where, const QString& why) {
        const QString kept = keepOldText(folder, backupPath, where);
        if (kept.isEmpty()) {
            qCWarning(lcPlatform).noquote() << "cannot keep the old text of" << where << "that a save cut short";
            return false;
        }
        qCWarning(lcPlatform).noquote() << where << why << "; its old text is kept in" << kept;
        g_notes << QStringLiteral("A save of %1 was cut short. %2; it is left as it is, and its old text is "
                                  "kept in %3.")
                       .arg(where, why, kept);
        return true;
    };
    int file = ::open(target.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat st {};
    if (file >= 0 && (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode) || fileId(file) != fields["targetid"])) {
        ::close(file);
        file = -1;
        errno = ENOENT;
    }
    if (file < 0 && errno != ENOENT && errno != ELOOP) { // ELOOP: a link now stands there
        const int err = errno;
        ::close(backup);
        qCWarning(lcPlatform).noquote() << "cannot put back the old text of" << shown
                                        << "that a save cut short:" << sysError(err);
        return false;
    }
    if (file < 0) { // renamed, or only another name of it left
        const QByteArray other = findById(QFileInfo(shown).absolutePath(), fields["targetid"]);
        if (!other.isEmpty())
            file = ::open(other.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (file < 0) {
            ::close(backup);
            return keep(shown, QStringLiteral("The file was renamed, moved or replaced since"));
        }
        target = other;
    }
    const QString now = QFile::decodeName(target);
    QByteArray text, old, neu;
    const bool known = readWhole(file, text) && readWhole(backup, old) && newTextOf(folder, suffix, fields, neu);
    if (known && text == old) { // the write never began
        ::close(file);
        ::close(backup);
        return true;
    }
    // Also the new text whole: the save never said it was done.
    if (!known || (text != neu && !isCutMix(text, old, neu))) {
        ::close(file);
        ::close(backup);
        return keep(now, QStringLiteral("The file was changed since"));
    }
    int err = 0;
    const bool ok = copyOver(backup, file, err);
    ::close(file);
    ::close(backup);
    if (!ok) {
        qCWarning(lcPlatform).noquote() << "cannot put back the old text of" << now
                                        << "that a save cut short:" << sysError(err);
        return false;
    }
    qCInfo(lcPlatform).noquote() << "put back the old text of" << now << "whose save was cut short";
    g_notes << QStringLiteral("A save of %1 was cut short; its old text was put back.").arg(now);
    return true;
}

// The temporary file that an entry names, when it is one a save of this user made. False when
// it could not be removed.
bool removeTemp(std::map<QByteArray, QByteArray>& fields, QStringList& removed)
{
    const bool keep = fields.count("keep") != 0;
    const QByteArray t = fields["temp"];
    const QString temp = QFile::decodeName(t);
    // Exactly the name the save gave it.
    if (temp.isEmpty() || native(temp) != t || !QDir::isAbsolutePath(temp) ||
        !isSaveTempName(QFileInfo(temp).fileName()))
        return true;
    struct stat st {};
    if (::lstat(t.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return true;
    // The file the save made; one killed before it could give the identity had written nothing.
    const auto id = fields.find("id");
    if (id != fields.end() ? id->second != fileId(AT_FDCWD, t.constData(), AT_SYMLINK_NOFOLLOW) : st.st_size != 0)
        return true;
    if (keep && st.st_size > 0) {
        // A file written as it came (a recording) that a kill cut short: what it holds is kept
        // under a name of its own; the file it was to replace stays as it was.
        const QFileInfo fi(temp);
        const QString name = fi.fileName().mid(1, fi.fileName().size() - 1 - kTempMark.size() - kTempTail);
        const QString stem = fi.absolutePath() + QChar('/') + name + QStringLiteral(".cut-short");
        for (int i = 1; i < 100; ++i) {
            const QString kept = i > 1 ? stem + QString::number(i) : stem;
            struct stat ks {};
            if (::lstat(native(kept).constData(), &ks) == 0)
                continue;
            if (::rename(t.constData(), native(kept).constData()) != 0)
                break;
            qCWarning(lcPlatform).noquote()
                << "writing" << name << "was cut short; what was written is kept in" << kept;
            g_notes << QStringLiteral("Writing %1 was cut short: that file is as it was before, and what was written "
                                      "is kept in %2.")
                           .arg(fi.absolutePath() + QChar('/') + name, kept);
            return true;
        }
    }
    if (::unlink(t.constData()) != 0) {
        const int err = errno;
        qCWarning(lcPlatform).noquote() << "cannot remove" << temp
                                        << "left by a save that did not end:" << sysError(err);
        return false;
    }
    removed << temp;
    qCInfo(lcPlatform).noquote() << "removed" << temp << "left by a save that did not end";
    return true;
}

// True when the two files hold the same bytes.
bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    const int fa = ::open(a.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    const int fb = ::open(b.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat sa {
    }, sb{};
    bool same = fa >= 0 && fb >= 0 && ::fstat(fa, &sa) == 0 && ::fstat(fb, &sb) == 0 && S_ISREG(sa.st_mode) &&
                sa.st_size == sb.st_size;
    char pa[64 * 1024], pb[sizeof pa];
    for (off_t at = 0; same && at < sa.st_size;) {
        const ssize_t n = ::pread(fa, pa, sizeof pa, at);
        same = n > 0 && ::pread(fb, pb, size_t(n), at) == n && std::memcmp(pa, pb, size_t(n)) == 0;
        at += std::max<ssize_t>(n, 0);
    }
    if (fa >= 0)
        ::close(fa);
    if (fb >= 0)
        ::close(fb);
    return same;
}

// A file written as it came into itself (a recording) that a kill cut short: it keeps what was
// written, and its old bytes are kept beside it. False when they could not be kept (the entry
// then stays for the next start).
bool keepGrownOld(const QString& folder, const QByteArray& entryName, std::map<QByteArray, QByteArray>& fields)
{
    const QByteArray target = fields["grown"];
    // Only the copy made for this entry, by its exact name.
    if (fields["keptold"] != kBackupPrefix + entryName.mid(kEntryPrefix.size()) || !target.startsWith('/'))
        return true;
    const QByteArray backupPath = native(folder + QChar('/')) + fields["keptold"];
    struct stat st {};
    if (::lstat(backupPath.constData(), &st) != 0)
        return true; // never made whole, or dropped at the end
    const QString shown = QFile::decodeName(target);
    if (sameBytes(target, backupPath)) { // the writing never began
        ::unlink(backupPath.constData());
        return true;
    }
    const QString kept = keepOldText(folder, backupPath, shown);
    if (kept.isEmpty()) {
        qCWarning(lcPlatform).noquote() << "cannot keep the old bytes of" << shown << "whose writing was cut short";
        return false;
    }
    qCWarning(lcPlatform).noquote() << "writing" << shown << "was cut short; its old bytes are kept in" << kept;
    g_notes << QStringLiteral("Writing %1 was cut short: it holds what was written until then, and its old content "
                              "is kept in %2.")
                   .arg(shown, kept);
    return true;
}

} // namespace

QStringList startSaveJournal(const QString& folder)
{
    g_journal = folder;
    g_notes.clear();
    QStringList removed;
    if (folder.isEmpty())
        return removed;
    const QByteArray f = native(folder);
    const auto unprotected = [&](int err) {
        g_notes << QStringLiteral("The folder %1 cannot be used (%2): a file written in place whose save is cut "
                                  "short cannot be put back at the next start.")
                       .arg(folder, sysError(err));
    };
    if (!QFileInfo(folder).isDir()) {
        QDir().mkpath(QFileInfo(folder).path());
        if (::mkdir(f.constData(), 0700) != 0 && errno != EEXIST) {
            const int err = errno;
            qCWarning(lcPlatform).noquote() << "no save journal in" << folder + QChar(':') << sysError(err);
            unprotected(err);
            g_journal.clear();
            return removed;
        }
    }
    if (::access(f.constData(), W_OK | X_OK) != 0) { // each save's entry warns again
        const int err = errno;
        qCInfo(lcPlatform).noquote() << "the save journal" << folder << "takes no entry:" << sysError(err);
        unprotected(err);
    }
    const QString entryPattern = QString::fromLatin1(kEntryPrefix) + QChar('*');
    const QStringList entries = QDir(folder).entryList({entryPattern}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& e : entries) {
        const QByteArray name = native(e);
        const QByteArray entry = f + '/' + name;
        const int fd = ::open(entry.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !lockEntry(fd, false)) { // a save that still runs
            ::close(fd);
            continue;
        }
        QByteArray bytes;
        int err = 0;
        if (st.st_size > 64 * 1024 || !readAllOf(fd, bytes, err))
            bytes.clear();
        std::map<QByteArray, QByteArray> fields = fieldsOf(bytes);
        bool keep = false;
        if (fields.count("grown") && !keepGrownOld(folder, name, fields))
            keep = true;
        if (fields.count("backup") && !fields.count("done"))
            keep = !putBackOldText(folder, name, fields);
        if (fields.count("temp") && !removeTemp(fields, removed))
            keep = true;
        if (!keep) {
            if (fields.count("backup") && fields["backup"] == kBackupPrefix + name.mid(kEntryPrefix.size()))
                ::unlink((f + '/' + fields["backup"]).constData());
            if (fields.count("new") && fields["new"] == kNewPrefix + name.mid(kEntryPrefix.size()))
                ::unlink((f + '/' + fields["new"]).constData());
            ::unlink(entry.constData());
        }
        ::close(fd);
    }
    // Old and new texts whose entry is gone (a kill after the entry was removed).
    const QStringList patterns{QString::fromLatin1(kBackupPrefix) + QChar('*'),
                               QString::fromLatin1(kNewPrefix) + QChar('*')};
    for (const QString& b : QDir(folder).entryList(patterns, QDir::Files | QDir::Hidden | QDir::System)) {
        const QByteArray name = native(b);
        struct stat st {};
        const qsizetype prefix =
            b.startsWith(QString::fromLatin1(kNewPrefix)) ? kNewPrefix.size() : kBackupPrefix.size();
        if (QFileInfo::exists(folder + QChar('/') + QString::fromLatin1(kEntryPrefix) + b.mid(prefix)))
            continue;
        const QByteArray path = f + '/' + name;
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlink(path.constData());
    }
    return removed;
}

bool OldBytesKept::keep(const QString& path, int fd)
{
    done();
    error_.clear();
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error_ = sysError(errno);
        return false;
    }
    if (st.st_size == 0)
        return true; // nothing to keep
    const QFileInfo fi(path);
    const QString target = fi.canonicalFilePath().isEmpty() ? absolute(path) : fi.canonicalFilePath();
    target_ = target;
    int err = 0;
    // In the journal, listed in a locked entry that the next start finds after a kill.
    if (!g_journal.isEmpty()) {
        QByteArray entry = native(g_journal + QChar('/')) + kEntryPrefix + "XXXXXX";
        entryFd_ = ::mkostemp(entry.data(), O_CLOEXEC);
        err = errno;
        if (entryFd_ >= 0)
            entry_ = QFile::decodeName(entry);
        if (entryFd_ >= 0 && lockEntry(entryFd_, true)) {
            const QByteArray name = kBackupPrefix + entry.mid(entry.lastIndexOf('/') + 1 + kEntryPrefix.size());
            const QByteArray copy = native(g_journal + QChar('/')) + name;
            const int to = ::open(copy.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (to >= 0) {
                copy_ = QFile::decodeName(copy);
                const QByteArray fields =
                    field("grown", native(target)) + field("targetid", fileId(fd)) + field("keptold", name);
                const bool ok = copyWhole(fd, to, err) &&
                                writeAll(entryFd_, fields.constData(), fields.size(), 0, err) &&
                                (::fsync(entryFd_) == 0 || (err = errno, false));
                ::close(to);
                if (ok)
                    return true;
            } else {
                err = errno;
            }
            qCWarning(lcPlatform).noquote()
                << "the old bytes of" << target << "cannot be kept in the save journal:" << sysError(err);
        }
        done();
    }
    // Beside the file, under a name of its own.
    const int from = ::open(native(target).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    for (int i = 1; i <= 20 && from >= 0; ++i) {
        const QString name = target + QStringLiteral(".old") + (i > 1 ? QString::number(i) : QString());
        const int to = ::open(native(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (to < 0 && errno == EEXIST)
            continue;
        if (to < 0) {
            err = errno;
            break;
        }
        const bool ok = copyWhole(from, to, err);
        ::close(to);
        if (ok) {
            copy_ = name;
            ::close(from);
            return true;
        }
        ::unlink(native(name).constData());
        break;
    }
    if (from >= 0)
        ::close(from);
    else
        err = errno;
    error_ = QStringLiteral("its old content cannot be kept until the new one is written: %1").arg(sysError(err));
    qCWarning(lcPlatform).noquote() << target << error_;
    return false;
}

QString OldBytesKept::keepBeside()
{
    QString kept;
    if (!copy_.isEmpty() && !entry_.isEmpty()) {
        kept = keepOldText(g_journal, native(copy_), target_);
        if (kept.isEmpty())
            qCWarning(lcPlatform).noquote() << "cannot keep the old bytes of" << target_ << "beside it";
        else
            copy_.clear(); // moved: no longer the journal's
    } else if (!copy_.isEmpty()) {
        kept = copy_; // beside the file already
        copy_.clear();
    }
    if (!kept.isEmpty())
        qCWarning(lcPlatform).noquote() << "writing" << target_ << "ended short; its old bytes are kept in" << kept;
    done();
    return kept;
}

void OldBytesKept::done()
{
    if (!copy_.isEmpty())
        ::unlink(native(copy_).constData());
    if (!entry_.isEmpty())
        ::unlink(native(entry_).constData()); // while still locked
    if (entryFd_ >= 0)
        ::close(entryFd_);
    entryFd_ = -1;
    copy_.clear();
    entry_.clear();
}

QStringList saveJournalNotes() { return g_notes; }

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
