#pragma once
// Tfr_diaf: the A-scan diagram frame. A Tfr_dia whose cursors 2 and 3 ("Cursor FFT 1",
// "Cursor FFT 2", joined by cursor link 0 "FFT range") mark the depth range of the FFT band
// filter and the spectrum. The A-mode page's frame holds the range the measurement step uses;
// the other FFT-range frames copy it (set_fcursor) and hand their changes to it (show_fcursor).
// With the Y axis reversed (the upright A-scan) the range lies on the Y axis.
#include "ufr_dia.h"

class Tfr_diaf : public Tfr_dia {
    QX_CLASS(Tfr_diaf)
public:
    Tfr_diaf(qx::Component* owner, QWidget* parent);

    vq::Tfcb* cb_fftcursor;

    void Init() override;
    void show_fcursor();
    void set_fcursor();
    // The range shown while "FFT range" is ticked, tinted while the band filter runs (fft).
    void show_range(bool fft);
    // The scan pages' A-scan: title, the signals chosen (hfamp: 0 HF, 1 Amp, 2 both; the
    // amplitude axis starts at -1 where HF shows, else at 0) and the FFT range.
    void show_signal(bool fft, int hfamp);

    void ScopeMouseDown(qx::Component* Sender, qx::TMouseButton Button, int Shift, int X, int Y) override;
    void ScopeCursorsPositionChange(qx::Component* Sender) override;
    void ScopeResize(qx::Component* Sender);
    void cb_fftcursorClick(qx::Component* Sender);

private:
    bool upright() const { return Scope->YAxis.Reversed; }
};
