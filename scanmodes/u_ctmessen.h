#pragma once
// CT procedure: shared constants and the save-as step of the result files.

// Full scale of the normalised CT images.
inline constexpr double norm = 100.0;
