// The "Presets" tab: the list of preset files, and loading the chosen one into every window.
#include "uf_main.h"

#include "vq_reg.h"
#include "vqtools.h"

#include <QFileInfo>

using namespace qx;

void Tf_main::ts_presetsShow()
{
    // Item 0 is always "default". Only files that exist are listed, so item i belongs to
    // preset_paths_[i-1].
    QStringList items{QStringLiteral("default")};
    preset_paths_.clear();
    if (main_pages.preset_files)
        for (const QString& f : main_pages.preset_files())
            if (QFileInfo::exists(f)) {
                items << QFileInfo(f).completeBaseName();
                preset_paths_ << f;
            }
    const int keep = rg_presets->ItemIndex();
    rg_presets->SetItems(items);
    // The previous choice is kept where it still exists. Each item gets 25 pixels plus 20, so
    // three items give 95.
    rg_presets->SetItemIndex(std::clamp(keep, 0, int(items.size()) - 1));
    rg_presets->SetHeight(int(items.size()) * 25 + 20);
}

void Tf_main::b_refreshpresetsClick(Component*)
{
    const int i = rg_presets->ItemIndex();
    // Item 0, or an index outside the list, loads the original ini. Without oreg the name is
    // empty, nothing is loaded, and init still runs.
    const QString file = i <= 0 || i > preset_paths_.size() ? (oreg ? oreg->orgini : QString()) : preset_paths_[i - 1];
    Hide();
    if (main_pages.presets_load && !file.isEmpty())
        main_pages.presets_load(file);
    init();
    PC_main->SetActivePage(ts_presets);
    Show();
}
