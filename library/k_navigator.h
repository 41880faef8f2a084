#pragma once
// TNavi: a strip of up to twelve small buttons (screen and division steps both ways, zoom by a
// division, autoscale, three spare) laid out evenly over its length, horizontal or vertical;
// OnClick reports the kind of the pressed button.
#include "k_speedbutton.h"
#include "qx_stdctrls.h"

#include <functional>

enum TNavigateBtn {
    nbFirst,
    nbPrior,
    nbNext,
    nbLast,
    nbInsert,
    nbDelete,
    nbEdit,
    nbPost,
    nbCancel,
    nbRefresh,
    nbApplyUpdates,
    nbCancelUpdates
};
using TButtonSet = int; // bit i: button i
constexpr TButtonSet navBit(TNavigateBtn b) { return 1 << int(b); }

class TNavi;
using ENavClick = std::function<void(qx::Component* Sender, TNavigateBtn Button)>;

// One button of the strip: carries its index, buttons 0 to 5 repeat while held.
class TNavButton : public TSpeedButton {
    QX_CLASS(TNavButton)
public:
    TNavButton(qx::Component* owner, QWidget* parent) : TSpeedButton(owner, parent) {}
    TNavigateBtn Index = nbFirst;
};

class TNavi : public qx::TPanel {
    QX_CLASS(TNavi)
public:
    TNavi(qx::Component* owner, QWidget* parent);

    // Button i (0..11). The buttons are made when the navigator is first shown or a button is
    // first asked for: a hidden navigator costs no buttons.
    TNavButton* Button(int i);
    int ButtonWidth = 0;
    int Buttonheight = 0;
    QPoint MinBtnSize{5, 5};
    TNavigateBtn FocusedButton = nbFirst;

    bool waagerecht() const { return fwaagerecht; }
    void set_orient(bool value);
    TButtonSet VisibleButtons() const { return FVisibleButtons; }
    void SetVisible(TButtonSet value);
    bool Flat() const { return FFlat; }
    void SetFlat(bool value);
    void set_hint(int index, const QString& text);
    void set_caption(int index, const QString& text, const QString& fontName, int size, int style);
    // Fires OnClick with the button's kind.
    virtual void BtnClick(int index);

    ENavClick OnNavClick;   // published as OnClick
    ENavClick BeforeAction; // carried for form files, never fired

    // Lays the visible buttons out over W x H; W or H shrink to whole button sizes when the
    // navigator is not aligned.
    void SetSize(int& W, int& H);
    void Resized() override;
    void EnabledChanged() override;
    void Loaded() override;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void minSize(int& W, int& H) const;
    void layout();
    void buttonPressed(int index);
    void make_buttons();
    void set_face(int index, const QString& caption, const QString& hint);

    // What the buttons show, kept for buttons made later.
    struct Face {
        QString caption, hint;
        bool ownFont = false; // set by set_caption
        QString fontName;
        int size = 0, style = 0;
    };
    TNavButton* buttons_[12] = {};
    Face faces_[12];
    bool buttonsEnabled_ = false;
    bool firstShowHint_ = false; // the navigator's hint setting when it was made

    bool fwaagerecht = true;
    TButtonSet FVisibleButtons = 0x3FF; // buttons 0 to 9
    bool FFlat = false;
    bool laying_ = false;
};
