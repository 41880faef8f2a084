#pragma once
// The platform's standard controls: label, edit, memo, check box, radio group, panel with
// bevels, bit button, progress bar. Each derives from the Qt class it looks like.
// Setting Checked of a check box or ItemIndex of a radio group from code fires OnClick when
// the value changes, as a click does.
#include "qx_control.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <vector>

class QRadioButton;

namespace qx {

// Virtual key codes (the subset the program tests).
enum : int {
    VK_BACK = 8,
    VK_TAB = 9,
    VK_RETURN = 13,
    VK_ESCAPE = 27,
    VK_SPACE = 32,
    VK_PRIOR = 33,
    VK_NEXT = 34,
    VK_END = 35,
    VK_HOME = 36,
    VK_LEFT = 37,
    VK_UP = 38,
    VK_RIGHT = 39,
    VK_DOWN = 40,
    VK_DELETE = 46
};
// Qt key -> virtual key code (letters and digits as their upper-case code, others 0).
int toVirtualKey(int qtKey);

enum TTextLayout { tlTop, tlCenter, tlBottom };

class TLabel : public ControlT<QLabel> {
    QX_CLASS(TLabel)
public:
    TLabel(Component* owner, QWidget* parent);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment a);
    TTextLayout Layout() const { return layout_; }
    void SetLayout(TTextLayout l);
    bool WordWrap() const { return wordWrap(); }
    void SetWordWrap(bool b);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool b);
    void SetAutoSize(bool b) override;
    // The control the label stands for: a screen reader reads the caption as that control's
    // name.
    Control* FocusControl() const { return fromWidget(buddy()); }
    void SetFocusControl(Control* c) { setBuddy(c ? c->qwidget() : nullptr); }
    void CaptionChanged() override;
    void ColorChanged() override;
    void FontChanged() override;

private:
    void applyAlign();
    void adjustSize();
    TAlignment alignment_ = taLeftJustify;
    TTextLayout layout_ = tlTop;
    bool transparent_ = false;
};

class TEdit : public ControlT<QLineEdit> {
    QX_CLASS(TEdit)
public:
    TEdit(Component* owner, QWidget* parent);
    QString Text() const { return text(); }
    void SetText(const QString& s);
    bool ReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool b) { setReadOnly(b); }
    // Fired on every change of the text, typed or set.
    TNotifyEvent OnChange;
    TKeyEvent OnKeyDown;
    TKeyPressEvent OnKeyPress;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

class TMemo : public ControlT<QTextEdit> {
    QX_CLASS(TMemo)
public:
    TMemo(Component* owner, QWidget* parent);
    const QStringList& Lines() const { return lines_; }
    void SetLines(const QStringList& l);
    void Clear();
    void Add(const QString& line);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment a);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool b);
    void SetBorderNone(bool b);
    void FontChanged() override;

private:
    void render();
    QStringList lines_;
    TAlignment alignment_ = taLeftJustify;
    bool wordWrap_ = true;
};

class TCheckBox : public ControlT<QCheckBox> {
    QX_CLASS(TCheckBox)
public:
    TCheckBox(Component* owner, QWidget* parent);
    bool Checked() const { return isChecked(); }
    // A new value fires OnClick (as a click does); the same value does nothing.
    void SetChecked(bool b);
    TAlignment Alignment() const { return alignment_; } // taRightJustify: box left
    void SetAlignment(TAlignment a);
    void CaptionChanged() override;

private:
    TAlignment alignment_ = taRightJustify;
};

class TRadioGroup : public ControlT<QGroupBox> {
    QX_CLASS(TRadioGroup)
public:
    TRadioGroup(Component* owner, QWidget* parent);
    const QStringList& Items() const { return items_; }
    void SetItems(const QStringList& items);
    int ItemIndex() const { return itemIndex_; }
    // Clamped to -1 .. count-1; a new index checks its button and fires OnClick.
    void SetItemIndex(int i);
    int Columns() const { return columns_; }
    void SetColumns(int c);
    void CaptionChanged() override;
    void Resized() override { arrange(); }
    void FontChanged() override;

private:
    void rebuild();
    void arrange();
    QStringList items_;
    std::vector<QRadioButton*> buttons_;
    int itemIndex_ = -1;
    int columns_ = 1;
    bool updating_ = false;
};

// A group box: a frame with its caption on the top edge; aligned children lie inside.
class TGroupBox : public ControlT<QGroupBox> {
    QX_CLASS(TGroupBox)
public:
    TGroupBox(Component* owner, QWidget* parent);
    TRect ClientRect() const override;
    void CaptionChanged() override;
};

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

// Panel with bevels and a centred caption (the platform's panel).
class TPanel : public ControlT<QFrame> {
    QX_CLASS(TPanel)
public:
    TPanel(Component* owner, QWidget* parent);
    TBevelCut BevelInner() const { return bevelInner_; }
    TBevelCut BevelOuter() const { return bevelOuter_; }
    void SetBevelInner(TBevelCut b);
    void SetBevelOuter(TBevelCut b);
    int BevelWidth() const { return bevelWidth_; }
    void SetBevelWidth(int w);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment a);
    TRect ClientRect() const override;
    void CaptionChanged() override { Invalidate(); }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    TBevelCut bevelInner_ = bvNone;
    TBevelCut bevelOuter_ = bvRaised;
    int bevelWidth_ = 1;
    TAlignment alignment_ = taCenter;
};

class TBitBtn : public ControlT<QPushButton> {
    QX_CLASS(TBitBtn)
public:
    TBitBtn(Component* owner, QWidget* parent);
    void CaptionChanged() override;
    int ModalResult = 0;
};

class TProgressBar : public ControlT<QProgressBar> {
    QX_CLASS(TProgressBar)
public:
    TProgressBar(Component* owner, QWidget* parent);
    int Min() const { return minimum(); }
    int Max() const { return maximum(); }
    int Position() const { return value(); }
    void SetMin(int v) { setMinimum(v); }
    void SetMax(int v) { setMaximum(v); }
    void SetPosition(int v);
    int Step = 10;
};

} // namespace qx
