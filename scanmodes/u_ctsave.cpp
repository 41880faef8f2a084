/*
 * Writes a CT's result files into the data folder. set_datafolder derives the four fixed paths.
 * save_results appends one angle line to each of the amp and vel tables, and save_orgs sends each
 * raw A-scan to the org text table (typ 1) or to the binary org file (typ 2). While hold_line is
 * in force, shots collect in held_ and reach the files only through keep_line, and drop_line
 * discards them. Each file is opened on its first write, with a header; a failed open or write
 * sets that file's flag, and the file is then skipped until delete_files clears the flags.
 */
#include "u_ctsave.h"
#include "scanmodes_log.h"

#include "qx_dialogs.h"
#include "scanmodes_log.h"
#include "vq_format.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <bit>
#include <exception>

namespace {

// Fixed notation rounded to 4 significant digits, shown with the given decimals.
QString num(double v, int decimals) { return vq::fixedStr(v, 4, decimals); }

// An empty folder means bare file names (see set_datafolder), so nothing is created; mkpath's
// result is not checked.
void ensure_folder(const QString& folder)
{
    if (!folder.isEmpty())
        QDir().mkpath(folder);
}

// Stores the float's bit pattern as four little-endian bytes, so org.bin has one byte order on any
// host; e.g. 1.0f appends 00 00 80 3F.
void append_single(QByteArray& rec, float v)
{
    const quint32 bits = qToLittleEndian(std::bit_cast<quint32>(v));
    rec.append(reinterpret_cast<const char*>(&bits), sizeof bits);
}

// The first danz samples fit both arrays.
bool shot_ok(const TCtAscan& s)
{
    // Guards the loops in write_orgs and the first(danz) spans in save_orgs, which read both spans
    // up to danz unchecked; a negative danz is refused before its cast to size_t.
    return s.danz >= 0 && s.xhf.size() >= static_cast<size_t>(s.danz) && s.hf_org.size() >= static_cast<size_t>(s.danz);
}

// Subjects of the failure dialog, which follows them with " are not saved further in this file."
const QString kResultsText = QStringLiteral("The CT results");
const QString kOrgText = QStringLiteral("The raw A-scans");

// more: a line added below (why, or where the file's old content is kept).
void report_write_failure(const QString& file, const QString& what, const QString& more = QString())
{
    // Logs the path, then shows a modal error dialog whose parts are joined by '\r'; more is
    // appended only when not empty.
    qCWarning(lcScanmodes).noquote() << "cannot write" << file;
    qx::messageDlg("Error writing " + QDir::toNativeSeparators(file) + "\r" + what +
                       " are not saved further in this file." + (more.isEmpty() ? QString() : "\r" + more),
                   qx::MsgDlgType::Error, qx::mbOK);
}

} // namespace

// Delegates so the paths are derived the same way as on a later change of folder.
TCtSave::TCtSave(const QString& datafolder) { set_datafolder(datafolder); }

void TCtSave::set_datafolder(const QString& datafolder)
{
    datafolder_ = datafolder;
    // A separator is added only when missing, so "/data" and "/data/" both give "/data/amp.ct"; an
    // empty folder gives bare names such as "amp.ct".
    const QString base = datafolder.isEmpty() || datafolder.endsWith('/') ? datafolder : datafolder + '/';
    ampdat = base + "amp.ct";
    veldat = base + "vel.ct";
    orgdat = base + "org.ct";
    bindat = base + "org.bin";
}

bool TCtSave::open_table(vq::o_fchar& f, const QString& name, const std::vector<double>& x)
{
    // The header is written only when this call creates the file; an already open table is reused
    // as is. After its first cell comes one tab-separated column per x value, with 1 decimal.
    if (!f.is_open() && f.fnew(name)) {
        QString line = QString(QChar(0xB0)) + " | mm";
        for (double v : x)
            line += tz + num(v, 1);
        try {
            f.fwriteln(line);
        } catch (const std::exception&) {
            // A header that could not be written counts as a failed open; the caller then runs
            // table_failure, which closes the file.
            return false;
        }
    }
    return f.is_open();
}

bool TCtSave::save_results(float winkel, const std::vector<double>& x, const std::vector<double>& amp,
                           const std::vector<double>& vel)
{
    ensure_folder(datafolder_);
    // The two tables are handled independently: a failure of one neither stops nor undoes the line
    // written to the other.
    bool ok[2] = {false, false};
    const std::vector<double>* vals[2] = {&amp, &vel};
    vq::o_fchar* files[2] = {&famp, &fvel};
    const QString names[2] = {ampdat, veldat};
    for (int k = 0; k < 2; ++k) {
        // A table that failed earlier in this run is skipped without a message, so every later
        // call returns false.
        if (table_failed_[k])
            continue;
        if (!open_table(*files[k], names[k], x)) {
            table_failure(k, *files[k], names[k], kResultsText);
            continue;
        }
        // Each line is the angle with 1 decimal, then every value of amp or vel with 3 decimals;
        // its count is not checked against the header's x count.
        QString line = num(winkel, 1);
        for (double v : *vals[k])
            line += tz + num(v, 3);
        try {
            files[k]->fwriteln(line);
            ok[k] = true;
        } catch (const std::exception&) {
            table_failure(k, *files[k], names[k], kResultsText);
        }
    }
    return ok[0] && ok[1];
}

bool TCtSave::save_orgs(int32_t typ, float winkel, float pos, const TCtAscan& shot)
{
    // Unknown kinds, and shots whose spans are shorter than danz, are refused before anything is
    // held or written.
    if ((typ != 1 && typ != 2) || !shot_ok(shot))
        return false;
    if (!holding_)
        return write_orgs(typ, winkel, pos, shot);
    // A file that already failed takes no more shots, even into the hold, since keep_line could
    // not write them.
    if (typ == 1 ? table_failed_[2] : bin_failed_)
        return false;
    const auto danz = static_cast<size_t>(shot.danz);
    // The first held shot fixes the depth axis and xfak that keep_line writes for every held shot.
    if (held_.empty()) {
        const auto axis = shot.xhf.first(danz);
        held_xhf_.assign(axis.begin(), axis.end());
        held_xfak_ = shot.xfak;
    }
    // A later shot with another sample count would not fit the shared axis, so it is refused
    // rather than held.
    if (danz != held_xhf_.size())
        return false; // not a shot of this line's kind
    const auto samples = shot.hf_org.first(danz);
    // The samples are copied into the hold, because the shot's spans only view the caller's
    // buffers.
    held_.push_back({typ, winkel, pos, std::vector<float>(samples.begin(), samples.end())});
    return true;
}

void TCtSave::hold_line()
{
    // Starts from an empty hold, dropping the shots of any line not yet kept.
    drop_line();
    holding_ = true;
}

bool TCtSave::keep_line()
{
    // The hold ends here whether or not the writes below succeed.
    holding_ = false;
    bool ok = true;
    for (const HeldShot& h : held_) {
        // Each held shot is rebuilt as a TCtAscan whose spans view held_xhf_ and the held samples;
        // both live until drop_line below.
        TCtAscan a;
        a.danz = static_cast<int32_t>(h.hf_org.size());
        a.xhf = held_xhf_;
        a.hf_org = h.hf_org;
        a.xfak = held_xfak_;
        // Every held shot is tried even after one fails, so ok ends false if any write failed.
        ok = write_orgs(h.typ, h.winkel, h.pos, a) && ok;
    }
    drop_line();
    return ok;
}

void TCtSave::drop_line()
{
    holding_ = false;
    held_.clear();
    // held_xfak_ is left as is; the next first held shot overwrites it.
    held_xhf_.clear();
}

bool TCtSave::write_orgs(int32_t typ, float winkel, float pos, const TCtAscan& shot)
{
    ensure_folder(datafolder_);
    const auto danz = static_cast<size_t>(shot.danz);

    if (typ == 1) {
        if (table_failed_[2])
            return false;
        try {
            // The header is written only when this call creates org.ct: the position and angle
            // labels, the depth axis with 3 decimals, and a last label chosen by whether xfak is
            // 1. Later shots are not checked against this axis.
            if (!forg.is_open() && forg.fnew(orgdat)) {
                QString line = "pos[mm]" + QString(tz) + "angle[" + QChar(0xB0) + "]";
                for (size_t j = 0; j < danz; ++j)
                    line += tz + num(shot.xhf[j], 3);
                line += tz + (shot.xfak != 1.0 ? QString("depth[mm]") : "time[" + QString(QChar(0xB5)) + "s]");
                forg.fwriteln(line);
            }
            if (!forg.is_open()) {
                table_failure(2, forg, orgdat, kOrgText);
                return false;
            }
            // A row holds the position and angle with 1 decimal, then danz samples with 3
            // decimals.
            QString line = num(pos, 1) + tz + num(winkel, 1);
            for (size_t j = 0; j < danz; ++j)
                line += tz + num(shot.hf_org[j], 3);
            forg.fwriteln(line);
            return true;
        } catch (const std::exception&) {
            table_failure(2, forg, orgdat, kOrgText);
            return false;
        }
    }

    // org.bin: header and every shot are records of danz + 2 singles.
    if (bin_failed_)
        return false;
    // The header, written once per open, is danz as a float, a 0, then the depth axis, so it is as
    // long as a shot record; e.g. danz = 500 gives 502 singles, 2008 bytes.
    if (!fbin.is_open()) {
        if (!fbin.fnew(bindat)) {
            bin_failure();
            return false;
        }
        QByteArray head;
        head.reserve(static_cast<qsizetype>(4 * (danz + 2)));
        append_single(head, static_cast<float>(shot.danz));
        append_single(head, 0.0f);
        for (size_t j = 0; j < danz; ++j)
            append_single(head, shot.xhf[j]);
        if (!write_bin(head))
            return false;
    }
    // Each shot record holds the position, the angle, then the danz samples, all as little-endian
    // singles.
    QByteArray rec;
    rec.reserve(static_cast<qsizetype>(4 * (danz + 2)));
    append_single(rec, pos);
    append_single(rec, winkel);
    for (size_t j = 0; j < danz; ++j)
        append_single(rec, shot.hf_org[j]);
    return write_bin(rec);
}

bool TCtSave::write_bin(const QByteArray& record)
{
    bool ok = false;
    try {
        // A false result from BlockWrite and an exception both count as failure.
        ok = fbin.ff.BlockWrite(record.constData(), record.size());
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok)
        bin_failure();
    return ok;
}

void TCtSave::bin_failure()
{
    // The flag is set first, so later calls return before reopening org.bin in this run.
    bin_failed_ = true;
    fbin.fclose();
    // Why org.bin could not be started, or where the old content of a file it was started over
    // is kept now that it ends short.
    report_write_failure(bindat, kOrgText, fbin.ferror());
}

void TCtSave::table_failure(int k, vq::o_fchar& f, const QString& name, const QString& what)
{
    // The table is marked before closing, so save_results and write_orgs skip it from now on; an
    // exception from the close is only logged, so the user is still told.
    table_failed_[k] = true;
    try {
        f.fclose();
    } catch (const std::exception& e) {
        qCWarning(lcScanmodes).noquote() << "closing" << name << e.what();
    }
    report_write_failure(name, what);
}

void TCtSave::close_files()
{
    // A line still held did not end: it is not written.
    drop_line();
    // A table started over an old one (through a link) replaces it now; when it cannot, the
    // old one stays and the user is told.
    const QString texts[3] = {kResultsText, kResultsText, kOrgText};
    vq::o_fchar* files[3] = {&famp, &fvel, &forg};
    for (int k = 0; k < 3; ++k) {
        // The name and the open state are read before the close, because the message needs them
        // afterwards.
        const QString name = files[k]->fname;
        const bool open = files[k]->is_open();
        try {
            files[k]->fclose();
        } catch (const std::exception&) {
            qx::logCaught(lcScanmodes(), "Closing a CT text file");
            // A file already closed, for example after a failure, is not reported again.
            if (open)
                report_write_failure(name, texts[k]);
        }
    }
    fbin.fclose();
}

void TCtSave::delete_files()
{
    // The files are closed before they are removed.
    close_files();
    // A link stays: the file it names is replaced at the first write of this CT.
    for (const QString& f : {ampdat, veldat, orgdat, bindat})
        if (!QFileInfo(f).isSymLink())
            QFile::remove(f);
    // With the flags cleared, the new CT can write every file again.
    bin_failed_ = false;
    std::fill(std::begin(table_failed_), std::end(table_failed_), false);
}
