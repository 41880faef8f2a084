// The "Draw" tab: the diagrams' colour schemes, and loading and saving the settings of all
// diagrams.
#include "uf_main.h"

#include "app_log.h"
#include "omessage.h"
#include "qx_dialogs.h"
#include "u_dias.h"
#include "uf_def.h"
#include "vq_persist.h"
#include "vq_reg.h"
#include "vqtools.h"

using namespace qx;

namespace {

// A colour of the schemes as the settings hold it (-1: not set, taken as black): a value beyond
// 24-bit RGB (a damaged file) is no colour; the scheme's default is taken and the key named.
TColor scheme_colour(const vq::Tevp* p, int ch, bool bright)
{
    const TColor fallback = bright ? (ch == 1 ? 0xFFFFFF : 0x000000) : (ch == 1 ? 0x333333 : 0x666666);
    const double v = p->getvalue(ch);
    if (v <= 0)
        return 0;
    if (v <= 0xFFFFFF)
        return TColor(v);
    qCWarning(lcApp).noquote() << vq::persist_store().ini_name()
                               << QStringLiteral("[f_main] %1_%2=%3").arg(p->Name()).arg(ch).arg(v, 0, 'g', 17)
                               << "is no colour; the default is shown";
    return fallback;
}

} // namespace

void Tf_main::set_bswcol(uint8_t nr, TColor col)
{
    switch (nr) {
    case 1: evp_dark->setvalue(1, col); break;
    case 2: evp_dark->setvalue(2, col); break;
    case 3: evp_bright->setvalue(1, col); break;
    case 4: evp_bright->setvalue(2, col); break;
    default: break;
    }
    rg_diacolorsClick(this);
}

void Tf_main::rg_diacolorsClick(Component*)
{
    if (!is_init)
        return;
    const bool bright = rg_diacolors->ItemIndex() == 1;
    vq::Tevp* p = bright ? evp_bright : evp_dark;
    const TColor c1 = scheme_colour(p, 1, bright);
    const TColor c2 = scheme_colour(p, 2, bright);
    diacolors(c1, c2);
    bsw_colbackground->SetColor(c1);
    bsw_colbackground->Font().SetColor(c2);
    bsw_coltext->SetColor(c2);
    bsw_coltext->Font().SetColor(c1);
}

void Tf_main::bsw_colClick(Component* Sender)
{
    const bool bright = rg_diacolors->ItemIndex() == 1;
    const bool text = Sender == bsw_coltext;
    vq::Tevp* p = bright ? evp_bright : evp_dark;
    uint32_t c = uint32_t(scheme_colour(p, text ? 2 : 1, bright));
    if (!runColorDialog(c))
        return;
    set_bswcol(uint8_t((bright ? 3 : 1) + (text ? 1 : 0)), TColor(c));
}

void Tf_main::bsw_coldefaultClick(Component*)
{
    evp_dark->setvalue(1, 0x333333);
    evp_dark->setvalue(2, 0x666666);
    evp_bright->setvalue(1, 0xFFFFFF);
    evp_bright->setvalue(2, 0x000000);
    rg_diacolorsClick(this);
}

void Tf_main::cp_colorsResize(Component*)
{
    // "Auto load" over "Load" in the left half, "Auto save" over "Save" in the right half.
    const TRect c = gb_diassettings->ClientRect();
    const int w = gb_diassettings->Width() / 2 - 10;
    cb_diaautoload->SetBounds(5, c.Top + 2, w, 18);
    bsw_diasload->SetBounds(5, c.Top + 22, w, 22);
    cb_diaautosave->SetBounds(w + 15, c.Top + 2, w, 18);
    bsw_diassave->SetBounds(w + 15, c.Top + 22, w, 22);
}

void Tf_main::bsw_diasloadClick(Component*)
{
    if (omessage)
        omessage->show(prog_title, QStringLiteral("loading diagrams\rmoment please"));
    Hide();
    if (f_def)
        f_def->xml_paras(true);
    modeshow(this);
    Show();
    if (omessage)
        omessage->close();
}

void Tf_main::bsw_diassaveClick(Component*)
{
    Hide();
    if (omessage)
        omessage->show(prog_title, QStringLiteral("saving diagrams\rmoment please"));
    if (f_def)
        f_def->xml_paras(false);
    if (omessage)
        omessage->close();
    Show();
}
