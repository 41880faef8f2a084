#pragma once
// Tcobo: a persisted combo box. Its item index is kept under Name + "_itemindex" and a second
// remembered index under Name + "_lastitemindex" (default: the item index). The window walk
// does not visit it; its owner calls regwrite.
#include "qx_control.h"
#include "vq_persist.h"

#include <QComboBox>
#include <QStringList>

namespace vq {

class Tcobo : public qx::ControlT<QComboBox> {
    QX_CLASS(Tcobo)
public:
    Tcobo(qx::Component* owner, QWidget* parent);

    m_anaus freg_read = an;
    m_anaus freg_write = an;
    // A second remembered index (the owner's use); -1 until set or loaded, saved then as the
    // item index.
    int lastitemindex = -1;

    QStringList Items() const;
    void SetItems(const QStringList& items);
    int ItemIndex() const { return currentIndex(); }
    // Clamped to -1 .. count-1. Setting it from code fires nothing.
    void SetItemIndex(int i);
    QString Text() const { return currentText(); }

    // Fired when the user picks an item.
    qx::TNotifyEvent OnChange;

    // raus true: save both indices; false: load them (the item index through SetItemIndex).
    void regwrite(bool raus, const QString& section);
};

} // namespace vq
