/*
 * Holds the diagram environment and falls back to module-local defaults whenever a hook pointer is
 * unset: its own FFT range pair, an empty depth axis, and the library's shared dialogs or private
 * ones.
 */
#include "u_diaenv.h"

#include "vqtools.h"

TDiaEnv diaenv;

namespace {
TIntPoint own_fftcurpos;
const Arrsingle empty_axis;
qx::FileDialogState own_save, own_open;
} // namespace

TIntPoint& dia_fftcurpos() { return diaenv.fftcurpos ? *diaenv.fftcurpos : own_fftcurpos; }

const Arrsingle& dia_xhf() { return diaenv.xhf ? *diaenv.xhf : empty_axis; }

qx::FileDialogState& dia_savedialog()
{
    if (diaenv.savedialog)
        return *diaenv.savedialog;
    return SaveDialog ? *SaveDialog : own_save;
}

qx::FileDialogState& dia_opendialog()
{
    if (diaenv.opendialog)
        return *diaenv.opendialog;
    return OpenDialog ? *OpenDialog : own_open;
}

bool dia_hasext(const QString& dat)
{
    const int dot = dat.lastIndexOf(QLatin1Char('.'));
    // With no dot and no separator both are -1, so -1 > -1 gives false; "a.b/c" has dot 1 and
    // separator 3, so it has no extension.
    const int sep = std::max(dat.lastIndexOf(QLatin1Char('/')), dat.lastIndexOf(QLatin1Char('\\')));
    return dot > sep;
}
