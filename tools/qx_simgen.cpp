// Writes the simulation files with the ring buffer's own raw-file writer: synthetic lines of a
// 4 MHz probe at 50 MHz sampling. Deterministic (fixed seed).
// - simamode.qarr, simbmode.qarr, simmmode.qarr: pulse-echo lines, an HF slot and a TGC slot,
//   the line counter advancing by the two slots of a cycle.
// - simctmode.qarr, simlinescan.qarr, simanglescan.qarr: scans as a scanner-triggered run
//   records them, one HF slot and one line per trigger. The CT holds a disc off the rotation
//   centre that attenuates and carries sound faster than the water around it; the line scan a
//   beam whose axis lies at a known position; the angle scans a beam whose axis lies at 0°.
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

#include "replay_file.h"

namespace {

constexpr int kDanz = 1000;    // samples per slot
constexpr double kRate = 50e6; // sample-rate index 1
constexpr double kProbe = 4e6; // probe centre frequency
constexpr int kPrt = 1000;     // µs
constexpr double kPi = std::numbers::pi;

// The recorded objects: the CT's disc (centre and radius, mm from the rotation centre) and the
// line scan's beam axis (mm from the line's start).
constexpr double kDiscX = 2.4, kDiscY = 1.8, kDiscR = 8.0;
constexpr double kBeamX = 30.0;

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

    // One line: the transmit burst at 1 µs, the given echoes and noise; the TGC ramp in a
    // second slot. The line counter counts the slots of every cycle.
    void fill(r_paraset& p, const std::vector<Echo>& echoes, int k, bool transmit = true)
    {
        auto& hf = p.rzeile.data[1];
        const int nslot = static_cast<int>(p.headarr.sc_anz);
        for (int i = 0; i < kDanz; ++i) {
            const double t = i * 1e6 / kRate;
            double v = (transmit ? burst(t, 1.0, 1.2) : 0.0) + noise(0.01);
            for (const Echo& e : echoes)
                v += burst(t, e.t_us, e.amp);
            hf[static_cast<size_t>(i)] = static_cast<float>(std::clamp(v, -1.0, 0.99987793));
            if (nslot > 1) {
                // from -0.5 V (0 dB) after the burst up to 0.4 V (35 dB) at the end of the line
                const double g = std::clamp((t - 2.0) / 16.0, 0.0, 1.0);
                p.rzeile.data[2][static_cast<size_t>(i)] = static_cast<float>(-0.5 + 0.9 * g);
            }
        }
        auto& h = p.rzeile.headrow;
        h.allz = static_cast<float>(nslot * k);
        h.leerz = 0;
        h.runtime = static_cast<float>(k) * kPrt;
        h.igain = 4;
        h.ioutput = 3;
        h.ss = 100;
    }

private:
    std::mt19937 rng_;
};

// Writes `lines` lines; `setup` adjusts the header. A scan (`scan` true) has one HF slot and
// no transmit burst (the receiver faces the transmitter).
bool write_file(const QString& name, int lines, const std::function<std::vector<Echo>(int)>& echoes,
                const std::function<void(r_paraset&)>& setup = nullptr, bool scan = false)
{
    ReplayFile f(name, {.danz = kDanz, .nslot = scan ? 1 : 2, .spl = 100, .prt = kPrt});
    auto& a = f.p.headarr;
    a.sk1 = 3;  // 4 MHz probe
    a.sk2 = 10; // no probe
    if (setup)
        setup(f.p);
    Generator g(20240601u);
    for (int k = 0; k < lines; ++k) {
        g.fill(f.p, echoes(k), k, !scan);
        if (!f.write()) {
            std::fprintf(stderr, "qx_simgen: cannot write %s\n", qPrintable(name));
            return false;
        }
    }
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
    // Sound field scans of a 4 MHz transducer in a water tank, the receiver facing it.
    // Line scan: 80 mm at 0.5 mm across the beam, starting at the origin towards "Right" (row k
    // at x = k x 0.5 mm); the beam's axis lies at x = kBeamX and its pulse arrives a little later
    // off axis.
    const auto sfs_head = [](float length, float accul, float offset, float width, float accuw, float anz, float depth,
                             float dl, int shots) {
        return [=](r_paraset& p) {
            p.headarr.spl = float(shots);
            const float v[] = {length, accul, offset, width, accuw, anz, depth, dl, 1.0f};
            for (int i = 0; i < 9; ++i)
                p.headarr.reserve[i + 1] = v[i];
        };
    };
    const bool ok_ls = write_file(
        path("simlinescan.qarr"), 161,
        [](int k) {
            const double x = k * 0.5 - kBeamX;
            return std::vector<Echo>{{12.0 + 0.0004 * x * x, 0.1 + 0.7 * std::exp(-x * x / 144.0)}};
        },
        sfs_head(80, 0.5f, 10, 50, 0.5f, 3, 60, 20, 161), true);
    // Angle scans at radius 10, 30 and 50 mm, each swept symmetrically around 0° as the program
    // sweeps with the default rotation axis (360° / 3200 microsteps, held in whole
    // milli-degrees: 0.112° per step): the directivity narrows the pulse's amplitude off axis
    // and the amplitude falls with the distance. The main lobe (3° wide) falls off faster than
    // the noise can lift a neighbour, so the strongest shot of every sweep lies on the axis.
    std::vector<std::pair<double, double>> sweeps; // (radius, angle) of every shot
    for (const double radius : {10.0, 30.0, 50.0}) {
        const double f = 0.112, width = 50, accuw = 0.5;
        const double w2 = std::min(std::atan(width / 2 / radius) * 180 / kPi, 35.0);
        const double dw = 2 * w2 / (width / accuw);
        const int g = std::max(1, int(std::nearbyint(dw / f)));
        const int h = int(std::ceil(w2 / (g * f) - 1e-9));
        for (int i = 0; i <= 2 * h; ++i)
            sweeps.emplace_back(radius, (i - h) * g * f);
    }
    const bool ok_as = write_file(
        path("simanglescan.qarr"), int(sweeps.size()),
        [&](int k) {
            const auto [radius, angle] = sweeps[size_t(k)];
            return std::vector<Echo>{
                {4.0 + radius * 0.2, 0.9 * 10.0 / radius * std::exp(-angle * angle / 18.0) + 0.02}};
        },
        sfs_head(80, 0.5f, 10, 50, 0.5f, 3, 60, 20, int(sweeps.size())), true);
    if (!ok_ls || !ok_as)
        return 1;
    // M-mode: a wall moving back and forth in time, a still layer before it.
    const bool ok_m = write_file(path("simmmode.qarr"), 200, [](int k) {
        return std::vector<Echo>{{5.0, 0.3}, {11.0 + 2.5 * std::sin(2 * kPi * k / 50.0), 0.55}};
    });
    // CT: lines of 41 points (40 mm at 1 mm) at 30° steps, alternate lines run backwards as
    // the scanner does. Point s of the line at angle a crosses the image where
    // x cos(a) - y sin(a) = s (x along an image row, y along a column, from the rotation
    // centre), as the reconstruction projects. The phantom is a disc (kDisc*) off the rotation
    // centre; its chord shortens the arrival time (faster sound) and weakens the pulse.
    constexpr int kCtHalf = 20;
    constexpr double kCtAccu = 1.0, kCtAngle = 30.0;
    constexpr int kCtPoints = 2 * kCtHalf + 1;
    constexpr int kCtAngles = 12;
    const auto ct_shot = [](int k) {
        const int line = k / kCtPoints;
        const int i = k % kCtPoints;
        const int idx = line % 2 == 0 ? i : kCtPoints - 1 - i;
        const double s = (idx - kCtHalf) * kCtAccu;
        const double th = line * kCtAngle * kPi / 180.0;
        const double d = s - (kDiscX * std::cos(th) - kDiscY * std::sin(th));
        const double chord = std::abs(d) < kDiscR ? 2.0 * std::sqrt(kDiscR * kDiscR - d * d) : 0.0;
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
        true);
    return ok_a && ok_b && ok_m && ok_ct ? 0 : 1;
}
