#pragma once
// The echoscope object against the emulated echoscope on a fake clock.
#include "emu_fixture.h"
#include "k_trebo.h"
#include "qx_dialogs.h"
#include "qx_ftdi_echoscope.h"

#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

// What the device window would do, recorded.
struct FakeWindow : trebo_window_hooks {
    bool mcinfo_result = true;
    bool doubleshot = false;
    bool visible = false;
    int mcinfo_calls = 0;
    std::vector<int32_t> shown;
    std::vector<uint8_t> trigger_choices;
    TTrebo* t = nullptr;

    bool get_mcinfo() override
    {
        ++mcinfo_calls;
        return t && t->get_MCinfos() && mcinfo_result;
    }
    bool double_shot() const override { return doubleshot; }
    bool window_visible() const override { return visible; }
    void messung_anzeigen(int32_t anzin) override { shown.push_back(anzin); }
    void set_trigger_choice(uint8_t triggerset) override { trigger_choices.push_back(triggerset); }
};

struct TreboTest : EmuTest {
    qx::ScriptedResponder responder;
    qx::ScopedResponder scoped{&responder};
    qx::ftdi::EmuEchoscope scope;
    qx::ftdi::EmuChannel* a = nullptr;
    qx::ftdi::EmuChannel* b = nullptr;
    std::unique_ptr<TTrebo> t;
    int changes = 0;
    std::vector<std::pair<bool, QString>> notices;
    std::function<void(bool, const QString&)> saved_notice =
        std::exchange(TTrebo::recycle_notice, [this](bool v, const QString& txt) { notices.emplace_back(v, txt); });

    // The adapter is plugged in before the object exists, as at program start.
    void SetUp() override
    {
        std::tie(a, b) = scope.install(emu);
        make();
    }

    void make()
    {
        t = std::make_unique<TTrebo>();
        t->ontrebochange = [this](qx::Component*) { ++changes; };
    }

    void TearDown() override { TTrebo::recycle_notice = saved_notice; }

    // The working set as the device window prepares it: one HF slot (or HF and TGC), internal
    // trigger unless asked, 100 µs PRT, samples per slot danz at sample-rate index rate.
    void setup(int danz = 500, int nslot = 1, int trigger = 0, int rate = 1, int spl = 50)
    {
        auto& s = paraset.syncpara;
        s = r_syncpara{};
        s.danz = uint16_t(danz);
        s.samplerate = uint8_t(rate);
        s.prt = 100;
        s.sc_anz = uint8_t(nslot);
        s.sc_cha[1] = 2;
        s.sc_cha[2] = 3;
        s.sc_rt[1] = 0;
        s.sc_rt[2] = 0;
        s.triggerset = uint8_t(trigger);
        paraset.headarr.spl = float(spl);
        t->Tarr->para2byte(true, &bytepara, &s);
        t->Tarr->para2head(&paraset);
    }

    int frameBytes(bool async) const { return scope.frameBytes(async); }
    int lines() const { return t->Tarr->datarr.wpos; }
};
