#pragma once
// Tfr_about: the small logo frame at the bottom of the main window's side panel. It shows the
// brand logo and the version line; a click on the logo opens the About box, a right click turns
// the frame into a date-and-time clock, a click on the clock brings the logo back.
#include "k_flatpanel.h"
#include "qx_forms.h"
#include "qx_stdctrls.h"
#include "uf_about.h"

namespace vq {

class Tfr_about : public qx::TFrame {
    QX_CLASS(Tfr_about)
public:
    Tfr_about(qx::Component* owner, QWidget* parent);

    TFlatPanel* p_logo;
    qx::TLabel* l_logo;
    TLogoImage* im_logo;
    TFlatPanel* FP_version;

    // Lays the frame out; runs at every resize.
    void init();
    // Refreshes the clock (the application's idle handler calls it).
    void is_idle();
    void show_about();

    void im_logoMouseDown(qx::Component* Sender, qx::TMouseButton Button, int Shift, int X, int Y);
    void l_logoClick(qx::Component* Sender);

    void Resized() override;

private:
    bool ininit_ = false;
    bool built_ = false; // resizes during construction come before the controls exist
};

} // namespace vq
