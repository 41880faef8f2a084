#include "qx_dialogs.h"

#include "qx_application.h"
#include "qx_forms.h"

#include <QApplication>
#include <algorithm>
#include <QColorDialog>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QCursor>
#include <QGridLayout>
#include <QHeaderView>
#include <QTreeView>
#include <QMessageBox>

namespace qx {

namespace {
DialogResponder* g_responder = nullptr;

QMessageBox::Icon iconFor(MsgDlgType t)
{
    switch (t) {
    case MsgDlgType::Warning: return QMessageBox::Warning;
    case MsgDlgType::Error: return QMessageBox::Critical;
    case MsgDlgType::Information: return QMessageBox::Information;
    case MsgDlgType::Confirmation: return QMessageBox::Question;
    case MsgDlgType::Custom: return QMessageBox::NoIcon;
    }
    return QMessageBox::NoIcon;
}

QString captionFor(MsgDlgType t)
{
    switch (t) {
    case MsgDlgType::Warning: return QStringLiteral("Warning");
    case MsgDlgType::Error: return QStringLiteral("Error");
    case MsgDlgType::Information: return QStringLiteral("Information");
    case MsgDlgType::Confirmation: return QStringLiteral("Confirm");
    case MsgDlgType::Custom: return applicationTitle();
    }
    return applicationTitle();
}

// The answer that stops: Cancel, else No, else OK.
int stopAnswer(unsigned buttons)
{
    return (buttons & mbCancel) ? mrCancel : (buttons & mbNo) ? mrNo : (buttons & mbAbort) ? mrAbort : mrOk;
}

int showBox(const MessageRequest& req)
{
    // The user closed the program while a run went on: its reports and questions on the way
    // out are not shown; every question is answered so that the run stops.
    if (terminationPending())
        return stopAnswer(req.buttons);
    if (g_responder)
        return g_responder->message(req);
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return (req.buttons & mbOK) ? mrOk : (req.buttons & mbYes) ? mrYes : mrCancel;
    QMessageBox box(iconFor(req.type), req.caption, displayText(req.text));
    struct Map {
        unsigned flag;
        QMessageBox::StandardButton sb;
        int mr;
    };
    static const Map maps[] = {
        {mbYes, QMessageBox::Yes, mrYes},
        {mbNo, QMessageBox::No, mrNo},
        {mbOK, QMessageBox::Ok, mrOk},
        {mbCancel, QMessageBox::Cancel, mrCancel},
        {mbAbort, QMessageBox::Abort, mrAbort},
        {mbRetry, QMessageBox::Retry, mrRetry},
        {mbIgnore, QMessageBox::Ignore, mrIgnore},
        {mbAll, QMessageBox::YesToAll, mrAll},
    };
    for (const auto& m : maps)
        if (req.buttons & m.flag)
            box.addButton(m.sb);
    if (req.buttons == 0)
        box.addButton(QMessageBox::Ok);
    // At least as wide as its title bar needs to show the caption whole (a short text alone
    // makes a box too narrow for it).
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(TForm::titleFrameWidth(req.caption), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    NestedLoop nested;
    int r = box.exec();
    for (const auto& m : maps)
        if (r == m.sb)
            return m.mr;
    return mrCancel;
}
} // namespace

DialogResponder* setDialogResponder(DialogResponder* r)
{
    DialogResponder* prev = g_responder;
    g_responder = r;
    return prev;
}

DialogResponder* dialogResponder() { return g_responder; }

int messageDlg(const QString& text, MsgDlgType type, unsigned buttons)
{
    return showBox({text, captionFor(type), type, buttons});
}

void showMessage(const QString& text) { showBox({text, applicationTitle(), MsgDlgType::Custom, mbOK}); }

void showNotice(const QString& text)
{
    if (terminationPending())
        return;
    MessageRequest req{text, applicationTitle(), MsgDlgType::Custom, mbOK};
    req.modal = false;
    if (g_responder) {
        g_responder->message(req);
        return;
    }
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    auto* box = new QMessageBox(QMessageBox::NoIcon, req.caption, displayText(text), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(TForm::titleFrameWidth(req.caption), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    box->show();
}

int messageBox(const QString& text, const QString& caption)
{
    showBox({text, caption, MsgDlgType::Custom, mbOK});
    return mrOk;
}

QString displayText(const QString& text)
{
    QString s = text;
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QChar('\r'), QChar('\n'));
    return s;
}

QStringList convertFilter(const QString& filter)
{
    QStringList out;
    const QStringList parts = filter.split(QChar('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QChar(';'), QChar(' '));
        // "*.*" means every file, also those without a dot.
        patterns.replace(QStringLiteral("*.*"), QStringLiteral("*"));
        patterns = patterns.simplified();
        // A description that already names its patterns ("all (*.*)", or only the patterns)
        // shows them once: the patterns the dialog applies replace the named ones.
        QString text = parts[i].trimmed();
        const QString raw = parts[i + 1].trimmed();
        if (text == raw) {
            out << patterns;
            continue;
        }
        if (text.endsWith(QChar(')'))) {
            const int open = text.lastIndexOf(QChar('('));
            const QString named = text.mid(open + 1, text.size() - open - 2).trimmed();
            if (open >= 0 && (named == raw || named == patterns))
                text = text.left(open).trimmed();
        }
        out << QStringLiteral("%1 (%2)").arg(text, patterns);
    }
    if (parts.size() % 2 == 1 && !parts.last().isEmpty())
        out << QStringLiteral("%1 (%1)").arg(parts.last());
    return out;
}

QString filterExtension(const QString& filter, int index)
{
    const QStringList parts = filter.split(QChar('|'));
    if (index < 1 || 2 * index > parts.size())
        return QString();
    const QString first = parts[2 * index - 1].split(QChar(';')).first().trimmed();
    if (!first.startsWith(QStringLiteral("*.")))
        return QString();
    const QString ext = first.mid(2);
    if (ext.isEmpty() || ext.contains(QChar('*')) || ext.contains(QChar('?')) || ext.contains(QChar('[')))
        return QString();
    return ext;
}

namespace {
// The dialog's folder becomes its initial folder for the next run; the owner hears of a change.
void folderReached(FileDialogState& st, const QString& folder)
{
    if (folder.isEmpty() || QDir::cleanPath(folder) == QDir::cleanPath(st.initialDir))
        return;
    st.initialDir = folder;
    if (st.OnFolderChange)
        st.OnFolderChange();
}

// The patterns of one of Qt's filter entries ("desc (p1 p2)" or "p1 p2").
QStringList filterPatterns(const QString& entry)
{
    QString p = entry;
    const int open = int(p.lastIndexOf(QChar('(')));
    if (open >= 0 && p.endsWith(QChar(')')))
        p = p.mid(open + 1, p.size() - open - 2);
    return p.split(QChar(' '), Qt::SkipEmptyParts);
}

QString folderOfChoice(FileDialogKind kind, const QString& fileName)
{
    if (fileName.isEmpty())
        return QString();
    return kind == FileDialogKind::Folder ? fileName : QFileInfo(fileName).absolutePath();
}
} // namespace

bool runFileDialog(FileDialogKind kind, FileDialogState& st)
{
    if (terminationPending())
        return false;
    if (g_responder) {
        const bool ok = g_responder->file(kind, st);
        if (ok) {
            // A bare name typed into the dialog names a file in the dialog's folder.
            if (!st.fileName.isEmpty() && QDir::isRelativePath(st.fileName) && !st.initialDir.isEmpty())
                st.fileName = QDir(st.initialDir).filePath(st.fileName);
            folderReached(st, folderOfChoice(kind, st.fileName));
        }
        return ok;
    }
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    QFileDialog dlg(nullptr, st.title, st.initialDir);
    QObject::connect(&dlg, &QFileDialog::directoryEntered, &dlg, [&st](const QString& d) { folderReached(st, d); });
    if (kind == FileDialogKind::Folder) {
        dlg.setFileMode(QFileDialog::Directory);
        dlg.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        const QStringList filters = convertFilter(st.filter);
        dlg.setNameFilters(filters);
        if (st.filterIndex >= 1 && st.filterIndex <= filters.size())
            dlg.selectNameFilter(filters[st.filterIndex - 1]);
        // The chosen filter decides the extension of a name typed without one.
        const auto suffixFor = [&st, filters](const QString& chosen) {
            const QString ext = filterExtension(st.filter, int(filters.indexOf(chosen)) + 1);
            return ext.isEmpty() ? st.defaultExt : ext;
        };
        if (!st.defaultExt.isEmpty()) {
            dlg.setDefaultSuffix(suffixFor(dlg.selectedNameFilter()));
            QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg,
                             [&dlg, suffixFor](const QString& f) { dlg.setDefaultSuffix(suffixFor(f)); });
        }
        dlg.setAcceptMode(kind == FileDialogKind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dlg.setFileMode(kind == FileDialogKind::Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        // The dialog shows the folder it is given: a name an earlier use left is offered again
        // only where it lies in that folder and matches the filter shown (preselecting a file
        // elsewhere would move the dialog there and list that file whatever the filter).
        const QString kept = st.fileName.isEmpty() ? QString() : QFileInfo(st.fileName).fileName();
        if (!kept.isEmpty() && QDir(QFileInfo(st.fileName).absolutePath()) == QDir(st.initialDir) &&
            QDir::match(filterPatterns(dlg.selectedNameFilter()), kept))
            dlg.selectFile(st.fileName);
    }
    // Room for the file list's columns: most of the work area, up to a comfortable size; the
    // name takes what the size, type and date leave.
    const QRect work = TForm::workAreaFor(QRect(QCursor::pos(), QSize(1, 1)));
    dlg.resize(std::min(900, work.width() * 9 / 10), std::min(560, work.height() * 9 / 10));
    for (QTreeView* v : dlg.findChildren<QTreeView*>()) {
        QHeaderView* h = v->header();
        for (int c = 1; c < h->count(); ++c)
            h->setSectionResizeMode(c, QHeaderView::ResizeToContents);
        h->setSectionResizeMode(0, QHeaderView::Stretch);
        h->setStretchLastSection(false);
    }
    int r = QDialog::Rejected;
    {
        NestedLoop nested;
        r = dlg.exec();
    }
    if (r != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return false;
    st.fileName = dlg.selectedFiles().first();
    folderReached(st, folderOfChoice(kind, st.fileName));
    if (kind != FileDialogKind::Folder) {
        const int idx = convertFilter(st.filter).indexOf(dlg.selectedNameFilter());
        if (idx >= 0)
            st.filterIndex = idx + 1;
    }
    return true;
}

bool runColorDialog(uint32_t& color)
{
    if (terminationPending())
        return false;
    if (g_responder)
        return g_responder->color(color);
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    const QColor cur(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
    QColor chosen;
    {
        NestedLoop nested;
        chosen = QColorDialog::getColor(cur, QApplication::activeWindow());
    }
    if (!chosen.isValid())
        return false;
    color = uint32_t(chosen.red()) | (uint32_t(chosen.green()) << 8) | (uint32_t(chosen.blue()) << 16);
    return true;
}

bool DialogResponder::color(uint32_t&) { return false; }

bool ScriptedResponder::color(uint32_t& c)
{
    colors.push_back(c);
    if (colorAnswers.empty())
        return false;
    const auto a = colorAnswers.front();
    colorAnswers.erase(colorAnswers.begin());
    if (a.first)
        c = a.second;
    return a.first;
}

int ScriptedResponder::message(const MessageRequest& req)
{
    messages.push_back(req);
    if (messageAnswers.empty())
        return mrOk;
    int r = messageAnswers.front();
    messageAnswers.erase(messageAnswers.begin());
    return r;
}

bool ScriptedResponder::file(FileDialogKind kind, FileDialogState& st)
{
    files.emplace_back(kind, st);
    if (fileAnswers.empty())
        return false;
    auto a = fileAnswers.front();
    fileAnswers.erase(fileAnswers.begin());
    if (a.ok) {
        st.fileName = a.name;
        if (a.filter > 0)
            st.filterIndex = a.filter;
    }
    return a.ok;
}

} // namespace qx
