#pragma once
// The settings store's tests: a program folder with the executable "quarvix" in a temporary
// tree, the per-user config folder pointed into the same tree, and scripted dialogs. TearDown
// puts the version record file, the config folder and the expert-mode source back.
#include "file_test_util.h"
#include "qx_dialogs.h"
#include "qx_version.h"
#include "vq_reg.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class SettingsFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        prog = root.filePath("prog") + "/";
        QDir().mkpath(prog);
        exe = prog + "quarvix";
        filetest::writeAll(exe, "");
        qx::setVersionRecordFile(exe);
        oldXdg = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", root.filePath("xdg").toUtf8());
        userDir = root.filePath("xdg") + "/quarvix/";
    }
    void TearDown() override
    {
        qx::setVersionRecordFile(QString());
        qputenv("XDG_CONFIG_HOME", oldXdg);
        vq::set_koenner_source(nullptr);
    }
    // A store as one program start sees it.
    std::unique_ptr<vq::oreg_tool> start(bool programFolderWritable = true)
    {
        auto s = std::make_unique<vq::oreg_tool>();
        s->set_executable(exe);
        if (!programFolderWritable)
            s->can_write = [this](const QString& f) { return !f.startsWith(prog); };
        s->init();
        return s;
    }

    QTemporaryDir root;
    QString prog, exe, userDir;
    QByteArray oldXdg;
    qx::ScriptedResponder dialogs;
    qx::ScopedResponder scope{&dialogs};
};
