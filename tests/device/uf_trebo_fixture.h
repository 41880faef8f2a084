/*
 * Drives the device parameter window against the emulated echoscope and records everything the
 * window asks of its diagram frames and of the host window. RecordingDia and RecordingHost
 * implement those interfaces by counting or storing each call in public fields and then running
 * optional callbacks, so tests can both inspect and react. SetUp points the persistent store at a
 * temporary folder, installs a factory that keeps each created diagram in dia[nr], and installs
 * the emulated adapter unless withAdapter is false. make() then creates the echoscope before the
 * window, and TearDown frees them in reverse order and restores the globals that tests change.
 * write_qarr writes replay files in the raw header-and-row layout.
 */
#pragma once
// The device parameter window on the emulated echoscope, a settings file in a temporary folder,
// recording stand-ins for the diagram frames and for the windows above it.
#include "emu_fixture.h"
#include "k_trebo.h"
#include "qx_dialogs.h"
#include "qx_ftdi_echoscope.h"
#include "uf_trebo.h"
#include "vq_format.h"
#include "vq_reg.h"
#include "vqtools.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <string>
#include <vector>

// What a diagnostic scope frame was asked.
struct RecordingDia : Tf_trebo_dia {
    QString title, ylabel, xlabel;
    // set_data ignores the x values and keeps only the last y series for each channel.
    std::map<int, std::vector<float>> data; // channel -> last y data
    std::map<int, bool> visible;
    // sizeLimit and refresh stay at -1 until the window sets them.
    int redraws = 0, clears = 0, sizeLimit = -1, refresh = -1, setData = 0;
    // Runs after the data has been recorded, so a test can act in the middle of a measurement.
    std::function<void()> onData;

    // The window gets no widget for the frame.
    qx::Control* control() override { return nullptr; }
    void setup(const QString& t, const QString& y, const QString& x, bool) override
    {
        title = t, ylabel = y, xlabel = x;
    }
    void clear_channels() override { ++clears; }
    void set_data(int ch, const float*, const float* y, int n) override
    {
        data[ch].assign(y, y + n);
        ++setData;
        if (onData)
            onData();
    }
    void set_channel_visible(int ch, bool v) override { visible[ch] = v; }
    void redraw() override { ++redraws; }
    void set_size_limit(int n) override { sizeLimit = n; }
    void set_refresh_interval(int ms) override { refresh = ms; }
};

struct RecordingHost : Tf_trebo_host {
    bool paramsenable = true;
    // Each call is appended, so these vectors keep the full history in call order.
    std::vector<bool> paramsTab, measureSwitch;
    std::vector<int> paramUpdates, timerIntervals;
    std::pair<int, int> mainSize{0, 0};
    int shown = 0, starts = 0, messen = 0;
    bool isMeasuring = false;
    // The values ct_accu, ct_length and ct_speed return. Tests change them to steer the trigger
    // line.
    double accu = 0.5, length = 80, speed = 100;
    int direction = 1;
    std::function<void()> onMessen;
    std::function<void()> onStart;
    int fftCalls = 0;

    bool params_enabled_during_measurement() override { return paramsenable; }
    void set_params_tab_enabled(bool on) override { paramsTab.push_back(on); }
    void set_measure_switch(bool down) override { measureSwitch.push_back(down); }
    void change_it_paramain(int was) override { paramUpdates.push_back(was); }
    void set_main_size(int w, int h) override { mainSize = {w, h}; }
    void show_main() override { ++shown; }
    bool measuring() override { return isMeasuring; }
    // The argument is ignored; onStart runs after the count is taken.
    void starten(uint8_t) override
    {
        ++starts;
        if (onStart)
            onStart();
    }
    int scanner_direction() override { return direction; }
    void set_messtimer_interval(int ms) override { timerIntervals.push_back(ms); }
    void Messen() override
    {
        ++messen;
        if (onMessen)
            onMessen();
    }
    double ct_accu() override { return accu; }
    double ct_length() override { return length; }
    double ct_speed() override { return speed; }
    // Counts calls only and leaves the samples unchanged.
    void fft_filter(float*, int, double) override { ++fftCalls; }
};

struct TreboWinTest : EmuTest {
    // Fixes '.' as the decimal separator for the fixture's lifetime, so number texts compare as
    // written.
    vq::ScopedDecimalSeparator dec{QChar('.')};
    qx::ScriptedResponder responder;
    // Declared after responder, so it is built after it and removed before it is destroyed.
    qx::ScopedResponder scoped{&responder};
    QTemporaryDir dir;
    vq::oreg_tool store;
    qx::ftdi::EmuEchoscope scope;
    qx::ftdi::EmuChannel* a = nullptr;
    qx::ftdi::EmuChannel* b = nullptr;
    RecordingHost host;
    // Indexed by the nr the window passes to the factory. Entries stay null until that frame
    // exists, and the window owns them.
    RecordingDia* dia[4] = {nullptr, nullptr, nullptr, nullptr};
    Tf_trebo* f = nullptr;
    // A derived fixture clears this before SetUp to run without the adapter; a and b then stay
    // null.
    bool withAdapter = true;

    void SetUp() override
    {
        // vqtools_init must run before set_persist_store, because it sets the store that the next
        // call replaces.
        vqtools_init(); // the shared dialogs; it points the windows at the program's store ...
        ASSERT_TRUE(dir.isValid());
        store.set_executable(dir.filePath("quarvix"));
        vq::set_persist_store(&store); // ... which the tests replace by their own
        // The lambda captures this, so TearDown clears the factory before the fixture goes away.
        Tf_trebo::dia_factory = [this](Tf_trebo&, QWidget*, int nr) {
            auto d = std::make_unique<RecordingDia>();
            dia[nr] = d.get();
            return std::unique_ptr<Tf_trebo_dia>(std::move(d));
        };
        if (withAdapter)
            std::tie(a, b) = scope.install(emu);
    }

    void TearDown() override
    {
        if (f)
            f->Free();
        f = nullptr;
        // Runs even when f is null, which covers tests that freed the window themselves.
        trebo_free(); // when a test freed the window itself, it is gone already
        Tf_trebo::dia_factory = nullptr;
        vq::set_persist_store(nullptr);
        latency_fast = latency_slow = 2;
        trebo_paratout = 200;
    }

    // The start-up's order: the echoscope first, then the window (hidden).
    void make()
    {
        trebo_create();
        f = qx::create<Tf_trebo>(nullptr);
        // The host is set only after creation, so nothing the window does while being created
        // reaches RecordingHost.
        f->host = &host;
    }

    QString iniPath() const { return dir.filePath("quarvix.ini"); }
    void writeIni(const QString& text)
    {
        QFile file(iniPath());
        // Truncate replaces any earlier settings file completely.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
    // Reads the file anew on each call, so it sees only what has been written to disk.
    QStringList keys(const QString& section) const { return vq::TVmeminifile(iniPath()).ReadSection(section); }

    // Several controls written as one batch, applied once.
    void batch(const std::function<void()>& writes)
    {
        f->para_changing = true;
        writes();
        f->para_changing = false;
        f->para_change();
    }

    QStringList messages() const
    {
        // Keeps only the text of each captured message.
        QStringList out;
        for (const auto& m : responder.messages)
            out << m.text;
        return out;
    }
};

// A replay file of `rows` rows, `nslot` slots of `danz` samples, prt and spl as given.
inline bool write_qarr(const QString& name, int rows, int danz, int nslot = 1, float prt = 1000, float spl = 20,
                       float samplerate = 1)
{
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const float sizes[2] = {128.0f, 64.0f};
    r_headarr h{};
    h.spl = spl;
    h.danz = float(danz);
    h.samplerate = samplerate;
    h.prt = prt;
    // Each slot j from 1 to 4 gets channel j + 1 if j <= nslot, else 0. With nslot 2, sc_cha[1] is
    // 2 and sc_cha[2] is 3, as in fixed_setting.
    h.sc_anz = float(nslot);
    for (int j = 1; j <= 4; ++j)
        h.sc_cha[j] = j <= nslot ? float(j + 1) : 0.0f;
    file.write(reinterpret_cast<const char*>(sizes), sizeof sizes);
    file.write(reinterpret_cast<const char*>(&h), sizeof h);
    // Each row is a row header followed by nslot blocks of danz floats, all equal to i / 10. Row
    // 5, for example, holds 0.5.
    for (int i = 0; i < rows; ++i) {
        r_headrow r{};
        r.allz = float(i);
        r.runtime = float(i * 1000);
        file.write(reinterpret_cast<const char*>(&r), sizeof r);
        for (int s = 0; s < nslot; ++s) {
            std::vector<float> d(size_t(danz), float(i) / 10.0f);
            file.write(reinterpret_cast<const char*>(d.data()), qint64(d.size() * sizeof(float)));
        }
    }
    // The result tells only whether the file could be opened.
    return true;
}
