// The layout check: every window of the program, opened as a user opens it (the main window in
// each mode while simulation data run), against one set of rules. For each visible control:
// it lies inside its parent, or inside a scroll box; it has a size; its caption fits (font
// metrics against the room the control gives it); it does not cover a visible sibling unless
// the window lays one over the other; collapsible headers and menu bars have height and show
// their items; diagram titles are not covered; clickable controls carry their caption as their
// accessible name; every text stands out from what lies behind it (contrast of at least 4.5:1
// between the text's colour and its background in the window's picture). Per window, the
// controls follow the window's order, and the window's frame lies inside its screen's work
// area. Menus, those of the menu bar and the pop-up menus the window's diagrams open, are read
// as menus whose items are named by their captions alone. The windows are the rows of the window catalogue
// (tools/qx_wincat), which the picture command shows as well. CTest runs the check offscreen and under a window manager
// (openbox), where windows have frames.
#include "app_fixture.h"
#include "k_collpanel.h"
#include "k_flatbutton.h"
#include "k_flatcheckbox.h"
#include "k_valuewins.h"
#include "qx_dialogs.h"
#include "qx_extctrls.h"
#include "qx_ftdi_emu_scanner.h"
#include "qx_menus.h"
#include "qx_sldisplay.h"
#include "qx_slscope.h"
#include "qx_wincat.h"
#include "u_dias.h"
#include "u_xyz.h"
#include "vq_format.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDirIterator>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QScreen>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace qx;

namespace {

QString nameOf(const QWidget* w)
{
    if (const Control* c = Control::fromWidget(const_cast<QWidget*>(w))) {
        QString n = c->Name();
        if (n.isEmpty())
            n = c->ClassName();
        if (c->Owner() && !c->Owner()->Name().isEmpty())
            n = c->Owner()->Name() + '.' + n;
        return n;
    }
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return QStringLiteral("item '%1'").arg(b->text());
    return QString::fromLatin1(w->metaObject()->className());
}

// Our controls and the items Qt draws for them (radio items, tab bars, menu bars, labels of
// status bars, tool buttons of the diagrams).
bool checked(const QWidget* w)
{
    if (Control::fromWidget(const_cast<QWidget*>(w)))
        return true;
    const QWidget* p = w->parentWidget();
    if (!p || !Control::fromWidget(const_cast<QWidget*>(p)))
        return false;
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QTabBar*>(w) ||
           qobject_cast<const QMenuBar*>(w) || qobject_cast<const QLabel*>(w);
}

QString plain(QString s)
{
    s.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    s.remove('&');
    s.replace(QChar(1), QChar('&'));
    return s;
}

// Whether `text` fits `room` in `font` (wrapping at blanks when `wrap`; CR and LF break lines).
bool fits(const QString& text, const QFont& font, const QRect& room, bool wrap)
{
    if (text.trimmed().isEmpty())
        return true;
    const QFontMetrics fm(font);
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');
    const int flags = (wrap ? Qt::TextWordWrap : 0) | Qt::TextExpandTabs;
    const QRect need = fm.boundingRect(QRect(0, 0, std::max(1, room.width()), 100000), flags, t);
    return need.width() <= room.width() && need.height() <= room.height();
}

// Relative luminance and contrast ratio of two colours (WCAG 2).
double luminance(QRgb c)
{
    const auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Checker {
    QWidget* window;
    const wincat::Row& row;
    QStringList faults;
    QMap<QString, QStringList> named; // worked controls by accessible name
    QImage picture = window->grab().toImage().convertToFormat(QImage::Format_RGB32);

    void fault(const QWidget* w, const QString& what) { faults << nameOf(w) + ": " + what; }
    // The part of a control that shows in the window (its parents cut off the rest).
    QRect shownRect(const QWidget* w) const
    {
        QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
            r &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
        return r;
    }
    bool allowedClip(const QWidget* w) const
    {
        const Control* c = Control::fromWidget(const_cast<QWidget*>(w));
        return c && (row.clipped.contains(c->Name()) || row.clipped.contains(nameOf(w)));
    }
    bool allowedOverlap(const QWidget* a, const QWidget* b) const
    {
        const auto id = [](const QWidget* w) {
            const Control* c = Control::fromWidget(const_cast<QWidget*>(w));
            return c ? c->Name() : nameOf(w);
        };
        // Every diagram frame lays its "more" panel on top of its display.
        static const QStringList everywhere{QStringLiteral("Scope|cp_more"), QStringLiteral("wscope|cp_more")};
        const QString ab = id(a) + '|' + id(b), ba = id(b) + '|' + id(a);
        return everywhere.contains(ab) || everywhere.contains(ba) || row.overlaps.contains(ab) ||
               row.overlaps.contains(ba);
    }
    static bool inScrollBox(const QWidget* w)
    {
        return dynamic_cast<const TScrollBox*>(Control::fromWidget(w->parentWidget())) != nullptr;
    }
    // Inside a folded panel only the header shows.
    bool folded(const QWidget* w) const
    {
        for (const QWidget* p = w; p && p != window; p = p->parentWidget())
            if (auto* cp = dynamic_cast<Tcollapse*>(Control::fromWidget(p->parentWidget())))
                if (cp->Collapsed() && p != cp->HeaderPanel)
                    return true;
        return false;
    }
    std::vector<QWidget*> shown() const
    {
        std::vector<QWidget*> out;
        for (QWidget* w : window->findChildren<QWidget*>())
            if (!w->isWindow() && w->isVisibleTo(window) && checked(w) && !folded(w))
                out.push_back(w);
        return out;
    }

    void inside(QWidget* w)
    {
        const QWidget* p = w->parentWidget();
        const QRect g = w->geometry();
        if (g.isEmpty())
            return;
        QRect room = p->rect();
        if (inScrollBox(w)) // scrolls up and down
            room.setTop(g.top()), room.setBottom(std::max(g.bottom(), room.bottom()));
        const auto* box = dynamic_cast<const TScrollBox*>(Control::fromWidget(const_cast<QWidget*>(p)));
        if (box && box->HScrollBarShown())
            room.setLeft(g.left()), room.setRight(std::max(g.right(), room.right())); // ... and sideways
        if (!room.contains(g))
            fault(w, QStringLiteral("lies outside its parent (%1,%2 %3x%4 in %5x%6)")
                         .arg(g.x())
                         .arg(g.y())
                         .arg(g.width())
                         .arg(g.height())
                         .arg(p->width())
                         .arg(p->height()));
    }

    void sized(QWidget* w)
    {
        // A label without a caption takes no room.
        if (auto* l = qobject_cast<QLabel*>(w); l && l->text().isEmpty())
            return;
        if ((w->width() <= 0 || w->height() <= 0) && !allowedClip(w))
            fault(w, QStringLiteral("has no size (%1x%2)").arg(w->width()).arg(w->height()));
    }

    void caption(QWidget* w)
    {
        if (allowedClip(w) || w->width() <= 0 || w->height() <= 0)
            return;
        Control* c = Control::fromWidget(w);
        QString text;
        QRect room = w->rect();
        bool wrap = false;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            text = l->text();
            room = l->contentsRect();
            wrap = l->wordWrap();
            // Every line of the caption shows: a CR of the caption is a line break.
            if (c && l->textFormat() == Qt::PlainText &&
                plain(c->Caption()).count('\r') + plain(c->Caption()).count('\n') > text.count('\n'))
                fault(w, QStringLiteral("drops a line break of '%1'").arg(c->Caption()));
        } else if (auto* f = dynamic_cast<TFlatCheckBox*>(c)) {
            text = plain(f->Caption());
            room = QRect(0, 0, w->width() - 17, w->height() - 2);
            wrap = true;
        } else if (auto* b = dynamic_cast<TFlatButtonBase*>(c)) {
            text = plain(b->Caption());
            room = QRect(0, 0, w->width() - 4, w->height());
        } else if (qobject_cast<QRadioButton*>(w) || qobject_cast<QCheckBox*>(w)) {
            const QSize need = w->sizeHint();
            if (need.width() > w->width() || std::min(need.height(), QFontMetrics(w->font()).height()) > w->height())
                fault(w, QStringLiteral("caption '%1' needs %2x%3, has %4x%5")
                             .arg(static_cast<QAbstractButton*>(w)->text())
                             .arg(need.width())
                             .arg(need.height())
                             .arg(w->width())
                             .arg(w->height()));
            return;
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            text = g->title();
            room = QRect(0, 0, w->width() - 16, QFontMetrics(w->font()).height());
        } else if (auto* t = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < t->count(); ++i) {
                if (!t->isTabVisible(i))
                    continue;
                const QRect r = t->tabRect(i);
                if (!t->rect().contains(r) || QFontMetrics(t->font()).horizontalAdvance(t->tabText(i)) > r.width() - 4)
                    fault(w, QStringLiteral("tab '%1' is cut").arg(t->tabText(i)));
            }
            return;
        } else if (c && dynamic_cast<TFlatPanel*>(c) && !dynamic_cast<Tcollapse*>(c)) {
            text = plain(c->Caption());
            room = QRect(0, 0, w->width() - 2, w->height());
            // A collapsible panel's header keeps room for its button.
            if (auto* cp = dynamic_cast<Tcollapse*>(Control::fromWidget(w->parentWidget())))
                if (cp->HeaderPanel == c && cp->Collapser->isVisible())
                    room.setWidth(room.width() - cp->Collapser->width());
        } else if (c && dynamic_cast<TPanel*>(c)) {
            text = plain(c->Caption());
            room = QRect(0, 0, w->width() - 2, w->height());
        } else {
            return;
        }
        if (!fits(text, w->font(), room, wrap))
            fault(w, QStringLiteral("caption '%1' does not fit %2x%3").arg(text).arg(room.width()).arg(room.height()));
    }

    // A value field's edit has room for every value of its range.
    void valueRoom(QWidget* w)
    {
        auto* e = dynamic_cast<vq::Tev*>(Control::fromWidget(w));
        if (!e || !e->edit || !e->edit->Visible() || e->fanzstellen < 0 || e->fmin >= e->fmax || allowedClip(w))
            return;
        const QFontMetrics fm(e->edit->qwidget()->font());
        int need = 0;
        for (double v : {e->fmin, e->fmax})
            need = std::max(need, fm.horizontalAdvance(vq::FloatToStrF(v, vq::ffFixed, 15, e->fanzstellen)));
        if (need + 6 > e->edit->Width())
            fault(w, QStringLiteral("edit of %1 px has no room for %2 px of its range's values")
                         .arg(e->edit->Width())
                         .arg(need));
    }

    void overlaps(const std::vector<QWidget*>& all)
    {
        for (size_t i = 0; i < all.size(); ++i)
            for (size_t j = i + 1; j < all.size(); ++j) {
                QWidget* a = all[i];
                QWidget* b = all[j];
                if (a->parentWidget() != b->parentWidget())
                    continue;
                const QRect r = a->geometry().intersected(b->geometry());
                if (!r.isEmpty() && !allowedOverlap(a, b))
                    fault(a, QStringLiteral("overlaps %1 (%2x%3)").arg(nameOf(b)).arg(r.width()).arg(r.height()));
            }
    }

    void headerAndMenu(QWidget* w)
    {
        if (auto* cp = dynamic_cast<Tcollapse*>(Control::fromWidget(w))) {
            const QString cap = cp->headercaption().isEmpty() ? cp->Caption() : cp->headercaption();
            if (!cap.isEmpty() && (!cp->HeaderPanel->isVisibleTo(window) ||
                                   cp->HeaderPanel->Height() < QFontMetrics(cp->HeaderPanel->font()).height()))
                fault(w, QStringLiteral("header '%1' is %2 px high").arg(cap).arg(cp->HeaderPanel->Height()));
        }
        if (auto* m = qobject_cast<QMenuBar*>(w)) {
            if (m->height() < m->sizeHint().height())
                fault(w, QStringLiteral("menu bar is %1 px high").arg(m->height()));
            for (QAction* a : m->actions())
                if (a->isVisible() && !m->rect().contains(m->actionGeometry(a)))
                    fault(w, QStringLiteral("menu '%1' cannot be reached (%2,%3 %4x%5 in %6x%7)")
                                 .arg(a->text())
                                 .arg(m->actionGeometry(a).x())
                                 .arg(m->actionGeometry(a).y())
                                 .arg(m->actionGeometry(a).width())
                                 .arg(m->actionGeometry(a).height())
                                 .arg(m->width())
                                 .arg(m->height()));
        }
    }

    void title(QWidget* w)
    {
        auto* d = dynamic_cast<TSLDisplay*>(Control::fromWidget(w));
        if (!d)
            return;
        // The zoom buttons below the plot lie clear of the X axis' tick labels.
        if (d->xAxis().Visible && !allowedClip(w)) {
            const QRect plot = d->plotRect();
            const int top = plot.bottom() + 5, bottom = top + QFontMetrics(d->xAxis().Font.toQFont()).height();
            for (QToolButton* b : w->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
                if (b->isVisibleTo(window) && b->y() > plot.bottom() && b->y() < bottom &&
                    b->geometry().bottom() >= top)
                    fault(w, QStringLiteral("zoom button '%1' (y %2-%3) lies on the tick labels (y %4-%5)")
                                 .arg(b->text())
                                 .arg(b->y())
                                 .arg(b->geometry().bottom())
                                 .arg(top)
                                 .arg(bottom));
        }
        // ... and left of the Y axis' tick labels.
        if (d->yAxis().Visible) {
            const QRect plot = d->plotRect();
            const TSLAxis& y = d->yAxis();
            const QFontMetrics fm(y.Font.toQFont());
            double step = 1;
            int widest = 0;
            for (double v : TSLDisplay::ticks(y.CurrentMin(), y.CurrentMax(), std::max(2, plot.height() / 40), step))
                widest = std::max(widest, fm.horizontalAdvance(d->tickText(y, v, step)));
            const int left = plot.left() - 6 - widest;
            for (QToolButton* b : w->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
                if (b->isVisibleTo(window) && b->x() < plot.left() && b->y() >= plot.top() &&
                    b->geometry().right() >= left)
                    fault(w, QStringLiteral("zoom button '%1' (x %2-%3) lies on the tick labels (x %4-)")
                                 .arg(b->text())
                                 .arg(b->x())
                                 .arg(b->geometry().right())
                                 .arg(left));
        }
        // The X axis' label shows whole.
        if (const TSLAxis& x = d->xAxis();
            x.Visible && x.AxisLabel.Visible && !x.AxisLabel.Text().isEmpty() &&
            QFontMetrics(x.AxisLabel.Font.toQFont()).horizontalAdvance(x.AxisLabel.Text()) >
                d->XAxisLabelRoom().width())
            fault(w, QStringLiteral("X axis label '%1' is cut to %2 px")
                         .arg(x.AxisLabel.Text())
                         .arg(d->XAxisLabelRoom().width()));
        // The Y axis' label shows whole.
        if (const TSLAxis& y = d->yAxis(); !allowedClip(w) && y.Visible && y.AxisLabel.Visible &&
                                           !y.AxisLabel.Text().isEmpty() && d->YAxisLabelShown() != y.AxisLabel.Text())
            fault(w, QStringLiteral("Y axis label '%1' is cut to %2 px")
                         .arg(y.AxisLabel.Text())
                         .arg(d->YAxisLabelRoom().height()));
        // Tick labels lie inside the display, apart from each other.
        for (bool isX : {true, false}) {
            const auto labels = d->TickLabels(isX);
            for (size_t i = 0; i < labels.size(); ++i)
                if (!w->rect().contains(labels[i].rect) || (i > 0 && labels[i].rect.intersects(labels[i - 1].rect)))
                    fault(w, QStringLiteral("tick label '%1' is cut or overlaps").arg(labels[i].text));
        }
        // The legend's names show whole.
        if (auto* s = dynamic_cast<TSLScope*>(d))
            for (const auto& [name, r] : s->LegendTexts())
                if (!w->rect().contains(r))
                    fault(w, QStringLiteral("legend name '%1' is cut (%2,%3 %4x%5)")
                                 .arg(name)
                                 .arg(r.x())
                                 .arg(r.y())
                                 .arg(r.width())
                                 .arg(r.height()));
        // What the host lays on the display is not covered by the host's other controls.
        for (QWidget* k : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!Control::fromWidget(k) || !k->isVisibleTo(window))
                continue;
            const QRect kr(k->mapTo(window, QPoint(0, 0)), k->size());
            for (QWidget* o : w->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (o != w && o->isVisibleTo(window) && Control::fromWidget(o) &&
                    QRect(o->mapTo(window, QPoint(0, 0)), o->size()).intersects(kr))
                    fault(k, QStringLiteral("is covered by %1").arg(nameOf(o)));
        }
        const QRect t = d->TitleTextRect();
        if (t.isEmpty())
            return;
        if (t.left() < 0 || t.right() >= w->width())
            fault(w, QStringLiteral("title '%1' does not fit").arg(d->Title.Text()));
        // Nothing shown over the title: the display's own buttons, or what lies on it.
        const QRect inWin = QRect(w->mapTo(window, t.topLeft()), t.size());
        for (QWidget* o : w->parentWidget()->findChildren<QWidget*>()) {
            if (o == w || !o->isVisibleTo(window) || o->isAncestorOf(w) || !checked(o) || folded(o))
                continue;
            const QRect r(o->mapTo(window, QPoint(0, 0)), o->size());
            if (r.intersects(inWin))
                fault(w, QStringLiteral("title '%1' is covered by %2").arg(d->Title.Text(), nameOf(o)));
        }
    }

    // The text in `area` (window coordinates, leaving out `skip`) stands out: the colour that
    // fills most of the area is the background, and the text's colour, the one that stands out
    // most from it (found in at least two pixels), reaches 4.5:1. Texts whose colour the
    // program's design fixes keep it: the diagram scheme's axes/text colour (Dark: $666666 on
    // $333333) on the FFT-range readout, the diagrams' cursor readouts, the CT frames' headers
    // and the two colour buttons that show the scheme; the bold red simulation banner; the
    // scanner's red/green error lines.
    bool fixedColour(const QWidget* w) const
    {
        static const QStringList fixed{"fsv_fftxsource", "fp_cursors",   "cp_main", "bsw_colbackground",
                                       "bsw_coltext",    "l_simulation", "l_error"};
        for (const QWidget* p = w; p && p != window; p = p->parentWidget())
            if (const Control* c = Control::fromWidget(const_cast<QWidget*>(p)))
                if (fixed.contains(c->Name()) || (c->Owner() && fixed.contains(c->Owner()->Name())))
                    return true;
        return false;
    }

    void readableIn(const QWidget* w, const QString& text, const QRect& area, const std::vector<QRect>& skip = {})
    {
        // Only what shows (a scroll box shows part of its content).
        const QRect r = area.intersected(picture.rect()).intersected(shownRect(w));
        // A text scrolled partly out of sight is read once scrolled to.
        if (text.trimmed().isEmpty() || r.width() < 2 ||
            r.height() < std::min(area.height(), QFontMetrics(w->font()).height()) || fixedColour(w))
            return;
        std::map<QRgb, int> count;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (std::none_of(skip.begin(), skip.end(), [x, y](const QRect& s) { return s.contains(x, y); }))
                    ++count[picture.pixel(x, y) | 0xFF000000u];
        if (count.empty())
            return;
        const QRgb bg = std::max_element(count.begin(), count.end(), [](const auto& a, const auto& b) {
                            return a.second < b.second;
                        })->first;
        double best = 1;
        QRgb ink = bg;
        for (const auto& [c, n] : count)
            if (n >= 2 && contrast(c, bg) > best)
                best = contrast(c, bg), ink = c;
        if (best < 4.5)
            fault(w, QStringLiteral("text '%1' does not stand out: %2 on %3 (%4:1)")
                         .arg(text, QColor(ink).name(), QColor(bg).name())
                         .arg(best, 0, 'f', 1));
    }

    void readable(QWidget* w)
    {
        if (w->width() <= 4 || w->height() <= 4)
            return;
        const QPoint at = w->mapTo(window, QPoint(0, 0));
        std::vector<QRect> kids;
        for (QWidget* k : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (k->isVisibleTo(window) && !k->isWindow())
                kids.push_back(k->geometry().translated(at));
        const auto inWin = [at](const QRect& r) { return r.translated(at); };
        Control* c = Control::fromWidget(w);
        if (auto* l = qobject_cast<QLabel*>(w)) {
            readableIn(w, l->text(), inWin(l->contentsRect()), kids);
        } else if (auto* f = dynamic_cast<TFlatCheckBox*>(c)) {
            readableIn(w, plain(f->Caption()), inWin(QRect(16, 1, w->width() - 17, w->height() - 2)), kids);
        } else if (auto* b = dynamic_cast<TFlatButtonBase*>(c)) {
            readableIn(w, plain(b->Caption()), inWin(w->rect().adjusted(2, 2, -2, -2)), kids);
        } else if (auto* rb = qobject_cast<QRadioButton*>(w)) {
            QStyleOptionButton o;
            o.initFrom(rb);
            readableIn(w, rb->text(), inWin(rb->style()->subElementRect(QStyle::SE_RadioButtonContents, &o, rb)), kids);
        } else if (auto* cb = qobject_cast<QCheckBox*>(w)) {
            QStyleOptionButton o;
            o.initFrom(cb);
            readableIn(w, cb->text(), inWin(cb->style()->subElementRect(QStyle::SE_CheckBoxContents, &o, cb)), kids);
        } else if (auto* tb = qobject_cast<QToolButton*>(w)) {
            readableIn(w, tb->text(), inWin(tb->rect()), kids);
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            QStyleOptionGroupBox o;
            o.initFrom(g);
            o.text = g->title();
            o.subControls = QStyle::SC_GroupBoxLabel;
            readableIn(w, g->title(),
                       inWin(g->style()->subControlRect(QStyle::CC_GroupBox, &o, QStyle::SC_GroupBoxLabel, g)), kids);
        } else if (c && (dynamic_cast<TFlatPanel*>(c) || dynamic_cast<TPanel*>(c)) && !dynamic_cast<Tcollapse*>(c)) {
            readableIn(w, plain(c->Caption()), inWin(w->rect().adjusted(2, 2, -2, -2)), kids);
        } else if (auto* s = dynamic_cast<TSLScope*>(c); s && s->Legend.Visible && s->Legend.ShowChannels) {
            // The legend's channel names, right of their colour marks.
            QString names;
            for (int i = 0; i < s->Channels.Count(); ++i)
                names += QString(s->Channels[i].Name);
            const QRect plot = s->plotRect();
            readableIn(w, names, inWin(QRect(plot.right() + 25, plot.top(), w->width(), plot.height())), kids);
        }
    }

    void accessibleName(QWidget* w)
    {
        Control* c = Control::fromWidget(w);
        // (A part named by what it does to its control: "Collapse Gain panel" for "-".)
        if (!c || !c->AccessibleClickable() || c->Caption().isEmpty() || w->property("qx_name").isValid())
            return;
        // The caption, or the caption after its row's ("Draw tab | visible").
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        const QString name = a ? a->text(QAccessible::Name) : QString();
        if (name != plain(c->Caption()) && !name.endsWith(QStringLiteral(" | ") + plain(c->Caption())))
            fault(w, QStringLiteral("accessible name '%1' is not its caption '%2'").arg(name, plain(c->Caption())));
    }

    // What a screen reader reaches of the window: nothing that shows nothing (folded away or
    // without size; a scroll box's content counts as shown), and a name on everything the user can work (buttons,
    // boxes, radio items, tabs, edits and lists).
    void accessibleTree(QAccessibleInterface* a, int depth = 0)
    {
        if (!a || depth > 64)
            return;
        static const QList<QAccessible::Role> worked{
            QAccessible::PushButton,     QAccessible::CheckBox,  QAccessible::RadioButton, QAccessible::PageTab,
            QAccessible::EditableText,   QAccessible::ComboBox,  QAccessible::SpinBox,     QAccessible::Slider,
            QAccessible::ButtonDropDown, QAccessible::ButtonMenu};
        const QRect area = a->rect();
        for (int i = 0; i < a->childCount(); ++i) {
            QAccessibleInterface* c = a->child(i);
            if (!c || !c->isValid() || c->state().invisible)
                continue;
            const auto* w = qobject_cast<const QWidget*>(c->object());
            const QString what = (w ? nameOf(w) : QStringLiteral("item")) + QStringLiteral(" (%1)").arg(int(c->role()));
            // (A scroll box brings what it holds into view.)
            const bool scrolls = a->object() && dynamic_cast<const TScrollBox*>(
                                                    Control::fromWidget(qobject_cast<QWidget*>(a->object())));
            if (scrolls ? c->rect().isEmpty() : !c->rect().intersects(area)) {
                faults << what + QStringLiteral(": exposed to screen readers but shows nothing (%1,%2 %3x%4)")
                                     .arg(c->rect().x())
                                     .arg(c->rect().y())
                                     .arg(c->rect().width())
                                     .arg(c->rect().height());
                continue;
            }
            // (A read-only text is read by its text.)
            const QString name = c->text(QAccessible::Name);
            if (worked.contains(c->role()) && !(c->role() == QAccessible::EditableText && c->state().readOnly) &&
                name.trimmed().isEmpty())
                faults << what + QStringLiteral(": has no accessible name");
            // A caption's "&" marks its key; it is not read out.
            if (name.contains('&') && !(w && captionOf(w).contains('&')))
                faults << what + QStringLiteral(": name '%1' reads out an '&'").arg(name);
            actions(c, w, what);
            // (Radio items are read with their group's name.)
            if (worked.contains(c->role()) && !name.trimmed().isEmpty() && c->role() != QAccessible::EditableText &&
                c->role() != QAccessible::RadioButton)
                named[QStringLiteral("%1 (role %2)").arg(name).arg(int(c->role()))] << what;
            accessibleTree(c, depth + 1);
        }
    }

    // A menu item is read by its caption alone: no key mark and no shortcut text (a screen
    // reader tells the shortcut apart), as a menu item. Every item counts, also of menus that
    // are closed.
    void menuNames(QWidget* m, const QString& where)
    {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(m);
        if (!a) {
            faults << where + QStringLiteral(": menu not exposed to screen readers");
            return;
        }
        if (qobject_cast<QMenu*>(m) && a->role() != QAccessible::PopupMenu)
            faults << where + QStringLiteral(": menu has role %1, not pop-up menu").arg(int(a->role()));
        const QList<QAction*> acts = m->actions();
        for (int i = 0; i < a->childCount() && i < acts.size(); ++i) {
            QAction* act = acts[i];
            QAccessibleInterface* c = a->child(i);
            if (!c || act->isSeparator() || !act->isVisible())
                continue;
            const QString name = c->text(QAccessible::Name);
            const QString caption = plain(act->text().section('\t', 0, 0)).trimmed();
            const QString keys = act->shortcut().toString(QKeySequence::NativeText);
            if (name.trimmed().isEmpty() || name.contains('\t') || (!keys.isEmpty() && name.contains(keys)) ||
                name.trimmed() != caption || (name.contains('&') && !act->text().contains(QStringLiteral("&&"))))
                faults << QStringLiteral("%1 menu item '%2' is read as '%3'").arg(where, caption, name);
            if (c->role() != QAccessible::MenuItem)
                faults << QStringLiteral("%1 menu item '%2' has role %3").arg(where, caption).arg(int(c->role()));
            if (act->menu())
                menuNames(act->menu(), where);
        }
    }

    void menus()
    {
        for (QMenuBar* bar : window->findChildren<QMenuBar*>())
            menuNames(bar, nameOf(bar));
    }

    // The window's pop-up menus (a diagram's options and save menus), each opened as a click
    // opens it, read as the menus of the menu bar are.
    void popups()
    {
        std::set<Component*> seen;
        std::vector<TPopupMenu*> found;
        const std::function<void(Component*)> collect = [&](Component* c) {
            if (!seen.insert(c).second)
                return;
            if (auto* p = dynamic_cast<TPopupMenu*>(c))
                found.push_back(p);
            for (Component* o : c->ownedComponents())
                collect(o);
        };
        for (QWidget* w : window->findChildren<QWidget*>())
            if (Control* c = Control::fromWidget(w))
                collect(c);
        if (Control* c = Control::fromWidget(window))
            collect(c);
        const QPoint at = window->mapToGlobal(window->rect().center());
        for (TPopupMenu* p : found) {
            const QString where =
                QStringLiteral("pop-up ") +
                (p->Owner() && !p->Owner()->Name().isEmpty() ? p->Owner()->Name() + '.' + p->Name() : p->Name());
            p->Popup(at.x(), at.y());
            QMenu* m = p->shownMenu();
            if (!m || !m->isVisible()) {
                faults << where + QStringLiteral(": does not open");
                continue;
            }
            menuNames(m, where);
            m->hide();
        }
    }

    // What a control's caption shows (without its key marks).
    static QString captionOf(const QWidget* w)
    {
        if (const Control* c = Control::fromWidget(const_cast<QWidget*>(w)))
            return plain(c->Caption());
        if (auto* b = qobject_cast<const QAbstractButton*>(w))
            return plain(b->text());
        return {};
    }

    // A control that is switched tells its state and offers Toggle; whatever a screen reader can
    // press is reached with Tab or a shortcut key as well.
    void actions(QAccessibleInterface* c, const QWidget* w, const QString& what)
    {
        QAccessibleActionInterface* act = c->actionInterface();
        const QStringList names = act ? act->actionNames() : QStringList();
        const Control* ctl = w ? Control::fromWidget(const_cast<QWidget*>(w)) : nullptr;
        const auto* b = qobject_cast<const QAbstractButton*>(w);
        const bool switched = (b && b->isCheckable()) || (ctl && ctl->AccessibleToggleState() >= 0);
        if (switched) {
            if (!c->state().checkable)
                faults << what + QStringLiteral(": a switch that does not tell it can be checked");
            const bool on = b && b->isCheckable() ? b->isChecked() : ctl->AccessibleToggleState() == 1;
            if (bool(c->state().checked) != on)
                faults << what + QStringLiteral(": tells checked %1, is %2").arg(c->state().checked).arg(on);
            if (w->isEnabled() && !names.contains(QAccessibleActionInterface::toggleAction()))
                faults << what + QStringLiteral(": a switch without a Toggle action");
        }
        const bool pressable = names.contains(QAccessibleActionInterface::pressAction()) ||
                               names.contains(QAccessibleActionInterface::toggleAction());
        if (!pressable || !w || !w->isEnabled())
            return;
        const QWidget* k = w->focusProxy() ? w->focusProxy() : w;
        // (A group is reached through its items.)
        const QList<QWidget*> items = w->findChildren<QWidget*>();
        const bool tab =
            (k->focusPolicy() & Qt::TabFocus) || std::any_of(items.begin(), items.end(), [](const QWidget* i) {
                return (i->focusPolicy() & Qt::TabFocus) && qobject_cast<const QAbstractButton*>(i);
            });
        // (Or worked with keys elsewhere: a value field's arrows by Up and Down in the field,
        // which the field tells a screen reader.)
        const auto* field = qobject_cast<const QWidget*>(w->property("qx_subject").value<QObject*>());
        const bool keysTold = field && field->accessibleDescription().contains(QStringLiteral("Up and Down"));
        const bool key = (b && !b->shortcut().isEmpty()) || (w->property("qx_keys").toBool() && keysTold);
        // (A page tab is reached through its page control's keys.)
        if (!tab && !key && !w->property("qx_pagetab").toBool())
            faults << what + QStringLiteral(": '%1' can be pressed but not reached with Tab or a key")
                                 .arg(c->text(QAccessible::Name));
    }

    void order()
    {
        QRect prev;
        QString prevName;
        for (const QString& n : row.order) {
            if (n == QLatin1String("--")) {
                prevName.clear();
                continue;
            }
            QWidget* w = wincat::find_control(window, n);
            if (!w || !w->isVisibleTo(window)) {
                faults << n + ": not shown";
                continue;
            }
            // The part that shows: a scroll box shows part of what it holds.
            const QRect r = shownRect(w);
            if (r.isEmpty())
                continue; // scrolled out of sight
            if (!prevName.isEmpty()) {
                const bool below = r.top() >= prev.bottom();
                const bool beside = r.left() >= prev.right() && r.top() < prev.bottom() && r.bottom() > prev.top();
                if (!below && !beside)
                    faults << QStringLiteral("%1 (%2,%3) is not after %4 (%5,%6)")
                                  .arg(n)
                                  .arg(r.x())
                                  .arg(r.y())
                                  .arg(prevName)
                                  .arg(prev.x())
                                  .arg(prev.y());
            }
            prev = r;
            prevName = n;
        }
    }

    // The window's frame, as the window system draws it, lies inside the work area of its
    // screen (the screen less panels): nothing of it is off-screen or under a task bar.
    void onScreen()
    {
        const QWindow* h = window->windowHandle();
        if (!h || !h->screen())
            return;
        const QRect frame = h->frameGeometry();
        const QRect work = h->screen()->availableGeometry();
        // ... and is wide enough for its title bar to show the title whole.
        if (const QString title = window->windowTitle(); frame.width() < TForm::titleFrameWidth(title))
            faults << QStringLiteral("window frame of %1 px cuts its title '%2' (%3 px needed)")
                          .arg(frame.width())
                          .arg(title)
                          .arg(TForm::titleFrameWidth(title));
        if (!work.contains(frame))
            faults << QStringLiteral("window frame %1,%2 %3x%4 is not inside the work area %5,%6 %7x%8")
                          .arg(frame.x())
                          .arg(frame.y())
                          .arg(frame.width())
                          .arg(frame.height())
                          .arg(work.x())
                          .arg(work.y())
                          .arg(work.width())
                          .arg(work.height());
    }

    void run()
    {
        onScreen();
        const std::vector<QWidget*> all = shown();
        for (QWidget* w : all) {
            inside(w);
            sized(w);
            caption(w);
            headerAndMenu(w);
            title(w);
            accessibleName(w);
            readable(w);
            valueRoom(w);
        }
        overlaps(all);
        order();
        QAccessibleInterface* top = QAccessible::queryAccessibleInterface(window);
        // A main window is a frame, a dialog (a modal one always) a dialog.
        if (!top || (top->role() != QAccessible::Window && top->role() != QAccessible::Dialog &&
                     top->role() != QAccessible::AlertMessage))
            faults << QStringLiteral("window role %1 is neither frame nor dialog").arg(top ? int(top->role()) : -1);
        else if ((window->isModal() || QApplication::activeModalWidget() == window) &&
                 top->role() == QAccessible::Window)
            faults << QStringLiteral("a modal window is not told as a dialog");
        accessibleTree(top);
        menus();
        popups();
        // Each control says what it does and to what: no two controls of a window share a name.
        for (auto it = named.cbegin(); it != named.cend(); ++it)
            if (it.value().size() > 1)
                faults << QStringLiteral("%1 controls named %2: %3")
                              .arg(it.value().size())
                              .arg(it.key(), it.value().join(QStringLiteral(", ")));
    }
};

class LayoutCheck : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // The build's simulation files.
        QDirIterator it(QStringLiteral(QX_BIN_DIR "/data"), {QStringLiteral("*.qarr")}, QDir::Files);
        while (it.hasNext()) {
            const QString f = it.next();
            QFile::copy(f, dir.filePath(QStringLiteral("data/") + QFileInfo(f).fileName()));
        }
        answers.messageAnswers = {mrNo}; // no device: continue in simulation
    }
    qx::ftdi::EmuScanner sc; // outlives the program's scanner object
};

TEST_F(LayoutCheck, EveryWindowReadsAsItIsLaidOut)
{
    wincat::start_program(dir.filePath("quarvix"));
    ASSERT_NE(f_main, nullptr);
    const wincat::FrameDriver frame = [this] {
        fake.advance(100000);
        Messen();
        processMessages();
    };
    const wincat::Env env{frame, [this] { sc.attach(emu.addDevice("VQCT0001", "VQCT scanner")); }};
    int looked = 0;
    for (const wincat::Row& row : wincat::rows(env)) {
        SCOPED_TRACE(row.name.toStdString());
        bool seen = false;
        row.show([&](QWidget* w) {
            ASSERT_NE(w, nullptr);
            seen = true;
            ++looked;
            // As the user sees it: framed and placed by the window system.
            EXPECT_TRUE(TForm::waitPlaced(w)) << row.name.toStdString() << " is not shown on screen";
            Checker c{w, row, {}, {}};
            c.run();
            if (row.faults)
                c.faults << row.faults();
            EXPECT_TRUE(c.faults.isEmpty())
                << row.name.toStdString() << ":\n  " << c.faults.join(QStringLiteral("\n  ")).toStdString();
        });
        EXPECT_TRUE(seen) << row.name.toStdString() << " did not show";
    }
    EXPECT_GE(looked, 20);
}

} // namespace

namespace {

// The default action of a control, as a screen reader runs it (delivered by the event loop).
void press(Control* c)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c->qwidget());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->actionInterface(), nullptr);
    const QStringList names = a->actionInterface()->actionNames();
    ASSERT_FALSE(names.isEmpty());
    a->actionInterface()->doAction(names.value(0));
    processMessages();
    processMessages();
}

} // namespace

TEST_F(LayoutCheck, ScreenReaderSwitchesModesAndStartsMeasuring)
{
    wincat::start_program(dir.filePath("quarvix"));
    ASSERT_NE(f_main, nullptr);
    f_main->Show();
    processMessages();
    const struct {
        Tfbutton* b;
        int mode;
    } modes[] = {{f_main->bsw_bmode, 2}, {f_main->bsw_mmode, 3}, {f_main->bsw_ctmode, 4}, {f_main->bsw_amode, 1}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.b->Caption().toStdString());
        press(m.b);
        EXPECT_TRUE(m.b->Down());
        EXPECT_EQ(actmode, m.mode);
    }
    // "Start A-scan" measures simulation data, and stops again.
    press(f_main->bsw_measure);
    EXPECT_TRUE(f_main->measuring());
    for (int i = 0; i < 5; ++i) {
        fake.advance(100000);
        Messen();
        processMessages();
    }
    press(f_main->bsw_measure);
    EXPECT_FALSE(f_main->measuring());
}
