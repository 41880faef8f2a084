/*
 * Keeps a list of up to ten preset file names and saves or loads the settings of all program
 * windows into or from one of them. saveload points the shared persistent store at the preset
 * file, runs each window's base regwrite in one pass, then points the store back at the settings
 * file. When saving, writes are held and committed once. The list itself is read in FormCreate and
 * written on close and after each entry selection. show_list rebuilds the radio buttons and their
 * double-click filter. The main window reads the list and loads presets through hooks in
 * main_pages.
 */
#include "uf_presets.h"
#include "app_log.h"

#include "qx_dialogs.h"
#include "u_build.h"
#include "u_settingswins.h"
#include "u_diaenv.h"
#include "uf_ascan.h"
#include "uf_def.h"
#include "uf_main.h"
#include "uf_trebo.h"
#include "vq_persist.h"
#include "vq_reg.h"
#include "vqtools.h"

#include <QEvent>
#include <QFileInfo>
#include <QRadioButton>
#include <algorithm>

using namespace qx;

namespace {

Tf_presets* presets_win() { return dynamic_cast<Tf_presets*>(f_presets); }

const QString key_preset = QStringLiteral("preset");

} // namespace

QX_CLASS_IMPL(Tf_presets, vq::TFautoform, [](PropRegistrar<Tf_presets>&) {})

Tf_presets::Tf_presets(Component* owner) : TFautoform(owner)
{
    SetName(QStringLiteral("f_presets"));
    SetCaption(QStringLiteral("Presets"));
    SetFormStyle(fsStayOnTop);
    SetDialogWindow(true); // Esc closes it
    SetBounds(0, 0, 215, 470);

    l_save = ub::label(this, this, QStringLiteral("l_save"),
                       QStringLiteral("save actual parameters to a preset file, (use a sensefull filename) "));
    l_save->SetHeight(30);
    fb_savepreset =
        ub::button(this, this, QStringLiteral("fb_savepreset"), QStringLiteral("Save actual parameter to file"));
    cp_preset = ub::cp(this, this, QStringLiteral("cp_preset"), QStringLiteral("Preset selection"), 380);
    l_select = ub::label(this, cp_preset, QStringLiteral("l_select"),
                         QStringLiteral("( only  existing entries are shown in main window )"));
    l_select->SetHeight(30);
    rg_presets = new TRadioGroup(this, cp_preset);
    rg_presets->SetName(QStringLiteral("rg_presets"));
    rg_presets->SetCaption(QStringLiteral("preset list"));
    // Ten items: "&1", then 2 to 10. FormCreate takes the number of entries from this list, so
    // adding items here adds entries.
    QStringList items{QStringLiteral("&1")};
    for (int i = 2; i <= 10; ++i)
        items << QString::number(i);
    rg_presets->SetItems(items);
    ub::place(rg_presets, alTop);
    rg_presets->SetHeight(230);
    b_clear = ub::button(this, cp_preset, QStringLiteral("b_clear"), QStringLiteral("Clear selected entry"));
    b_select = ub::button(this, cp_preset, QStringLiteral("b_select"), QStringLiteral("Change selected entry"));
    cb_path = ub::cb(this, cp_preset, QStringLiteral("cb_path"), QStringLiteral("show path"), false);
    b_close = ub::button(this, this, QStringLiteral("b_close"), QStringLiteral("Close"));

    fb_savepreset->OnClick = [this](Component* s) { fb_savepresetClick(s); };
    rg_presets->OnDblClick = [this](Component* s) { rg_presetsDblClick(s); };
    b_clear->OnClick = [this](Component* s) { b_clearClick(s); };
    // The button and a double click run the same file selection for the selected entry.
    b_select->OnClick = [this](Component* s) { rg_presetsDblClick(s); };
    // Toggling the path box reruns FormShow, which rebuilds the list with either full names or
    // file names only.
    cb_path->OnClick = [this](Component* s) { FormShow(s); };
    b_close->OnClick = [this](Component* s) { b_closeClick(s); };
    OnShow = [this](Component* s) { FormShow(s); };
    OnClose = [this](Component* s, TCloseAction& a) { FormClose(s, a); };
}

Tf_presets::~Tf_presets()
{
    if (f_presets == this)
        f_presets = nullptr;
}

bool Tf_presets::saveload(bool saveit, const QString& dat, QString* why)
{
    vq::oreg_tool& store = vq::persist_store();
    bool ok = true;
    QString reason;
    try {
        // Whatever is open belongs to the settings file; the pass starts on the preset file.
        store.free();
        store.init();
        store.subst_ininame(dat);
        // When loading, the file is read first and the store freed again; the windows' pass runs
        // only if the file was read.
        if (!saveit) {
            store.auto_open();
            ok = store.reg->loaded(); // an unreadable file is no empty one: nothing is read
            reason = store.reg->loadError();
            store.free();
        }
        if (ok) {
            // A preset is written once, with every window's settings: a failure keeps the older
            // file whole instead of one that holds only the windows written before it.
            if (saveit)
                store.hold_writes();
            // Windows that do not exist, or are not autoforms, are skipped by the dynamic_cast.
            // The qualified call runs the base regwrite even where a window overrides it.
            for (Component* c :
                 {static_cast<Component*>(f_trebo), static_cast<Component*>(f_def), static_cast<Component*>(f_main),
                  f_params, static_cast<Component*>(f_ascan), f_bmode, f_ct, f_sfs, f_config})
                if (auto* w = dynamic_cast<vq::TFautoform*>(c))
                    w->vq::TFautoform::regwrite(saveit);
            if (saveit) {
                // A failed write of a preset is told here, one of the settings file by the store.
                // auto_open and free hand on what the windows wrote (an empty file when none
                // wrote), which is written now, once.
                store.auto_open();
                store.free();
                // Success needs both the held write to go through and the file to exist
                // afterwards.
                ok = store.write_held() && QFileInfo::exists(store.ininame);
                // A store error counts only for a named preset file; with an empty dat, the
                // settings file reports its own errors.
                if (!dat.isEmpty() && !store.named_error.isEmpty()) {
                    ok = false;
                    reason = store.named_error;
                }
            }
        }
    } catch (...) {
        reason = qx::logCaught(lcApp(), "Loading or saving a preset");
        ok = false;
    }
    try {
        store.free();
        if (store.holding()) {
            // Not every window was written: the older preset stays as it is.
            store.drop_held();
            ok = false;
        }
    } catch (...) {
        reason = qx::logCaught(lcApp(), "Writing a preset file");
        ok = false;
    }
    // Runs on every path, failed or not, so later reads and writes go to the settings file again.
    store.subst_ininame(QString());
    if (!ok && why)
        *why = reason.isEmpty() ? QStringLiteral("the file was not written") : reason;
    return ok;
}

bool Tf_presets::load(const QString& dat, QString* why)
{
    // A missing or empty name fails before the store is touched, so the open settings file is left
    // as it is.
    if (dat.isEmpty() || !QFileInfo::exists(dat)) {
        if (why)
            *why = QStringLiteral("file not found");
        return false;
    }
    return saveload(false, dat, why);
}

bool Tf_presets::save(const QString& dat, QString* why) { return saveload(true, dat, why); }

void Tf_presets::regwrite(bool raus)
{
    vq::oreg_tool& store = vq::persist_store();
    store.auto_open();
    vq::TVmeminifile& ini = vq::persist_ini();
    const QString sec = Name();
    // The loop is bound by both stranz and the list size, so before FormCreate has sized strlist
    // nothing is read or written. Reading passes the current entry as the default, so a missing
    // key keeps that entry.
    for (int i = 0; i < stranz && i < strlist.size(); ++i) {
        // Keys are numbered from 0: entry 1 of the list is stored under preset0.
        const QString key = key_preset + QString::number(i);
        if (raus)
            ini.WriteString(sec, key, strlist[i]);
        else
            strlist[i] = ini.ReadString(sec, key, strlist[i]);
    }
    store.free();
}

void Tf_presets::show_list()
{
    QStringList items = rg_presets->Items();
    laenge = 0;
    for (int i = 0; i < items.size() && i < strlist.size(); ++i) {
        // Full paths when show path is checked, otherwise the file name only.
        items[i] = cb_path->Checked() ? strlist[i] : QFileInfo(strlist[i]).fileName();
        laenge = std::max(laenge, int(items[i].size()));
    }
    // The selection is kept across SetItems and restored only if it is still in range.
    const int keep = rg_presets->ItemIndex();
    rg_presets->SetItems(items);
    if (keep >= 0 && keep < items.size())
        rg_presets->SetItemIndex(keep);
    // The buttons are rebuilt with the items, so the event filter is installed again on every
    // call.
    const auto buttons = rg_presets->findChildren<QRadioButton*>();
    for (int i = 0; i < buttons.size(); ++i) {
        buttons[i]->installEventFilter(this);
        // A free entry shows nothing; a screen reader reads its place in the list.
        buttons[i]->setAccessibleName(
            i < items.size() && items[i].isEmpty() ? QStringLiteral("entry %1 (empty)").arg(i + 1) : QString());
    }
    // The height follows the content, the width the longest item.
    SetAutoSize(true);
    // Autosize is switched on to fit the height, then off again so the width can be set. A longest
    // item of 40 characters gives a width of 260; up to 32 characters the width stays 215.
    SetAutoSize(false);
    SetWidth(std::max(215, 6 * laenge + 20));
}

void Tf_presets::FormCreate()
{
    cp_preset->SetCaption(QString());
    SetWidth(215);
    // strlist gets one empty entry per item before regwrite(false) runs, because regwrite reads
    // only as many entries as strlist holds.
    stranz = int(rg_presets->Items().size());
    strlist = QStringList();
    for (int i = 0; i < stranz; ++i)
        strlist << QString();
    aktnumbers.assign(size_t(stranz), -1);
    regwrite(false);
    show_list();
}

void Tf_presets::FormShow(Component*)
{
    show_list();
    open_on_main(this);
}

void Tf_presets::FormClose(Component*, TCloseAction&) { regwrite(true); }

void Tf_presets::fb_savepresetClick(Component*)
{
    // The window stays on top, so it is hidden while the file dialog is open and shown again
    // whatever the outcome.
    Hide();
    QString name = save_to2(QStringLiteral("select filename to save preset"), QString(), QStringLiteral("*.ini"));
    // A cancelled dialog gives an empty name, and nothing is saved; a name without an extension
    // gets .ini added.
    if (!name.isEmpty()) {
        if (!dia_hasext(name))
            name += QStringLiteral(".ini");
        QString why;
        if (!save(name, &why))
            showMessage(QStringLiteral("Error saving preset to: ") + name + QStringLiteral("\r") + why);
    }
    Show();
}

void Tf_presets::rg_presetsDblClick(Component*)
{
    const int i = rg_presets->ItemIndex();
    if (i < 0 || i >= strlist.size()) {
        showMessage(QStringLiteral("Which entry?"));
        return;
    }
    Hide();
    try {
        // The dialog opens in the folder of the entry's current file, or with no folder for a free
        // entry.
        const QString dir = strlist[i].isEmpty() ? QString() : QFileInfo(strlist[i]).absolutePath();
        const QString name = select_file2(QStringLiteral("Select preset file"), dir, QStringLiteral("*.ini"));
        // Cancelling keeps the entry, but the list is still written to the settings file and
        // redrawn.
        if (!name.isEmpty())
            strlist[i] = name;
        regwrite(true);
        show_list();
    } catch (...) {
        showMessage(QStringLiteral("Error selecting preset file:\r") +
                    qx::logCaught(lcApp(), "Selecting a preset file"));
    }
    Show();
    // The main window's presets tab is refreshed, since it shows only existing entries.
    if (f_main)
        f_main->ts_presetsShow();
}

void Tf_presets::b_clearClick(Component*)
{
    const int i = rg_presets->ItemIndex();
    if (i < 0 || i >= strlist.size()) {
        showMessage(QStringLiteral("Which entry?"));
        return;
    }
    // The confirmation names the entry as shown, either a full path or a file name depending on
    // show path.
    const QString text = rg_presets->Items().value(i);
    if (messageDlg(QStringLiteral("Really delete ") + text + QStringLiteral(" from list?"), MsgDlgType::Confirmation,
                   mbYesNo) != mrYes)
        return;
    // The cleared entry reaches the settings file when the window closes or when another entry is
    // selected.
    strlist[i].clear();
    show_list();
    if (f_main)
        f_main->ts_presetsShow();
}

void Tf_presets::b_closeClick(Component*) { Close(); }

bool Tf_presets::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::MouseButtonDblClick && qobject_cast<QRadioButton*>(watched)) {
        const auto buttons = rg_presets->findChildren<QRadioButton*>();
        // The clicked button's place among the radio buttons gives the entry index. The double
        // click is consumed, so it does not reach the button.
        const int i = int(buttons.indexOf(static_cast<QRadioButton*>(watched)));
        if (i >= 0 && i < rg_presets->Items().size())
            rg_presets->SetItemIndex(i);
        rg_presetsDblClick(rg_presets);
        return true;
    }
    return TFautoform::eventFilter(watched, e);
}

void register_presets_module()
{
    def_modules.presets = [](Component* owner) -> Component* {
        auto* w = qx::create<Tf_presets>(owner);
        w->Hide();
        return w;
    };
    main_pages.preset_files = []() {
        Tf_presets* p = presets_win();
        // Returns a copy of the list, or an empty list when the window does not exist.
        return p ? p->strlist : QStringList();
    };
    main_pages.presets_load = [](const QString& file) {
        Tf_presets* p = presets_win();
        QString why;
        // With no presets window, nothing is loaded and no message is shown.
        if (p && !p->load(file, &why))
            showMessage(QStringLiteral("Error loading preset file: ") + file + QStringLiteral("\r") + why);
    };
}
