// The scanner's life (creation, destruction, link parameters), the protocol's byte helpers and
// the arithmetic of resolutions, speeds and step counts with the commands that carry them.
#include "k_xyz.h"
#include "device_log.h"
#include "k_xyz_detail.h"

#include "qx_rtl.h"

#include <algorithm>
#include <cmath>

using xyz_detail::kMax32;
using xyz_detail::kMaxSteps;

Txyz* xyz = nullptr;
const int3arr pos0{};
int32_t moves = 0;
int32_t errmove = 0;

// ---- byte helpers ---------------------------------------------------------------------------

std::array<bool, 8> byte2bit(uint8_t b)
{
    std::array<bool, 8> r{};
    for (int i = 0; i < 8; ++i)
        r[size_t(i)] = (b >> i) & 1;
    return r;
}

uint8_t bit2byte(const std::array<bool, 8>& bits)
{
    uint8_t b = 0;
    for (int i = 0; i < 8; ++i)
        if (bits[size_t(i)])
            b = uint8_t(b | (1 << i));
    return b;
}

uint8_t nibble_add(uint8_t b) { return xyz_wire::checksum(b); }

namespace {

template <typename F> std::array<uint8_t, 256> table(F f)
{
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[size_t(i)] = f(uint8_t(i));
    return t;
}

} // namespace

const std::array<uint8_t, 256> swaptab = table([](uint8_t b) { return uint8_t((b << 4) | (b >> 4)); });
const std::array<uint8_t, 256> cpltab = table([](uint8_t b) { return uint8_t(~b); });

// ---- creation -------------------------------------------------------------------------------

Txyz::Txyz(qx::Component* owner) : Tusbserial(owner, "")
{
    oti.init(0);
    for (int i = 1; i <= 3; ++i) {
        faktpos[i] = 0;
        r_axis& a = axis[i];
        a.enabled = false;
        a.slope = 6000;
        a.steps = 200;
        a.stepsizeindex = 0;
        a.switch_ = -1;
    }
    axis[3].maxpath = 200;
    calc_resolutions();
    // The scanner talks only to an adapter it has identified; and its id is known from the
    // start, so that no other link's lookup takes that adapter for its own.
    use_fallback = false;
    reserved_ids = {kDefaultId};
    init(idstring);
}

Txyz::~Txyz()
{
    try {
        bool anyOn = false;
        for (int i = 1; i <= 3; ++i)
            anyOn = anyOn || axis[i].enabled;
        if (anyOn && !simul) {
            Txyz_view* v = view;
            view = nullptr; // the windows may be gone already
            if (open_if_needed())
                for (int i = 1; i <= 3; ++i)
                    axes_enabled(i, false);
            view = v;
        }
    } catch (...) {
        qx::logCaught(lcDevice(), "Switching the scanner's axes off");
    }
    view = nullptr;
    Tusbserial::close();
}

void Txyz::set_parameter()
{
    FT_Current_Baud = 1152000;
    ReadTimeOut = 1000;
    WriteTimeOut = 1000;
    Latency = 2;
    InSize = 2048;
    OutSize = 2048;
    FT_Current_DataBits = 8;
    FT_Current_StopBits = 0;
    FT_Current_Parity = 0;
}

// ---- arithmetic -----------------------------------------------------------------------------

void Txyz::value_change()
{
    Txyzdef d;
    if (view && view->get_definitions(d)) {
        for (int i = 1; i <= 3; ++i) {
            const Txyzdef::Axis& s = d.axis[i];
            r_axis& a = axis[i];
            a.slope = int32_t(qx::RoundClamp(s.slope_mm * 1000.0, 1, kMax32));
            a.steps = int32_t(qx::RoundClamp(s.steps, 1, kMax32));
            a.stepsizeindex = s.stepsizeindex == 1 ? 1 : 0;
            a.maxpath = qx::RoundClamp32(s.maxpath);
            a.vposi = qx::RoundClamp32(s.vposi);
            a.dirinvert = s.dirinvert;
        }
        xy_stepsize = int32_t(qx::RoundClamp(d.xystepsize, 1, kMax32));
    }
    calc_resolutions();
}

void Txyz::calc_resolutions()
{
    for (int i = 1; i <= 3; ++i) {
        r_axis& a = axis[i];
        const int32_t micro = res_array[a.stepsizeindex == 1 ? 1 : 0];
        // Fewer than one step per revolution would divide by zero.
        const double div = double(std::max(a.steps, 1)) * micro;
        a.mindist = int32_t(qx::RoundClamp(double(a.slope) * 1000.0 / div, 0, kMax32));
        a.minangle = int32_t(qx::RoundClamp(360000.0 / div, 0, kMax32));
        a.minpause = speed_pause / micro;
        a.vmax = int32_t(qx::RoundClamp(calc_speed(i, 100) * 1000000.0, 0, kMax32));
        a.direction = a.dirinvert ? 1 : -1;
    }
    if (view)
        view->show_calculations();
}

void Txyz::calc_pause(double percent, int ax, uint8_t& coarse, uint8_t& fine, int32_t& pause) const
{
    const r_axis& a = axis[ax];
    const float q = float(percent) / float(std::max<uint8_t>(speedfak, 1));
    // A zero or negative speed gives the slowest pause the bytes can hold.
    double raw = q > 0 ? a.minpause / (double(q) / 100.0) : 1e9;
    const int64_t p = qx::RoundClamp(raw, -1e9, 1e9) - speed_pauseoff;
    const int64_t c = std::clamp<int64_t>(p / 50, 0, 255);
    const int64_t f = std::clamp<int64_t>(qx::Round(double(p - 50 * (p / 50)) / 0.3255), 1, 153);
    coarse = uint8_t(c);
    fine = uint8_t(f);
    pause = int32_t(qx::Round(double(c) * 50 + double(f) * 0.3255 + speed_pauseoff));
}

bool Txyz::send_speed(int percent, int ax)
{
    if (!valid_axis(ax))
        return false;
    if (percent < 2)
        percent = 1;
    fspeed = uint8_t(std::min(percent, 255));
    uint8_t c = 0, f = 0;
    int32_t pause = 0;
    calc_pause(percent, ax, c, f, pause);
    const auto send = [&] {
        return writebytea(xyz_wire::set_speed, mc_poll) && writebytea(c, mc_data) && writebytea(f, mc_data);
    };
    // An answer lost within the bytes leaves the controller waiting for data: brought back to
    // its commands, and the speed sent again.
    return send() || (resync() && send());
}

double Txyz::calc_speed(int ax, double percent) const
{
    uint8_t c = 0, f = 0;
    int32_t pause = 0;
    calc_pause(percent, ax, c, f, pause);
    return pause > 0 ? double(axis[ax].mindist) / pause : 0.0;
}

int64_t Txyz::weg_to_sw(int64_t fak, int64_t weg)
{
    if (fak == 0 || weg == 0)
        return 0;
    return std::llabs(qx::Round(double(weg) / double(fak)));
}

bool Txyz::send24(uint8_t code, int64_t n, bool keep)
{
    if (n <= 0 || n > kMaxSteps)
        return false;
    const uint8_t b[3] = {uint8_t(n % 256), uint8_t((n % 65536) / 256), uint8_t(n / 65536)};
    const auto send = [&] {
        return writebytea(code, mc_poll) && writebytea(b[0], mc_data) && writebytea(b[1], mc_data) &&
               writebytea(b[2], mc_data);
    };
    // An answer lost within the bytes leaves the controller waiting for data: brought back to
    // its commands, and the number sent again.
    const bool ok = send() || (resync() && send());
    if (ok && keep)
        for (int i = 0; i < 3; ++i)
            lib[size_t(i)] = b[i];
    return ok;
}

bool Txyz::send_sanz(int64_t n) { return send24(xyz_wire::set_steps, n, true); }

bool Txyz::send_stepsize(int ax, int s)
{
    if (!valid_axis(ax))
        return false;
    axis[ax].stepsizeindex = s;
    return writebytea(uint8_t(xyz_wire::stepsize_x_micro + xyz_wire::axis_stride * (ax - 1) + s), mc_poll);
}
