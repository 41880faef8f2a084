/*
 * Implements the standard controls on top of Qt widgets. Each control registers its published
 * properties with their defaults, maps its setters onto the Qt widget, and redoes its look or
 * layout when its caption, font or a layout property changes. Key events are translated by
 * toVirtualKey before they reach OnKeyDown. A label sizes itself from its text, a memo rebuilds
 * its document from a line list, and a radio group owns radio buttons that it rebuilds and lays
 * out in columns, keeping ItemIndex and the checked button in step. A panel paints its own bevels
 * and caption and shrinks its client area by the bevel widths.
 */
#include "qx_stdctrls.h"

#include "qx_accessible.h"
#include "qx_dialogs.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextCursor>

namespace qx {

namespace {
// Identifier lists shared by every control that publishes these enumerations.
const QStringList kAlignmentIdents{"taLeftJustify", "taRightJustify", "taCenter"};
const QStringList kLayoutIdents{"tlTop", "tlCenter", "tlBottom"};
const QStringList kBevelIdents{"bvNone", "bvLowered", "bvRaised", "bvSpace"};
} // namespace

int toVirtualKey(int k)
{
    // Keys with no case here fall through to the digit and letter test below.
    switch (k) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Delete: return VK_DELETE;
    default: break;
    }
    // Digits and letters keep their Qt codes, which equal their uppercase ASCII codes. Every other
    // key maps to 0, and keyPressEvent then skips OnKeyDown for it.
    if ((k >= Qt::Key_0 && k <= Qt::Key_9) || (k >= Qt::Key_A && k <= Qt::Key_Z))
        return k;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// TLabel

QX_CLASS_IMPL(TLabel, Control, [](PropRegistrar<TLabel>& r) {
    r.enumeration("Alignment", "TAlignment", kAlignmentIdents, &TLabel::Alignment, &TLabel::SetAlignment,
                  taLeftJustify);
    r.boolean("AutoSize", &TLabel::AutoSize, &TLabel::SetAutoSize, true);
    r.enumeration("Layout", "TTextLayout", kLayoutIdents, &TLabel::Layout, &TLabel::SetLayout, tlTop);
    r.boolean("Transparent", &TLabel::Transparent, &TLabel::SetTransparent, false);
    r.boolean("WordWrap", &TLabel::WordWrap, &TLabel::SetWordWrap, false);
    // A label publishes none of TabOrder, TabStop or Padding.
    r.hide("TabOrder");
    r.hide("TabStop");
    r.hide("Padding");
})

TLabel::TLabel(Component* owner, QWidget* parent) : ControlT(owner, parent)
{
    // Plain text, so markup in a caption shows exactly as written.
    setTextFormat(Qt::PlainText);
    setAutoFillBackground(true);
    SetParentColor(true);
    applyAlign();
    SetAutoSize(true);
}

void TLabel::SetAlignment(TAlignment a)
{
    alignment_ = a;
    applyAlign();
}

void TLabel::SetLayout(TTextLayout l)
{
    layout_ = l;
    applyAlign();
}

void TLabel::applyAlign()
{
    // The horizontal part comes from Alignment and the vertical part from Layout; for example,
    // taRightJustify with tlCenter gives AlignRight | AlignVCenter.
    Qt::Alignment a = alignment_ == taCenter         ? Qt::AlignHCenter
                      : alignment_ == taRightJustify ? Qt::AlignRight
                                                     : Qt::AlignLeft;
    a |= layout_ == tlCenter ? Qt::AlignVCenter : layout_ == tlBottom ? Qt::AlignBottom : Qt::AlignTop;
    setAlignment(a);
}

void TLabel::SetWordWrap(bool b)
{
    setWordWrap(b);
    // Wrapping changes which dimensions adjustSize fits, so the size is computed again.
    adjustSize();
}

void TLabel::SetTransparent(bool b)
{
    transparent_ = b;
    // Transparent only stops the background fill, which lets the parent show through; the label
    // still paints its text.
    setAutoFillBackground(!b);
    update();
}

void TLabel::SetAutoSize(bool b)
{
    Control::SetAutoSize(b);
    adjustSize();
}

void TLabel::adjustSize()
{
    // With AutoSize off, the bounds stay as they were set.
    if (!AutoSize())
        return;
    QFontMetrics fm(font());
    const QString t = text();
    if (wordWrap()) {
        // When wrapping, the current width (at least 1) is kept and only the height is fitted;
        // 100000 serves as an open-ended height.
        QRect br = fm.boundingRect(QRect(0, 0, std::max(1, Width()), 100000), Qt::TextWordWrap | Qt::TextExpandTabs, t);
        SetHeight(std::max(fm.height(), br.height()));
    } else {
        const QRect br =
            fm.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs, t);
        // Without wrapping, both width and height follow the text, and the height is never less
        // than one line, so an empty caption still gets a line's height.
        SetBounds(Left(), Top(), br.width(), std::max(fm.height(), br.height()));
    }
}

void TLabel::CaptionChanged()
{
    // "\r" is the captions' line break.
    setText(displayText(Font().displayText(plainCaption(Caption()))));
    // Sized after setText, because adjustSize measures text().
    adjustSize();
}

void TLabel::ColorChanged() { Control::ColorChanged(); }

void TLabel::FontChanged()
{
    Control::FontChanged();
    // A font change can alter both the shown text, through the font's displayText, and its
    // measured size, so both are redone.
    setText(displayText(Font().displayText(plainCaption(Caption()))));
    adjustSize();
}

// ---------------------------------------------------------------------------------------------
// TEdit

QX_CLASS_IMPL(TEdit, Control, [](PropRegistrar<TEdit>& r) {
    r.string("Text", &TEdit::Text, &TEdit::SetText, "TCaption");
    r.boolean("ReadOnly", &TEdit::ReadOnly, &TEdit::SetReadOnly, false);
    r.event("OnChange", &TEdit::OnChange);
    r.event("OnKeyDown", &TEdit::OnKeyDown);
    r.event("OnKeyPress", &TEdit::OnKeyPress);
    // An edit's content is Text, so Caption is hidden.
    r.hide("Caption");
    r.hide("Padding");
})

TEdit::TEdit(Component* owner, QWidget* parent) : ControlT(owner, parent)
{
    SetColor(clWindow);
    SetTabStop(true);
    clickEvents = true;
    // OnChange fires on every text change, whether typed or set through SetText.
    QObject::connect(this, &QLineEdit::textChanged, [this](const QString&) {
        if (OnChange)
            OnChange(this);
    });
    SetBounds(0, 0, 121, 21);
}

void TEdit::SetText(const QString& s)
{
    // Setting the same text does nothing, so OnChange does not fire for it.
    if (s != text())
        setText(s);
}

void TEdit::keyPressEvent(QKeyEvent* e)
{
    // OnKeyDown runs only for keys that have a virtual code.
    int key = toVirtualKey(e->key());
    if (key && OnKeyDown) {
        OnKeyDown(this, key, toShiftState(e->modifiers(), Qt::NoButton));
        if (key == 0) {
            e->accept();
            return;
        }
    }
    // OnKeyPress gets the first character of the key's text; keys with no text, such as the
    // arrows, never reach it.
    if (OnKeyPress && !e->text().isEmpty()) {
        QChar c = e->text().at(0);
        OnKeyPress(this, c);
        if (c.isNull()) {
            e->accept();
            return;
        }
    }
    // Keys not accepted above reach QLineEdit as usual.
    QLineEdit::keyPressEvent(e);
}

// ---------------------------------------------------------------------------------------------
// TMemo

QX_CLASS_IMPL(TMemo, Control, [](PropRegistrar<TMemo>& r) {
    r.enumeration("Alignment", "TAlignment", kAlignmentIdents, &TMemo::Alignment, &TMemo::SetAlignment, taLeftJustify);
    r.stringList("Lines", &TMemo::Lines, &TMemo::SetLines);
    r.boolean("WordWrap", &TMemo::WordWrap, &TMemo::SetWordWrap, true);
    r.hide("Caption");
})

TMemo::TMemo(Component* owner, QWidget* parent) : ControlT(owner, parent)
{
    SetColor(clWindow);
    // Rich text is refused, so pasted content stays plain like Lines.
    setAcceptRichText(false);
    SetBounds(0, 0, 185, 89);
}

void TMemo::SetLines(const QStringList& l)
{
    // lines_ is the source of the text, and render builds the document again from it.
    lines_ = l;
    render();
}

void TMemo::Clear()
{
    lines_.clear();
    render();
}

void TMemo::Add(const QString& line)
{
    // Each Add rebuilds the whole document from lines_.
    lines_ << line;
    render();
}

void TMemo::SetAlignment(TAlignment a)
{
    alignment_ = a;
    render();
}

void TMemo::SetWordWrap(bool b)
{
    wordWrap_ = b;
    // Only the wrap mode changes; the text is not rebuilt.
    setLineWrapMode(b ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
}

void TMemo::SetBorderNone(bool b) { setFrameShape(b ? QFrame::NoFrame : QFrame::StyledPanel); }

void TMemo::FontChanged()
{
    Control::FontChanged();
    render();
}

void TMemo::render()
{
    // Lines are joined with newlines into a new document.
    setPlainText(lines_.join('\n'));
    const Qt::Alignment a = alignment_ == taCenter         ? Qt::AlignHCenter
                            : alignment_ == taRightJustify ? Qt::AlignRight
                                                           : Qt::AlignLeft;
    // Selecting the whole document applies the alignment to every block at once.
    QTextCursor c(document());
    c.select(QTextCursor::Document);
    QTextBlockFormat f;
    f.setAlignment(a);
    c.mergeBlockFormat(f);
}

// ---------------------------------------------------------------------------------------------
// TCheckBox

QX_CLASS_IMPL(TCheckBox, Control, [](PropRegistrar<TCheckBox>& r) {
    // Only two identifiers are published here, so Alignment is left or right, with right as the
    // default.
    r.enumeration("Alignment", "TLeftRight", {"taLeftJustify", "taRightJustify"}, &TCheckBox::Alignment,
                  &TCheckBox::SetAlignment, taRightJustify);
    r.boolean("Checked", &TCheckBox::Checked, &TCheckBox::SetChecked, false);
    r.hide("Padding");
})

TCheckBox::TCheckBox(Component* owner, QWidget* parent) : ControlT(owner, parent)
{
    clickEvents = false;
    SetTabStop(true);
    SetParentColor(true);
    // A user's click and a change through SetChecked both end in Click.
    QObject::connect(this, &QAbstractButton::clicked, [this](bool) { Click(); });
    SetBounds(0, 0, 97, 17);
}

void TCheckBox::SetChecked(bool b)
{
    // Setting the current state does nothing and does not call Click.
    if (b == isChecked())
        return;
    setChecked(b);
    Click();
}

void TCheckBox::SetAlignment(TAlignment a)
{
    alignment_ = a;
    // taLeftJustify puts the caption to the left of the box by mirroring the widget;
    // taRightJustify keeps the normal layout.
    setLayoutDirection(a == taLeftJustify ? Qt::RightToLeft : Qt::LeftToRight);
}

void TCheckBox::CaptionChanged() { setText(Caption()); }

// ---------------------------------------------------------------------------------------------
// TRadioGroup

QX_CLASS_IMPL(TRadioGroup, Control, [](PropRegistrar<TRadioGroup>& r) {
    r.integer("Columns", &TRadioGroup::Columns, &TRadioGroup::SetColumns, 1);
    r.integer("ItemIndex", &TRadioGroup::ItemIndex, &TRadioGroup::SetItemIndex, -1);
    r.stringList("Items", &TRadioGroup::Items, &TRadioGroup::SetItems);
    r.hide("Padding");
})

TRadioGroup::TRadioGroup(Component* owner, QWidget* parent) : ControlT(owner, parent)
{
    SetParentColor(true);
    SetBounds(0, 0, 185, 105);
    // The arrow keys on a focused item choose the previous or next item (the group is one Tab stop).
    struct Arrows : QObject {
        TRadioGroup* g;
        explicit Arrows(TRadioGroup* group) : QObject(group), g(group)
        {
            // rebuild finds this filter by its object name and installs it on each new button.
            setObjectName(QStringLiteral("qx_radio_arrows"));
        }
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() != QEvent::KeyPress)
                return false;
            const int key = static_cast<QKeyEvent*>(e)->key();
            const int step = (key == Qt::Key_Down || key == Qt::Key_Right) ? 1
                             : (key == Qt::Key_Up || key == Qt::Key_Left)  ? -1
                                                                           : 0;
            const auto it = std::find(g->buttons_.begin(), g->buttons_.end(), o);
            // Only arrow keys pressed on the group's own buttons are handled; all other events
            // pass on.
            if (step == 0 || it == g->buttons_.end())
                return false;
            const int n = int(g->buttons_.size());
            // The index wraps around: with 4 items, Down on the last gives (3+1)%4 = 0, and Up on
            // the first gives ((0-1)%4+4)%4 = 3.
            const int i = ((int(it - g->buttons_.begin()) + step) % n + n) % n;
            g->buttons_[size_t(i)]->setFocus(Qt::TabFocusReason);
            // Moving with the arrows also selects the item, so Click fires through SetItemIndex.
            g->SetItemIndex(i);
            // Returning true keeps the arrow from the button's own handling.
            return true;
        }
    };
    new Arrows(this);
}

void TRadioGroup::CaptionChanged() { setTitle(plainCaption(Caption())); }

void TRadioGroup::SetItems(const QStringList& items)
{
    items_ = items;
    rebuild();
}

void TRadioGroup::SetColumns(int c)
{
    // For example, 0 becomes 1 and 20 becomes 16.
    columns_ = std::clamp(c, 1, 16);
    arrange();
}

void TRadioGroup::rebuild()
{
    // Every change of the item list deletes the old buttons and makes new ones.
    for (QRadioButton* b : buttons_)
        delete b;
    buttons_.clear();
    for (int i = 0; i < items_.size(); ++i) {
        auto* b = new QRadioButton(plainCaption(items_[i]), this);
        // Qt's exclusivity is off; SetItemIndex unchecks the old button itself, so itemIndex_
        // alone decides which button is checked.
        b->setAutoExclusive(false);
        // Installs the Arrows filter made in the constructor, found by its object name.
        b->installEventFilter(findChild<QObject*>(QStringLiteral("qx_radio_arrows"), Qt::FindDirectChildrenOnly));
        b->setFont(font());
        b->setVisible(true);
        QObject::connect(b, &QAbstractButton::clicked, [this, i](bool) {
            // Ignored while SetItemIndex is changing the buttons.
            if (updating_)
                return;
            // A click on the checked button keeps it checked; a new one fires OnClick.
            if (i == itemIndex_) {
                buttons_[size_t(i)]->setChecked(true);
                return;
            }
            SetItemIndex(i);
        });
        buttons_.push_back(b);
    }
    // An ItemIndex past the new list is pulled back without a Click; for example, 4 with three
    // items becomes 2, and with no items it becomes -1.
    if (itemIndex_ >= int(buttons_.size()))
        itemIndex_ = int(buttons_.size()) - 1;
    if (itemIndex_ >= 0)
        buttons_[size_t(itemIndex_)]->setChecked(true);
    arrange();
}

void TRadioGroup::arrange()
{
    if (buttons_.empty())
        return;
    const int cols = std::max(1, columns_);
    // Items fill the columns top to bottom: 5 items in 2 columns give 3 rows, items 0 to 2 in the
    // first column and 3 to 4 in the second.
    const int rows = (int(buttons_.size()) + cols - 1) / cols;
    // The rows start below one text line, which is room for the title.
    const int top = QFontMetrics(font()).height();
    // The items sit 8 pixels inside the frame; a narrow group gives its items that room.
    int need = 0;
    for (const QRadioButton* b : buttons_)
        need = std::max(need, b->sizeHint().width());
    // For example, width 200, two columns and a widest item of 80: (200-16)/2 = 92 >= 80, so the
    // margin is 8. With a widest item of 95 the margin shrinks to 3.
    const int margin = (Width() - 16) / cols >= need ? 8 : 3;
    // With margin 8 that gives (200-16)/2 = 92 pixels per column.
    const int w = std::max(0, (Width() - 2 * margin) / cols);
    // The rows share the height below the title, less 6 pixels.
    const int h = std::max(0, (Height() - top - 6) / std::max(1, rows));
    for (size_t i = 0; i < buttons_.size(); ++i) {
        const int c = int(i) / rows, r = int(i) % rows;
        buttons_[i]->setGeometry(margin + c * w, top + r * h, w, std::max(h, 1));
    }
}

void TRadioGroup::FontChanged()
{
    Control::FontChanged();
    for (QRadioButton* b : buttons_)
        b->setFont(font());
    arrange();
}

void TRadioGroup::SetItemIndex(int i)
{
    // Out-of-range indexes are clamped to the range -1 to count-1 rather than refused.
    if (i < -1)
        i = -1;
    if (i >= int(buttons_.size()))
        i = int(buttons_.size()) - 1;
    // An unchanged index changes nothing and fires no Click.
    if (i == itemIndex_)
        return;
    updating_ = true;
    if (itemIndex_ >= 0 && itemIndex_ < int(buttons_.size()))
        buttons_[size_t(itemIndex_)]->setChecked(false);
    itemIndex_ = i;
    if (i >= 0)
        buttons_[size_t(i)]->setChecked(true);
    updating_ = false;
    // Click fires only when an item is selected; clearing to -1 stays silent.
    if (i >= 0)
        Click();
}

// ---------------------------------------------------------------------------------------------
// TGroupBox

QX_CLASS_IMPL(TGroupBox, Control, [](PropRegistrar<TGroupBox>&) {})

TGroupBox::TGroupBox(Component* owner, QWidget* parent) : ControlT(owner, parent)
{
    SetParentColor(true);
    SetBounds(0, 0, 185, 105);
}

TRect TGroupBox::ClientRect() const
{
    // Inside the frame, below the caption.
    const int top = QFontMetrics(font()).height() + 2;
    // For example, a font 13 pixels high in a 185x105 box gives top 15 and a client area from 3 to
    // 182 across and 15 to 102 down. The max calls keep the edges from crossing in a tiny box.
    return Rect(3, top, std::max(3, Width() - 3), std::max(top, Height() - 3));
}

void TGroupBox::CaptionChanged()
{
    setTitle(plainCaption(Caption()));
    Realign();
}

// ---------------------------------------------------------------------------------------------
// TPanel

QX_CLASS_IMPL(TPanel, Control, [](PropRegistrar<TPanel>& r) {
    r.enumeration("Alignment", "TAlignment", kAlignmentIdents, &TPanel::Alignment, &TPanel::SetAlignment, taCenter);
    r.boolean("AutoSize", &TPanel::AutoSize, &TPanel::SetAutoSize, false);
    r.enumeration("BevelInner", "TBevelCut", kBevelIdents, &TPanel::BevelInner, &TPanel::SetBevelInner, bvNone);
    r.enumeration("BevelOuter", "TBevelCut", kBevelIdents, &TPanel::BevelOuter, &TPanel::SetBevelOuter, bvRaised);
    r.integer("BevelWidth", &TPanel::BevelWidth, &TPanel::SetBevelWidth, 1);
    r.integer("BorderWidth", &TPanel::BorderWidth, &TPanel::SetBorderWidth, 0);
})

TPanel::TPanel(Component* owner, QWidget* parent) : ControlT(owner, parent)
{
    applyColorToPalette = false;
    SetBounds(0, 0, 185, 41);
}

void TPanel::SetBevelInner(TBevelCut b)
{
    bevelInner_ = b;
    Realign();
    Invalidate();
}

void TPanel::SetBevelOuter(TBevelCut b)
{
    bevelOuter_ = b;
    Realign();
    Invalidate();
}

void TPanel::SetBevelWidth(int w)
{
    // The bevel width is at least 1.
    bevelWidth_ = std::max(1, w);
    Realign();
    Invalidate();
}

void TPanel::SetAlignment(TAlignment a)
{
    alignment_ = a;
    Invalidate();
}

TRect TPanel::ClientRect() const
{
    TRect r = Control::ClientRect();
    int inset = 0;
    // Each bevel other than bvNone takes bevelWidth_ from every side; a raised outer and a lowered
    // inner bevel of width 2 inset the client area by 4.
    if (bevelOuter_ != bvNone)
        inset += bevelWidth_;
    if (bevelInner_ != bvNone)
        inset += bevelWidth_;
    r.Left += inset;
    r.Top += inset;
    r.Right -= inset;
    r.Bottom -= inset;
    return r;
}

void TPanel::paintEvent(QPaintEvent*)
{
    Canvas c(this);
    c.Brush.Color = Color();
    c.FillRect(Rect(0, 0, width(), height()));
    TRect r = Rect(0, 0, width(), height());
    auto bevel = [&](TBevelCut cut) {
        if (cut == bvNone)
            return;
        // Lowered puts the shadow at the top left and the highlight at the bottom right, and
        // raised the reverse.
        const TColor tl = cut == bvLowered ? clBtnShadow : clBtnHighlight;
        const TColor br = cut == bvLowered ? clBtnHighlight : clBtnShadow;
        // Each pass draws one ring and steps one pixel inward, bevelWidth_ times. bvSpace steps
        // inward without drawing, which leaves a gap.
        for (int i = 0; i < bevelWidth_; ++i) {
            if (cut != bvSpace) {
                c.Pen.Color = tl;
                c.MoveTo(r.Left, r.Bottom - 1);
                c.LineTo(r.Left, r.Top);
                c.LineTo(r.Right - 1, r.Top);
                c.Pen.Color = br;
                c.MoveTo(r.Right - 1, r.Top);
                c.LineTo(r.Right - 1, r.Bottom - 1);
                c.LineTo(r.Left, r.Bottom - 1);
                // The bottom-left corner takes the bottom-right color.
                c.SetPixel(r.Left, r.Bottom - 1, br);
            }
            r = Rect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1);
        }
    };
    // The outer bevel comes first, then the inner one inside it; the caption is drawn in the
    // rectangle that remains.
    bevel(bevelOuter_);
    bevel(bevelInner_);
    if (!Caption().isEmpty()) {
        c.Font = Font();
        c.Brush.Style = bsClear;
        // The caption is a single line, centred vertically, with its horizontal place taken from
        // Alignment.
        unsigned f = DT_SINGLELINE | DT_VCENTER;
        f |= alignment_ == taCenter ? DT_CENTER : alignment_ == taRightJustify ? DT_RIGHT : DT_LEFT;
        // A disabled panel draws its caption in the gray-text color.
        if (!isEnabled())
            c.Font.SetColor(clGrayText);
        c.DrawText(Caption(), r, f);
    }
}

// ---------------------------------------------------------------------------------------------
// TBitBtn

QX_CLASS_IMPL(TBitBtn, Control, [](PropRegistrar<TBitBtn>& r) {
    // ModalResult is a plain field, published as an integer through the two lambdas.
    r.integer(
        "ModalResult", [](const TBitBtn& b) { return b.ModalResult; }, [](TBitBtn& b, int v) { b.ModalResult = v; }, 0);
    r.hide("Padding");
})

TBitBtn::TBitBtn(Component* owner, QWidget* parent) : ControlT(owner, parent)
{
    clickEvents = false;
    SetTabStop(true);
    // A Qt click is passed on to the control's Click.
    QObject::connect(this, &QAbstractButton::clicked, [this](bool) { Click(); });
    SetBounds(0, 0, 75, 25);
}

void TBitBtn::CaptionChanged() { setText(Caption()); }

// ---------------------------------------------------------------------------------------------
// TProgressBar

QX_CLASS_IMPL(TProgressBar, Control, [](PropRegistrar<TProgressBar>& r) {
    r.integer("Max", &TProgressBar::Max, &TProgressBar::SetMax, 100);
    r.integer("Min", &TProgressBar::Min, &TProgressBar::SetMin, 0);
    r.integer("Position", &TProgressBar::Position, &TProgressBar::SetPosition, 0);
    r.integer(
        "Step", [](const TProgressBar& b) { return b.Step; }, [](TProgressBar& b, int v) { b.Step = v; }, 10);
    r.hide("Caption");
})

TProgressBar::TProgressBar(Component* owner, QWidget* parent) : ControlT(owner, parent)
{
    setTextVisible(false);
    // This range matches the published defaults of Min (0) and Max (100).
    setRange(0, 100);
    SetBounds(0, 0, 150, 16);
}

// Position is clamped into the current range; for example, 150 with a range of 0 to 100 becomes
// 100.
void TProgressBar::SetPosition(int v) { setValue(std::clamp(v, minimum(), maximum())); }

} // namespace qx
