#pragma once
// What the diagram frames and the spectral processor reach outside themselves: globals of the
// definition window and the measurement step, the A-mode page's FFT-range readout, the main
// window's scheme and unit selectors, the configuration window's print header and the print
// preview. Those modules are built on top of the frames, so they fill `diaenv` at start-up;
// every hook left empty makes its step do nothing (tests set what they need).
#include "qx_component.h"
#include "qx_dialogs.h"
#include "qx_graphics.h"
#include "vqvar.h"

#include <QImage>
#include <QPicture>
#include <QString>
#include <functional>

class Tfr_diaf;

// A pair of 32-bit indices (the platform's point).
struct TIntPoint {
    int32_t X = 0;
    int32_t Y = 0;
};

struct TDiaEnv {
    // Depth axis of the current A-scan (the definition window's `xhf`); none: empty.
    const Arrsingle* xhf = nullptr;
    // FFT range into `xhf` (the measurement step's `fftcurpos`); none: the module's own pair.
    TIntPoint* fftcurpos = nullptr;
    // Highlight of the mouse hit point and the trails ($8000 green).
    qx::TColor trailcolor = 0x008000;

    // The definition window's `save_params`: writes the parameter header of a data file;
    // 0 written, 1 failed (*why says why).
    std::function<int(const QString& dat, QString* why)> save_params;
    // The definition window's shared save and open dialogs; none: the library's shared ones.
    qx::FileDialogState* savedialog = nullptr;
    qx::FileDialogState* opendialog = nullptr;
    // The configuration window's `tball`: fills a frame's print-header tool bar.
    std::function<void(qx::Component* tb)> tball;
    // Prints a bitmap through the preview (`myprint_bmp`), with the frame's drawing of it when
    // there is one (texts printed as texts); returns when the preview is left.
    std::function<void(const QImage& bmp, const QPicture* drawing)> print_bmp;
    // The main window's colour-scheme selector `rg_diacolors` (item 1 = Bright): read and set;
    // setting runs the selector's own handler, which recolours every frame.
    std::function<int()> get_diacolors;
    std::function<void(int)> set_diacolors;
    // Hides (false) and shows (true) the main window around printing.
    std::function<void(bool)> show_main;
    // The main window's `rg_unit` item index (0 µs, 1 mm); none: 0.
    std::function<int()> unit;
    // The diagram layer's `dia_shows`.
    std::function<void()> dia_shows;
    // The A-mode page's `fr_dia1` and the line 0 of its readout `fsv_fftxsource`.
    std::function<Tfr_diaf*()> amode_dia;
    std::function<void(const QString&)> set_fftxsource;
};

extern TDiaEnv diaenv;

// The FFT range in use: diaenv.fftcurpos, else this module's own pair.
TIntPoint& dia_fftcurpos();
// The depth axis in use (empty when none is set).
const Arrsingle& dia_xhf();
// The save and open dialogs in use.
qx::FileDialogState& dia_savedialog();
qx::FileDialogState& dia_opendialog();
// True when the file name has an extension ("." after the last path separator).
bool dia_hasext(const QString& dat);
