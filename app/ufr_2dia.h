#pragma once
// Tfr_2dia: the image frame. A waterfall whose every added line is one image column (stored
// deepest sample first), with level colours, two measuring cursors and their readouts, zoom
// hooks, printing, picture saving and a text export. The host sets `oldversion`, calls Init
// and adds the columns (wscope->AddLine); the frame computes nothing itself.
#include "ufr_dia.h"
#include "qx_slwaterfall.h"

class Tfr_2dia : public qx::TFrame {
    QX_CLASS(Tfr_2dia)
public:
    Tfr_2dia(qx::Component* owner, QWidget* parent);

    qx::TSLWaterfall* wscope;
    TFlatPanel* fp_cursors;
    vq::Tfsv* fsv_cur1;
    vq::Tfsv* fsv_cur2;
    vq::Tfsv* fsv_curd;
    Tcp* cp_more;
    vq::Tfcb* cb_cursor;
    qx::TPopupMenu* Pop_save;
    qx::TMenuItem* m_savepicture;
    qx::TMenuItem* m_save2ascii;
    qx::TToolBar* tb1;

    qx::TNotifyEvent FOncursorchange;
    qx::TNotifyEvent FOnzoom;
    bool foldversion = false;
    bool resizeactive = false;

    bool oldversion() const { return foldversion; }
    void setoldversion(bool b) { foldversion = b; }
    qx::TNotifyEvent& Oncursorchange = FOncursorchange;
    qx::TNotifyEvent& Onzoom = FOnzoom;

    void Init();
    void show_cursor();
    void set_colors(qx::TColor col1, qx::TColor col2);
    void scopecolor(bool gray, bool inverted);
    // Writes the image as text, one A-scan per line (shallowest first); reports by message box.
    void save_diadata(const QString& dat);

    void ScopeMouseDown(qx::Component* Sender, qx::TMouseButton Button, int Shift, int X, int Y);
    void wscopeCursorsPositionChange(qx::Component* Sender);
    void wscopeResize(qx::Component* Sender);
    void cb_cursorClick(qx::Component* Sender);
    void cp_morecollapse(qx::Component* Sender);
    void fp_cursorsResize(qx::Component* Sender);
    void ZoomChanged(qx::Component* Sender);
    void ZoomClick(qx::Component* Sender);
    void wscopeToolBarButtonsSaveClick(qx::Component* Sender, bool& Handled);
    void m_savepictureClick(qx::Component* Sender);
    void m_save2asciiClick(qx::Component* Sender);
    void wscopeToolBarButtonsPrintClick(qx::Component* Sender, bool& Handled);

private:
    void init_zoom();
    void fire_cursorchange(qx::Component* Sender);
};
