// The whole program against a temporary program folder: settings store in that folder, the
// emulated adapter list, a fake clock and scripted dialog answers. Tests derive from it, call
// start-up themselves and reset their own globals after AppFixture::TearDown.
#pragma once

#include "qx_application.h"
#include "qx_clock.h"
#include "qx_dialogs.h"
#include "qx_ftdi_emu.h"
#include "u_messen.h"
#include "uf_def.h"
#include "uf_main.h"
#include "vq_format.h"
#include "vq_persist.h"
#include "vq_reg.h"
#include "vqtools.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        vqtools_init();
        old_oreg = oreg;
        oreg = new vq::oreg_tool;
        oreg->set_executable(dir.filePath("quarvix"));
        vq::set_persist_store(oreg);
        QDir().mkpath(dir.filePath("data"));
    }
    void TearDown() override
    {
        stop();
        def_modules = def_modules_t{};
        quiet = false;
        qx::setApplicationTerminated(false);
        vq::set_persist_store(old_oreg);
        delete oreg;
        oreg = old_oreg;
    }
    void stop()
    {
        if (!f_main)
            return;
        f_main->Close();
        Tf_main* m = f_main;
        m->save2ini = false;
        m->Free();
        f_main = nullptr;
    }

    QTemporaryDir dir;
    vq::oreg_tool* old_oreg = nullptr;
    qx::ScriptedResponder answers;
    qx::ScopedResponder scope{&answers};
    qx::ftdi::EmuFtdi emu;
    qx::ftdi::ScopedFtdiBackend backend{&emu};
    qx::FakeClock fake;
    qx::ScopedClock clk{&fake};
    vq::ScopedDecimalSeparator sep{QLatin1Char('.')};
};
