/*
 * Builds a status window, Tf_mymessage, in code: a read-only memo for the text above a hidden
 * panel holding a percentage label, a time label and a progress bar. omessage_tool creates the
 * window and its o_timer on first use through init or reset_timer, owns the window and frees it in
 * its destructor. show sets caption and text and restarts the elapsed time. Each pbar variant
 * makes a chosen set of panel parts visible, and all but pbar1 then fill the bar and labels
 * through update. A font given to setfont is kept and reapplied by show whenever the memo's font
 * differs.
 */
#include "omessage.h"
#include "library_log.h"

#include "qx_application.h"
#include "qx_locale.h"
#include "qx_rtl.h"
#include "vq_string.h"
#include "vq_timer.h"

#include <QGuiApplication>
#include <QTime>
#include <algorithm>
#include <cmath>

namespace vq {

using namespace qx;

// Empty unless assigned. It is called last in the constructor, and a throw from it is logged and
// leaves the default colours.
std::function<void(Component*)> Tf_mymessage::applyColorScheme;

QX_CLASS_IMPL(Tf_mymessage, TForm, [](PropRegistrar<Tf_mymessage>&) {})

Tf_mymessage::Tf_mymessage(Component* owner) : TForm(owner)
{
    SetName(QStringLiteral("f_mymessage"));
    SetCaption(QStringLiteral("f_mymessage"));
    SetBorderIcons(0);
    SetBorderStyle(bsSingle);
    SetBorderWidth(10);
    SetPosition(poScreenCenter);
    Font().SetName(QStringLiteral("MS Sans Serif"));
    Font().SetHeight(-13);
    Memo1 = new TMemo(this, qwidget());
    Memo1->SetName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    // Disabled as well as read-only, the memo only displays. Its scroll bars are off because
    // setlines sizes it to its text.
    Memo1->SetEnabled(false);
    Memo1->SetBorderNone(true);
    Memo1->SetAlign(alTop);
    Memo1->SetAlignment(taCenter);
    Memo1->Font().SetStyle(fontStyleBit(fsBold));
    Memo1->SetWordWrap(false);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    p_timer = new TFlatPanel(this, qwidget());
    p_timer->SetName(QStringLiteral("p_timer"));
    p_timer->SetBounds(0, 1000, 150, 60);
    p_timer->SetAlign(alTop);
    p_timer->SetCaption(QString());
    l_proz = new TLabel(this, p_timer->qwidget());
    l_proz->SetName(QStringLiteral("l_proz"));
    l_time = new TLabel(this, p_timer->qwidget());
    l_time->SetName(QStringLiteral("l_time"));
    // Top to bottom: percentage, time, bar.
    for (TLabel* l : {l_proz, l_time}) {
        l->Font().SetStyle(fontStyleBit(fsBold));
        l->SetAlignment(taCenter);
        l->SetAlign(alTop);
    }
    p_bar = new TProgressBar(this, p_timer->qwidget());
    p_bar->SetName(QStringLiteral("p_bar"));
    p_bar->SetMin(0);
    // The range 0..1000 gives a resolution of a tenth of a percent: update shows the bar value
    // divided by 10.
    p_bar->SetMax(1000);
    p_bar->Step = 1;
    p_bar->SetAlign(alTop);
    p_timer->SetAutoSize(true);
    // The panel stays hidden until a pbar call shows it.
    p_timer->SetVisible(false);
    SetAutoSize(true);
    // At creation: white, on top of all others, the parts in the window's colour, no texts.
    SetColor(clWhite);
    SetFormStyle(fsStayOnTop);
    for (Control* c : std::initializer_list<Control*>{Memo1, p_timer, l_proz, l_time})
        c->SetColor(Color());
    l_proz->SetCaption(QString());
    l_time->SetCaption(QString());
    if (applyColorScheme) {
        try {
            applyColorScheme(this);
        } catch (...) {
            // the default colours stay
            qx::logCaught(lcLibrary(), "The colour scheme of the status window");
        }
    }
}

omessage_tool::omessage_tool() = default;

// Only a window that was created is freed.
omessage_tool::~omessage_tool()
{
    if (fmymessage)
        fmymessage->Free();
}

// The title and text are not used. Each call clears the panel caption and restarts the
// elapsed-time timer.
void omessage_tool::init(const QString&, const QString&)
{
    if (!fmymessage)
        fmymessage = create<Tf_mymessage>(nullptr);
    if (!ot)
        ot = std::make_unique<o_timer>();
    fmymessage->p_timer->SetCaption(QString());
    ot->init(10);
}

// Only the carriage return becomes a line break besides '#'. A leading empty line is always added:
// "Copying#file 3" gives "", "Copying", "file 3".
void omessage_tool::setlines(const QString& txt)
{
    QString t = txt;
    t.replace(QChar('\r'), QChar('#'));
    const QStringList pieces = t.split(QChar('#'));
    QStringList lines{QString()};
    lines << pieces;
    Tf_mymessage* f = fmymessage;
    f->Memo1->SetLines(lines);
    int longest = 0;
    for (const QString& p : pieces)
        longest = std::max(longest, int(p.size()));
    const TFont& font = f->Memo1->Font();
    // Height is (lines + 2) times the font height. With height -13 and three lines, that is 5 * 13
    // = 65 pixels. Width is the font size times (longest piece + 5).
    f->Memo1->SetHeight(int(lines.size() + 2) * std::abs(font.Height()));
    f->Memo1->SetWidth(font.Size() * (longest + 5));
    // Realigning lets the auto-sized window follow the memo's new size.
    f->Realign();
}

void omessage_tool::show(const QString& title, const QString& txt)
{
    init(title, txt);
    Tf_mymessage* f = fmymessage;
    // Reapplies the font stored by setfont if the memo's font differs from it.
    if (font_ && !(f->Memo1->Font() == *font_))
        setfont(*font_);
    f->p_timer->SetVisible(false);
    if (title == QLatin1String("fix"))
        f->SetBounds(0, 0, f->Width(), f->Height());
    // The title first: the window never shows its internal name. The lines too: the window
    // shows at the size of its text, so it is placed by the frame it shows with.
    f->SetCaption(title);
    // The lines are rebuilt only when the text differs from the last shown text, which is stored
    // below.
    if (txt != f->ltxt)
        setlines(txt);
    f->Show();
    f->Repaint();
    // The offscreen platform has no window manager to raise or activate windows.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        f->raise();
        f->activateWindow();
    }
    f->setFocus(Qt::OtherFocusReason);
    f->ltxt = txt;
    f->ltitle = title;
}

// Unlike show, it needs an existing window, keeps the timer running and always rebuilds the lines
// after showing.
void omessage_tool::show_test(const QString& title, const QString& txt)
{
    if (!fmymessage)
        return;
    fmymessage->p_timer->SetVisible(false);
    if (title == QLatin1String("fix"))
        fmymessage->SetBounds(0, 0, fmymessage->Width(), fmymessage->Height());
    fmymessage->SetCaption(title);
    fmymessage->Show();
    setlines(txt);
    fmymessage->Repaint();
    fmymessage->ltxt = txt;
    fmymessage->ltitle = title;
}

void omessage_tool::update(double pos, double gesamt)
{
    Tf_mymessage* f = fmymessage;
    // The elapsed milliseconds are converted to days here and back to milliseconds below.
    const double elapsed = double(ot ? ot->laufz() : 0) / 1000.0 / 24 / 60 / 60;
    // A zero total is read as 100. pos 37 then gives 370 on the bar and "37 % ".
    if (gesamt == 0)
        gesamt = 100;
    // The bar holds 0..1000: a position beyond it stands at the end (a huge or negative ratio
    // never reaches the integer conversion).
    const double ratio = 1000.0 * pos / gesamt;
    const int bar = int(qx::RoundClamp(ratio, 0, 1000));
    f->p_bar->SetPosition(bar);
    f->l_proz->SetCaption(QString::number(qx::Round(bar / 10.0)) + QStringLiteral(" % "));
    const qint64 ms = qint64(qx::Round(elapsed * 24 * 60 * 60 * 1000));
    // Taking the time modulo one day keeps it within 24 hours, so the shown time starts again from
    // zero after each full day.
    f->l_time->SetCaption(qx::localeTimeText(QTime(0, 0).addMSecs(int(ms % 86400000))));
    f->Repaint();
}

void omessage_tool::pbar(double pos, double gesamt)
{
    if (!fmymessage)
        return;
    const bool on = gesamt != 0;
    Tf_mymessage* f = fmymessage;
    // A zero total hides the panel, but update still sets the bar, treating the total as 100.
    f->p_timer->SetVisible(on);
    f->l_time->SetVisible(on);
    f->p_bar->SetVisible(on);
    f->l_proz->SetVisible(on);
    update(pos, gesamt);
}

void omessage_tool::pbar2(double pos, double gesamt)
{
    if (!fmymessage)
        return;
    Tf_mymessage* f = fmymessage;
    f->p_timer->SetVisible(true);
    f->p_bar->SetVisible(true);
    f->l_proz->SetVisible(true);
    f->l_time->SetVisible(false);
    update(pos, gesamt);
}

void omessage_tool::pbar3(double pos, double gesamt)
{
    if (!fmymessage)
        return;
    Tf_mymessage* f = fmymessage;
    f->p_timer->SetVisible(true);
    f->p_bar->SetVisible(true);
    f->l_proz->SetVisible(false);
    f->l_time->SetVisible(false);
    update(pos, gesamt);
}

void omessage_tool::pbar1(double pos, double gesamt)
{
    if (!fmymessage || gesamt == 0)
        return;
    // A zero fraction returns early, before elapsed is divided by it.
    const float frac = float(pos / gesamt);
    if (frac == 0)
        return;
    Tf_mymessage* f = fmymessage;
    const double elapsed = double(ot ? ot->laufz() : 0) / 1000.0 / 24 / 60 / 60;
    // Estimated total duration: after 30 s at 25 %, the estimate is 120 s. Both values stay in
    // days for durationstr.
    const double total = elapsed / frac;
    f->p_timer->SetVisible(true);
    f->p_bar->SetVisible(true);
    f->l_proz->SetVisible(true);
    f->l_time->SetVisible(true);
    const double ratio = double(frac) * 1000;
    const int bar = int(qx::RoundClamp(ratio, 0, 1000));
    f->p_bar->SetPosition(bar);
    f->l_proz->SetCaption(QString::number(qx::Round(bar / 10.0)) + QStringLiteral(" % "));
    ostring_tool s;
    f->l_time->SetCaption(s.durationstr(true, elapsed) + QStringLiteral(" | ") + s.durationstr(true, total));
    f->Repaint();
}

void omessage_tool::close()
{
    // Closes the window but keeps fmymessage, so later calls reuse the same window.
    if (fmymessage)
        fmymessage->Close();
}

// Same creation and timer restart as init, but it leaves the panel caption alone.
void omessage_tool::reset_timer()
{
    if (!fmymessage)
        fmymessage = create<Tf_mymessage>(nullptr);
    if (!ot)
        ot = std::make_unique<o_timer>();
    ot->init(10);
}

void omessage_tool::hide()
{
    if (fmymessage)
        fmymessage->SetVisible(false);
}

void omessage_tool::unhide()
{
    if (fmymessage)
        fmymessage->SetVisible(true);
}

bool omessage_tool::visible() const { return fmymessage && fmymessage->Visible(); }

void omessage_tool::setfont(const TFont& f)
{
    // The copy is kept even when no window exists, so a later show applies it. ffont points into
    // this copy, and each setfont replaces both.
    font_ = std::make_unique<TFont>(f);
    if (!fmymessage)
        return;
    fmymessage->ffont = font_.get();
    fmymessage->Memo1->Font() = f;
    fmymessage->l_proz->Font() = f;
    fmymessage->l_time->Font() = f;
}

// With no font ever set, a default TFont is returned.
TFont omessage_tool::getfont() const { return font_ ? *font_ : TFont(); }

} // namespace vq
