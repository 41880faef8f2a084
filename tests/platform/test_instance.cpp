#include "qx_instance.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs body in a forked child and returns its exit code.
template <class F> int inChild(F body)
{
    pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int childTry(const QString& name)
{
    qx::InstanceLock l;
    return static_cast<int>(l.tryAcquire(name));
}

struct LockDirFixture : ::testing::Test {
    QTemporaryDir dir;
    void SetUp() override { qx::setInstanceLockDir(dir.path()); }
    void TearDown() override { qx::setInstanceLockDir({}); }
};

} // namespace

using Instance = LockDirFixture;

TEST_F(Instance, SecondHolderIsRefusedUntilTheFirstEnds)
{
    const int busy = static_cast<int>(qx::InstanceLockResult::Busy);
    const int acquired = static_cast<int>(qx::InstanceLockResult::Acquired);

    qx::InstanceLock first;
    ASSERT_EQ(first.tryAcquire("Quarvix"), qx::InstanceLockResult::Acquired);
    EXPECT_EQ(first.tryAcquire("Quarvix"), qx::InstanceLockResult::Acquired); // again: still ours

    // Another process, and another holder in this process, are refused; other names are free.
    EXPECT_EQ(inChild([] { return childTry("Quarvix"); }), busy);
    qx::InstanceLock second;
    EXPECT_EQ(second.tryAcquire("Quarvix"), qx::InstanceLockResult::Busy);
    EXPECT_EQ(second.tryAcquire("Other/Title"), qx::InstanceLockResult::Acquired);

    first.release();
    EXPECT_EQ(inChild([] { return childTry("Quarvix"); }), acquired);
}

TEST_F(Instance, SystemReleasesTheLockOfAnEndedProcess)
{
    // The child takes the lock and ends without releasing it.
    EXPECT_EQ(inChild([] {
                  auto* l = new qx::InstanceLock; // never freed: the process just ends
                  return static_cast<int>(l->tryAcquire("Quarvix"));
              }),
              static_cast<int>(qx::InstanceLockResult::Acquired));
    qx::InstanceLock l;
    EXPECT_EQ(l.tryAcquire("Quarvix"), qx::InstanceLockResult::Acquired);
}

TEST(InstanceNoFolder, MissingFolderFailsWithoutBlocking)
{
    qx::setInstanceLockDir("/nonexistent-qx-folder");
    qx::InstanceLock l;
    EXPECT_EQ(l.tryAcquire("Quarvix"), qx::InstanceLockResult::Failed);
    EXPECT_FALSE(l.held());
    qx::setInstanceLockDir({});
}

// Two sessions of one user, one with XDG_RUNTIME_DIR and one without it (a desktop login and a
// remote shell, each with its own environment), find the same lock.
TEST(InstanceDefaultFolder, EverySessionOfAUserFindsTheSameLock)
{
    qx::setInstanceLockDir({});
    QTemporaryDir runtime, otherHome;
    const QString name = QStringLiteral("quarvix-session-test-%1").arg(::getpid());
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    const QString dir = qx::instanceLockDir();
    qx::InstanceLock first;
    ASSERT_EQ(first.tryAcquire(name), qx::InstanceLockResult::Acquired);
    const int other = inChild([&] {
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        qputenv("HOME", otherHome.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", otherHome.path().toUtf8());
        if (qx::instanceLockDir() != dir)
            return 100;
        return childTry(name);
    });
    EXPECT_EQ(other, static_cast<int>(qx::InstanceLockResult::Busy));
    first.release();
    QFile::remove(dir + "/" + name + ".lock");
    if (!oldRuntime.isNull())
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
}
