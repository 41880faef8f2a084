#pragma once
// The program-wide service objects, the shared file dialogs and their helpers, the
// single-instance check and bringing a window to the front.
#include "qx_dialogs.h"

#include <QString>

class QWidget;

namespace vq {
class oreg_tool;
class oversion_tool;
class ostring_tool;
class o_fchar;
class o_timer;
class omessage_tool;
} // namespace vq
using vq::o_fchar;
using vq::o_timer;
using vq::omessage_tool;
using vq::oreg_tool;
using vq::ostring_tool;
using vq::oversion_tool;
class o_math;
class o_fft;
class o_mw;
class o_api;
class TLinearRegression;

// Created once by vqtools_init and alive until the process ends.
extern oreg_tool* oreg;                 // settings store
extern oversion_tool* oversion;         // version record
extern ostring_tool* ostr;              // string helpers
extern o_math* omath;                   // maths helpers
extern o_fft* offt;                     // FFT
extern o_mw* omean;                     // moving mean
extern o_fchar* ofchar;                 // text file
extern omessage_tool* omessage;         // status-message window
extern o_timer* otimer;                 // stopwatch
extern o_api* oapi;                     // operating-system helpers
extern qx::FileDialogState* SaveDialog; // shared save dialog (keeps title, filter, folder)
extern qx::FileDialogState* OpenDialog; // shared open dialog
extern TLinearRegression* olinreg;      // least-squares regression

extern bool oldzoomversion; // false at start
extern double lz1;          // scratch time stamps of the device window
extern double lz2;

// The status-message window shows title and txt, or closes (nothing when it does not exist).
void status_show(const QString& title, const QString& txt);
void status_close();

// Creates the service objects in their fixed order; a second call does nothing. The program
// calls it first thing in main(), before any window exists.
void vqtools_init();
// Clears the guard of vqtools_init; frees nothing.
void vqtools_free();

// The executable's folder, ending with "/" (the same folder as oreg->programpath).
QString qx_programpath();

// Shared save dialog with title, starting in inidir (the program folder when empty). ext empty:
// filter "*.*"; ext " ": the filter of the previous run; otherwise ext, then "*.*".
// Result: the chosen file name, empty when cancelled.
QString save_to2(const QString& title, const QString& inidir, const QString& ext);
// As save_to2, keeping the dialog's previous title; " " is an ordinary ext here.
QString save_to(const QString& inidir, const QString& ext);
// The same two on the shared open dialog (" " is an ordinary ext in both).
QString select_file2(const QString& title, const QString& inidir, const QString& ext);
QString select_file(const QString& inidir, const QString& ext);
// As select_file, the filter naming the kind of file asked for ("kind (ext)"); the title stays.
QString select_file(const QString& inidir, const QString& ext, const QString& kind);

// True when another instance of this program (same application title, same user) runs; it has
// then shown title + " is already running!!!!!". The lock taken otherwise is held until the
// process ends.
bool check_doppelstart();

// Restores w's window when minimised, raises and activates it; true when it is the active window
// at the end. The window system completes an activation with the next processed messages, so a
// window that was not active yet gives false although it comes to the front; no messages are
// processed here (nothing runs re-entrantly).
bool ForceForegroundWindow(QWidget* w);
