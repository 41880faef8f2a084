#include "u_settingswins.h"

#include "u_parafiles.h"
#include "uf_config.h"
#include "uf_params.h"
#include "uf_presets.h"
#include "uf_def.h"
#include "uf_main.h"
#include "vq_autoform.h"

#include <algorithm>

void register_settings_modules()
{
    register_params_module();
    register_config_module();
    register_presets_module();
    register_parafiles_module();
}

void open_on_main(vq::TFautoform* w)
{
    if (!w || w->fstoredpos || !f_main)
        return;
    w->fstoredpos = true;
    const QRect m = f_main->frameGeometry();
    const QRect desk = qx::TForm::workAreaFor(m);
    int x = m.center().x() - w->Width() / 2;
    int y = m.center().y() - w->Height() / 2;
    x = std::max(desk.left(), std::min(x, desk.right() + 1 - w->Width()));
    y = std::max(desk.top(), std::min(y, desk.bottom() + 1 - w->Height()));
    w->SetBounds(x, y, w->Width(), w->Height());
}
