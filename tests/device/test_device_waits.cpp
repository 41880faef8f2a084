// The window keeps answering while a device is awaited: with devices that answer late (on the
// fake clock), an event posted to the window as each wait begins is handled before that wait
// ends, the answers are still the devices' own, and a handler run during a wait cannot put a
// command of its own between a command and its answer; while it connects or retries, the
// status line says what it waits for.
#include "k_trebo.h"
#include "k_waitnotice.h"
#include "k_xyz.h"
#include "qx_dialogs.h"
#include "qx_ftdi_echoscope.h"
#include "qx_ftdi_emu_scanner.h"
#include "trebo_arr.h"
#include "xyz_fixture.h"

#include <QMetaObject>
#include <QWidget>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace qx::ftdi;

namespace {

constexpr int64_t kLate = 300000; // every answer 300 ms late

// Puts a device behind a slow line: what the host writes reaches the device kLate later (so
// every answer comes late), and each write or ready-line change is reported as a wait begins.
struct LateLine final : EmuDeviceModel {
    EmuDeviceModel* inner = nullptr;
    std::function<void(int64_t due)> waitBegins;
    std::deque<std::pair<int64_t, std::vector<uint8_t>>> held;

    void onWrite(EmuChannel& ch, const uint8_t* data, size_t n) override
    {
        const int64_t due = qx::nowMicros() + kLate;
        held.emplace_back(due, std::vector<uint8_t>(data, data + n));
        if (waitBegins)
            waitBegins(due);
        (void)ch;
    }
    void onTick(EmuChannel& ch, int64_t now) override
    {
        while (!held.empty() && held.front().first <= now) {
            const std::vector<uint8_t> b = std::move(held.front().second);
            held.pop_front();
            inner->onWrite(ch, b.data(), b.size());
        }
        inner->onTick(ch, now);
    }
    // A reset pulse: the controller is ready again kLate after RTS is set once more.
    void onRts(EmuChannel& ch, bool set) override
    {
        inner->onRts(ch, set);
        if (set && inReset && waitBegins)
            waitBegins(qx::nowMicros() + kLate);
        inReset = !set;
    }
    bool inReset = false;
    void onBitMode(EmuChannel& ch, UCHAR mask, UCHAR mode) override { inner->onBitMode(ch, mask, mode); }
    void onReset(EmuChannel& ch, const std::string& call) override { inner->onReset(ch, call); }
    void onPurge(EmuChannel& ch, ULONG mask) override { inner->onPurge(ch, mask); }
};

} // namespace

struct DeviceWaitTest : XyzTest {
    qx::ScriptedResponder responder;
    qx::ScopedResponder scoped{&responder};
    std::function<void(bool, const QString&)> savedNotice =
        std::exchange(TTrebo::recycle_notice, [](bool, const QString&) {});
    EmuEchoscope scope;
    LateLine scannerLine, scopeLine;
    std::unique_ptr<TTrebo> t;
    QWidget window;
    // Each wait: when the answer is due, and when the event posted as it began was handled.
    struct Wait {
        int64_t due = 0;
        int64_t handled = -1;
    };
    std::vector<Wait> waits;

    void SetUp() override
    {
        XyzTest::SetUp();
        EmuChannel *a = nullptr, *b = nullptr;
        std::tie(a, b) = scope.install(emu);
        t = std::make_unique<TTrebo>();
        ASSERT_TRUE(t->open_usb());
        openScanner();
        const auto post = [this](int64_t due) {
            waits.push_back({due, -1});
            const size_t i = waits.size() - 1;
            QMetaObject::invokeMethod(
                &window, [this, i] { waits[i].handled = clk.peek(); }, Qt::QueuedConnection);
        };
        for (LateLine* line : {&scannerLine, &scopeLine})
            line->waitBegins = post;
        scannerLine.inner = &sc;
        ch->model = &scannerLine;
        scopeLine.inner = &scope;
        a->model = b->model = &scopeLine;
    }
    void TearDown() override
    {
        t.reset();
        XyzTest::TearDown();
        TTrebo::recycle_notice = savedNotice;
    }
};

TEST_F(DeviceWaitTest, AnEventPostedAsEachWaitBeginsIsHandledBeforeItEnds)
{
    struct Case {
        const char* what;
        std::function<bool(DeviceWaitTest&)> run;
    };
    const std::vector<Case> cases = {
        {"scanner status poll", [](DeviceWaitTest& f) { return f.x->get_MCstatus() == mc_poll; }},
        {"scanner version (answer, then a raw byte)",
         [](DeviceWaitTest& f) { return f.x->get_version() && f.x->mcversionbyte == f.sc.version; }},
        {"scanner step count (answer, then three raw bytes)",
         [](DeviceWaitTest& f) {
             int32_t steps = -1;
             f.x->lib = {0, 0, 0};
             return f.x->get_sanz(steps) || f.x->MCstatus == mc_poll;
         }},
        {"scanner controller reset (ready line)", [](DeviceWaitTest& f) { return f.x->make_reset(); }},
        {"echoscope status query", [](DeviceWaitTest& f) { return f.t->get_MCstatus() == mcloop; }},
        {"echoscope versions and knobs",
         [](DeviceWaitTest& f) { return f.t->get_MCinfos() && f.t->infobyte1 == f.scope.info1; }},
    };
    trebo_paratout = 2000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        waits.clear();
        sc.bootMicros = kLate;
        ASSERT_TRUE(c.run(*this)) << "the device's answers, late, are still taken";
        ASSERT_FALSE(waits.empty()) << "nothing was awaited";
        for (size_t i = 0; i < waits.size(); ++i) {
            EXPECT_GE(waits[i].handled, 0) << "wait " << i << ": the event was not handled before the next wait";
            EXPECT_LT(waits[i].handled, waits[i].due) << "wait " << i << ": the window waited for the device";
        }
    }
}

TEST_F(DeviceWaitTest, AHandlerRunDuringAWaitPutsNothingBetweenACommandAndItsAnswer)
{
    // A user's action or a timer during the wait for an answer works the same device: refused,
    // so the answer read is the device's answer to the command, nothing else went out on the
    // wire, and the link stays open and works afterwards.
    bool nestedOk = true;
    const auto during = [&](LateLine& line, std::function<bool()> nested) {
        // Asked once, at the first wait: the flag lives in the hook, which outlasts this call.
        line.waitBegins = [&, nested, asked = false](int64_t) mutable {
            if (asked)
                return;
            asked = true;
            QMetaObject::invokeMethod(
                &window, [&, nested] { nestedOk = nested(); }, Qt::QueuedConnection);
        };
    };
    {
        SCOPED_TRACE("scanner: its state asked during the wait for the version");
        forget();
        during(scannerLine, [&] { return x->get_MCstatus() == mc_poll; });
        ASSERT_TRUE(x->get_version());
        EXPECT_EQ(x->mcversionbyte, sc.version);
        EXPECT_FALSE(nestedOk) << "the nested exchange went out on the wire";
        EXPECT_EQ(sc.commands, std::vector<uint8_t>{xyz_wire::read_version});
        EXPECT_TRUE(x->is_open());
        EXPECT_EQ(x->get_MCstatus(), mc_poll) << "the link works after the wait";
    }
    {
        SCOPED_TRACE("echoscope: its knobs asked during the wait for its state");
        scope.commands.clear();
        during(scopeLine, [&] { return t->get_MCinfos(); });
        EXPECT_EQ(t->get_MCstatus(), mcloop);
        EXPECT_FALSE(nestedOk) << "the nested exchange went out on the wire";
        EXPECT_EQ(scope.commands, std::vector<uint8_t>{trebo_wire::status_query});
        EXPECT_TRUE(t->are_open) << "a refused exchange does not close the link";
        scopeLine.waitBegins = nullptr;
        EXPECT_TRUE(t->get_MCinfos()) << "the link works after the wait";
    }
}

TEST_F(DeviceWaitTest, WhileItConnectsOrRetriesTheStatusLineSaysWhatItWaitsFor)
{
    std::vector<QString> shown;
    device_wait::set_notice([&](const QString& s) { shown.push_back(s); });
    // What the window showed when it handled an event during a wait.
    std::vector<QString> seen;
    const auto post = [&](int64_t) {
        QMetaObject::invokeMethod(
            &window, [&] { seen.push_back(device_wait::current()); }, Qt::QueuedConnection);
    };
    scannerLine.waitBegins = scopeLine.waitBegins = post;
    struct Case {
        const char* what;
        std::function<void(DeviceWaitTest&)> run;
        QString text;
    };
    const std::vector<Case> cases = {
        {"echoscope link opened again (its versions read anew)",
         [](DeviceWaitTest& f) {
             f.t->close_usb();
             f.t->adcversionstr.clear();
             f.t->open_usb();
         },
         "connecting to the echoscope"},
        {"echoscope that answers only after its adapter is reset",
         [](DeviceWaitTest& f) {
             f.scope.hung = true;
             f.t->get_MCinfos();
         },
         "the echoscope does not answer: trying again"},
        {"scanner link opened again", [](DeviceWaitTest& f) { f.x->open(true); }, "connecting to the scanner"},
        {"scanner controller reset", [](DeviceWaitTest& f) { f.x->make_reset(); },
         "waiting for the scanner's controller to get ready"},
    };
    sc.bootMicros = kLate;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shown.clear();
        seen.clear();
        c.run(*this);
        EXPECT_NE(std::find(seen.begin(), seen.end(), c.text), seen.end())
            << "the status line did not say \"" << c.text.toStdString() << "\" during the waits";
        ASSERT_FALSE(shown.empty());
        EXPECT_TRUE(shown.back().isEmpty()) << "the status line still says " << shown.back().toStdString();
    }
    device_wait::set_notice(nullptr);
}
