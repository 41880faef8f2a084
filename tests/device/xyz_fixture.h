#pragma once
// The scanner on an emulated controller, with a view that records what the windows would show.
#include "emu_fixture.h"
#include "k_xyz.h"
#include "qx_ftdi_emu_scanner.h"
#include "vq_format.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

struct RecordingView : Txyz_view {
    bool visible = true;
    std::string error, usbinfo, version;
    uint32_t errorColour = 0;
    std::map<int, std::pair<std::string, std::string>> position;
    std::map<int, std::pair<uint32_t, uint32_t>> switches;
    std::map<int, bool> fix;
    std::map<int, int> reduce;
    int allcurrent = -2, mcstate = -2;
    int busyShown = 0;
    bool usbopen = false;

    bool test_visible() override { return visible; }
    void show_usbopen(bool o) override { usbopen = o; }
    void show_error(const std::string& t, uint32_t c) override { error = t, errorColour = c; }
    void show_usbinfo(const std::string& t) override { usbinfo = t; }
    void show_position(int a, const std::string& mm, const std::string& nm) override { position[a] = {mm, nm}; }
    void show_switches(int a, uint32_t m, uint32_t p) override { switches[a] = {m, p}; }
    void show_fix(int a, bool on) override { fix[a] = on; }
    void show_reduce(int a, int i) override { reduce[a] = i; }
    void show_allcurrent(int i) override { allcurrent = i; }
    void show_mcstate(int i) override { mcstate = i; }
    void show_version(const std::string& t) override { version = t; }
    void show_busy(bool v, const std::string&, const std::string&) override { busyShown += v ? 1 : 0; }
};

struct XyzTest : EmuTest {
    vq::ScopedDecimalSeparator dec{QChar('.')};
    qx::ftdi::EmuScanner sc; // outlives the scanner object, which still talks to it when freed
    qx::ftdi::EmuChannel* ch = nullptr;
    RecordingView view;
    std::unique_ptr<Txyz> x;

    void SetUp() override
    {
        emu.addDevice("AB01", "RORERU");
        ch = &emu.addDevice("VQCT0001", "VQCT scanner");
        sc.attach(*ch);
        x = std::make_unique<Txyz>();
        x->view = &view;
    }
    void TearDown() override { x.reset(); }

    // Opens with the controller check; the bytes of the check are forgotten.
    void openScanner()
    {
        ASSERT_TRUE(x->open(true));
        forget();
    }
    // The scanner's adapter pulled out (its entry leaves the list, its handle dies) and
    // plugged in again (a new entry at the end of the list, the same controller behind it).
    void pull() { emu.removeChannel(ch); }
    void replug()
    {
        ch = &emu.addDevice("VQCT0001", "VQCT scanner");
        sc.attach(*ch);
    }
    // The scanner closed and every adapter gone; then the first one plugged in again before a
    // fresh controller.
    void startAnew()
    {
        x->close();
        emu.clearDevices();
        sc = qx::ftdi::EmuScanner{};
        ch = &emu.addDevice("VQCT0001", "VQCT scanner");
        sc.attach(*ch);
    }
    void forget()
    {
        ch->written.clear();
        sc.commands.clear();
        sc.data.clear();
    }
    // Written bytes with runs of status polls (100) folded into one.
    std::vector<int> foldedWritten() const
    {
        std::vector<int> out;
        for (uint8_t b : ch->written)
            if (!(b == 100 && !out.empty() && out.back() == 100))
                out.push_back(b);
        return out;
    }
};
