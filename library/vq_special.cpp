/*
 * Shows a picture in a print-preview window and lets the user print it, save it or re-lay it out
 * until they are done, and keeps the about-box service object. preview_print points the file-level
 * mybmp/mydrawing at the caller's image and loops: Tf_Preview::show_it lays the page out, a
 * success shows the window modally, and a failure counts up errcount. The window's buttons set
 * mres and close the window: 0 ends the loop, and 1 makes it lay out and show again. After ten
 * failures in a row the image is written as lastprinterror.bmp, and after eleven an error panel
 * offers Retry or Cancel. When no printer is installed, the page goes to a PDF file through the
 * same window.
 */
#include "vq_special.h"

#include <QFontMetrics>
#include "library_log.h"

#include "qx_application.h"
#include "library_log.h"
#include "qx_rtl.h"
#include "qx_safesave.h"
#include "vq_jpeg.h"
#include "vq_reg.h"
#include "vqtools.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QScrollBar>

namespace vq {

using namespace qx;

// The one preview window, made by preview_print on first use and freed at its end or by
// vq_special_free; cleared before it is freed so that nothing reaches a freed window through it.
Tf_Preview* f_Preview = nullptr;
// mybmp and mydrawing point at preview_print's arguments only while it runs; show_it reads them,
// and both are null otherwise.
const QImage* mybmp = nullptr;
const QPicture* mydrawing = nullptr;
// Loop control set by the window: 0 ends preview_print's loop, 1 (refresh, orientation) shows
// again, 2 marks a failed layout, after which the loop retries.
int mres = 0;
// Failed layouts in a row; a success resets it, and so does reaching the error panel.
int errcount = 0;
// Zoom steps in percent, indexed by ZoomIndex from 0 to 5.
const int zoom[6] = {25, 50, 75, 100, 150, 200};
std::unique_ptr<o_about> oabout;

// When set, show_mod shows the window and hands it to this instead of calling ShowModal.
std::function<void(Tf_Preview*)> preview_modal;
// When set and returning true, show_it fails as a broken render would, so the retry path can be
// reached.
std::function<bool()> render_fault;

namespace {
// The preview prints into a PDF file that the user names at Print: there is no printer.
bool print_to_file = false;
} // namespace

// Returns true only when the page setup dialog was accepted; false when there is no Qt printer and
// none can be made.
std::function<bool()> printer_setup_dialog = [] {
    QPrinter* p = Printer().qprinter();
    if (!p && PrinterDriverExists()) {
        Printer().SetOrientation(Printer().Orientation()); // makes the Qt printer
        p = Printer().qprinter();
    }
    if (!p) {
        showMessage(QStringLiteral("No printer driver is currently installed."));
        return false;
    }
    QPageSetupDialog dlg(p);
    return dlg.exec() == QDialog::Accepted;
};

namespace {

QString programFolder()
{
    // The store's program path when the store exists and names one, else Qt's executable folder; a
    // "/" is always added, so callers can append file names.
    QString dir = (oreg && !oreg->programpath.isEmpty()) ? oreg->programpath : QCoreApplication::applicationDirPath();
    if (!dir.endsWith('/'))
        dir += '/';
    return dir;
}

// The magnifier cursor of the preview.
QCursor magnifierCursor()
{
    // A 24 by 24 lens whose ring is centred at (8.5, 8.5); the hot spot (8, 8) therefore sits in
    // the lens, not at the handle's tip.
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(QColor(255, 255, 255, 160));
    p.drawEllipse(QRectF(2, 2, 13, 13));
    p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(14, 14), QPointF(21, 21));
    p.end();
    return QCursor(pm, 8, 8);
}

qx::TBitBtn* toolButton(Component* owner, QWidget* parent, const QString& name, const QString& caption)
{
    auto* b = new TBitBtn(owner, parent);
    b->SetName(name);
    b->SetCaption(caption);
    b->SetAlign(alLeft);
    // 68 pixels, or what the caption needs with room on both sides.
    QString plain = caption;
    plain.remove(QLatin1Char('&'));
    // "Printer &Setup" is measured as "Printer Setup", because the mnemonic "&" is not drawn; the
    // 16 pixels leave 8 on each side, and 68 is the floor.
    b->SetWidth(std::max(68, QFontMetrics(b->font()).horizontalAdvance(plain) + 16));
    b->SetHeight(36);
    return b;
}

} // namespace

// The folders that save_printerror_bitmap tries, in order: the program folder, then its "data/"
// subfolder.
std::function<QStringList()> printerror_folders = [] {
    const QString prog = programFolder();
    return QStringList{prog, prog + QStringLiteral("data/")};
};

// ---------------------------------------------------------------------------------------------
// TStatusBar

QX_CLASS_IMPL(TStatusBar, Control, [](PropRegistrar<TStatusBar>&) {})

TStatusBar::TStatusBar(Component* owner, QWidget* parent) : ControlT(owner, parent)
{
    // Panels are added to this layout left to right, each a sunken QLabel.
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(2, 1, 2, 1);
    lay->setSpacing(2);
    SetHeight(19);
}

void TStatusBar::AddPanel(int width, TAlignment a)
{
    auto* l = new QLabel(this);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setAlignment(Qt::AlignVCenter | (a == taCenter         ? Qt::AlignHCenter
                                        : a == taRightJustify ? Qt::AlignRight
                                                              : Qt::AlignLeft));
    // The last panel reaches to the bar's right edge (at least its own width); the others
    // keep their widths.
    auto* lay = static_cast<QHBoxLayout*>(layout());
    // With AddPanel(20), (110), (50): adding the second fixes the first at 20 with stretch 0,
    // adding the third fixes the second at 110, and only the third (minimum 50, stretch 1) grows.
    if (!panels_.empty()) {
        QLabel* prev = panels_.back();
        // A panel asked for width 0 is not fixed, since a fixed width of 0 would hide it.
        if (prev->minimumWidth() > 0)
            prev->setFixedWidth(prev->minimumWidth());
        lay->setStretchFactor(prev, 0);
    }
    // A negative width counts as 0.
    l->setMinimumWidth(std::max(0, width));
    lay->addWidget(l, 1);
    panels_.push_back(l);
}

QString TStatusBar::PanelText(int i) const
{
    // An index outside the panels gives an empty text; SetPanelText ignores such an index in the
    // same way.
    return (i >= 0 && i < PanelCount()) ? panels_[size_t(i)]->text() : QString();
}

void TStatusBar::SetPanelText(int i, const QString& s)
{
    if (i >= 0 && i < PanelCount())
        panels_[size_t(i)]->setText(s);
}

// ---------------------------------------------------------------------------------------------
// Tf_Preview

QX_CLASS_IMPL(Tf_Preview, TFautoform, [](PropRegistrar<Tf_Preview>&) {})

Tf_Preview::Tf_Preview(Component* owner) : TFautoform(owner)
{
    SetName("f_Preview");
    SetCaption("Preview");
    SetClientWidth(823);
    SetClientHeight(531);

    ToolBar1 = new TPanel(this, this);
    ToolBar1->SetName("ToolBar1");
    ToolBar1->SetAlign(alTop);
    ToolBar1->SetHeight(38);
    ToolBar1->SetBevelOuter(bvNone);
    btnPrint = toolButton(this, ToolBar1, "btnPrint", "&Print");
    btnsave = toolButton(this, ToolBar1, "btnsave", "Save as");
    btnPrintsetup = toolButton(this, ToolBar1, "btnPrintsetup", "Printer &Setup");
    btnZoomIn = toolButton(this, ToolBar1, "btnZoomIn", "&In");
    btnZoomOut = toolButton(this, ToolBar1, "btnZoomOut", "&Out");
    btnrefresh = toolButton(this, ToolBar1, "btnrefresh", "&Refresh");
    btnClose = toolButton(this, ToolBar1, "btnClose", "&Close");
    btnFirst = toolButton(this, ToolBar1, "btnFirst", "&First");
    btnPrev = toolButton(this, ToolBar1, "btnPrev", "Pre&v");
    btnNext = toolButton(this, ToolBar1, "btnNext", "&Next");
    btnLast = toolButton(this, ToolBar1, "btnLast", "&Last");
    // The page buttons are made and wired but hidden; UpdateNavButtons still keeps their enabled
    // state in step with the page.
    for (TBitBtn* b : {btnFirst, btnPrev, btnNext, btnLast})
        b->SetVisible(false);

    cp_buttons = new Tcp(this, this);
    cp_buttons->SetName("cp_buttons");
    cp_buttons->SetAlign(alBottom);
    cp_buttons->SetHeight(40);
    rg_orie = new Trg(this, cp_buttons);
    rg_orie->SetName("rg_orie");
    rg_orie->SetCaption("orientation");
    rg_orie->SetAlign(alLeft);
    // Clear of the window's left edge, which would cut the caption's first letter.
    rg_orie->Margins().SetBounds(4, 0, 0, 0);
    rg_orie->SetAlignWithMargins(true);
    rg_orie->SetWidth(200);
    rg_orie->SetColumns(2);
    rg_orie->SetItems({"portait", "lanscape"});
    rg_orie->SetItemIndex(1);
    evp_border = new Tevp(this, cp_buttons);
    evp_border->SetName("evp_border");
    evp_border->SetAlign(alLeft);
    evp_border->SetWidth(300);
    evp_border->settext("Borders     X/Y [mm]");
    evp_border->setsingle(3, 99.0);
    evp_border->setsingle(1, 1.0);
    evp_border->setinteger(1, 0);
    evp_border->setbool(1, true);
    evp_border->setinteger(2, 30);
    evp_border->setvalue(1, 10.0);
    evp_border->setvalue(2, 10.0);
    {
        // As wide as its label's 30 % needs to hold the caption on one line.
        const int need =
            QFontMetrics(evp_border->ftext->qwidget()->font()).horizontalAdvance(evp_border->gettext()) + 6;
        // Works out the width whose label part, 30 % of it, holds need + 2 pixels, rounded up:
        // need 94 gives (96*100 + 29) / 30 = 320, plus the two borders and 2; never narrower than
        // 300.
        evp_border->SetWidth(std::max(300, ((need + 2) * 100 + 29) / 30 + 2 * evp_border->fborder + 2));
    }

    cp_selection = new Tcp(this, this);
    cp_selection->SetName("cp_selection");
    cp_selection->SetBounds(0, 0, 221, 189);
    cp_selection->Setheadercaption("error selection");
    cp_selection->setheadercolor(clGray);
    TFont hf = cp_selection->getheaderfont();
    hf.SetHeight(-13);
    hf.SetStyle(fontStyleBit(fsBold));
    cp_selection->setheaderfont(hf);
    l_error = new TLabel(this, cp_selection);
    l_error->SetName("l_error");
    l_error->SetAlign(alTop);
    l_error->SetAutoSize(false);
    l_error->SetHeight(80);
    l_error->SetAlignment(taCenter);
    l_error->SetWordWrap(true);
    rg_selection = new Trg(this, cp_selection);
    rg_selection->SetName("rg_selection");
    rg_selection->SetAlign(alTop);
    rg_selection->SetHeight(60);
    rg_selection->SetItems({"Retry (shows the Preview Form)", "Cancel"});
    rg_selection->SetItemIndex(0);
    b_continue = new Tbp(this, cp_selection);
    b_continue->SetName("b_continue");
    b_continue->SetAlign(alTop);
    b_continue->SetHeight(22);
    b_continue->SetCaption("Continue");
    cp_selection->SetVisible(false);

    // Below the borders panel, at the window's bottom edge.
    StatusBar1 = new TStatusBar(this, this);
    StatusBar1->SetName("StatusBar1");
    StatusBar1->SetAlign(alBottom);
    StatusBar1->AddPanel(20, taCenter);
    StatusBar1->AddPanel(110, taLeftJustify);
    StatusBar1->AddPanel(50, taCenter);

    // filterIndex 1 is the JPEG entry of picture_filter, which save_picture_as also reads to
    // choose ".jpg".
    SaveDialog.defaultExt = "jpg";
    SaveDialog.filter = QString::fromLatin1(picture_filter);
    SaveDialog.filterIndex = 1;

    btnPrint->OnClick = [this](Component* s) { BtnPrintClick(s); };
    btnsave->OnClick = [this](Component* s) { btnsaveClick(s); };
    btnPrintsetup->OnClick = [this](Component* s) { btnPrintsetupClick(s); };
    btnZoomIn->OnClick = [this](Component* s) { btnZoomInClick(s); };
    btnZoomOut->OnClick = [this](Component* s) { btnZoomOutClick(s); };
    btnrefresh->OnClick = [this](Component* s) { btnrefreshClick(s); };
    btnClose->OnClick = [this](Component* s) { BtnCloseClick(s); };
    // All four page buttons share one handler, which tells them apart by Sender.
    for (TBitBtn* b : {btnFirst, btnPrev, btnNext, btnLast})
        b->OnClick = [this](Component* s) { btnFirstClick(s); };
    rg_orie->OnClick = [this](Component* s) { rg_orieClick(s); };
    // Both border values go to one handler, which lays the page out again in the open window.
    evp_border->value1changed = [this](Component* s) { evp_bordervaluechanged(s); };
    evp_border->value2changed = [this](Component* s) { evp_bordervaluechanged(s); };
    b_continue->OnClick = [this](Component* s) { b_continueClick(s); };

    // The window's create handler runs before the persisted values are applied.
    is_init = false;
    SetBounds(Left(), Top(), 800, 600);
    Pages1 = new TPages(this, this);
    Pages1->SetName("Pages1");
    Pages1->SetAlign(alClient);
    Pages1->OnPreviewPageChanged = [this](Component* s) { Pages1PreviewPageChanged(s); };
    Pages1->OnZoomChanged = [this](Component* s, int z, TZoomStatus st) { Pages1ZoomChanged(s, z, st); };
    Pages1->PreviewSurface()->setCursor(magnifierCursor());
    // Pushes the initial landscape choice (item 1) to the printer, so that the first layout is in
    // landscape.
    rg_orieClick(this);
    cp_selection->Setheadercaption("Printing Error !!!");
    cp_selection->SetVisible(false);
    l_error->SetCaption(
        "\rPlease, retry it again\r(maybe decrease printing resolution (dpi) can help)\ror cancel action\r");
    SetWindowState(wsMaximized);
}

// Only from here do border edits re-run show_it; the setvalue calls made during construction come
// earlier.
void Tf_Preview::FormCreate() { is_init = true; }

void Tf_Preview::FormDestroy() { is_init = false; }

// Returns non-zero when the page was laid out and 0 on any exception, which preview_print counts
// as a failure. Paper 297 by 210 with 10 mm borders leaves 277 by 190; a 1600 by 1200 image first
// gets 277 by 208, which is too high, so it gets h = 190 and w = trunc(190 * 1.333) = 253.
int Tf_Preview::show_it()
{
    try {
        if (render_fault && render_fault())
            throw EPrinter(QStringLiteral("render failed"));
        if (!mybmp || mybmp->width() <= 0 || mybmp->height() <= 0)
            throw EPrinter(QStringLiteral("Bitmap is empty"));
        Pages1->Clear();
        Pages1->SetOrientation(Printer().Orientation());
        Pages1->BeginDoc();
        // The check above ensures a height of at least 1, so this never divides by zero.
        const float aspect = float(mybmp->width()) / float(mybmp->height());
        const int rx = int(Round(evp_border->getvalue(1)));
        const int ry = int(Round(evp_border->getvalue(2)));
        const QSize paper = Pages1->PaperSize();
        const int aw = paper.width() - 2 * rx;
        const int ah = paper.height() - 2 * ry;
        int w = aw;
        int h = int(Round(float(aw) / aspect));
        if (h > ah) {
            h = ah;
            w = int(Trunc(float(h) * aspect));
        }
        // No room inside the borders: the empty page is shown, so that the borders can be
        // corrected in the preview (it is no failed render).
        const TRect r = Rect(rx, ry, rx + w, ry + h);
        // A drawing is drawn scaled from the bitmap's size; without one the bitmap itself is
        // drawn.
        const int res = (w <= 0 || h <= 0) ? 1
                        : mydrawing        ? Pages1->DrawDrawing(r, *mydrawing, mybmp->size())
                                           : Pages1->DrawBMP(r, *mybmp);
        Pages1->EndDoc();
        // Panel 0 shows the failure count here; a page change overwrites it with "Page x of y".
        StatusBar1->SetPanelText(0, QString::number(errcount));
        return res;
    } catch (...) {
        qx::logCaught(lcLibrary(), "Building the print preview");
        return 0;
    }
}

void Tf_Preview::BtnCloseClick(Component*)
{
    // mres 0 makes preview_print leave its loop after the window closes.
    mres = 0;
    Close();
}

void Tf_Preview::btnrefreshClick(Component*)
{
    // mres 1 makes preview_print lay out and show the window again, taking up the new orientation
    // or borders.
    mres = 1;
    Close();
}

// An item index other than 0 or 1 leaves the printer's orientation unchanged, but the window is
// still closed for a new layout.
void Tf_Preview::rg_orieClick(Component*)
{
    if (rg_orie->ItemIndex() == 0)
        Printer().SetOrientation(poPortrait);
    else if (rg_orie->ItemIndex() == 1)
        Printer().SetOrientation(poLandscape);
    btnrefreshClick(this);
}

void Tf_Preview::btnPrintsetupClick(Component*)
{
    // The dialog starts from the orientation the window shows; when it is accepted, the radio
    // group follows whatever orientation the dialog left on the printer.
    rg_orieClick(this);
    if (printer_setup_dialog && printer_setup_dialog()) {
        rg_orie->SetItemIndex(Printer().Orientation() == poPortrait ? 0 : 1);
        btnrefreshClick(this);
    }
}

void Tf_Preview::evp_bordervaluechanged(Component*)
{
    // Lays out again in place, without closing the window, once FormCreate has run.
    if (is_init)
        show_it();
}

void Tf_Preview::BtnPrintClick(Component*)
{
    // Set by preview_print when no printer is installed; the user then names the PDF file here,
    // and a cancelled dialog prints nothing.
    if (print_to_file) {
        // Static, so the dialog offers the last name and folder again at the next print.
        static FileDialogState pdf;
        pdf.filter = QStringLiteral("PDF (*.pdf)|*.pdf");
        pdf.defaultExt = QStringLiteral("pdf");
        if (!runFileDialog(FileDialogKind::Save, pdf))
            return;
        QString name = pdf.fileName;
        // A name typed without an extension gets ".pdf"; one with any other extension keeps it.
        if (QFileInfo(name).suffix().isEmpty())
            name += QStringLiteral(".pdf");
        Printer().SetOutputFile(name);
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool ok = true;
    try {
        Pages1->PrintPages(1, 1);
    } catch (...) {
        qx::logCaught(lcLibrary(), "Printing the image");
        ok = false;
    }
    // The wait cursor is always restored, since a failure is caught above.
    QApplication::restoreOverrideCursor();
    showMessage(ok ? QStringLiteral("Image succesfull printed") : QStringLiteral("error\rImage was not printed"));
    // mres is left as it is; after a plain showing it holds the 0 set by preview_print, so a print
    // ends the loop whether it worked or not.
    Close();
}

void Tf_Preview::btnsaveClick(Component*)
{
    // Only a successful save closes the window; a cancelled or failed one leaves it open, with the
    // message already shown by save_picture_as.
    if (mybmp && save_picture_as(SaveDialog, *mybmp))
        Close();
}

void Tf_Preview::btnZoomInClick(Component*)
{
    // Stays within 0 to 5, so a click at either end re-applies the same step.
    if (ZoomIndex < 5)
        ++ZoomIndex;
    Pages1->SetZoom(zoom[ZoomIndex]);
}

void Tf_Preview::btnZoomOutClick(Component*)
{
    if (ZoomIndex > 0)
        --ZoomIndex;
    Pages1->SetZoom(zoom[ZoomIndex]);
}

void Tf_Preview::Pages1ZoomChanged(Component*, int z, TZoomStatus status)
{
    // Maps any percentage to the first step at or above it: 60 gives index 2 (75 %), so the next
    // In goes to 100 and the next Out to 50.
    ZoomIndex = z <= 25 ? 0 : z <= 50 ? 1 : z <= 75 ? 2 : z <= 100 ? 3 : z <= 150 ? 4 : 5;
    switch (status) {
    case zsPercent: StatusBar1->SetPanelText(1, QString::number(z) + "%"); break;
    case zsFit: StatusBar1->SetPanelText(1, "Fit"); break;
    case zsWidth: StatusBar1->SetPanelText(1, "Width"); break;
    }
}

void Tf_Preview::Pages1PreviewPageChanged(Component*)
{
    // Replaces the failure count that show_it put into panel 0.
    StatusBar1->SetPanelText(0, QStringLiteral("  Page %1 of %2").arg(Pages1->Page()).arg(Pages1->PageCount()));
    UpdateNavButtons();
}

void Tf_Preview::UpdateNavButtons()
{
    const int p = Pages1->Page(), n = Pages1->PageCount();
    btnFirst->SetEnabled(p > 1);
    btnPrev->SetEnabled(p > 1);
    btnNext->SetEnabled(p < n);
    btnLast->SetEnabled(p < n);
}

void Tf_Preview::btnFirstClick(Component* Sender)
{
    // Painting is held back while the page and scroll bars change, so the new page appears once,
    // at its top left corner.
    Pages1->setUpdatesEnabled(false);
    if (Sender == btnFirst)
        Pages1->SetPage(1);
    else if (Sender == btnPrev)
        Pages1->SetPage(Pages1->Page() - 1);
    else if (Sender == btnNext)
        Pages1->SetPage(Pages1->Page() + 1);
    else if (Sender == btnLast)
        Pages1->SetPage(Pages1->PageCount());
    Pages1->horizontalScrollBar()->setValue(0);
    Pages1->verticalScrollBar()->setValue(0);
    Pages1->setUpdatesEnabled(true);
    UpdateNavButtons();
}

void Tf_Preview::b_continueClick(Component*)
{
    // A choice made: closing the window lets it take effect; no choice: the toggle springs back.
    if (rg_selection->ItemIndex() >= 0)
        Close();
    else
        b_continue->set_checked(false);
}

void Tf_Preview::FormShow()
{
    Pages1->SetZoom(-2);
    // With more than one page, Next and Last start enabled.
    if (Pages1->PageCount() > 1) {
        btnNext->SetEnabled(true);
        btnLast->SetEnabled(true);
    }
    StatusBar1->SetPanelText(2, CurrentPrinterName() + "  -  " + CurrentPrinterPaperSize());
    if (cp_selection->Visible()) {
        // Centres the error panel across the window and puts its middle at a third of the window's
        // height.
        cp_selection->SetTop(ClientHeight() / 3 - cp_selection->Height() / 2);
        cp_selection->SetLeft((ClientWidth() - cp_selection->Width()) / 2);
    }
    BringToFront();
}

void Tf_Preview::showEvent(QShowEvent* e)
{
    TFautoform::showEvent(e);
    FormShow();
}

void Tf_Preview::keyPressEvent(QKeyEvent* e)
{
    // With the error panel up, Enter and Esc only serve the panel; otherwise Esc closes without
    // changing mres, and Enter prints.
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (cp_selection->Visible()) {
        // The error panel: Esc cancels the print, Enter takes the chosen item.
        if (e->key() == Qt::Key_Escape) {
            // Item 1 is Cancel, so after the close preview_print's switch sets mres to 0 and the
            // loop ends.
            rg_selection->SetItemIndex(1);
            Close();
            return;
        }
        if (enter) {
            b_continueClick(this);
            return;
        }
    } else if (e->key() == Qt::Key_Escape) {
        Close();
        return;
    } else if (enter && btnPrint->Enabled()) {
        // Enter prints, as the Print button does.
        btnPrint->Click();
        return;
    }
    TFautoform::keyPressEvent(e);
}

// ---------------------------------------------------------------------------------------------
// The print loop

namespace {

struct Geometry {
    int top = 0, left = 0, width = 0, height = 0;
};

void show_mod(Tf_Preview* f, const Geometry& g)
{
    // Placed while hidden, then shown once: a window shown and hidden again at once leaves the
    // window manager a showing to undo while it places the next.
    f->SetVisible(false);
    f->SetBounds(g.left, g.top, g.width, g.height);
    // The window is hidden again after the hook returns, as it would be after a modal run.
    if (preview_modal) {
        f->Show();
        preview_modal(f);
        f->SetVisible(false);
    } else {
        f->ShowModal();
    }
}

// Takes the first folder that accepts the file and stops there; only when all fail is a message
// shown, listing each folder with its reason.
void save_printerror_bitmap(const QImage& bmp)
{
    const QStringList folders = printerror_folders ? printerror_folders() : QStringList();
    QStringList failed; // each folder with the reason
    for (const QString& dir : folders) {
        QString d = dir;
        if (!d.endsWith('/'))
            d += '/';
        QString why;
        if (save_picture(bmp, d + QStringLiteral("lastprinterror.bmp"), &why))
            return;
        failed << dir + QStringLiteral(": ") + why;
    }
    // reported; the print loop goes on
    showMessage(QStringLiteral("lastprinterror.bmp could not be written to\r") + failed.join(QStringLiteral("\r")));
}

} // namespace

// Entries are "caption|pattern" pairs: filter index 1 is JPEG and 2 is bitmap, as save_picture_as
// assumes.
const char* const picture_filter = "JPEG-Grafikdatei (*.jpg)|*.jpg|Bitmaps (*.bmp)|*.bmp";

// A ".bmp" suffix in any case writes a bitmap; any other suffix, or none, writes JPEG at quality
// 90. Returns false with the reason logged and, when why is given, passed back.
bool save_picture(const QImage& picture, const QString& name, QString* why)
{
    QString reason;
    bool ok = false;
    if (picture.isNull()) {
        reason = QStringLiteral("there is no picture");
    } else if (QFileInfo(name).suffix().compare(QStringLiteral("bmp"), Qt::CaseInsensitive) == 0) {
        // Encoded in memory, then saved whole.
        QByteArray bytes;
        QBuffer buf(&bytes);
        // An encoding failure returns before the file is touched, so any file already at name is
        // left as it was.
        if (!buf.open(QIODevice::WriteOnly) || !picture.save(&buf, "BMP"))
            reason = QStringLiteral("the picture cannot be encoded as a bitmap");
        else
            ok = qx::saveFile(name, bytes, &reason);
    } else {
        ok = SaveJpeg(picture, name, 90, &reason);
    }
    if (!ok) {
        qCWarning(lcLibrary).noquote() << "picture not saved to" << name << reason;
        if (why)
            *why = reason;
    }
    return ok;
}

bool save_picture_as(qx::FileDialogState& d, const QImage& picture)
{
    if (!runFileDialog(FileDialogKind::Save, d))
        return false;
    QString name = d.fileName;
    // A typed ".jpg" (or ".jpeg") or ".bmp" chooses the type; any other name gets the chosen
    // filter's extension, so that a file's name always says what it holds.
    const QString typed = QFileInfo(name).suffix();
    // "jpeg" is accepted besides the extensions the filter lists; filterExtension is read until it
    // gives an empty string.
    bool offered = typed.compare(QStringLiteral("jpeg"), Qt::CaseInsensitive) == 0;
    // "scan.png" with filter 1 becomes "scan.png.jpg"; "scan.BMP" is kept and saved as a bitmap;
    // another filter index adds nothing, so the name's suffix decides, with JPEG as the fallback.
    for (int i = 1; !filterExtension(d.filter, i).isEmpty(); ++i)
        offered = offered || typed.compare(filterExtension(d.filter, i), Qt::CaseInsensitive) == 0;
    if (!offered) {
        if (d.filterIndex == 1)
            name += QStringLiteral(".jpg");
        else if (d.filterIndex == 2)
            name += QStringLiteral(".bmp");
    }
    QString why;
    const QString folder = QFileInfo(name).absolutePath();
    bool ok = false;
    // The folder typed into the dialog is made when missing; a failure is reported like a failed
    // write.
    if (!QDir().mkpath(folder))
        why = QStringLiteral("the folder %1 cannot be made").arg(folder);
    else
        ok = save_picture(picture, name, &why);
    showMessage(ok ? QStringLiteral("Image saved to \r") + name
                   : QStringLiteral("Error saving \r") + name + QStringLiteral("\r") + why);
    return ok;
}

int preview_print(const QImage& bmp, const QPicture* drawing)
{
    mybmp = &bmp;
    // A null or empty drawing leaves show_it drawing the bitmap.
    mydrawing = drawing && !drawing->isNull() ? drawing : nullptr;
    errcount = 0;
    // Without a printer the page is laid out on A4 and printed into a PDF file.
    const bool to_file = !Printer().Installed();
    if (to_file) {
        // The orientation is read before the switch to the PDF printer and set again after it, so
        // the user's choice carries over.
        const TPrinterOrientation o = Printer().Orientation();
        Printer().UsePdfPrinter(QString(), 300);
        Printer().SetOrientation(o);
    }
    print_to_file = to_file;
    if (!f_Preview)
        f_Preview = qx::create<Tf_Preview>(nullptr);
    do {
        Tf_Preview* f = f_Preview;
        // Taken at the top of each pass, so every showing keeps the place and size the user last
        // gave the window.
        const Geometry g{f->Top(), f->Left(), f->Width(), f->Height()};
        mres = 0;
        // Borders below the values in Pages1->rand are raised to them before the layout.
        if (f->evp_border->getvalue(1) < f->Pages1->rand.x())
            f->evp_border->setvalue(1, f->Pages1->rand.x());
        if (f->evp_border->getvalue(2) < f->Pages1->rand.y())
            f->evp_border->setvalue(2, f->Pages1->rand.y());
        f->SetVisible(false);
        if (f->show_it() != 0) {
            errcount = 0;
            show_mod(f, g);
        } else {
            mres = 2;
            ++errcount;
        }
        // The image is written once, at the tenth failure in a row; the eleventh brings the error
        // panel.
        if (errcount == 10)
            save_printerror_bitmap(bmp);
        if (errcount > 10) {
            errcount = 0;
            // Only the panel is offered: the toolbar is hidden and the Continue toggle starts
            // unchecked.
            f->cp_selection->SetVisible(true);
            f->cp_selection->BringToFront();
            f->ToolBar1->SetVisible(false);
            f->b_continue->set_checked(false);
            show_mod(f, g);
            f->cp_selection->SetVisible(false);
            f->ToolBar1->SetVisible(true);
            f->Repaint();
            f->SetVisible(false);
            // Retry shows the window once more; Cancel ends the loop; no choice leaves mres at 2,
            // so the loop retries.
            switch (f->rg_selection->ItemIndex()) {
            case 0: show_mod(f, g); break;
            case 1: mres = 0; break;
            default: break;
            }
        }
    } while (mres != 0 && !applicationTerminated());
    Tf_Preview* f = f_Preview;
    f_Preview = nullptr;
    f->Free();
    mybmp = nullptr;
    mydrawing = nullptr;
    // The system printers come back only when this call switched to the PDF printer.
    if (to_file)
        Printer().UseSystemPrinters();
    print_to_file = false;
    // Always 0; the outcome is reported to the user by the window.
    return 0;
}

void myprint_bmp(const QImage& bmp, const QPicture* drawing) { preview_print(bmp, drawing); }

// ---------------------------------------------------------------------------------------------
// About-box service object

o_about& about_service()
{
    // Made on first use; vq_special_init makes it at start-up, and vq_special_free drops it.
    if (!oabout)
        oabout = std::make_unique<o_about>();
    return *oabout;
}

void vq_special_init() { about_service(); }

void vq_special_free()
{
    // Clears the global before freeing the window, in the same order as the end of preview_print.
    if (f_Preview) {
        Tf_Preview* f = f_Preview;
        f_Preview = nullptr;
        f->Free();
    }
    free_about_window();
    oabout.reset();
}

} // namespace vq
