/*
 * Builds a panel that folds down to a header strip and unfolds again. The header shows a caption
 * and a square button. CloseUp saves the expanded height, autosize, border and padding, then
 * shrinks the panel. PullDown restores those saved values. updateHeader runs after each of them:
 * it shows or hides the header by its caption and sizes both the header and the button. With
 * AutoClose, a TClockTimer folds the panel after the mouse leaves unless the button pins it, and
 * entering the panel unfolds it. regwrite persists the folded state.
 */
#include "k_collpanel.h"

#include "k_clocktimer.h"
#include "k_valuewins.h"

#include <cstdlib>

using namespace qx;

// The AutoClose property is set through OnAutoClose. AutoCloseTime is in milliseconds and defaults
// to 1500.
QX_CLASS_IMPL(Tcollapse, TFlatPanel, [](PropRegistrar<Tcollapse>& r) {
    r.boolean("Collapsed", &Tcollapse::Collapsed, &Tcollapse::setCollapse, false);
    r.boolean("Collapsedenabled", &Tcollapse::Collapsedenabled, &Tcollapse::setCollapseenabled, false);
    r.boolean("AutoClose", &Tcollapse::AutoClose, &Tcollapse::OnAutoClose, false);
    r.integer("AutoCloseTime", &Tcollapse::AutoCloseTime, &Tcollapse::SetAutoCloseTime, 1500);
    r.string("headercaption", &Tcollapse::headercaption, &Tcollapse::Setheadercaption);
    r.object("headerfont", "TFont", [](const Tcollapse& c) { return &c.getheaderfont(); });
    r.colour("headercolor", &Tcollapse::getheadercolor, &Tcollapse::setheadercolor);
    r.boolean("enabled", &Tcollapse::get_enabled, &Tcollapse::set_enabled);
    r.event("Oncollapse", &Tcollapse::Oncollapse);
})

QX_CLASS_IMPL(Tcp, Tcollapse, [](PropRegistrar<Tcp>& r) {
    r.colour("color", &Tcp::Color, &Tcp::SetColor, clBtnFace);
    r.boolean("ParentColor", &Tcp::ParentColor, &Tcp::SetParentColor, false);
})

namespace {
// The header strip: a font change (also through the header font's reference) re-sizes it.
class THeaderPanel final : public TFlatPanel {
public:
    THeaderPanel(Component* owner, QWidget* parent, std::function<void()> fontChanged)
        : TFlatPanel(owner, parent), fontChanged_(std::move(fontChanged))
    {
    }
    void FontChanged() override
    {
        // The base runs first, so the new font is in effect before the callback reads its size.
        TFlatPanel::FontChanged();
        if (fontChanged_)
            fontChanged_();
    }

private:
    std::function<void()> fontChanged_;
};
} // namespace

namespace {
// The button says what it does to which panel: "Collapse Gain panel"; a panel may name itself
// otherwise (the property "qx_paneltext", "%1 panel" by default).
void nameCollapser(Tcollapse* panel, TSpeedButton* button, bool collapsed)
{
    QString what = panel->qwidget()->property("qx_paneltext").toString();
    // The placeholder is not filled here, so the default name goes out as "Collapse %1 panel".
    if (what.isEmpty())
        what = QStringLiteral("%1 panel");
    button->qwidget()->setProperty("qx_name",
                                   (collapsed ? QStringLiteral("Expand ") : QStringLiteral("Collapse ")) + what);
}
} // namespace

Tcollapse::Tcollapse(Component* owner, QWidget* parent) : TFlatPanel(owner, parent)
{
    SetBorderWidth(0);

    // Font changes that reach the header while HeaderPanel or Collapser is still unset during
    // construction are ignored.
    HeaderPanel = new THeaderPanel(this, this, [this] {
        if (HeaderPanel && Collapser)
            updateHeader();
    });
    HeaderPanel->SetHeight(16);
    HeaderPanel->SetAlign(alTop);
    HeaderPanel->SetAutoSize(false);
    HeaderPanel->SetParentColor(false);

    Collapser = new TSpeedButton(this, HeaderPanel);
    Collapser->SetAlign(alLeft);
    TFont f = Collapser->Font();
    f.SetName("Courier");
    f.SetSize(10);
    f.SetStyle(fontStyleBit(fsBold));
    Collapser->SetFont(f);
    Collapser->FontChanged();
    Collapser->SetCaption("-");
    // Links the button to the panel's widget through the "qx_subject" property.
    Collapser->qwidget()->setProperty("qx_subject", QVariant::fromValue<QObject*>(qwidget()));
    nameCollapser(this, Collapser, false);
    Collapser->SetFlat(false);

    Fheadestring.clear();
    HeaderPanel->SetCaption(Caption());
    SetCaption(QString());

    Collapser->OnClick = [this](Component* s) { CollapserClick(s); };
    HeaderPanel->OnClick = [this](Component* s) { CollapserClick(s); };
    // Built with the current AutoCloseTime. OnTimer folds the panel and stops the timer, so there
    // is one fold for each mouse leave.
    FCloseUpTimer = std::make_unique<TClockTimer>(FAutoCloseTime);
    FCloseUpTimer->OnTimer = [this] {
        CloseUp();
        FCloseUpTimer->stop();
    };

    FExpandedHeight = Height();
    IsCollapsed = false;
    StayOpen = false;
    OnAutoClose(false);
    // Saved in the order top, bottom, left, right. PullDown passes them back as left, top, right,
    // bottom.
    pad[0] = Padding().Top();
    pad[1] = Padding().Bottom();
    pad[2] = Padding().Left();
    pad[3] = Padding().Right();
    updateHeader();
}

Tcollapse::~Tcollapse() = default;

int Tcollapse::headerHeight() const
{
    // 2 x the header font's size in points + 1 (no bevels, no border style). A font given by
    // its cell height (a positive height) has a negative size: its magnitude counts, else a
    // captioned header would get no height at all.
    return 2 * std::abs(HeaderPanel->Font().Size()) + 1;
}

void Tcollapse::updateHeader()
{
    Collapser->SetVisible(FCollapsedenabled);
    // A set headercaption overrides the panel's own Caption.
    const QString cap = Fheadestring.isEmpty() ? Caption() : Fheadestring;
    HeaderPanel->SetCaption(cap);
    if (cap.isEmpty()) {
        HeaderPanel->SetVisible(false);
        HeaderPanel->SetHeight(0);
    } else {
        // A shown header is as high as its font needs, folded or not.
        HeaderPanel->SetHeight(headerHeight());
        HeaderPanel->SetVisible(true);
    }
    // Square: as wide as the header is high (the button fills the header's height).
    const int side = HeaderPanel->Height();
    // A hidden header has height 0, so the button keeps its width.
    if (side > 0 && Collapser->Width() != side)
        Collapser->SetWidth(side);
    Invalidate();
}

void Tcollapse::CloseUp()
{
    // Folding twice would overwrite the saved expanded height with the folded one, so an already
    // folded panel only refreshes its header.
    if (!IsCollapsed) {
        FExpandedHeight = Height();
        IsCollapsed = true;
        fautosize = AutoSize();
        // With autosize off, the folded height is not grown back by the panel's contents.
        SetAutoSize(false); // the folded height holds
        SetHeight(HeaderPanel->Height() + 2);
        fborder = BorderWidth();
        SetBorderWidth(0);
        const int h = headerHeight();
        pad[0] = Padding().Top();
        pad[1] = Padding().Bottom();
        pad[2] = Padding().Left();
        pad[3] = Padding().Right();
        // Padding is zeroed, so the client height below is just the header. For example, a size-8
        // font gives 17.
        Padding().SetBounds(0, 0, 0, 0);
        if (HeaderPanel->Visible())
            HeaderPanel->SetHeight(h);
        SetClientHeight(h + Padding().Top());
        Collapser->SetCaption("+");
        nameCollapser(this, Collapser, true);
    }
    updateHeader();
}

void Tcollapse::PullDown()
{
    // Padding and border are restored even when the panel is not folded. resize depends on this.
    Padding().SetBounds(pad[2], pad[0], pad[3], pad[1]);
    SetBorderWidth(fborder);
    if (IsCollapsed) {
        IsCollapsed = false;
        SetHeight(FExpandedHeight);
        Collapser->SetCaption("-");
        nameCollapser(this, Collapser, false);
        SetAutoSize(fautosize);
    }
    if (HeaderPanel->Visible())
        HeaderPanel->SetHeight(headerHeight());
    updateHeader();
}

void Tcollapse::setCollapse(bool value)
{
    // Asking for the current state does nothing.
    if (value == IsCollapsed)
        return;
    if (value)
        CloseUp();
    else
        PullDown();
}

void Tcollapse::setCollapseenabled(bool value)
{
    FCollapsedenabled = value;
    updateHeader();
}

void Tcollapse::OnAutoClose(bool value)
{
    FAutoClose = value;
    if (value) {
        // In a group of its own with all-up allowed, the button stays down or up as a pin.
        Collapser->SetGroupIndex(-1); // a group of its own: each click toggles
        Collapser->SetAllowAllUp(true);
    } else {
        Collapser->SetAllowAllUp(false);
        Collapser->SetGroupIndex(0);
    }
}

void Tcollapse::SetAutoCloseTime(int ms)
{
    FAutoCloseTime = ms;
    FCloseUpTimer->SetInterval(ms);
}

void Tcollapse::Setheadercaption(const QString& s)
{
    Fheadestring = s;
    updateHeader();
}

TFont& Tcollapse::getheaderfont() const { return HeaderPanel->Font(); }

void Tcollapse::setheaderfont(const TFont& f)
{
    HeaderPanel->SetFont(f);
    HeaderPanel->FontChanged();
}

TColor Tcollapse::getheadercolor() const { return HeaderPanel->Color(); }

void Tcollapse::setheadercolor(TColor c) { HeaderPanel->SetColor(c); }

void Tcollapse::CaptionChanged()
{
    TFlatPanel::CaptionChanged();
    if (HeaderPanel)
        updateHeader();
}

void Tcollapse::set_enabled(bool value)
{
    // The direct child controls owned by the window; value fields also refresh their look.
    if (Component* owner = Owner()) {
        for (Component* c : owner->ownedComponents()) {
            auto* ctl = dynamic_cast<Control*>(c);
            // Only controls owned by the panel's owner whose parent widget is this panel are
            // touched. Deeper-nested controls keep their state.
            if (!ctl || ctl->ParentWidget() != this)
                continue;
            ctl->SetEnabled(value);
            if (auto* ev = dynamic_cast<vq::Tev*>(ctl))
                ev->refresh();
            else if (auto* evp = dynamic_cast<vq::Tevp*>(ctl))
                evp->refresh();
        }
    }
    SetEnabled(value);
}

void Tcollapse::CollapserClick(Component* Sender)
{
    // When folded, the autosize from before the fold is kept in fautosize, because the current
    // value is false. Autosize stays off while folding, and is given back only if the panel ends
    // expanded.
    const bool keepAutoSize = IsCollapsed ? fautosize : AutoSize();
    SetAutoSize(false);
    if (FCollapsedenabled) {
        // In AutoClose mode a click does not fold; it only pins or unpins the panel against the
        // timer.
        if (FAutoClose)
            StayOpen = Collapser->Down(); // the click only pins or unpins
        else if (IsCollapsed)
            PullDown();
        else
            CloseUp();
    }
    if (!IsCollapsed)
        SetAutoSize(keepAutoSize);
    Invalidate();
    if (Oncollapse)
        Oncollapse(Sender);
}

// Passing through the opposite state and back recomputes the heights from the current font. For
// example, an expanded panel saves its height in CloseUp and gets it back in PullDown.
void Tcollapse::resize()
{
    if (IsCollapsed) {
        PullDown();
        CloseUp();
    } else {
        CloseUp();
        PullDown();
    }
}

void Tcollapse::MouseEnter()
{
    if (!FAutoClose)
        return;
    // Entering the panel cancels a pending fold.
    FCloseUpTimer->stop();
    if (IsCollapsed)
        PullDown();
}

void Tcollapse::MouseLeave()
{
    // Leaving the panel starts the countdown, unless it is pinned open or already folded.
    if (FAutoClose && !IsCollapsed && !StayOpen)
        FCloseUpTimer->start();
}

void Tcollapse::regwrite(bool raus, const QString& section)
{
    vq::TVmeminifile& ini = vq::persist_ini();
    const QString key = Name() + "_collapsed";
    // A missing key keeps the current state. setCollapse ignores a value equal to that state.
    if (raus)
        ini.WriteBool(section, key, IsCollapsed);
    else
        setCollapse(ini.ReadBool(section, key, IsCollapsed));
}
