#pragma once
// One call that installs the settings windows (processing presets, configuration, presets)
// and the definition window's file work (parameter files, diagram setups, imaging program)
// in the hook tables of the definition window, the main window and the diagram frames.
void register_settings_modules();

namespace vq {
class TFautoform;
}
// A settings window without a stored position opens centred on the main window (inside the
// desktop), not at the desktop's corner over the main window's menu; once only.
void open_on_main(vq::TFautoform* w);
