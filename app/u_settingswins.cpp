#include "u_settingswins.h"

#include "u_parafiles.h"
#include "uf_config.h"
#include "uf_params.h"
#include "uf_presets.h"
#include "uf_def.h"
#include "uf_main.h"
#include "vq_autoform.h"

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
    // The window's frame centred on the main window's; like every window it keeps its frame
    // inside the work area.
    const QPoint c = f_main->FrameRect().center();
    const QSize f = w->size().grownBy(w->FrameMargins());
    w->SetBounds(c.x() - f.width() / 2, c.y() - f.height() / 2, w->Width(), w->Height());
}
