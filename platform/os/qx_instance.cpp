#include "qx_instance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qx {

namespace {
QString g_lockDir;

// The name as one file name: no folder separators, never empty or a dot name.
QString lockFileName(const QString& name)
{
    QString n = name;
    n.replace(QChar('/'), QChar('_'));
    n.replace(QChar('\0'), QChar('_'));
    if (n.isEmpty() || n.startsWith(QChar('.')))
        n.prepend(QStringLiteral("quarvix_"));
    return n + QStringLiteral(".lock");
}
} // namespace

QString instanceLockDir()
{
    if (!g_lockDir.isEmpty())
        return g_lockDir;
    // One place per user whatever the session's environment says ($HOME, XDG_RUNTIME_DIR,
    // XDG_CONFIG_HOME differ between a desktop login and a remote shell): the home folder of
    // the user's account.
    QString home;
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        home = QFile::decodeName(pw->pw_dir);
    if (home.isEmpty())
        home = QDir::homePath();
    const QString dir = home + QStringLiteral("/.config/quarvix");
    const QByteArray d = QFile::encodeName(dir);
    if (!QDir(dir).exists()) {
        QDir().mkpath(QFileInfo(dir).path());
        ::mkdir(d.constData(), 0700);
    }
    return dir;
}

void setInstanceLockDir(const QString& dir) { g_lockDir = dir; }

InstanceLockResult InstanceLock::tryAcquire(const QString& name)
{
    if (fd_ >= 0)
        return InstanceLockResult::Acquired;
    const QByteArray path = QFile::encodeName(instanceLockDir() + QChar('/') + lockFileName(name));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return InstanceLockResult::Failed;
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? InstanceLockResult::Busy : InstanceLockResult::Failed;
    }
    fd_ = fd;
    return InstanceLockResult::Acquired;
}

void InstanceLock::release()
{
    if (fd_ >= 0) {
        ::close(fd_); // closing the only descriptor drops the lock
        fd_ = -1;
    }
}

} // namespace qx
