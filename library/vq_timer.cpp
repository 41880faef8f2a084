/*
 * o_timer measures elapsed time as the difference of qx::nowMicros readings from the start set by
 * init, divided by a counts-per-second value that init and Pause read from qx::clock into one
 * file-wide variable shared by all timers and returned by hpc_frequency. Until the first init, the
 * start is 0 and the divisor 1.
 */
#include "vq_timer.h"

#include "qx_application.h"
#include "qx_clock.h"

#include <cmath>

namespace vq {

namespace {
int64_t hpcteiler = 1;
}

int64_t hpc_frequency() { return hpcteiler; }

void o_timer::init(int64_t diff_ms)
{
    hpcteiler = qx::clock().frequency();
    internzeit = start = qx::nowMicros();
    difftime = diff_ms;
}

double o_timer::get_dt()
{
    const int64_t c = qx::nowMicros();
    // Moving the start to the current reading makes this call return 0 instead of a negative time.
    if (c < internzeit)
        internzeit = c; // the counter went back
    return static_cast<double>(c - internzeit) / static_cast<double>(hpcteiler);
}

double o_timer::lz() { return get_dt() * 1000000.0; }

int64_t o_timer::laufz() { return static_cast<int64_t>(std::trunc(get_dt() * 1000.0)); }

int64_t o_timer::lz_sec() { return static_cast<int64_t>(std::trunc(get_dt())); }

bool o_timer::over_cont() { return static_cast<double>(difftime) <= get_dt() * 1000.0; }

bool o_timer::over()
{
    const bool r = over_cont();
    if (r)
        init(difftime);
    return r;
}

void o_timer::set_mp(int nr)
{
    if (nr >= 0 && nr <= 10)
        mp_ms[nr] = laufz();
}

void o_timer::calc_deltas()
{
    for (int j = 0; j <= 10; ++j)
        dmp[j] = mp_ms[j] - mp_ms[0];
}

void o_timer::Pause(float zeit, bool brk)
{
    hpcteiler = qx::clock().frequency();
    int64_t t0 = qx::nowMicros();
    for (;;) {
        if (brk) {
            qx::processMessages();
            if (qx::applicationTerminated())
                return;
        }
        const int64_t c = qx::nowMicros();
        if (c < t0)
            t0 = c; // the counter went back: measure from here
        const double t = static_cast<double>(c - t0) / static_cast<double>(hpcteiler) * 1000000.0;
        if (t >= zeit)
            return;
    }
}

} // namespace vq
