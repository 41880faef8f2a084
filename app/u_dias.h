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

// A page lays its diagrams out with its diagram panel hidden. Hiding and showing resize the
// panel again, so a layout started inside a running one does nothing; afterwards the panel is
// shown again only when it was shown before, so the page of another mode stays hidden.
class panel_layout {
public:
    panel_layout(qx::Control* panel, bool& busy) : panel_(panel), busy_(busy), run_(!busy)
    {
        if (!run_)
            return;
        busy_ = true;
        shown_ = panel_->Visible();
        panel_->SetVisible(false);
    }
    ~panel_layout()
    {
        if (run_)
            busy_ = false;
    }
    panel_layout(const panel_layout&) = delete;
    panel_layout& operator=(const panel_layout&) = delete;
    // False inside a layout that already runs: nothing to do.
    explicit operator bool() const { return run_; }
    bool was_shown() const { return shown_; }
    // Shows the panel again when it was shown before the layout.
    void restore() const
    {
        if (run_ && shown_)
            panel_->SetVisible(true);
    }

private:
    qx::Control* panel_;
    bool& busy_;
    bool run_;
    bool shown_ = false;
};

// The parts of these procedures that touch the B-/M-mode, CT and sound field pages; those
// modules install them (none installed: nothing is done for that page).
struct dias_pages_t {
    std::function<void(uint8_t units, const char* suffix)> reset;
    std::function<void(bool fft, int hfamp)> shows;
    std::function<void()> draw_bmode, draw_ctmode, draw_sfsmode;
    std::function<void(qx::TColor, qx::TColor)> colors;
};
extern dias_pages_t dias_pages;
