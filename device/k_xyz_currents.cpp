// The scanner's motor currents (all axes full or half, each axis on and reduced) and its trigger
// output (on, off, distance).
#include "k_xyz.h"
#include "k_xyz_detail.h"

#include "qx_clock.h"

namespace {

// Pause before the "off" codes of currents and reductions.
constexpr int64_t kOffPauseMicros = 50000;

} // namespace

// On success vollstrom follows the request; on a failed send it records the opposite setting (full
// failed gives false, half failed gives true). The view gets 0 for full and 1 for half.
bool Txyz::axes_current(bool full)
{
    if (!open_if_needed() || !fresh_link()) {
        ferr = xyz_err::open_allcurrent;
        return false;
    }
    const uint8_t code = full ? xyz_wire::full_current : xyz_wire::half_current;
    const bool ok = send_repeatable(code);
    vollstrom = full ? ok : !ok;
    if (ok && view)
        view->show_allcurrent(full ? 0 : 1);
    return ok;
}

bool Txyz::send_axis_switch(int ax, bool on, uint8_t onCode)
{
    if (!fresh_link())
        return false;
    // Each axis's codes lie one stride apart: axis 1 uses onCode itself, axis 3 uses onCode plus
    // two strides. The off code is always the on code plus one.
    const uint8_t code = uint8_t(onCode + xyz_wire::axis_stride * (ax - 1));
    if (on)
        return send_repeatable(code);
    qx::sleepMicros(kOffPauseMicros);
    return send_repeatable(uint8_t(code + 1));
}

bool Txyz::axes_enabled(int ax, bool on)
{
    if (!valid_axis(ax))
        return false;
    bool ok = false;
    if (open_if_needed()) {
        ok = send_axis_switch(ax, on, xyz_wire::current_x_on);
        if (ok) {
            axis[ax].enabled = on;
            // A newly enabled axis is sent its stored reduction again; the result of that send
            // does not change ok.
            if (on)
                axes_stromreduce(ax, axis[ax].reduced);
        }
    }
    // The display is refreshed even when opening or sending failed.
    show_current();
    if (!ok)
        ferr = xyz_err::send_fix_current;
    return ok;
}

bool Txyz::axes_stromreduce(int ax, bool on)
{
    if (!valid_axis(ax))
        return false;
    bool ok = false;
    if (open_if_needed()) {
        ok = send_axis_switch(ax, on, xyz_wire::reduce_x_on);
        if (ok)
            axis[ax].reduced = on;
    }
    show_currentreduce();
    return ok;
}

bool Txyz::trigger_on(bool on)
{
    const uint8_t code = on ? xyz_wire::trigger_on : xyz_wire::trigger_off;
    return send_repeatable(code);
}

bool Txyz::trigger_weg(int ax, int32_t path)
{
    if (!valid_axis(ax))
        return false;
    // The path is turned into a step count using the axis's mindist before it is sent.
    return trigger_sw(weg_to_sw(axis[ax].mindist, path));
}

bool Txyz::trigger_sw(int64_t steps) { return send24(xyz_wire::set_trigger_steps, steps, false); }
