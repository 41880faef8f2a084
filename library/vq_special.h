#pragma once
// Printing a bitmap through the preview window, and the About-box service object.
//
// Every print in the program is the print of one bitmap: myprint_bmp shows Tf_Preview with the
// bitmap laid out on one page of the current printer's paper inside adjustable borders (mm),
// with printing, saving as JPEG or bitmap file, printer setup, orientation and zoom. A render
// that fails is retried; after 10 failures in a row the bitmap is saved as
// "lastprinterror.bmp" (program folder, else the data folder), after the 11th the window
// offers Retry or Cancel.
#include "k_collpanel.h"
#include "k_pages.h"
#include "k_valuewins.h"
#include "qx_dialogs.h"
#include "qx_stdctrls.h"
#include "uf_about.h"
#include "vq_autoform.h"

#include <QImage>
#include <QLabel>
#include <QPicture>
#include <memory>
#include <functional>
#include <vector>

namespace vq {

// A status bar with fixed-width text panels.
class TStatusBar : public qx::ControlT<QFrame> {
    QX_CLASS(TStatusBar)
public:
    TStatusBar(qx::Component* owner, QWidget* parent);
    // Adds a panel of the given width (0: the rest); alignment of its text.
    void AddPanel(int width, qx::TAlignment a);
    int PanelCount() const { return int(panels_.size()); }
    QString PanelText(int i) const;
    void SetPanelText(int i, const QString& s);

private:
    std::vector<QLabel*> panels_;
};

class Tf_Preview : public TFautoform {
    QX_CLASS(Tf_Preview)
public:
    explicit Tf_Preview(qx::Component* owner);

    TPages* Pages1 = nullptr;
    int ZoomIndex = 0;
    bool is_init = false;

    qx::TPanel* ToolBar1;
    qx::TBitBtn* btnPrint;
    qx::TBitBtn* btnsave;
    qx::TBitBtn* btnPrintsetup;
    qx::TBitBtn* btnZoomIn;
    qx::TBitBtn* btnZoomOut;
    qx::TBitBtn* btnrefresh;
    qx::TBitBtn* btnClose;
    qx::TBitBtn* btnFirst;
    qx::TBitBtn* btnPrev;
    qx::TBitBtn* btnNext;
    qx::TBitBtn* btnLast;
    Tcp* cp_buttons;
    Trg* rg_orie;
    Tevp* evp_border;
    Tcp* cp_selection;
    qx::TLabel* l_error;
    Trg* rg_selection;
    Tbp* b_continue;
    TStatusBar* StatusBar1;
    qx::FileDialogState SaveDialog;

    // Renders the bitmap onto a new page; non-zero on success, 0 on failure.
    int show_it();

    void BtnCloseClick(qx::Component* Sender);
    void btnrefreshClick(qx::Component* Sender);
    void rg_orieClick(qx::Component* Sender);
    void btnPrintsetupClick(qx::Component* Sender);
    void evp_bordervaluechanged(qx::Component* Sender);
    void BtnPrintClick(qx::Component* Sender);
    void btnsaveClick(qx::Component* Sender);
    void btnZoomInClick(qx::Component* Sender);
    void btnZoomOutClick(qx::Component* Sender);
    void Pages1ZoomChanged(qx::Component* Sender, int zoom, TZoomStatus status);
    void Pages1PreviewPageChanged(qx::Component* Sender);
    void btnFirstClick(qx::Component* Sender);
    void UpdateNavButtons();
    void b_continueClick(qx::Component* Sender);
    void FormShow();

    void FormCreate() override;
    void FormDestroy() override;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

// ---- module state of the preview (one print at a time) ----
extern Tf_Preview* f_Preview;
extern const QImage* mybmp;
// The window's drawing of the same picture, when the caller has one: the page then carries
// its lines and texts as drawn (texts stay texts), the bitmap serves for saving.
extern const QPicture* mydrawing;
extern int mres;     // 0 done, 1 render and show again, 2 the render failed
extern int errcount; // failed renders in a row
extern const int zoom[6];

// Prints a bitmap through preview_print; returns when the preview has been left.
void myprint_bmp(const QImage& bmp, const QPicture* drawing = nullptr);
// Runs the whole preview and returns when it has been left; the result carries nothing.
int preview_print(const QImage& bmp, const QPicture* drawing = nullptr);

// ---- saving a picture ----
// Writes the picture as a bitmap file when the name's extension is ".bmp" (any case), else as
// a JPEG file (baseline, quality 90), through the checked writer: an older file of that name
// stays until the new one is whole. False and *why (the reason) when it cannot.
bool save_picture(const QImage& picture, const QString& name, QString* why = nullptr);
// The user's "save picture": the save dialog d with the JPEG and bitmap filters; a name typed
// without extension gets the chosen filter's (".jpg" for the first, ".bmp" for the second), and
// its extension decides the format; the folder is made when missing. Then "Image saved to \r"
// + name, or "Error saving \r" + name + "\r" + the reason. True when saved.
bool save_picture_as(qx::FileDialogState& d, const QImage& picture);
// The save dialog's filter of save_picture_as.
extern const char* const picture_filter;

// ---- seams (tests; the program leaves them alone) ----
// Replaces the modal display of the preview window: called with the window where the user
// would see it; it acts as the user (handlers, closing).
extern std::function<void(Tf_Preview*)> preview_modal;
// When set and returning true, a render fails as though drawing had raised.
extern std::function<bool()> render_fault;
// The printer setup dialog on the current printer; true when confirmed.
extern std::function<bool()> printer_setup_dialog;
// Where "lastprinterror.bmp" may go, in order (default: the program folder, then its data
// folder); the first folder that takes the file wins.
extern std::function<QStringList()> printerror_folders;

// ---- the About-box service object ----
extern std::unique_ptr<o_about> oabout;
// oabout, created when it does not exist yet.
o_about& about_service();
// Module start-up and end: creates oabout; releases oabout, the About window and a preview
// window that is still there.
void vq_special_init();
void vq_special_free();

} // namespace vq
