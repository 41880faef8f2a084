// Writes the simulation files of A-, B- and M-mode (simamode.qarr, simbmode.qarr,
// simmmode.qarr) with the ring buffer's own raw-file writer: synthetic pulse-echo lines of a
// 4 MHz probe at 50 MHz sampling, an HF slot and a TGC slot. Deterministic (fixed seed).
// simctmode.qarr holds a transmission CT of a phantom: a disc that attenuates and carries sound
// faster than the water around it, scanned line by line at stepped angles.
//
// usage: qx_simgen <output folder>
#include <QDir>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <functional>
#include <random>
#include <vector>

#include "trebo_arr.h"

namespace {

constexpr int kDanz = 1000;       // samples per slot
constexpr double kRate = 50e6;    // sample-rate index 1
constexpr double kProbe = 4e6;    // probe centre frequency
constexpr int kPrt = 1000;        // µs
constexpr double kPi = std::numbers::pi;

struct Echo {
    double t_us; // arrival time
    double amp;  // volts
};

// Gaussian-windowed burst of the probe frequency, a few cycles long.
double burst(double t_us, double centre_us, double amp)
{
    const double dt = (t_us - centre_us) * 1e-6;
    const double sigma = 1.2 / kProbe; // about two and a half cycles
    return amp * std::exp(-0.5 * (dt / sigma) * (dt / sigma)) * std::sin(2 * kPi * kProbe * dt);
}

class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    double noise(double sigma)
    {
        // Box-Muller on the engine's raw output keeps the files identical on every platform.
        const double u1 = (static_cast<double>(rng_()) + 1.0) / 4294967297.0;
        const double u2 = static_cast<double>(rng_()) / 4294967296.0;
        return sigma * std::sqrt(-2.0 * std::log(u1)) * std::cos(2 * kPi * u2);
    }

    // One line: the transmit burst at 1 µs, the given echoes and noise; the TGC ramp.
    void fill(r_paraset& p, const std::vector<Echo>& echoes, int k, bool transmit = true)
    {
        auto& hf = p.rzeile.data[1];
        auto& tgc = p.rzeile.data[2];
        for (int i = 0; i < kDanz; ++i) {
            const double t = i * 1e6 / kRate;
            double v = (transmit ? burst(t, 1.0, 1.2) : 0.0) + noise(0.01);
            for (const Echo& e : echoes)
                v += burst(t, e.t_us, e.amp);
            hf[static_cast<size_t>(i)] = static_cast<float>(std::clamp(v, -1.0, 0.99987793));
            // from -0.5 V (0 dB) after the burst up to 0.4 V (35 dB) at the end of the line
            const double g = std::clamp((t - 2.0) / 16.0, 0.0, 1.0);
            tgc[static_cast<size_t>(i)] = static_cast<float>(-0.5 + 0.9 * g);
        }
        auto& h = p.rzeile.headrow;
        h.allz = static_cast<float>(2 * k); // two slots per cycle
        h.leerz = 0;
        h.runtime = static_cast<float>(k) * kPrt;
        h.igain = 4;
        h.ioutput = 3;
        h.ss = 100;
    }

private:
    std::mt19937 rng_;
};

bool write_file(const QString& name, int lines, const std::function<std::vector<Echo>(int)>& echoes,
                const std::function<void(r_paraset&)>& setup = nullptr, bool transmit = true)
{
    TRorerurr r;
    r_paraset p;
    r.paraset2zero(&p);
    auto& a = p.headarr;
    a.spl = 100;
    a.danz = kDanz;
    a.samplerate = 1;
    a.prt = kPrt;
    a.sk1 = 3;  // 4 MHz probe
    a.sk2 = 10; // no probe
    a.sync = -1;
    a.sc_anz = 2;
    a.sc_cha[1] = 2; // HF
    a.sc_cha[2] = 3; // TGC
    p.rzeile.data[1].assign(kDanz, 0.0f);
    p.rzeile.data[2].assign(kDanz, 0.0f);
    if (setup)
        setup(p);
    r.rawdat = name;
    Generator g(20240601u);
    for (int k = 0; k < lines; ++k) {
        g.fill(p, echoes(k), k, transmit);
        if (!r.save_zeile(&p)) {
            std::fprintf(stderr, "qx_simgen: cannot write %s\n", qPrintable(name));
            return false;
        }
    }
    r.close_files();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: qx_simgen <output folder>\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "qx_simgen: cannot create %s\n", argv[1]);
        return 1;
    }
    const auto path = [&](const char* n) { return QDir(dir).filePath(QString::fromLatin1(n)); };

    // A-mode: a layered target, three echoes of falling amplitude.
    const bool ok_a = write_file(path("simamode.qarr"), 50, [](int) {
        return std::vector<Echo>{{6.0, 0.6}, {11.0, 0.35}, {15.5, 0.18}};
    });
    // B-mode: the probe moves over a curved interface (its echo wanders from line to line)
    // above a flat back wall.
    const bool ok_b = write_file(path("simbmode.qarr"), 200, [](int k) {
        const double x = (k - 100) / 100.0;
        return std::vector<Echo>{{7.0 + 4.0 * x * x, 0.5}, {16.0, 0.3}};
    });
    // M-mode: a wall moving back and forth in time, a still layer before it.
    const bool ok_m = write_file(path("simmmode.qarr"), 200, [](int k) {
        return std::vector<Echo>{{5.0, 0.3}, {11.0 + 2.5 * std::sin(2 * kPi * k / 50.0), 0.55}};
    });
    // CT: lines of 41 points (40 mm at 1 mm) at 30° steps, alternate lines run backwards as
    // the scanner does. The phantom is a disc of radius 10 mm off the rotation centre; its
    // chord shortens the arrival time (faster sound) and weakens the pulse.
    constexpr int kCtHalf = 20;
    constexpr double kCtAccu = 1.0, kCtAngle = 30.0;
    constexpr int kCtPoints = 2 * kCtHalf + 1;
    constexpr int kCtAngles = 12;
    const auto ct_shot = [](int k) {
        const int line = k / kCtPoints;
        const int i = k % kCtPoints;
        const int idx = line % 2 == 0 ? i : kCtPoints - 1 - i;
        const double x = (idx - kCtHalf) * kCtAccu;
        const double th = line * kCtAngle * kPi / 180.0;
        const double cx = 6.0, cy = 3.0, rad = 10.0;
        const double d = x - (cx * std::cos(th) + cy * std::sin(th));
        const double chord = std::abs(d) < rad ? 2.0 * std::sqrt(rad * rad - d * d) : 0.0;
        const double t = 10.0 - chord * (1.0 / 1.48 - 1.0 / 1.60); // µs
        return std::vector<Echo>{{t, 0.6 * std::exp(-0.04 * chord)}};
    };
    const bool ok_ct = write_file(
        path("simctmode.qarr"), kCtPoints * kCtAngles, ct_shot,
        [](r_paraset& p) {
            p.headarr.spl = kCtPoints;
            p.headarr.reserve[1] = float(kCtAngle);
            p.headarr.reserve[2] = float(2 * kCtHalf * kCtAccu);
            p.headarr.reserve[3] = float(kCtAccu);
        },
        false);
    return ok_a && ok_b && ok_m && ok_ct ? 0 : 1;
}
