/*
 * Provides the program's About dialog and the file facts it shows. o_about reads the date, time
 * and version resources of the executable or of a given file. brand and brandLogo supply five firm
 * entries, falling back to entry 0 for unknown numbers. Tf_about builds three white top-aligned
 * panels in code. On each show, FormShow2 fills them from o_about, selects the firm stored in the
 * global firma, and has fitHeight size the panels and the window. The single window is created by
 * about_window and freed by free_about_window. Clicking the version line toggles koenner, which
 * enables Ctrl+right-click on the logo to cycle through the firms.
 */
#include "uf_about.h"

#include "qx_version.h"
#include "vqvar.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>

namespace vq {

using namespace qx;

// Shared by o_about::logo_nr and Tf_about::select, so a firm chosen in the dialog persists to the
// next show.
firmen firma = fi_maker;
const char* xmlabout = "about.xml";
Tf_about* fabout = nullptr;

// A global std::function, so callers can substitute how web and mail links are opened.
std::function<bool(const QUrl&)> open_url = [](const QUrl& u) { return QDesktopServices::openUrl(u); };

// ---------------------------------------------------------------------------------------------
// Brands (placeholders: reserved example domains and numbers)

const TBrand& brand(int nr)
{
    static const TBrand brands[5] = {
        {"Quarvix Instruments", "Example Street 1", "12345 Sampletown", "Exampleland", "Phone: +00 000 0000-0",
         "Fax:+00 000 0000-9", "info@example.com", "www.example.com"},
        {"Partner One", "First Avenue 10", "23456 Firstville", "Exampleland", "Phone: +00 111 1111-0",
         "Fax:+00 111 1111-9", "contact@example.org", "www.example.org"},
        {"Partner Two", "Second Road 20", "34567 Secondbury", "Sampleland", "Phone: +00 222 2222-0",
         "Fax:+00 222 2222-9", "office@example.net", "www.example.net"},
        {"Partner Three", "Third Lane 30", "45678 Thirdham", "Sampleland", "", "", "", "www.partner3.example"},
        {"Partner Four", "Fourth Way 40", "56789 Fourthford", "Otherland", "Phone: +00 444 4444-0",
         "Fax:+00 444 4444-9", "mail@partner4.example", "www.partner4.example"},
    };
    // Any number outside 0..4 falls back to entry 0.
    return brands[(nr >= 0 && nr <= 4) ? nr : 0];
}

// A 240x80 white image with a 64-pixel disc in the firm's colour on the left. The firm's name is
// word-wrapped in the 156-pixel column to its right.
QImage brandLogo(int nr)
{
    static const QRgb colours[5] = {qRgb(20, 70, 160), qRgb(160, 40, 40), qRgb(30, 130, 60), qRgb(120, 60, 150),
                                    qRgb(200, 120, 20)};
    const int i = (nr >= 0 && nr <= 4) ? nr : 0;
    QImage img(240, 80, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(colours[i]));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRect(8, 8, 64, 64));
    p.setPen(QColor(colours[i]));
    // The firm's name beside the mark, on as many lines as it needs.
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(20);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(80, 0, 156, 80), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, brand(i).name);
    return img;
}

// ---------------------------------------------------------------------------------------------
// o_about

QString o_about::exe() const { return exefile.isEmpty() ? qx::executablePath() : exefile; }

QString o_about::get_file_info(const QString& file, const QString& key) const { return qx::fileVersionInfo(file, key); }

// An empty path or a missing file gives an invalid QDateTime, which callers treat as "no date".
QDateTime o_about::get_file_datetime(const QString& file) const
{
    const QFileInfo fi(file);
    if (file.isEmpty() || !fi.exists())
        return QDateTime();
    return fi.lastModified();
}

void o_about::fill(const QString& file, const QString& versionKey)
{
    // Cleared first, so a file without a date leaves them empty rather than holding the previous
    // file's values.
    filedate.clear();
    filetime.clear();
    const QDateTime dt = get_file_datetime(file);
    if (dt.isValid()) {
        filedate = QLocale().toString(dt.date(), QLocale::ShortFormat);
        filetime = QLocale().toString(dt.time(), QLocale::LongFormat);
    }
    FileDescription = get_file_info(file, "FileDescription");
    ProductName = get_file_info(file, "ProductName");
    ProductVersion = get_file_info(file, "ProductVersion");
    CompanyName = get_file_info(file, "CompanyName");
    InternalName = get_file_info(file, "InternalName");
    LegalCopyright = get_file_info(file, "LegalCopyright");
    OriginalFilename = get_file_info(file, "OriginalFilename");
    FileVersion = get_file_info(file, versionKey);
}

void o_about::get_info() { fill(exe(), "Fileversion"); }

void o_about::get_info2(const QString& file) { fill(file, "Fileversion"); }

// For a missing file, only date and time are cleared, the other fields are left as they were, and
// false is returned.
bool o_about::get_datinfo(const QString& file)
{
    if (!QFileInfo::exists(file)) {
        filedate.clear();
        filetime.clear();
        return false;
    }
    fill(file, "FileVersion");
    return true;
}

QString o_about::get_fileversion() const { return get_file_info(exe(), "Fileversion"); }

QString o_about::get_fileversion2(const QString& file) const { return get_file_info(file, "Fileversion"); }

firmen o_about::logo_nr() const
{
    // firma is a global, so this const method can reset it. Values above 4 fall back to fi_maker.
    if (int(firma) > 4)
        firma = fi_maker;
    return firma;
}

// Only 1..4 map to their own firm; every other value gives fi_maker.
firmen o_about::get_firma(int v) const { return (v >= 1 && v <= 4) ? firmen(v) : fi_maker; }

QImage o_about::logo_bmp32()
{
    Tf_about* f = about_window();
    const size_t i = logo_nr();
    // Creates the dialog if needed. An index beyond its logo list gives an empty image.
    return i < f->logo_list.size() ? f->logo_list[i] : QImage();
}

void o_about::show() { about_window()->ShowModal(); }

// ---------------------------------------------------------------------------------------------
// Controls

QX_CLASS_IMPL(TLogoImage, Control, [](PropRegistrar<TLogoImage>&) {})

TLogoImage::TLogoImage(Component* owner, QWidget* parent) : ControlT(owner, parent) {}

void TLogoImage::SetPicture(const QImage& img)
{
    pic_ = img;
    update();
}

// Nothing is drawn until a picture is set. The image is scaled only when it is larger than the
// control or Stretch is set, keeping its aspect ratio, and is then centred. Example: 240x80 in
// 200x100 is drawn as 200x66 at (0,17).
void TLogoImage::paintEvent(QPaintEvent*)
{
    if (pic_.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QSize s = pic_.size();
    if (Stretch || s.width() > width() || s.height() > height())
        s.scale(size(), Qt::KeepAspectRatio);
    const QRect r(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
    p.drawImage(r, pic_);
}

QX_CLASS_IMPL(TAboutLine, TFPanel, [](PropRegistrar<TAboutLine>&) {})

TAboutLine::TAboutLine(Component* owner, QWidget* parent) : TFPanel(owner, parent) {}

// Paints the background, then the caption on one vertically centred line, indented by leftmargin.
// Only taCenter centres the text; every other alignment draws it left-aligned. DT_NOPREFIX shows
// '&' literally.
void TAboutLine::PaintTo(Canvas& canvas)
{
    const TRect r = ClientRect();
    canvas.Brush.Color = Color();
    canvas.Brush.Style = bsSolid;
    canvas.FillRect(r);
    canvas.Font = Font();
    canvas.Brush.Style = bsClear;
    TRect tr = Rect(r.Left + leftmargin, r.Top, r.Right, r.Bottom);
    unsigned flags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    if (Alignment() == taCenter)
        flags |= DT_CENTER;
    canvas.DrawText(Caption(), tr, flags);
}

// ---------------------------------------------------------------------------------------------
// Tf_about

QX_CLASS_IMPL(Tf_about, TForm, [](PropRegistrar<Tf_about>&) {})

namespace {

// A white top-aligned panel with both colour slots white and equal padding on all four sides.
TFPanel* topPanel(Component* owner, QWidget* parent, const QString& name, int padding)
{
    auto* p = new TFPanel(owner, parent);
    p->SetName(name);
    p->SetAlign(alTop);
    p->SetColor(clWhite);
    p->SetColors(0, clWhite);
    p->SetColors(1, clWhite);
    p->Padding().SetBounds(padding, padding, padding, padding);
    return p;
}

void setFontPx(Control* c, int px, TColor colour = clBlack, int style = 0)
{
    TFont f = c->Font();
    f.SetName("MS Sans Serif");
    f.SetHeight(-px);
    f.SetColor(colour);
    f.SetStyle(style);
    // Switching off the parent font keeps this font when the parent's font changes. FontChanged
    // applies it.
    c->SetParentFont(false);
    c->SetFont(f);
    c->FontChanged();
}

} // namespace

// A white, left-aligned, top-aligned text row of fixed height in black at the given pixel size.
TAboutLine* Tf_about::line(TFPanel* parent, const QString& name, int fontPx, int height)
{
    auto* l = new TAboutLine(this, parent);
    l->SetName(name);
    l->SetAlign(alTop);
    l->SetColor(clWhite);
    l->SetColors(0, clWhite);
    l->SetColors(1, clWhite);
    l->SetAlignment(taLeftJustify);
    l->SetHeight(height);
    setFontPx(l, fontPx);
    return l;
}

Tf_about::Tf_about(Component* owner) : TForm(owner)
{
    SetName("fabout");
    SetCaption("Info");
    SetColor(clWhite);
    SetBorderWidth(10);
    SetBorderIcons(0);
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientWidth(357);
    SetClientHeight(679);
    setFontPx(this, 14);

    // 1. product, version, description, time
    Fp_infos = topPanel(this, this, "Fp_infos", 3);
    fp_produkt = line(Fp_infos, "fp_produkt", 27, 36);
    setFontPx(fp_produkt, 27, clBlue, fontStyleBit(fsBold));
    fp_produkt->SetAlignment(taCenter);
    fp_fileversion = line(Fp_infos, "fp_fileversion", 19, 26);
    fp_fileversion->SetAlignment(taCenter);
    fp_description = line(Fp_infos, "fp_description", 16, 22);
    fp_description->SetAlignment(taCenter);
    fp_zeit = line(Fp_infos, "fp_zeit", 13, 20);
    fp_zeit->SetAlignment(taCenter);

    // 2. logo and firm
    FP_firma = topPanel(this, this, "FP_firma", 3);
    p_logo = topPanel(this, FP_firma, "p_logo", 5);
    p_logo->SetHeight(100);
    im_logo = new TLogoImage(this, p_logo);
    im_logo->SetName("im_logo");
    im_logo->SetAlign(alClient);
    sv_firma = new Tsv(this, FP_firma);
    sv_firma->SetName("sv_firma");
    sv_firma->SetAlign(alTop);
    sv_firma->SetTop(200);
    sv_firma->setbool(2, true); // lines side by side
    sv_firma->setbool(4, false);
    sv_firma->setinteger(1, 100); // the firm name takes the row: no empty value line beside it
    for (int i = 0; i < 3; ++i)
        sv_firma->setAlignment(i, taCenter);
    setFontPx(sv_firma, 16, clBlack, fontStyleBit(fsBold));

    // 3. address block
    p_adressen = topPanel(this, this, "p_adressen", 0);
    fp_addr1 = line(p_adressen, "fp_addr1", 13, 20);
    fp_addr2 = line(p_adressen, "fp_addr2", 13, 20);
    fp_addr3 = line(p_adressen, "fp_addr3", 13, 20);
    fp_addr4 = line(p_adressen, "fp_addr4", 13, 20);
    fp_addr5 = line(p_adressen, "fp_addr5", 13, 20);
    fp_phone = line(p_adressen, "fp_phone", 13, 20);
    fp_fax = line(p_adressen, "fp_fax", 13, 20);
    fp_email = line(p_adressen, "fp_email", 13, 20);
    fp_web = line(p_adressen, "fp_web", 13, 20);
    for (TAboutLine* l : {fp_email, fp_web}) {
        setFontPx(l, 13, clBlue, fontStyleBit(fsUnderline));
        l->setCursor(Qt::PointingHandCursor);
    }
    bsw_close = new Tfbutton(this, p_adressen);
    bsw_close->SetName("bsw_close");
    bsw_close->SetCaption("OK");
    bsw_close->SetAlign(alTop);
    bsw_close->SetAlignWithMargins(true);
    bsw_close->Margins().SetBounds(15, 20, 15, 20);
    bsw_close->SetHeight(28);

    // One logo per firm, so index nr of logo_list matches brand(nr).
    for (int i = 0; i < 5; ++i)
        logo_list.push_back(brandLogo(i));

    fp_fileversion->OnClick = [this](Component* s) { fp_fileversionClick(s); };
    fp_web->OnClick = [this](Component* s) { fp_webClick(s); };
    fp_email->OnClick = [this](Component* s) { fp_emailClick(s); };
    im_logo->OnMouseDown = [this](Component* s, TMouseButton b, int sh, int x, int y) {
        im_logoMouseDown(s, b, sh, x, y);
    };
    bsw_close->OnClick = [this](Component* s) { bsw_closeClick(s); };
}

void Tf_about::FormCreate() { SetWidth(350); }

// An out-of-range number selects firm 0. The choice is written to the global firma, so later shows
// keep it. The two extra address rows are always hidden and the address rows are indented by 100
// pixels. The heights then change, so fitHeight runs last.
void Tf_about::select(int nr)
{
    if (nr < 0 || nr > int(logo_list.size()) - 1)
        nr = 0;
    im_logo->SetPicture(logo_list[size_t(nr)]);
    firma = firmen(nr);
    const TBrand& b = brand(nr);
    sv_firma->settext(0, b.name);
    sv_firma->SetHeight((nr == 0 || nr == 3) ? 80 : 60);
    fp_addr1->SetCaption(b.street);
    fp_addr2->SetCaption(b.town);
    fp_addr3->SetCaption(b.country);
    fp_phone->SetCaption(b.phone);
    fp_fax->SetCaption(b.fax);
    fp_email->SetCaption(b.email);
    fp_web->SetCaption(b.web);
    fp_addr4->SetVisible(false);
    fp_addr5->SetVisible(false);
    for (TAboutLine* l : {fp_addr1, fp_addr2, fp_addr3, fp_addr4, fp_addr5, fp_phone, fp_fax, fp_web, fp_email}) {
        l->leftmargin = 100;
        l->Invalidate();
    }
    fitHeight();
}

// Each panel's height is its padding plus the heights of the visible form-owned controls parented
// directly to it, counting margins where AlignWithMargins is set. For p_adressen: seven visible
// 20-pixel rows are 140, and the button's 28 plus 20 + 20 margins is 68, so 208. The window then
// adds 2 × 10 pixels of border.
void Tf_about::fitHeight()
{
    // each top panel as high as its contents, the window as high as the panels
    for (TFPanel* p : {Fp_infos, FP_firma, p_adressen}) {
        int h = p->Padding().Top() + p->Padding().Bottom();
        for (Component* c : ownedComponents()) {
            auto* ctl = dynamic_cast<Control*>(c);
            if (ctl && ctl->ParentWidget() == p->qwidget() && ctl->Visible())
                h += ctl->Height() + (ctl->AlignWithMargins() ? ctl->Margins().Top() + ctl->Margins().Bottom() : 0);
        }
        p->SetHeight(h);
    }
    Realign();
    SetClientHeight(Fp_infos->Height() + FP_firma->Height() + p_adressen->Height() + 2 * BorderWidth());
}

void Tf_about::FormShow2()
{
    // A fresh o_about reads the data on each show, using the dialog's exefile when one is set.
    o_about info;
    info.exefile = exefile;
    select(info.logo_nr());
    fp_zeit->SetCaption(QString());
    fp_description->SetCaption(QString());
    const QDateTime dt = info.get_file_datetime(info.exe());
    if (dt.isValid())
        fp_zeit->SetCaption(QLocale().toString(dt.date(), QLocale::ShortFormat) + " / " +
                            QLocale().toString(dt.time(), QLocale::LongFormat));
    fp_fileversion->SetCaption("Software Version :  " + info.get_fileversion());
    fp_produkt->SetCaption(info.get_file_info(info.exe(), "ProductName"));
    fp_description->SetCaption(info.get_file_info(info.exe(), "FileDescription"));
    // Rows with empty text are hidden, so fitHeight leaves no gap for them.
    fp_description->SetVisible(!fp_description->Caption().isEmpty());
    fp_zeit->SetVisible(!fp_zeit->Caption().isEmpty());
    TFont f = fp_fileversion->Font();
    // The version line is italic while koenner is on.
    f.SetStyle(koenner ? fontStyleBit(fsItalic) : 0);
    fp_fileversion->SetFont(f);
    fp_fileversion->FontChanged();
    fitHeight();
    if (isVisible())
        BringToFront();
    Repaint();
}

void Tf_about::showEvent(QShowEvent* e)
{
    TForm::showEvent(e);
    // Every show refreshes the contents and sizes from the file.
    FormShow2();
}

void Tf_about::fp_fileversionClick(Component*)
{
    // Toggles koenner and redraws at once.
    koenner = !koenner;
    FormShow2();
}

// The captions hold a bare host and address, so the scheme is added here.
void Tf_about::fp_webClick(Component*) { open_url(QUrl(QStringLiteral("http://") + fp_web->Caption())); }

void Tf_about::fp_emailClick(Component*) { open_url(QUrl(QStringLiteral("mailto:") + fp_email->Caption())); }

void Tf_about::im_logoMouseDown(Component*, TMouseButton Button, int Shift, int, int)
{
    // Only Ctrl+right-click works, and only while koenner is on. It wraps from the last logo back
    // to 0.
    if (Button == mbRight && (Shift & ssCtrl) && koenner)
        select(int(firma) + 1 > int(logo_list.size()) - 1 ? 0 : int(firma) + 1);
}

void Tf_about::bsw_closeClick(Component*) { Close(); }

void Tf_about::keyPressEvent(QKeyEvent* e)
{
    // A keypad Enter carries the keypad modifier, so that modifier is accepted too. Escape, Return
    // and Enter all act as the OK button, which closes the dialog.
    if (e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier) {
        if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            bsw_close->Click();
            return;
        }
    }
    TForm::keyPressEvent(e);
}

Tf_about* about_window()
{
    // The dialog is created on the first request, with no owner.
    if (!fabout)
        fabout = qx::create<Tf_about>(nullptr);
    return fabout;
}

void free_about_window()
{
    if (fabout) {
        Tf_about* f = fabout;
        // The global is cleared before freeing, so fabout never points at a freed window and the
        // next about_window builds a new one.
        fabout = nullptr;
        f->Free();
    }
}

} // namespace vq
