#pragma once
// Tfr_dia: the program's line-diagram frame. A scope with ten channels (0..4 live curves,
// 5..9 their stored copies), two measuring cursors with readouts, zoom bars or the scope's own
// zoom tools, a store of curves, the data export (parameter header and a TAB table), saving and
// loading the scope's settings (".diaxml") and printing. The host sets `oldversion`, calls
// Init, then sets titles, labels, channel names and ranges and assigns Oncursorchange/Onzoom.
#include "k_collpanel.h"
#include "k_flatbutton.h"
#include "k_flatpanel.h"
#include "k_navigator.h"
#include "k_valuewins.h"
#include "k_zoombar.h"
#include "qx_forms.h"
#include "qx_menus.h"
#include "qx_slscope.h"
#include "qx_stdctrls.h"
#include "u_diaenv.h"
#include "vq_format.h"

#include <functional>

// Channels, cursors, channel links, zones, elliptic zones and labels of every scope.
constexpr int dia_anzelements = 10;

// Number format of a cursor readout: float format, precision, digits.
struct cursor_digits {
    vq::TFloatFormat format = vq::ffFixed;
    int d1 = 4;
    int d2 = 2;
};

// 1: the next click on a frame's Save tool button runs the display's own picture save.
extern int popresult;

class Tfr_dia : public qx::TFrame {
    QX_CLASS(Tfr_dia)
public:
    Tfr_dia(qx::Component* owner, QWidget* parent);

    // Controls.
    TFlatPanel* p_dia;
    qx::TSLScope* Scope;
    qx::TPanel* pnBottom;
    qx::TPanel* pnBlock;
    TZoom* Zoomx;
    TNavi* Navix;
    qx::TPanel* pnLeft;
    TZoom* Zoomy;
    TNavi* Naviy;
    TFlatPanel* fp_cursors;
    vq::Tfsv* fsv_cur1;
    vq::Tfsv* fsv_cur2;
    vq::Tfsv* fsv_curd;
    TFlatPanel* fp_options;
    qx::TPopupMenu* Pop_options;
    qx::TMenuItem* m_cursor;
    qx::TMenuItem* m_cursorvalues;
    qx::TPopupMenu* Pop_save;
    qx::TMenuItem* m_savepicture;
    qx::TMenuItem* m_savedata;
    qx::TMenuItem* N1;
    qx::TMenuItem* savediagramsettings1;
    qx::TMenuItem* loaddiagramseetings1;
    Tcp* cp_more;
    vq::Tfcb* cb_cursor;
    vq::Tfcb* cb_showstore;
    Tfbutton* b_store;
    qx::TToolBar* tb1;
    qx::TToolButton* ToolButton1;
    qx::TToolButton* ToolButton3;
    qx::TToolButton* ToolButton4;
    qx::TToolButton* ToolButton5;

    // Fields.
    qx::TNotifyEvent FOncursorchange;
    qx::TNotifyEvent FOnzoom;
    bool foldversion = false;
    bool resizeactive = false;
    cursor_digits cx_digit;
    cursor_digits cy_digit;
    int zoomhw = 20;

    bool oldversion() const { return foldversion; }
    void setoldversion(bool b) { foldversion = b; }
    qx::TNotifyEvent& Oncursorchange = FOncursorchange;
    qx::TNotifyEvent& Onzoom = FOnzoom;

    virtual void Init();
    void reset_it();
    void redraw();
    void show_cursor();
    void set_colors(qx::TColor col1, qx::TColor col2);
    void set_cursordigits(vq::TFloatFormat xformat, int xd1, int xd2, vq::TFloatFormat yformat, int yd1, int yd2);
    // Writes the diagram data file; reports by message box.
    void save_diadata(const QString& dat);

    // Event handlers.
    virtual void ScopeMouseDown(qx::Component* Sender, qx::TMouseButton Button, int Shift, int X, int Y);
    virtual void ScopeCursorsPositionChange(qx::Component* Sender);
    void ZoomChanged(qx::Component* Sender);
    void ZoomClick(qx::Component* Sender);
    void fp_cursorsResize(qx::Component* Sender);
    void cb_cursorClick(qx::Component* Sender);
    void m_cursorClick(qx::Component* Sender);
    void m_cursorvaluesClick(qx::Component* Sender);
    void Pop_optionsPopup(qx::Component* Sender);
    void fp_optionsClick(qx::Component* Sender);
    void ScopeToolBarButtonsSaveClick(qx::Component* Sender, bool& Handled);
    void m_savepictureClick(qx::Component* Sender);
    void m_savedataClick(qx::Component* Sender);
    void savediagramsettings1Click(qx::Component* Sender);
    void loaddiagramseetings1Click(qx::Component* Sender);
    void ScopeToolBarButtonsPrintClick(qx::Component* Sender, bool& Handled);
    void b_storeClick(qx::Component* Sender);
    void cb_showstoreClick(qx::Component* Sender);

protected:
    void init_zoom();
    // Keeps the "more" panel in the top right corner of the diagram area.
    void place_more();
};

// ---- shared by the line and image frames ----

// The published host switches of a frame: oldversion, Oncursorchange and Onzoom.
template <class F> void dia_frame_props(qx::PropRegistrar<F>& r)
{
    r.boolean("oldversion", &F::oldversion, &F::setoldversion, false);
    r.event("Oncursorchange", &F::FOncursorchange);
    r.event("Onzoom", &F::FOnzoom);
}
// A popup menu item, named and captioned, added to menu.
qx::TMenuItem* dia_make_item(qx::Component* owner, qx::TPopupMenu* menu, const QString& name, const QString& caption);
// The cursor panel, bottom aligned and 30 pixels high, with the readouts "Cursor 1",
// "Cursor 2" and "delta Cursors".
TFlatPanel* dia_make_cursor_panel(qx::Component* owner, QWidget* parent, vq::Tfsv*& cur1, vq::Tfsv*& cur2,
                                  vq::Tfsv*& curd);
// The collapsible panel "more", `height` high unfolded, which the display's title keeps clear
// of, with its first control: the "cursor" box.
Tcp* dia_make_more(qx::Component* owner, QWidget* parent, int height, qx::TSLDisplay* display, vq::Tfcb*& cursorbox);
// A cursor readout aligned left in the cursor panel, and its colours (cells 0..2 in the
// background colour; the cursor colour cell 3 is the caller's).
vq::Tfsv* dia_make_readout(qx::Component* owner, QWidget* parent, const QString& name, const QString& caption);
void dia_color_readout(vq::Tfsv* r, qx::TColor col1, qx::TColor col2);
// The readouts' colour marks: the colours of the display's cursors 0 and 1 (`none` for a
// cursor the display does not have yet).
void dia_mark_readouts(const qx::TSLCollection<qx::TSLCursor>& cursors, vq::Tfsv* cur1, vq::Tfsv* cur2,
                       qx::TColor none);
// The cursor box, the cursor panel (its font in `panelink`) and the readouts in a scheme's
// colours: col1 behind, col2 the ink.
void dia_color_cursors(const qx::TSLCollection<qx::TSLCursor>& cursors, vq::Tfcb* box, TFlatPanel* panel,
                       vq::Tfsv* cur1, vq::Tfsv* cur2, vq::Tfsv* curd, qx::TColor col1, qx::TColor col2,
                       qx::TColor panelink);
// The values "(x : y)" of both cursors and of their difference, with the given number texts.
void dia_show_readouts(TFlatPanel* panel, vq::Tfsv* cur1, vq::Tfsv* cur2, vq::Tfsv* curd, double x1, double y1,
                       double x2, double y2, const std::function<QString(double)>& xtext,
                       const std::function<QString(double)>& ytext);
// Measuring cursors 0 and 1 shown or not, the readout panel shown or not (and sized to its
// readouts when shown).
void dia_show_cursors(qx::TSLCollection<qx::TSLCursor>& cursors, bool shown, TFlatPanel* panel, bool values,
                      vq::Tfsv* cur1, vq::Tfsv* cur2, vq::Tfsv* curd);
// Cursor `first` (left button) or `first` + 1 (right button) to the values under the pixel
// (X, Y); the middle button places none.
void dia_place_cursor(qx::TSLDisplay* d, qx::TSLCollection<qx::TSLCursor>& cursors, qx::TMouseButton Button, int X,
                      int Y, int first = 0);
// A cursor's name, kind and position.
void dia_set_cursor(qx::TSLCursor& c, const QString& name, int kind, double x, double y);
// The zoom tools on the display and its axes, and its mouse zoom, only with the older zoom
// handling (`old`); otherwise its tool bar moves left over the hidden tools.
void dia_show_zoom_tools(qx::TSLDisplay* d, bool old);
// The menus' "save picture": the next click on the display's Save button is its own picture save.
void dia_picture_click(qx::TSLDisplay* d);
// The menus' data export: the shared save dialog at its first filter, then save(file name).
void dia_ask_datafile(const std::function<void(const QString&)>& save);
// A data file's name: ".dat" appended where it has no extension.
QString dia_datafile(const QString& dat);
// The message after a data export: where it went, or why it failed (`why` not empty).
void dia_report_saved(const QString& dat, const QString& why);
// The cursor panel 30 pixels high and its three readouts in equal thirds of it, each caption
// as wide as its text and the value beside it; where a third is too narrow for that, the
// values go below the captions in a panel two lines high.
void dia_size_readouts(TFlatPanel* panel, vq::Tfsv* cur1, vq::Tfsv* cur2, vq::Tfsv* curd);
// The display's Save tool button: pops up the frame's save menu, unless the menu's "save
// picture" item asked for the display's own picture save (popresult 1).
void dia_save_click(qx::TPopupMenu* menu, bool& Handled);
// Routes a display's zoom-changed event and every zoom tool button (its own and its axes') to
// the given handlers.
void dia_bind_zoom(qx::TSLDisplay* d, const qx::TNotifyEvent& changed, const qx::TNotifyEvent& clicked);
// The picture save of every diagram's "save picture": a save dialog for a JPEG or bitmap file
// (a name without extension gets the chosen type's), the picture written, and a message that
// says where it went or that it failed.
void dia_save_picture(const QImage& picture);
// A spectrum or cepstrum diagram: title, axis titles, the names of the spectrum (channel 0),
// the filtered spectrum (1) and the filter curve (channel `gate`), those channels shown, and
// the Y axis scaled to the data (nothing kept below the data, no threshold).
struct dia_spectral_texts {
    const char* title;
    const char* ylabel;
    const char* xlabel;
    const char* ch0;
    const char* ch1;
};
void dia_set_spectral(qx::TSLScope& s, const dia_spectral_texts& t, int gate);
// A diagram over the depth: its title, the values' axis titled `label` and held at [lo, hi],
// the depth axis titled "Depth". upright: the depth downwards on the Y axis (held at 0..100
// until the depth is known) and the values across; else the depth along the X axis and the
// values upwards.
void dia_set_depth(qx::TSLScope& s, const QString& title, const QString& label, double lo, double hi, bool upright);
// The TGC diagram over the depth (as dia_set_depth): "TGC", "TGC [dB]" held at the gain's range
// of -1 to 35 dB, its channel "TGC" shown.
void dia_set_tgc(qx::TSLScope& s, bool upright);
// The texts of the spectrum and of the cepstrum, wherever they are shown.
extern const dia_spectral_texts dia_fft_texts;
extern const dia_spectral_texts dia_cep_texts;
// Shared by the frames: the image of a frame for printing, and the print sequence around it
// (header filled, scheme Bright, main window hidden while the preview runs, all restored).
QImage dia_frame_picture(qx::Control* frame);
// Controls the screen shows on or beside the diagram (the screen list, the tool bars and the
// buttons and boxes lying on the display) are hidden while the picture is taken. A frame that
// places its display itself gets `relayout` once the paper's layout is in force and again
// after the screen's is back.
void dia_print_frame(qx::Control* frame, qx::TToolBar* tb1, qx::TSLDisplay* display,
                     std::initializer_list<QWidget*> screen = {}, const std::function<void()>& relayout = {});
