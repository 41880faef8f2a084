#pragma once
// One call that installs the settings windows (processing presets, configuration, presets)
// and the definition window's file work (parameter files, diagram setups, imaging program)
// in the hook tables of the definition window, the main window and the diagram frames.
void register_settings_modules();
