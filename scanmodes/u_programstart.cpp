/*
 * Start-up helpers: one registers each window module's factory, and the other sets the visual
 * style, trying the program's own, then Fusion, then keeping the platform's.
 */
#include "u_programstart.h"
#include "scanmodes_log.h"

#include "u_settingswins.h"
#include "uf_bmode.h"
#include "uf_ct.h"
#include "uf_sfs.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

void register_window_modules()
{
    register_settings_modules();
    register_bmode_module();
    register_ct_module();
    register_sfs_module();
}

void use_program_style()
{
    // QStyleFactory::create returns null for a style it does not know, which moves on to the next
    // choice.
    if (QStyle* s = QStyleFactory::create(QStringLiteral("zozaze")))
        QApplication::setStyle(s);
    else if (QStyle* f = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(f);
    else
        qCWarning(lcScanmodes) << "neither the program's style nor Fusion is available: the platform's style is used";
}
