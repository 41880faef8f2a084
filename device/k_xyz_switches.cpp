// The scanner's end switches: the one in a move's direction, asked again after a garbled
// answer, and their colours for the displays.
#include "k_xyz.h"

#include <cstdlib>

bool Txyz::eps(int r) const
{
    const int a = std::abs(r);
    if (!valid_axis(a))
        return false; // no axis: no switch
    const r_axis& x = axis[a];
    return r * x.direction >= 1 ? x.endswitch[0] : x.endswitch[1];
}

bool Txyz::read_eps()
{
    const int32_t keep = ferr;
    int got = -1; // the switches of the last good read
    for (int i = 0; i < kMaxBadPolls + 2; ++i) {
        if (!get_eps())
            continue;
        // A switch in the direction of travel ends the move with an error: taken only when a
        // second read shows the same, as one garbled bit would show it too.
        const int now = switch_bits();
        if (!eps(last_rachse) || now == got) {
            ferr = keep;
            return true;
        }
        got = now;
    }
    if (got >= 0) {
        ferr = keep;
        return true; // the switches keep changing: the last read stands
    }
    return false; // ferr eps_query
}

int Txyz::switch_bits() const
{
    int b = 0;
    for (int i = 1; i <= 3; ++i)
        b |= int(axis[i].endswitch[0]) << (2 * (i - 1)) | int(axis[i].endswitch[1]) << (2 * (i - 1) + 1);
    return b;
}

bool Txyz::get_switches(int ax, const std::function<void(uint32_t, uint32_t)>& paint)
{
    if (!valid_axis(ax))
        return false;
    const auto& e = axis[ax].endswitch;
    if (paint)
        paint(e[0] ? xyz_red : xyz_green, e[1] ? xyz_red : xyz_green);
    return e[0] || e[1];
}

bool Txyz::get_switches2(int ax) const
{
    if (!valid_axis(ax))
        return false;
    return axis[ax].endswitch[0] || axis[ax].endswitch[1];
}
