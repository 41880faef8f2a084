#include "u_ctmessen.h"

#include "qx_dialogs.h"
#include "u_ctsave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString savedat;

QString ct_basename(const QString& name)
{
    const qsizetype slash = std::max(name.lastIndexOf('/'), name.lastIndexOf('\\'));
    const qsizetype dot = name.lastIndexOf('.');
    return dot > slash ? name.left(dot) : name;
}

bool save_ctfiles(TCtSave& files, const QDateTime& now)
{
    files.close_files();

    // The shared save dialog with the filter "*.dat": the folder of the last choice, else the
    // program folder (the data folder's parent).
    qx::FileDialogState st;
    st.title = "save CT data to";
    st.fileName = "CT-" + now.toString("yyyy.MM.dd_hh.mm") + ".dat";
    const QString lastdir = savedat.isEmpty() ? QString() : QFileInfo(savedat).absolutePath();
    st.initialDir = !lastdir.isEmpty() ? lastdir : QFileInfo(QDir::cleanPath(files.datafolder())).absolutePath();
    st.filter = "*.dat|*.dat|*.*|*.*";
    savedat = qx::runFileDialog(qx::FileDialogKind::Save, st) ? st.fileName : QString();
    if (savedat.isEmpty())
        return false;

    const QString base = ct_basename(savedat);
    const std::pair<QString, QString> moves[] = {
        {files.ampdat, base + "_amp.dat"},
        {files.veldat, base + "_vel.dat"},
        {files.orgdat, base + "_org.dat"},
        {files.bindat, base + "_org.bin"},
    };
    QStringList failed;
    for (const auto& [src, dst] : moves) {
        if (!QFile::exists(src))
            continue; // not written in this run
        // QFile::rename never replaces an existing file and copies across file systems,
        // removing the copy again when the source cannot be removed.
        if (QFileInfo::exists(dst)) {
            failed << QDir::toNativeSeparators(src) + " -> " + QDir::toNativeSeparators(dst) + " (file exists)";
        } else if (!QFile::rename(src, dst)) {
            // A copy that failed half-way (a full disk) stays behind under the new name: it is
            // removed, the whole file is still where it was.
            if (QFile::exists(src) && QFileInfo::exists(dst))
                QFile::remove(dst);
            failed << QDir::toNativeSeparators(src) + " -> " + QDir::toNativeSeparators(dst);
        }
    }
    if (!failed.isEmpty()) {
        qx::messageDlg("These CT files could not be saved and stay where they are:\r" + failed.join('\r'),
                       qx::MsgDlgType::Warning, qx::mbOK);
        return false;
    }
    return true;
}
