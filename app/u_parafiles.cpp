#include "u_parafiles.h"
#include "app_log.h"

#include "qx_dialogs.h"
#include "qx_process.h"
#include "qx_rtl.h"
#include "u_diaenv.h"
#include "u_dias.h"
#include "uf_ascan.h"
#include "uf_def.h"
#include "uf_main.h"
#include "vq_errors.h"
#include "vq_format.h"
#include "vq_inifile.h"
#include "vq_reg.h"
#include "vq_xmlser.h"
#include "vqtools.h"

#include <QDir>
#include <QFileInfo>
#include <functional>
#include <memory>
#include <vector>

namespace {

QString last_error;

const QString s_front = QStringLiteral("front_panel");
const QString s_measure = QStringLiteral("measure");
const QString s_ascan = QStringLiteral("ascan");

enum class kind { text, index, integer, real, flag };

// One key of the parameter file and the control behind it.
struct para_key {
    const QString* section;
    const char* key;
    kind k;
    vq::Tsv* sv = nullptr;   // text: line 1
    vq::Trg* rg = nullptr;   // index
    vq::Tev* ev = nullptr;   // integer (rounded) or real
    Tfbutton* bsw = nullptr; // flag: Down
};

// The keys in file order; controls of windows that do not exist are left out.
std::vector<para_key> para_keys()
{
    std::vector<para_key> t;
    if (f_main) {
        Tf_main* m = f_main;
        t.push_back({&s_front, "mode", kind::text, m->sv_rt});
        t.push_back({&s_front, "output", kind::text, m->sv_output});
        t.push_back({&s_front, "gain", kind::text, m->sv_gain});
        t.push_back({&s_front, "probe1", kind::text, m->sv_probe1});
        t.push_back({&s_front, "probe2", kind::text, m->sv_probe2});
        t.push_back({&s_measure, "selection", kind::index, nullptr, m->rg_hfamp});
        t.push_back({&s_measure, "samplerate", kind::index, nullptr, m->rg_samplerate});
        t.push_back({&s_measure, "begin", kind::integer, nullptr, nullptr, m->ev_beginms});
        t.push_back({&s_measure, "end", kind::integer, nullptr, nullptr, m->ev_endms});
        t.push_back({&s_measure, "sound speed", kind::integer, nullptr, nullptr, m->ev_soundspeed});
        t.push_back({&s_measure, "units", kind::index, nullptr, m->rg_unit});
    }
    if (f_ascan) {
        Tf_ascan* a = f_ascan;
        t.push_back({&s_ascan, "fft filter", kind::flag, nullptr, nullptr, nullptr, a->bsw_fft});
        t.push_back({&s_ascan, "fft middle", kind::real, nullptr, nullptr, a->ev_fftmiddle});
        t.push_back({&s_ascan, "fft width", kind::real, nullptr, nullptr, a->ev_fftwidth});
        t.push_back({&s_ascan, "fft gate", kind::real, nullptr, nullptr, a->ev_fftslope});
        t.push_back({&s_ascan, "cepstrum filter", kind::flag, nullptr, nullptr, nullptr, a->bsw_cep});
        t.push_back({&s_ascan, "cepstrum middle", kind::real, nullptr, nullptr, a->ev_cepmiddle});
        t.push_back({&s_ascan, "cepstrum width", kind::real, nullptr, nullptr, a->ev_cepwidth});
        t.push_back({&s_ascan, "cepstrum gate", kind::real, nullptr, nullptr, a->ev_cepslope});
    }
    return t;
}

// The longest values the fields hold: the front-panel readouts are short texts, the numbers a
// few digits. A longer value is no value of this file and is refused before it is read.
constexpr int max_text = 255;
constexpr int max_number = 64;
// At most this much of a refused value is quoted in a message.
constexpr int max_quote = 40;

// The start of a value for a message: a long value elided, with its length.
QString quote(const QString& v)
{
    if (v.size() <= max_quote)
        return v;
    return v.left(max_quote) + QChar(0x2026) + QStringLiteral(" (%1 characters)").arg(v.size());
}

// A whole 32-bit number as the INI class reads it; false for anything else.
bool int_value(const vq::TVmeminifile& ini, const QString& sec, const QString& key, int& v)
{
    // Two different defaults coming back means the text is no number.
    const int a = ini.ReadInteger(sec, key, 0);
    const int b = ini.ReadInteger(sec, key, 1);
    if (a != b)
        return false;
    v = a;
    return true;
}

QString prog_folder()
{
    if (oreg) {
        oreg->init();
        if (!oreg->programpath.isEmpty())
            return oreg->programpath;
    }
    return qx_programpath();
}

QString conf_folder() { return f_def ? f_def->conf_path : prog_folder() + confpathstr; }

} // namespace

QString params_error() { return last_error; }

int save_params(const QString& dat)
{
    last_error.clear();
    QString name = dat;
    if (!dia_hasext(name))
        name += QStringLiteral(".para");
    int result = 0;
    vq::TVmeminifile ini(name);
    try {
        if (!f_main || !f_ascan)
            result = 1;
        for (const para_key& p : para_keys()) {
            const QString key = QString::fromLatin1(p.key);
            switch (p.k) {
            case kind::text: ini.WriteString(*p.section, key, p.sv->gettext(1)); break;
            case kind::index: ini.WriteInteger(*p.section, key, p.rg->ItemIndex()); break;
            case kind::integer: ini.WriteInteger(*p.section, key, int(qx::Round(p.ev->value()))); break;
            case kind::real: ini.WriteFloat(*p.section, key, p.ev->value()); break;
            case kind::flag: ini.WriteBool(*p.section, key, p.bsw->Down()); break;
            }
        }
    } catch (...) {
        qx::logCaught(lcApp(), "Writing a parameter file");
        result = 1;
    }
    // Written back with what was set, also after a failure above.
    try {
        ini.UpdateFile();
    } catch (const vq::EInOutError& e) {
        last_error = e.text();
        result = 1;
    } catch (...) {
        qx::logCaught(lcApp(), "Writing a parameter file");
        result = 1;
    }
    if (result != 0 && last_error.isEmpty())
        last_error = QStringLiteral("parameters incomplete");
    return result;
}

int load_params(const QString& dat)
{
    last_error.clear();
    const vq::TVmeminifile ini(QFileInfo::exists(dat) ? dat : QString());
    qCDebug(lcApp).noquote() << "parameter file opened:" << dat << (ini.loaded() ? "" : ini.loadError());
    if (!ini.loaded()) {
        last_error = ini.loadError();
        return 1;
    }
    if (QFileInfo::exists(dat) && !ini.SectionExists(s_front) && !ini.SectionExists(s_measure) &&
        !ini.SectionExists(s_ascan)) {
        last_error = QStringLiteral("no parameters found");
        return 1;
    }

    // Every value is checked before any control changes.
    std::vector<std::function<void()>> apply;
    for (const para_key& p : para_keys()) {
        const QString key = QString::fromLatin1(p.key);
        if (!ini.ValueExists(*p.section, key))
            continue; // a missing key keeps the control as it is
        const QString stored = ini.ReadString(*p.section, key, QString());
        const auto bad = [&](const QString& why = QString()) {
            last_error = QStringLiteral("[") + *p.section + QStringLiteral("] ") + key + QStringLiteral(" = ") +
                         quote(stored) + why;
        };
        if (stored.size() > (p.k == kind::text ? max_text : max_number)) {
            bad(QStringLiteral(": too long"));
            return 1;
        }
        if (stored.trimmed().isEmpty())
            continue;
        switch (p.k) {
        case kind::text: {
            const QString v = stored;
            vq::Tsv* sv = p.sv;
            apply.push_back([sv, v]() { sv->settext(1, v); });
            break;
        }
        case kind::index: {
            int v = 0;
            if (!int_value(ini, *p.section, key, v) || v < 0 || v >= p.rg->Items().size()) {
                bad();
                return 1;
            }
            vq::Trg* rg = p.rg;
            apply.push_back([rg, v]() { rg->SetItemIndex(v); });
            break;
        }
        case kind::integer:
        case kind::real: {
            double v = 0;
            if (p.k == kind::integer) {
                int i = 0;
                if (!int_value(ini, *p.section, key, i)) {
                    bad();
                    return 1;
                }
                v = i;
            } else {
                try {
                    v = ini.ReadFloat(*p.section, key, p.ev->value());
                } catch (...) {
                    bad();
                    return 1;
                }
            }
            vq::Tev* ev = p.ev;
            apply.push_back([ev, v]() { ev->setvalue(v); });
            break;
        }
        case kind::flag: {
            int v = 0;
            if (!int_value(ini, *p.section, key, v)) {
                bad();
                return 1;
            }
            Tfbutton* b = p.bsw;
            apply.push_back([b, v]() { b->SetDown(v != 0); }); // without its click handler
            break;
        }
        }
    }
    // The range, sample rate, unit and sound speed are set quietly and applied once: applied
    // key by key, the range rule would run on a half-loaded begin/end pair.
    Tf_main* m = f_main;
    const bool changing = m && m->para_changing;
    if (m)
        m->para_changing = true;
    try {
        for (const auto& a : apply)
            a();
    } catch (...) {
        qx::logCaught(lcApp(), "Applying a parameter file");
        if (m)
            m->para_changing = changing;
        last_error = QStringLiteral("error while applying the parameters");
        return 1;
    }
    if (m) {
        m->para_changing = changing;
        m->change_paramain(m);
    }
    return 0;
}

void xml_paras(bool rein)
{
    QDir().mkpath(conf_folder());
    xml_dias(rein);
}

void xml_dias(bool rein)
{
    struct setup {
        const char* file;
        qx::Component* window;
        std::vector<const char*> frames;
    };
    const setup setups[] = {
        {"diaas.xml", f_ascan, {"fr_dia1", "fr_dia2", "fr_dia3", "fr_dia4"}},
        {"diabm.xml", f_bmode, {"fr_dia1", "fr_dia2", "fr_2dia"}},
        {"diact.xml",
         f_ct,
         {"fr_dia1", "fr_dia2", "fr_dia3", "fr_amp1", "fr_amp2", "fr_amp3", "fr_vel1", "fr_vel2", "fr_vel3"}},
    };
    const QString folder = conf_folder();
    if (!vq::axmlser) {
        // Without the program's serializer (a module run on its own): one of this module's.
        static std::unique_ptr<vq::Txmlser> own;
        own = std::make_unique<vq::Txmlser>(nullptr);
        vq::axmlser = own.get();
    }
    for (const setup& s : setups) {
        vq::axmlser->clear_arr();
        if (s.window)
            for (const char* n : s.frames)
                if (qx::Component* c = s.window->FindComponent(QString::fromLatin1(n)))
                    vq::axmlser->add_arr(c, true);
        if (vq::axmlser->comparr.empty())
            continue; // a page that does not exist neither loads nor overwrites its file
        const QString file = folder + QString::fromLatin1(s.file);
        qCDebug(lcApp).noquote() << (rein ? "diagram settings read from" : "diagram settings written to") << file;
        try {
            if (rein)
                vq::axmlser->load_arr(file);
            else
                vq::axmlser->Save_arr(file);
        } catch (const std::exception& e) {
            // A damaged file changes nothing, a failed write keeps the old file; the others go on.
            qx::showMessage((rein ? QStringLiteral("Error loading diagram settings from: ")
                                  : QStringLiteral("Error saving diagram settings to: ")) +
                            file + QStringLiteral("\r") + QString::fromStdString(e.what()));
        }
    }
    if (vq::axmlser)
        vq::axmlser->clear_arr();
    dia_shows();
}

QString imaging_path() { return prog_folder() + exe_imaging; }

bool check_imaging()
{
    const QFileInfo fi(imaging_path());
    return fi.isFile() && fi.isExecutable();
}

void start_imaging()
{
    // The program folder is the imaging program's working folder; nothing goes through a shell.
    if (check_imaging()) {
        const qx::ProcessStart r = qx::startProcess({imaging_path()}, true, prog_folder());
        if (r.started)
            return;
    }
    qx::showMessage(QStringLiteral("imaging modul not found\r") + exe_imaging);
}

void params_file(bool load)
{
    qx::FileDialogState& dlg = load ? dia_opendialog() : dia_savedialog();
    dlg.filter = QStringLiteral("all (*.*)|*.*|parameters (*.para)|*.para");
    dlg.filterIndex = 2;
    if (!qx::runFileDialog(load ? qx::FileDialogKind::Open : qx::FileDialogKind::Save, dlg))
        return;
    const QString name = dlg.fileName;
    if (load) {
        if (load_params(name) != 0)
            qx::showMessage(QStringLiteral("Error loading parameters from: ") + name + QStringLiteral("\r") +
                            params_error());
    } else if (save_params(name) != 0) {
        qx::showMessage(QStringLiteral("Error saving parameters to: ") + name + QStringLiteral("\r") + params_error());
    }
}

void register_parafiles_module()
{
    def_modules.xml_paras = [](bool rein) { xml_paras(rein); };
    main_pages.check_imaging = []() { return check_imaging(); };
    main_pages.start_imaging = []() { start_imaging(); };
    main_pages.params_file = [](bool load) { params_file(load); };
    diaenv.save_params = [](const QString& dat, QString* why) {
        const int r = save_params(dat);
        if (r != 0 && why)
            *why = params_error();
        return r;
    };
}
