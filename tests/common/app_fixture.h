// The whole program against a temporary program folder: settings store in that folder, the
// emulated adapter list, a fake clock and scripted dialog answers. Every fixture that starts the
// program derives from it and calls start-up itself; TearDown ends the program and puts every
// program-wide global back to its start value, so tests run in any order in one process.
#pragma once

#include "k_pages.h"
#include "qx_application.h"
#include "qx_clock.h"
#include "qx_dialogs.h"
#include "qx_ftdi_emu.h"
#include "u_ctcalc.h"
#include "u_diaenv.h"
#include "u_dias.h"
#include "u_messen.h"
#include "u_sfsmessen.h"
#include "u_xyz.h"
#include "uf_bmode.h"
#include "uf_def.h"
#include "uf_main.h"
#include "vq_format.h"
#include "vq_persist.h"
#include "vq_reg.h"
#include "vq_special.h"
#include "vqtools.h"
#include "vqvar.h"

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
        main_pages = main_pages_t{};
        dias_pages = dias_pages_t{};
        sfs_hooks = sfs_hooks_t{};
        // The scan counters the CT and the sound field runs share, as at program start.
        TCtCalc& scan = ctcalc();
        scan.wanz = scan.awanz = scan.apanz = 0;
        scan.ct_canceled = false;
        scan.startz = -1.0;
        diaenv = TDiaEnv{};
        def_trace = nullptr;
        sc_scanstate = nullptr;
        vq::preview_modal = nullptr;
        vq::Printer().UseSystemPrinters();
        quiet = false;
        koenner = false;
        qx::setApplicationTitle({});
        // The replay file of each mode, as at program start (a test may choose others).
        simdat_amode = QStringLiteral("simamode.qarr");
        simdat_bmode = QStringLiteral("simbmode.qarr");
        simdat_mmode = QStringLiteral("simmmode.qarr");
        simdat_ctmode = QStringLiteral("simctmode.qarr");
        xbmode = false;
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
