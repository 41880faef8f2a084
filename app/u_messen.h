#pragma once
// The measurement step: one tick of the definition window's timer fetches what the echoscope
// delivered, checks it, reports missing data or trigger, restarts the device after repeated
// failures and, paced to the display rate, prepares, processes and draws the newest line.
#include "u_diaenv.h"
#include "vqvar.h"

#include <array>
#include <cstdint>

// True while the scan procedures run: no data messages.
extern bool quiet;
// The four A-scan cursors and the FFT range, as indices into xhf.
extern std::array<int32_t, 4> ascancurpos;
extern TIntPoint fftcurpos;
// The measured display rate is below 90 % of the set frame rate.
extern bool warn_framerate;

// Prepares and enables the measurement timer.
void Messung_timer_start();
// One measurement step.
void Messen();
// Ends a step that waits for "continue" in single-shot mode (measuring stopped).
void singleshot_release();
// Takes ring line posi into paraset and fills the signal arrays.
void anzeigen(int32_t posi);
// Spectral processing of the current line.
void FFT_filter();
bool warn_overrun();
// Mean of the first anz values (0 when anz is 0); with an, subtracted from them.
float mean_sub(bool an, int32_t anz, Arrsingle& pdata);

// State of the step, for tests: consecutive failures, display-tick counter.
int32_t messen_err();
int32_t messen_action();
