#pragma once
// o_timer: the program's stopwatch on the monotonic clock (qx::clock(), a fake one in tests):
// elapsed time since the last start, periods, eleven markers and a busy-wait pause.
#include <cstdint>

namespace vq {

class o_timer {
public:
    int64_t internzeit = 0; // counter at the last start
    int64_t mp_ms[11] = {}; // marker times in ms
    int64_t dmp[11] = {};   // marker times relative to marker 0
    int64_t difftime = 0;   // period in ms
    int64_t start = 0;      // counter at the last start (copy)

    // Starts the stopwatch with a period of diff_ms.
    void init(int64_t diff_ms);
    // Seconds since the start; a counter below the start value moves the start (result 0).
    double get_dt();
    // Microseconds since the start.
    double lz();
    // Whole milliseconds since the start (cut toward zero).
    int64_t laufz();
    // Whole seconds since the start (cut toward zero).
    int64_t lz_sec();
    // At least difftime ms have passed.
    bool over_cont();
    // over_cont; when true the stopwatch restarts with the same period.
    bool over();
    // Marker nr (0..10) := laufz; other numbers are ignored.
    void set_mp(int nr);
    // dmp[j] := mp_ms[j] - mp_ms[0].
    void calc_deltas();
    // Busy-waits zeit microseconds; with brk, pending window messages are processed meanwhile
    // and the wait ends early when the program is shutting down.
    void Pause(float zeit, bool brk);
};

// Counts per second of the counter (1 until the first init or Pause).
int64_t hpc_frequency();

} // namespace vq
