/*
 * Checks the shared helpers of the vqtools library: initialisation of the global API object and
 * the two file dialog states, how the save and select helpers build each dialog's title, folder
 * and filter, the refusal of a second program instance, and the raising of a minimised window. A
 * qx::ScriptedResponder installed through qx::ScopedResponder answers dialogs and message boxes in
 * call order and records what each one was shown, so the tests read the requests back from it. The
 * instance test forks a process that holds the lock and steps in turn with it over two pipes.
 */
#include "vqtools.h"

#include "qx_application.h"
#include "qx_instance.h"
#include "vq_api.h"

#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

// A second vqtools_init keeps the same three pointers, so calling it more than once creates no new
// objects.
TEST(Vqtools, InitTwiceCreatesNothingNew)
{
    vqtools_init();
    o_api* api = oapi;
    qx::FileDialogState* save = SaveDialog;
    qx::FileDialogState* open = OpenDialog;
    ASSERT_NE(api, nullptr);
    ASSERT_NE(save, nullptr);
    ASSERT_NE(open, nullptr);
    EXPECT_NE(save, open);
    vqtools_init();
    EXPECT_EQ(oapi, api);
    EXPECT_EQ(SaveDialog, save);
    EXPECT_EQ(OpenDialog, open);
    EXPECT_FALSE(oldzoomversion);
}

TEST(Vqtools, SharedDialogsFilterTitleAndFolder)
{
    vqtools_init();
    qx::ScriptedResponder r;
    // Each answer is an accepted flag and a path, used in call order; the third is a cancel, so
    // that save_to2 returns an empty string.
    r.fileAnswers = {{true, "/data/a.para"}, {true, "/data/b"}, {false, {}},       {true, "/data/c"},
                     {true, "/data/d"},      {true, "/data/e"}, {true, "/data/f"}, {true, "/data/g"}};
    qx::ScopedResponder scope(&r);

    EXPECT_EQ(save_to2("save parameters", "/data", "*.para"), "/data/a.para");
    EXPECT_EQ(save_to2("keep", "", " "), "/data/b"); // blank keeps the previous filter
    EXPECT_EQ(save_to2("all", "/x", ""), "");        // cancelled
    EXPECT_EQ(save_to("/y", "*.dat"), "/data/c");    // keeps the previous title
    EXPECT_EQ(save_to("/y", " "), "/data/d");        // blank is an ordinary ext here
    EXPECT_EQ(select_file2("Select preset file", "/p", "*.ini"), "/data/e");
    EXPECT_EQ(select_file("", ""), "/data/f");
    // a file kind named in the filter, the title kept
    EXPECT_EQ(select_file("/s", "*.qarr", "Simulation file: A-scan recording"), "/data/g");

    // Each recorded filter pairs a description with a pattern and appends "*.*|*.*"; the
    // description is the ext itself, or the third argument of select_file when one is given. An
    // empty folder becomes qx_programpath(), an empty ext gives only "*.*|*.*", and a blank " "
    // keeps the last filter in save_to2 but is taken literally by save_to.
    ASSERT_EQ(r.files.size(), 8u);
    struct Expect {
        qx::FileDialogKind kind;
        const char* title;
        QString dir;
        const char* filter;
    };
    const Expect ex[] = {
        {qx::FileDialogKind::Save, "save parameters", "/data", "*.para|*.para|*.*|*.*"},
        {qx::FileDialogKind::Save, "keep", qx_programpath(), "*.para|*.para|*.*|*.*"},
        {qx::FileDialogKind::Save, "all", "/x", "*.*|*.*"},
        {qx::FileDialogKind::Save, "all", "/y", "*.dat|*.dat|*.*|*.*"},
        {qx::FileDialogKind::Save, "all", "/y", " | |*.*|*.*"},
        {qx::FileDialogKind::Open, "Select preset file", "/p", "*.ini|*.ini|*.*|*.*"},
        {qx::FileDialogKind::Open, "Select preset file", qx_programpath(), "*.*|*.*"},
        {qx::FileDialogKind::Open, "Select preset file", "/s", "Simulation file: A-scan recording|*.qarr|*.*|*.*"},
    };
    for (size_t i = 0; i < 8; ++i) {
        const auto& [kind, st] = r.files[i];
        EXPECT_EQ(kind, ex[i].kind) << i;
        EXPECT_EQ(st.title, ex[i].title) << i;
        EXPECT_EQ(st.initialDir, ex[i].dir) << i;
        EXPECT_EQ(st.filter, ex[i].filter) << i;
    }
    EXPECT_TRUE(qx_programpath().endsWith("/"));
}

TEST(Vqtools, SecondInstanceIsRefusedWithMessage)
{
    QTemporaryDir dir;
    qx::setInstanceLockDir(dir.path());
    // The title carries the process id and the lock folder is a fresh temporary one, so runs side
    // by side use different locks.
    qx::setApplicationTitle(QStringLiteral("QxDoppel%1").arg(::getpid()));
    qx::ScriptedResponder r;
    qx::ScopedResponder scope(&r);

    // Another process of the same title and user runs and holds the lock.
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const QString title = qx::applicationTitle();
    // The child takes the lock, reports the result over ready and keeps the lock until the parent
    // writes to done; reading ready first makes sure the lock is held before check_doppelstart
    // runs.
    const pid_t pid = ::fork();
    if (pid == 0) {
        qx::InstanceLock other;
        char c = other.tryAcquire(title) == qx::InstanceLockResult::Acquired ? '1' : '0';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(done[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, '1');

    // true means another instance holds the lock, and exactly one OK message box names the title.
    EXPECT_TRUE(check_doppelstart());
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].text, title + " is already running!!!!!");
    EXPECT_EQ(r.messages[0].buttons, qx::mbOK);

    // Once that process has ended, this one is the first instance and runs silently.
    (void)!::write(done[1], &c, 1);
    ::waitpid(pid, nullptr, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        ::close(fd);
    EXPECT_FALSE(check_doppelstart());
    EXPECT_EQ(r.messages.size(), 1u);

    // Clearing the title and the lock folder keeps later tests from using this test's values.
    qx::setApplicationTitle({});
    qx::setInstanceLockDir({});
}

TEST(Vqtools, ForceForegroundWindowRestoresAndActivates)
{
    // A null window gives false. Showing and then minimising the widget gives a window that must
    // be restored; activation arrives only after qx::processMessages, and the second call then
    // returns true.
    EXPECT_FALSE(ForceForegroundWindow(nullptr));
    QWidget w;
    w.show();
    w.showMinimized();
    ForceForegroundWindow(&w);
    EXPECT_FALSE(w.isMinimized());
    EXPECT_TRUE(w.isVisible());
    // The window system completes the activation with the next messages.
    qx::processMessages();
    EXPECT_TRUE(w.isActiveWindow());
    EXPECT_TRUE(ForceForegroundWindow(&w));
}
