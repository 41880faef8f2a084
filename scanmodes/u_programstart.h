#pragma once
// What the program's start sets up before its main window, shared by the program's entry, its
// tests and the start-up benchmark.

// Every window module plugs into start-up through its factory (settings, B-mode, CT, sound field).
void register_window_modules();
// The program's own visual style; the platform's standard style serves where it is missing.
void use_program_style();
