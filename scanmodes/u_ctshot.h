#pragma once
// What the CT and the sound field scans do alike with each recorded or measured shot.
#include <cstdint>

// Peak amplitude (V) and arrival time of the current A-scan's envelope: the first maximum, and
// the depth-axis value of the first sample at or above the CT window's threshold (pvelo kept
// when none reaches it). Returns the depth-axis value of the peak.
float get_schuss(float& pamp, float& pvelo);
// Index of the first envelope sample at or above the arrival threshold; -1 when none.
int32_t schuss_arrival();

// A replay after its recording's header was read: the recording stands for the device, so its
// probe and signal path go to the device window, and the envelope's smoothing follows that
// probe as it follows the device's in a live run.
void take_recorded_infos();
