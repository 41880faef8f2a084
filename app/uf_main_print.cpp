// Printing the main window: its picture with the print header below it.
#include "uf_main.h"

#include "k_pages.h"
#include "qx_application.h"
#include "uf_def.h"
#include "vq_special.h"

using namespace qx;

void Tf_main::refresh_tb()
{
    if (main_pages.print_header)
        main_pages.print_header();
}

void Tf_main::m_printClick(Component*)
{
    refresh_tb();
    const bool ran = f_def && f_def->messtimer->Enabled();
    if (f_def)
        f_def->messtimer->setEnabled(false);
    const int scheme = rg_diacolors->ItemIndex();
    rg_diacolors->SetItemIndex(1);
    Repaint();
    processMessages();
    // The print header goes below the window's picture: the pages keep the room they have on
    // the screen (a page that scrolls when smaller would print its scroll bar).
    const QImage img = vq::window_picture(this, tb1);
    Hide();
    vq::myprint_bmp(img);
    rg_diacolors->SetItemIndex(scheme);
    Show();
    if (f_def)
        f_def->messtimer->setEnabled(ran);
}
