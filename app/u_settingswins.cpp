#include "u_settingswins.h"

#include "u_parafiles.h"
#include "uf_config.h"
#include "uf_params.h"
#include "uf_presets.h"

void register_settings_modules()
{
    register_params_module();
    register_config_module();
    register_presets_module();
    register_parafiles_module();
}
