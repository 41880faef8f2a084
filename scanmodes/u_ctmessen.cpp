#include "u_ctmessen.h"

#include "qx_dialogs.h"
#include "qx_modalresult.h"
#include "qx_safesave.h"
#include "scanmodes_log.h"
#include "u_ctsave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <vector>

QString savedat;

QString ct_basename(const QString& name)
{
    const qsizetype slash = std::max(name.lastIndexOf('/'), name.lastIndexOf('\\'));
    const qsizetype dot = name.lastIndexOf('.');
    return dot > slash ? name.left(dot) : name;
}

namespace {

// The text of src becomes that of dst (through its save path), then src is removed (a link
// stays: the file it names is the CT's to write again).
bool replace_with(const QString& src, const QString& dst, QString& why)
{
    QFile in(src);
    if (!in.open(QIODevice::ReadOnly)) {
        why = in.errorString();
        return false;
    }
    qx::SafeSave out(dst);
    if (!out.open()) {
        why = out.errorString();
        return false;
    }
    while (!in.atEnd()) {
        const QByteArray piece = in.read(1 << 20);
        if (piece.isEmpty() && in.error() != QFileDevice::NoError) {
            why = in.errorString();
            return false;
        }
        if (!out.write(piece)) {
            why = out.errorString();
            return false;
        }
    }
    if (!out.commit()) {
        why = out.errorString();
        return false;
    }
    in.close();
    if (!QFileInfo(src).isSymLink() && !QFile::remove(src))
        qCWarning(lcScanmodes).noquote() << "saved" << dst << "but cannot remove" << src;
    return true;
}

} // namespace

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
    const std::pair<QString, QString> all[] = {
        {files.ampdat, base + "_amp.dat"},
        {files.veldat, base + "_vel.dat"},
        {files.orgdat, base + "_org.dat"},
        {files.bindat, base + "_org.bin"},
    };
    std::vector<std::pair<QString, QString>> moves;
    QStringList existing;
    for (const auto& m : all) {
        if (!QFile::exists(m.first))
            continue; // not written in this run
        moves.push_back(m);
        if (QFileInfo::exists(m.second) || QFileInfo(m.second).isSymLink())
            existing << QDir::toNativeSeparators(m.second);
    }
    const QString stay = "They stay in " + QDir::toNativeSeparators(files.datafolder()) +
                         " under their fixed names until the next CT, which deletes them.";
    // Every file the save would replace is asked about, all at once: the results are saved
    // together or not at all.
    if (!existing.isEmpty() && qx::messageDlg("These files exist already:\r" + existing.join('\r') + "\rReplace them?",
                                              qx::MsgDlgType::Confirmation, qx::mbYesNo) != qx::mrYes) {
        qx::messageDlg("The CT files are not saved. " + stay, qx::MsgDlgType::Information, qx::mbOK);
        return false;
    }
    QStringList failed;
    for (const auto& [src, dst] : moves) {
        const QString shown = QDir::toNativeSeparators(src) + " -> " + QDir::toNativeSeparators(dst);
        if (QFileInfo::exists(dst) || QFileInfo(dst).isSymLink() || QFileInfo(src).isSymLink()) {
            // Replaced through the one save path: a link is written through, the file keeps
            // its owner, mode and attributes, and stays whole until the new text is. A result
            // file that is a link is copied: the link stays in the data folder.
            QString why;
            if (!replace_with(src, dst, why))
                failed << shown + " (" + why + ")";
            continue;
        }
        // QFile::rename never replaces an existing file and copies across file systems,
        // removing the copy again when the source cannot be removed.
        if (!QFile::rename(src, dst)) {
            // A copy that failed half-way (a full disk) stays behind under the new name: it is
            // removed, the whole file is still where it was.
            if (QFile::exists(src) && QFileInfo::exists(dst))
                QFile::remove(dst);
            failed << shown;
        }
    }
    if (!failed.isEmpty()) {
        qx::messageDlg("These CT files could not be saved. " + stay + "\r" + failed.join('\r'), qx::MsgDlgType::Warning,
                       qx::mbOK);
        return false;
    }
    return true;
}
