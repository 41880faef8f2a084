#pragma once
// Sound field scans: a line scan along X (peak amplitude and arrival time over the position)
// and a series of angle sweeps around 0° at growing radius, each sweep projected onto the
// lateral position radius × tan(angle) and entered as one row per millimetre of radius into
// the sound field image. Both move continuously with the scanner's trigger output on.
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

constexpr int32_t beckenlength = 400; // tank length in mm
constexpr int32_t maxscanangle = 35;  // largest half sweep in degrees

// What the procedures need of windows built elsewhere; each left empty has a default.
struct sfs_hooks_t {
    // The CT window's check_scanner (none: main_pages.check_scanner, else false).
    std::function<bool()> check_scanner;
    // The shot evaluation (none: the CT's get_schuss, with the CT window's threshold).
    std::function<float(float& pamp, float& pvelo)> get_schuss;
};
extern sfs_hooks_t sfs_hooks;

// Result code of the last run and its text.
int32_t sfs_err();
QString sfs_errtext(int32_t code);

void sfs_messen(bool sim, int32_t was);
void define_sfspara(bool mitte);
float get_sfsscanfak(int32_t weg, int32_t accu, int32_t axis, float& ptriga, float& psolla, int32_t& ptrigsw);
void sfs_linescan_ext();
void sfs_anglescan_ext();
// Sweep geometry for a radius in mm: n shot intervals, motor steps between triggers, degrees
// between shots. f is the degrees per motor step of axis 3.
void get_wparams(float radius, int32_t& n, int32_t& ptrigsw, float& pdw);
void get_wparams_f(float width, float accuw, float radius, double f, int32_t& n, int32_t& ptrigsw, float& pdw);
void sfs_anglescan1(float radius, int32_t winfak, float& pxtiefe, float& pwmax, float& pymax);
void set2sfsscan(bool show, int32_t pos, float aamp, float avel);

// Gap filling of one image row: a column holding exactly 0 takes its left neighbour's value.
void sfs_fill_gaps(std::vector<float>& row);
// Time window (µs) around the arrival at a radius (mm) at a sound speed (m/s).
void sfs_timewindow(float radius, double soundspeed, double& begin, double& end);
// The rotation axis's speed for a line speed in percent.
int32_t sfs_wspeed(double speed);
// Slots of the raw file header (`headarr.reserve`) that carry a sound field run's geometry.
enum sfs_reserve : int {
    sfsres_length = 1,
    sfsres_accul,
    sfsres_lineoffset,
    sfsres_width,
    sfsres_accuw,
    sfsres_anganz,
    sfsres_anglelength,
    sfsres_angdl,
    sfsres_direction, // item index of rg_direction
};
// Result codes of a sound field run (`sfserr`); sfs_errtext gives the texts of all but
// sfserr_moveback, which is not reported.
constexpr int32_t sfserr_ok = 0, sfserr_startpos = 1, sfserr_startendswitch = 2, sfserr_moveback = 3,
                  sfserr_initarr = 10, sfserr_startmove = 11, sfserr_endswitch = 12, sfserr_canceled = 100;
// Column of the sound field image row (colanz columns of accuw mm) for a lateral position x in
// mm; -1 outside the image.
int32_t sfs_column(double x, double accuw, int32_t colanz);

// For tests: the state of the last run.
struct sfs_state_t {
    int32_t dirfak = 1;
    int32_t colanz = 0;
    float solla = 0, triga = 0;
    int32_t trigsw = 0;
    int32_t wspeed = 1;
    float xoff = 0;
    std::vector<float> colarr;
    std::vector<float> sweep_radius, sweep_angle, sweep_amp; // strongest shot per sweep
};
const sfs_state_t& sfs_state();
