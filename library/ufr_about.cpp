/*
 * Builds and runs the small logo frame. The constructor creates a white version strip at the
 * bottom and a logo panel that holds a hidden clock label with the logo image on top of it. init
 * fills the logo and the version text from the shared About service. Clicks switch between logo
 * view and clock view, and the idle handler keeps the clock current.
 */
#include "ufr_about.h"

#include "vq_special.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QLocale>

namespace vq {

using namespace qx;

QX_CLASS_IMPL(Tfr_about, TFrame, [](PropRegistrar<Tfr_about>&) {})

Tfr_about::Tfr_about(Component* owner, QWidget* parent) : TFrame(owner, parent)
{
    SetName("fr_about");
    SetHeight(50);
    FP_version = new TFlatPanel(this, this);
    FP_version->SetName("FP_version");
    FP_version->SetAlign(alBottom);
    FP_version->SetColor(clWhite);
    FP_version->SetColors(0, clWhite);
    FP_version->SetColors(1, clWhite);
    p_logo = new TFlatPanel(this, this);
    p_logo->SetName("p_logo");
    p_logo->SetAlign(alClient);
    p_logo->SetColor(clWhite);
    p_logo->SetColors(0, clWhite);
    p_logo->SetColors(1, clWhite);
    p_logo->Padding().SetTop(10);
    l_logo = new TLabel(this, p_logo);
    l_logo->SetName("l_logo");
    l_logo->SetAlign(alClient);
    l_logo->SetWordWrap(true);
    l_logo->SetAlignment(taCenter);
    TFont lf = l_logo->Font();
    lf.SetName("Tahoma");
    lf.SetSize(8);
    lf.SetColor(clBlack);
    l_logo->SetParentFont(false);
    l_logo->SetFont(lf);
    l_logo->FontChanged();
    l_logo->SetVisible(false);
    im_logo = new TLogoImage(this, p_logo);
    im_logo->SetName("im_logo");
    im_logo->SetAlign(alClient);
    im_logo->Stretch = true;
    im_logo->BringToFront(); // the logo covers the clock

    im_logo->OnMouseDown = [this](Component* s, TMouseButton b, int sh, int x, int y) {
        im_logoMouseDown(s, b, sh, x, y);
    };
    l_logo->OnClick = [this](Component* s) { l_logoClick(s); };
    // Set before the first init: resizes during construction reach init through Resized and return
    // early while this is false.
    built_ = true;
    init();
}

void Tfr_about::init()
{
    // SetHeight and Realign inside init can resize the frame, which calls init again through
    // Resized; the flag stops that recursion.
    if (ininit_ || !built_)
        return;
    ininit_ = true;
    SetHeight(50);
    TFont f = FP_version->Font();
    f.SetName("Tahoma");
    f.SetHeight(8);
    f.SetColor(clGray);
    f.SetStyle(fontStyleBit(fsBold));
    FP_version->SetParentFont(false);
    FP_version->SetFont(f);
    FP_version->FontChanged();
    // as high as its font needs
    FP_version->SetHeight(QFontMetrics(f.toQFont()).height());
    o_about& info = about_service();
    // The version fields are read afresh on every layout, so the caption below always shows the
    // current values.
    info.get_info();
    im_logo->SetPicture(info.logo_bmp32());
    FP_version->SetCaption(info.FileVersion + " - " + info.filedate);
    Realign();
    ininit_ = false;
}

void Tfr_about::Resized() { init(); }

void Tfr_about::is_idle()
{
    // The clock is updated only while it is shown.
    if (!l_logo->Visible())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    l_logo->SetCaption(QLocale().toString(now.date(), QLocale::ShortFormat) + "\r" +
                       QLocale().toString(now.time(), QLocale::LongFormat));
}

void Tfr_about::show_about() { about_service().show(); }

void Tfr_about::im_logoMouseDown(Component*, TMouseButton Button, int, int, int)
{
    // A right click hides the logo. Any other button opens the About box and leaves the logo
    // visible.
    if (Button == mbRight)
        im_logo->SetVisible(false);
    else
        show_about();
    // The clock label shows exactly when the logo is hidden, and the version strip only when the
    // clock is hidden. For a right click that gives logo off, clock on, version off.
    l_logo->SetVisible(!im_logo->Visible());
    FP_version->SetVisible(!l_logo->Visible());
    // Fills the clock at once instead of waiting for the next idle call.
    is_idle();
}

void Tfr_about::l_logoClick(Component*)
{
    im_logo->SetVisible(true);
    l_logo->SetVisible(false);
    FP_version->SetVisible(true);
    is_idle();
}

} // namespace vq
