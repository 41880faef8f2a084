#pragma once
// CT procedure: shared constants and the save-as step of the result files.
#include <QDateTime>
#include <QString>

class TCtSave;

// Full scale of the normalised CT images.
inline constexpr double norm = 100.0;

// The file name last chosen in the CT save dialog.
extern QString savedat;

// Save-as step at the end of a CT: asks for a name (proposing "CT-" + now + ".dat") and moves
// the result files from the data folder to that name without its extension + "_amp.dat",
// "_vel.dat", "_org.dat", "_org.bin". A file missing in the data folder is skipped; a file that
// cannot be moved (the target exists, or the move fails) stays in the data folder and is named
// in one message. False when the dialog was cancelled or a file could not be moved.
bool save_ctfiles(TCtSave& files, const QDateTime& now = QDateTime::currentDateTime());

// savedat without its trailing extension (only the file name's extension is removed).
QString ct_basename(const QString& name);

// ---- the scan procedure ----
#include "k_xyz.h"
#include "u_ctshot.h"

#include <cstdint>

// Module state of the procedure.
extern int32_t dirfak; // direction of the current line along X (+1 / -1)
extern float solla;    // A-scans expected on one line
extern float triga;    // trigger pulses the scanner gives over one line
extern int32_t trigsw; // motor steps of axis 1 between two trigger pulses
extern int32_t sw_weg; // motor steps of axis 1 for the whole path
extern float winkel;   // rotation angle of the current line, degrees
extern int32_t pos;    // grid index of the shot being evaluated
extern int32_t dummy;  // answer of the last dialog

// The result files of the running CT (data folder set at start-up).
TCtSave& ctfiles();

// The whole run; sim runs on recorded data without devices.
void ct_messen(bool sim);
// Sets solla, sw_weg, trigsw, triga for a path of weg nm at a grid step of accu nm on axis axis;
// returns the ring buffer's placement factor (lines per trigger count).
float get_scanfak(int32_t weg, int32_t accu, int32_t axis);
bool move_to_start_ext();
bool move_to_start_int();
void messen_ext();
void messen_int();
void set2scan(bool show, int32_t pos, float aamp, float avel);
void scan2array(float wi);
void clear_bilder();
