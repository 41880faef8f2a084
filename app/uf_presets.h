#pragma once
// Tf_presets: the presets window ("Presets"). A list of up to ten preset files, and saving or
// loading the settings of all windows into or from such a file: the settings store is pointed
// at the preset file for one pass over the windows, then back at the settings file. The list
// lives in the settings file, section "f_presets", keys "preset0" .. "preset9".
#include "k_collpanel.h"
#include "k_flatbutton.h"
#include "k_valuewins.h"
#include "qx_stdctrls.h"
#include "vq_autoform.h"

#include <QStringList>
#include <vector>

class Tf_presets : public vq::TFautoform {
    QX_CLASS(Tf_presets)
public:
    explicit Tf_presets(qx::Component* owner);
    ~Tf_presets() override;

    qx::TLabel* l_save;
    Tfbutton* fb_savepreset;
    Tcp* cp_preset;
    qx::TLabel* l_select;
    qx::TRadioGroup* rg_presets;
    Tfbutton* b_clear;
    Tfbutton* b_select;
    vq::Tfcb* cb_path;
    Tfbutton* b_close;

    QStringList strlist;         // full file names of the entries, empty = free
    int stranz = 0;              // number of entries (items of the list)
    int laenge = 0;              // characters of the longest shown item
    std::vector<int> aktnumbers; // all -1

    // Writes all windows' settings to dat (empty: the normal settings file). False when the
    // file could not be written, *why saying why (the settings file reports its own failures).
    bool save(const QString& dat, QString* why = nullptr);
    // False when dat does not exist or cannot be read (*why says why); else reads all windows'
    // settings from it.
    bool load(const QString& dat, QString* why = nullptr);
    bool saveload(bool saveit, const QString& dat, QString* why = nullptr);
    // false: reads the list from the settings file; true: writes it.
    void regwrite(bool raus);
    void show_list();

    void FormCreate() override;
    void FormShow(qx::Component* Sender);
    void FormClose(qx::Component* Sender, qx::TCloseAction& Action);
    void fb_savepresetClick(qx::Component* Sender);
    void rg_presetsDblClick(qx::Component* Sender);
    void b_clearClick(qx::Component* Sender);
    void b_closeClick(qx::Component* Sender);

protected:
    // A double click on an entry of the list (its buttons are rebuilt with the items).
    bool eventFilter(QObject* watched, QEvent* e) override;
};

// Installs the factory of f_presets and the main window's presets-tab hooks.
void register_presets_module();
