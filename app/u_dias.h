#pragma once
// The diagram layer: keeps every diagram of the mode pages in step with the current A-scan and
// the settings (depth axis, labels, shown channels and cursors, drawing per mode, colours,
// pane layout). Free procedures without state of their own.
#include "qx_control.h"
#include "qx_graphics.h"
#include "qx_stdctrls.h"

#include <cstdint>
#include <functional>

void reset_dias(uint8_t units);
void dia_shows();
void dia_draw();
void draw_amode();
void draw_bmode();
void draw_ctmode();
void draw_sfsmode();
void diacolors(qx::TColor col1, qx::TColor col2);
void resize3(bool an1, bool an2, bool an3, qx::Control* container, qx::Control* pane1, qx::Control* pane2,
             qx::Control* pane3, qx::TAlign align);
void set_nothing(qx::TLabel* lab);
void ascancursor_set(bool setit);

// The parts of these procedures that touch the B-/M-mode, CT and sound field pages; those
// modules install them (none installed: nothing is done for that page).
struct dias_pages_t {
    std::function<void(uint8_t units, const char* suffix)> reset;
    std::function<void(bool fft, int hfamp)> shows;
    std::function<void()> draw_bmode, draw_ctmode, draw_sfsmode;
    std::function<void(qx::TColor, qx::TColor)> colors;
};
extern dias_pages_t dias_pages;
