/*
 * Keeps the clock in use behind one global pointer, starting at the built-in steady-clock
 * microsecond reader.
 */
#include "qx_clock.h"

#include <chrono>
#include <thread>

namespace qx {

namespace {
SystemClock g_system;
Clock* g_clock = &g_system;
} // namespace

Clock& clock() { return *g_clock; }

Clock* setClock(Clock* c)
{
    Clock* prev = g_clock;
    g_clock = c ? c : &g_system;
    // The built-in clock is handed back as nullptr, which setClock maps back to it.
    return prev == &g_system ? nullptr : prev;
}

int64_t SystemClock::nowMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::sleepMicros(int64_t us)
{
    if (us > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(us));
}

} // namespace qx
