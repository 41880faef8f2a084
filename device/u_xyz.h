#pragma once
// Plain routines through which the application and the scan modes use the scanner object
// `xyz`: rotation path and angle, all motor currents, a move of X to its end switch, the
// periodic status refresh and the main window's scanner display.
#include "k_xyz.h"

#include <functional>
#include <string>

// Target position written by the CT procedure before each move; shown instead of the scanner
// position while the scanner is simulated.
extern int3arr ct_posi;

// The scan counters of the running CT or sound field scan.
struct Tscanstate {
    double startz = -1.0; // start (date-time in days); negative when no scan runs
    int32_t awanz = 0;    // index of the current angle or scan
    int32_t wanz = 0;     // index of the last one
};

// The main window's scanner views. Every method has a default that does nothing.
class Tsc_view {
public:
    virtual ~Tsc_view() = default;
    // sv_endpos: colours of line 0 (flag 0) and line 2 (flag 1).
    virtual void sc_endpos([[maybe_unused]] uint32_t line0, [[maybe_unused]] uint32_t line2) {}
    // sv_xpos and sv_ypos, line 0.
    virtual void sc_xpos([[maybe_unused]] const std::string& text) {}
    virtual void sc_ypos([[maybe_unused]] const std::string& text) {}
    // sv_current: colours of line 0 (X) and line 1 (Z).
    virtual void sc_current([[maybe_unused]] uint32_t line0, [[maybe_unused]] uint32_t line1) {}
    // Colour of sv_current1's line 0, shown for an axis whose current is off.
    virtual uint32_t sc_current_offcolour() { return 0x00F0F0F0; }
    // sv_mcstatus: line 0 and its colour field.
    virtual void sc_mcstatus([[maybe_unused]] const std::string& text, [[maybe_unused]] uint32_t colour) {}
    // "Open USB to CT control" follows the link; text: what the USB tab says of the link when
    // it opened or closed (the adapter, "scanner connection closed", or why it was lost).
    virtual void sc_link([[maybe_unused]] bool open, [[maybe_unused]] const std::string& text) {}
    // sv_scaninfo: visibility and its three lines.
    virtual void sc_scaninfo([[maybe_unused]] bool visible, [[maybe_unused]] const std::string& l0,
                             [[maybe_unused]] const std::string& l1, [[maybe_unused]] const std::string& l2)
    {
    }
};

// The main window's views; null until the main window binds them.
extern Tsc_view* sc_view;
// The scan counters (the scan modes supply them); unset means no scan.
extern std::function<Tscanstate()> sc_scanstate;
// The current date-time in days (default: the system's local time).
extern std::function<double()> sc_now;

// Path of axis 3 in nm for an angle in degrees, and back.
float win2weg(float angle);
float weg2win(float path);
// Motor current of axes 1, 2, 3 on or off.
void strom(bool on);
// Runs X to an end switch (positive or negative); true when an X switch is active afterwards.
bool move2endex(bool positive);
// With polling: end switches, status poll and live position are read; then the display.
void sc_update(bool polling);
void sc_showpos();
// Divisor of every speed percent, kept in 1..255.
void set_speedfak(int value);
// Text of a controller state on the main window and its colour.
std::string sc_statetext(TMCS s, uint32_t& colour);
