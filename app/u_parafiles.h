#pragma once
// The definition window's file work: measurement parameter files "*.para" (front-panel
// readout, measurement range, A-mode filters), the diagram setups in the configuration folder
// ("diaas.xml", "diabm.xml", "diact.xml") and the launch of the imaging program.
// register_parafiles_module() installs them in the hook tables of the definition window, the
// main window and the diagram frames.
#include <QString>

// Writes the parameter file dat (".para" appended when it has no extension); keys and
// sections already in the file stay. 0 written, 1 failed.
int save_params(const QString& dat);
// Reads the parameter file into the main window and the A-mode page. The whole file is
// checked first: an unreadable file, one without any parameter section, with a value longer
// than its field holds (255 characters of text, 64 of a number) or that is no number (or an
// item index out of range) is refused and changes nothing. A missing file reads as empty.
// 0 read, 1 refused (params_error() says why, quoting at most the start of a value).
int load_params(const QString& dat);
// Why the last load_params or save_params failed (empty after success).
QString params_error();

// Creates the configuration folder, then xml_dias.
void xml_paras(bool rein);
// Loads (true) or saves (false) the three diagram setup files, then dia_shows.
void xml_dias(bool rein);

// The imaging program: program folder + exe_imaging, an executable file.
QString imaging_path();
bool check_imaging();
// Runs the imaging program by its absolute path (no shell, the program folder as working
// folder) and waits for its end; "imaging modul not found" when it is missing.
void start_imaging();

// "Save parameters" (false) / "Load parameters" (true) of the main window: the definition
// window's save or open dialog with the parameter filter, then save_params / load_params; a
// failure is reported in a message box.
void params_file(bool load);

// Fills def_modules.xml_paras, main_pages.check_imaging / start_imaging / params_file and
// diaenv.save_params.
void register_parafiles_module();
