#pragma once
// The definition module: the program-wide window and signal variables, and the hidden
// definition window Tf_def that creates every other window and device object in a fixed order
// at start-up, owns the measurement timer, and frees everything in a fixed order at shutdown.
#include "k_valuewins.h"
#include "qx_dialogs.h"
#include "qx_forms.h"
#include "qx_timer.h"
#include "vq_autoform.h"
#include "vqvar.h"

#include <QString>
#include <functional>
#include <memory>

class Tf_main;
class Tf_def;
class Tf_fft;
class Tf_ascan;
class Ttrebowin;
class o_mw;
namespace vq {
class o_timer;
}

// Windows of modules that are built in separately (B-/M-mode page, CT and sound field windows,
// processing presets, configuration and presets windows). Start-up creates each through its
// factory when one is installed and frees it at shutdown; without a factory the variable stays
// null and every caller skips it.
struct def_modules_t {
    std::function<qx::Component*(qx::Component*owner)> bmode, ct, sfs, params, config, presets;
    // Tf_def.xml_paras (diagram setups): loads (true) or saves (false).
    std::function<void(bool rein)> xml_paras;
    // The processing presets window's overrun offset `ev_overrunoffset` (µs; none: 10).
    std::function<double()> overrunoffset;
    // The configuration window's "simulation enabled" (none: ticked, its default) and the
    // settings it applies at start-up (`fb_setClick`) and its `mode_titel`.
    std::function<bool()> simulenabled;
    std::function<void()> config_apply;
    std::function<void(const QString&)> mode_titel;
    // The configuration window's "parameters enabled during measurement" (none: unticked).
    std::function<bool()> paramsenable;
    // The scanner's motor currents (strom, off at shutdown) and its windows.
    std::function<void(bool)> strom;
};
extern def_modules_t def_modules;

// Program-wide windows and objects (created by start-up, alive until shutdown).
extern Tf_main* f_main;
extern Tf_def* f_def;
extern Tf_fft* f_fft;
extern Tf_fft* f_hilb;
extern Tf_fft* f_cep;
extern Tf_ascan* f_ascan;
extern qx::Component* f_bmode;
extern qx::Component* f_ct;
extern qx::Component* f_sfs;
extern qx::Component* f_params;
extern qx::Component* f_config;
extern qx::Component* f_presets;

// The values of actmode (and lactmode): the active mode.
constexpr int32_t actmode_none = 0, actmode_a = 1, actmode_b = 2, actmode_m = 3, actmode_ct = 4, actmode_imaging = 5,
                  actmode_sfs = 6;
extern int32_t actmode;  // 0 none, 1 A, 2 B, 3 M, 4 CT, 5 Imaging, 6 SFS
extern int32_t lactmode; // the mode before the last switch

// The current A-scan's signal arrays (sized by the diagram layer, filled by the measurement step).
extern Arrsingle hf, hf_org, tgc, amp, xhf, invhf, fft_hf, fft_amp;
extern double xdelta; // µs per sample
extern double xfak;   // 1 for µs, mm per µs for mm
extern double xoff;   // start of the depth axis, µs

extern QString prog_title;
extern bool config_status;

// File names (the data folder is put in front of them at start-up).
extern QString exe_imaging;
extern QString rawdat_modes;
extern QString simdat_amode, simdat_bmode, simdat_mmode, simdat_ctmode;
extern QString simdat_anglescan, simdat_linescan;
extern const QString xml_colors;
extern const QString datapathstr;
extern const QString confpathstr;
constexpr uint32_t trailcolor = 0x8000; // highlight of the mouse hit point
constexpr int splitter_width = 3;

// Start-up and shutdown report each object they create or free (tests follow the order).
extern std::function<void(const QString& what)> def_trace;

// The start time line of the main window: "start=" + seconds with one decimal + "s".
QString start_text(double seconds);

class Tf_def : public vq::TFautoform {
    QX_CLASS(Tf_def)
public:
    explicit Tf_def(qx::Component* owner);
    ~Tf_def() override;

    qx::TTimer* messtimer;
    qx::FileDialogState SaveDialog;
    qx::FileDialogState OpenDialog;
    vq::Tsv* sv_path;

    bool messtimerakt = false;
    float alz = 0, lastlz = 0, dz = 0;
    std::unique_ptr<o_mw> omean;
    std::unique_ptr<o_mw> frame_mean;
    std::unique_ptr<vq::o_timer> dtimer;
    int32_t losts = 0;
    QString data_path;
    QString conf_path;
    bool owntimer_ente = false;

    void init();
    void FormClose(qx::Component* Sender, qx::TCloseAction& Action);
    void xml_paras(bool rein);
    void messtimerTimer();
    void OpenDialogFolderChange();
    void SaveDialogFolderChange();

    // The status window's progress during start-up (percent).
    static void progress(int percent);
};

// Frees a program-wide window: the variable is set to null first.
template <class T> void def_free(T*& p)
{
    T* q = p;
    p = nullptr;
    if (q)
        q->Free();
}
