// Raw A-scan files of the ring buffer: recording, circle dump, replay and text export.
#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include <QFileInfo>

#include "qx_application.h"
#include "device_log.h"
#include "qx_dialogs.h"
#include "qx_safesave.h"
#include "qx_rtl.h"
#include "trebo_arr.h"
#include "vq_file.h"
#include "vq_format.h"

namespace {

constexpr float qarr_sof_arr = 128.0f;
constexpr float qarr_sof_row = 64.0f;

bool write_bytes(vq::o_funt& f, const void* p, int64_t n) { return n <= 0 || f.ff.BlockWrite(p, n); }

bool read_exact(vq::o_funt& f, void* p, int64_t n) { return n <= 0 || f.ff.BlockRead(p, n) == n; }

// Reads n bytes of which the first cap go to p; the rest is skipped.
bool read_capped(vq::o_funt& f, void* p, int64_t n, int64_t cap)
{
    const int64_t take = std::min(n, cap);
    if (!read_exact(f, p, take))
        return false;
    if (n > take)
        return f.ff.Seek(f.ff.FilePos() + (n - take));
    return true;
}

// Why an array header cannot be replayed, naming the field; empty when it can.
QString header_fault(const r_headarr& h)
{
    const float* v = reinterpret_cast<const float*>(&h);
    for (size_t i = 0; i < sizeof(r_headarr) / sizeof(float); ++i)
        if (!std::isfinite(v[i]))
            return QStringLiteral("its header holds a value that is no number (byte %1)").arg(8 + 4 * i);
    // Rounded as doubles: a finite value far out of range must not be converted to an integer.
    const double sc = std::nearbyint(h.sc_anz), dz = std::nearbyint(h.danz), spl = std::nearbyint(h.spl);
    if (sc < 1 || sc > 4)
        return QStringLiteral("its channel count sc_anz %1 is not 1 to 4").arg(h.sc_anz);
    if (dz < 1 || dz > qarr_max_danz)
        return QStringLiteral("its sample count danz %1 is not 1 to %2").arg(h.danz).arg(qarr_max_danz);
    if (spl < 2)
        return QStringLiteral("its ring length spl %1 is below 2").arg(h.spl);
    // The replay sizes its ring from spl: a ring beyond the memory a ring may take could never
    // be set up.
    const double need = qarr_ring_bytes(spl, int(sc), int(dz));
    if (spl > std::numeric_limits<int32_t>::max() - 10 || need > qarr_ring_budget)
        return QStringLiteral("its ring length spl %1 needs %2 MiB, more than the %3 MiB a ring may take")
            .arg(double(h.spl), 0, 'f', 0)
            .arg(std::ceil(need / 1048576.0), 0, 'f', 0)
            .arg(qarr_ring_budget / 1048576.0, 0, 'f', 0);
    return {};
}

// Why the rows after `first` cannot be shown: a row header too small to hold the shot counter,
// or no row among the first few megabytes that holds a counter and a sample that is a number
// (the replay skips a row without a counter; NaN and infinite samples draw nothing). Empty when
// a row can be shown or no whole row follows. Leaves the file's position anywhere.
QString rows_fault(vq::o_funt& f, int64_t first, int64_t size, int64_t sr, int nslot, int danz)
{
    if (sr < int64_t(sizeof(r_headrow)))
        return QStringLiteral("its row header size sof_row %1 is smaller than a row header (%2 bytes)")
            .arg(sr)
            .arg(sizeof(r_headrow));
    if (nslot < 1 || danz < 1)
        return {};
    const int64_t row = sr + int64_t(nslot) * danz * 4;
    const int64_t rows = std::min<int64_t>((size - first) / row, std::max<int64_t>(1, (4 << 20) / row));
    if (rows < 1 || !f.ff.Seek(first))
        return {};
    std::vector<float> samples(static_cast<size_t>(danz));
    int64_t counted = 0;
    for (int64_t i = 0; i < rows; ++i) {
        r_headrow h{};
        if (!read_capped(f, &h, sr, static_cast<int64_t>(sizeof h)))
            return {};
        bool finite = false;
        for (int j = 0; j < nslot; ++j) {
            if (!read_exact(f, samples.data(), int64_t(danz) * 4))
                return {};
            finite = finite || std::any_of(samples.begin(), samples.end(), [](float v) { return std::isfinite(v); });
        }
        const bool count = std::isfinite(h.allz) && h.allz >= 0;
        if (count && finite)
            return {};
        counted += count;
    }
    const QString which = rows == 1 ? QStringLiteral("its first row") : QStringLiteral("its first %1 rows").arg(rows);
    if (counted == 0)
        return which + QStringLiteral(" hold no shot counter allz that is a number, so no line can be shown");
    return which + QStringLiteral(" hold no sample that is a number (all NaN or infinite), so nothing can be shown");
}

// Whether lines of header b may go into a file of header a: the values that give the rows
// their size and meaning agree.
bool same_layout(const r_headarr& a, const r_headarr& b)
{
    if (a.danz != b.danz || a.sc_anz != b.sc_anz || a.samplerate != b.samplerate || a.prt != b.prt)
        return false;
    const int n = static_cast<int>(qx::RoundClamp(a.sc_anz, 0, 4));
    for (int j = 1; j <= n; ++j)
        if (a.sc_cha[j] != b.sc_cha[j])
            return false;
    return true;
}

QString layout_text(const r_headarr& h)
{
    static const char* const rates[] = {"100", "50", "25", "10"};
    // NaN names no rate.
    const int r = std::isnan(h.samplerate) ? -1 : static_cast<int>(qx::RoundClamp(h.samplerate, -1, 4));
    const QString rate = r >= 0 && r < 4 ? QString::fromLatin1(rates[r]) + QStringLiteral(" MHz")
                                         : QStringLiteral("rate index ") + QString::number(h.samplerate);
    const QString noun = h.sc_anz == 1 ? QStringLiteral("channel") : QStringLiteral("channels");
    return QStringLiteral("%1 %2 of %3 samples at %4, PRT %5 µs")
        .arg(h.sc_anz)
        .arg(noun)
        .arg(h.danz)
        .arg(rate)
        .arg(h.prt);
}

QString fix(double v, int precision, int digits) { return vq::FloatToStrF(v, vq::ffFixed, precision, digits); }
QString expo(double v) { return vq::FloatToStrF(v, vq::ffExponent, 6, 2); }

QString sys_error() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The file's start: the two header sizes and the array header.
QByteArray head_bytes(const r_headarr& h)
{
    const float sizes[2] = {qarr_sof_arr, qarr_sof_row};
    QByteArray b(reinterpret_cast<const char*>(sizes), sizeof sizes);
    b.append(reinterpret_cast<const char*>(&h), sizeof h);
    return b;
}

// One row through write(data, bytes): its header and nslot channel blocks of `bytes` bytes, a
// line shorter than the header says padded with zeros. False at the first failed write.
template <class Write> bool put_row(const r_paraset& p, int32_t nslot, int32_t bytes, Write&& write)
{
    if (!write(&p.rzeile.headrow, int64_t(sizeof(r_headrow))))
        return false;
    static const float zeros[256] = {};
    for (int j = 1; j <= nslot; ++j) {
        const auto& d = p.rzeile.data[j];
        const int64_t want = bytes / 4;
        const int64_t have = std::min<int64_t>(want, static_cast<int64_t>(d.size()));
        if (have > 0 && !write(d.data(), have * 4))
            return false;
        for (int64_t left = want - have; left > 0; left -= 256)
            if (!write(zeros, std::min<int64_t>(left, 256) * 4))
                return false;
    }
    return true;
}

} // namespace

void TRorerurr::close_files()
{
    if (fraw)
        fraw->fclose();
    if (fraw2)
        fraw2->fclose();
    if (fsimul)
        fsimul->fclose();
}

bool TRorerurr::write_head(vq::o_funt& f, wgeom& g, const QString& name, p_paraset pparaset)
{
    if (!f.fnew(name)) {
        write_error_ = f.ferror().isEmpty() ? sys_error() : f.ferror();
        return false;
    }
    const r_headarr& h = pparaset->headarr;
    const QByteArray head = head_bytes(h);
    if (!write_bytes(f, head.constData(), head.size())) {
        write_error_ = sys_error();
        f.fclose(); // the next line creates the file anew
        return false;
    }
    // Rows follow the header's geometry so the file stays readable.
    g.nslot = static_cast<int32_t>(qx::RoundClamp(h.sc_anz, 0, 4));
    g.bytes = static_cast<int32_t>(qx::RoundClamp(4.0 * h.danz, 0, 4 * qarr_max_danz));
    g.head = h;
    g.name = name;
    sof_sdata = g.bytes;
    return true;
}

bool TRorerurr::write_zeile(vq::o_funt& f, wgeom& g, const QString& name, p_paraset pparaset)
{
    if (!f.is_open() && !write_head(f, g, name, pparaset))
        return false;
    // A row that cannot be written whole is cut off again: the file stays readable up to its
    // last whole row.
    const int64_t rowStart = f.ff.FilePos();
    if (!put_row(*pparaset, g.nslot, g.bytes, [&](const void* d, int64_t n) { return write_bytes(f, d, n); })) {
        write_error_ = sys_error();
        f.ff.Truncate(rowStart);
        return false;
    }
    return true;
}

void TRorerurr::stop_rawsave()
{
    rawsave = false;
    // A recording started over an old file that ends short keeps that file's old content.
    const QString kept = fraw && fraw->is_open() && fraw->fclose() ? fraw->ferror() : QString();
    qCWarning(lcDevice).noquote() << "raw recording stopped: cannot write" << rawdat << write_error_;
    // The run that recorded goes on: the message waits for the user without holding it.
    qx::showNotice(QStringLiteral("Error saving raw data to: ") + rawdat + QStringLiteral("\r") + write_error_ +
                   QStringLiteral("\rrecording stopped !") +
                   (kept.isEmpty() ? QString() : QStringLiteral("\r") + kept));
    if (on_rawsave_stopped)
        on_rawsave_stopped();
}

bool TRorerurr::reopen_recording()
{
    // Nothing of this recording under that name (another file chosen, or the file is gone):
    // a new recording begins there.
    if (wraw_.name.isEmpty() || wraw_.name != rawdat || !QFileInfo::exists(rawdat))
        return true;
    const QByteArray want = head_bytes(wraw_.head);
    QByteArray have(want.size(), '\0');
    if (!fraw->fopen(rawdat) || fraw->fm != 2) {
        write_error_ = QStringLiteral("it cannot be opened again to go on recording");
        fraw->fclose();
        return false;
    }
    const int64_t size = fraw->ff.FileSize();
    if (size < want.size() || !read_exact(*fraw, have.data(), have.size()) || have != want) {
        write_error_ = QStringLiteral("it was changed since this recording wrote it");
        fraw->fclose();
        return false;
    }
    // A row cut off by a failed write is left out.
    const int64_t row = static_cast<int64_t>(sizeof(r_headrow)) + int64_t(wraw_.nslot) * wraw_.bytes;
    if (!fraw->ff.Truncate(want.size() + (size - want.size()) / row * row)) {
        write_error_ = sys_error();
        fraw->fclose();
        return false;
    }
    sof_sdata = wraw_.bytes;
    return true;
}

bool TRorerurr::save_head(p_paraset pparaset) { return write_head(*fraw, wraw_, rawdat, pparaset); }

bool TRorerurr::records_replay() const
{
    if (!simul || simdat.isEmpty() || !QFileInfo::exists(rawdat))
        return false;
    return QFileInfo(rawdat).canonicalFilePath() == QFileInfo(simdat).canonicalFilePath();
}

bool TRorerurr::recorded_now(const QString& file, QString* why) const
{
    if (!rawsave || file.isEmpty() || !QFileInfo::exists(file) || !QFileInfo::exists(rawdat) ||
        QFileInfo(file).canonicalFilePath() != QFileInfo(rawdat).canonicalFilePath())
        return false;
    if (why)
        *why = file + QStringLiteral("\ris the file raw save records: it cannot be replayed while it is recorded") +
               QStringLiteral("\r\rthe simulation keeps ") + simdat;
    return true;
}

bool TRorerurr::save_zeile(p_paraset pparaset)
{
    // The file the replay reads is not written: it would lose what it holds, or read itself on.
    if (!fraw->is_open() || simdat != checked_simdat_) {
        checked_simdat_ = simdat;
        if (records_replay()) {
            write_error_ = QStringLiteral("it is the file the simulation replays");
            fraw->fclose();
            return false;
        }
    }
    // A stop of measuring closed the file: unless a new recording was asked for, the recording
    // goes on in it.
    if (!fraw->is_open() && !new_recording && !reopen_recording())
        return false;
    // Lines measured with other parameters than the file's header says cannot go into it.
    if (fraw->is_open() && !same_layout(wraw_.head, pparaset->headarr)) {
        write_error_ = QStringLiteral("the parameters changed: the lines measured now have ") +
                       layout_text(pparaset->headarr) + QStringLiteral(", the file's ") + layout_text(wraw_.head) +
                       QStringLiteral("; it keeps the lines recorded before");
        fraw->fclose();
        return false;
    }
    if (!write_zeile(*fraw, wraw_, rawdat, pparaset))
        return false;
    new_recording = false;
    return true;
}
bool TRorerurr::save_head2(p_paraset pparaset) { return write_head(*fraw2, wraw2_, rawdat2, pparaset); }
bool TRorerurr::save_zeile2(p_paraset pparaset) { return write_zeile(*fraw2, wraw2_, rawdat2, pparaset); }

int32_t TRorerurr::save_arr2(p_paraset pparaset, QString* why)
{
    // The whole ring goes to a new file beside rawdat2, which replaces it only when complete.
    fraw2->fclose();
    qx::SafeSave save(rawdat2);
    const auto failed_save = [&]() {
        if (why)
            *why = save.errorString();
        qCWarning(lcDevice).noquote() << "ring not saved to" << rawdat2 << save.errorString();
        return -1;
    };
    const r_headarr& h = pparaset->headarr;
    if (!save.open() || !save.write(head_bytes(h)))
        return failed_save();
    const auto nslot = static_cast<int32_t>(qx::RoundClamp(h.sc_anz, 0, 4));
    const auto bytes = static_cast<int32_t>(qx::RoundClamp(4.0 * h.danz, 0, 4 * qarr_max_danz));
    wraw2_ = wgeom{nslot, bytes, h, rawdat2};
    sof_sdata = bytes;
    int32_t failed = 0;
    int32_t dummy = 1;
    int32_t a = nachher(datarr.wpos, &dummy); // the oldest line
    for (int32_t i = 0; i < datarr.lanz; ++i) {
        if (!get_zeile(a, pparaset))
            ++failed;
        else if (!put_row(*pparaset, nslot, bytes,
                          [&](const void* d, int64_t n) { return save.write(static_cast<const char*>(d), n); }))
            return failed_save();
        a = nachher(a, &dummy);
    }
    if (!save.commit())
        return failed_save();
    return failed;
}

bool TRorerurr::load_head(p_paraset pparaset)
{
    simloop = 0;
    bsimfak = 0;
    simloopallz = 0;
    simlastallz = 0;
    simfirstallz = 0;

    const auto fail = [&]() {
        qCDebug(lcDevice).noquote() << "recording not loaded:" << simdat;
        fsimul->fclose();
        fsimende = true;
        const QString msg = QStringLiteral("unable to load ") + simdat + QStringLiteral("\rsimulation finished !");
        if (hold_load_message_)
            held_load_message_ = msg;
        else
            qx::showMessage(msg);
        if (on_load_failed)
            on_load_failed();
        return false;
    };

    if (!fsimul->fopen(simdat))
        return fail();
    const int64_t size = fsimul->ff.FileSize();
    float sizes[2] = {0, 0};
    if (size < 8 || !read_exact(*fsimul, sizes, sizeof sizes))
        return fail();
    if (!std::isfinite(sizes[0]) || !std::isfinite(sizes[1]) || sizes[0] < 0 || sizes[1] < 0 || sizes[0] > size ||
        sizes[1] > size)
        return fail();
    const int64_t sa = qx::Round(sizes[0]);
    const int64_t sr = qx::Round(sizes[1]);
    if (8 + sa > size)
        return fail();
    // The header is checked before anything is taken from the file.
    r_headarr h = pparaset->headarr;
    if (!read_capped(*fsimul, &h, sa, static_cast<int64_t>(sizeof h)))
        return fail();
    if (const QString why = header_fault(h); !why.isEmpty()) {
        qCWarning(lcDevice).noquote() << "recording refused:" << simdat << why;
        return fail();
    }
    // The header sizes are held as 32-bit values (a header larger than that is no header).
    if (sa > std::numeric_limits<int32_t>::max() || sr > std::numeric_limits<int32_t>::max())
        return fail();

    const auto nslot = static_cast<int32_t>(qx::Round(h.sc_anz));
    const auto danz = static_cast<int32_t>(qx::Round(h.danz));
    // The replay needs a row it can show; the text export writes the rows as they are.
    const QString why = hold_load_message_ ? rows_fault(*fsimul, 8 + sa, size, sr, 0, 0)
                                           : rows_fault(*fsimul, 8 + sa, size, sr, nslot, danz);
    if (!why.isEmpty()) {
        qCWarning(lcDevice).noquote() << "recording refused:" << simdat << why;
        return fail();
    }
    if (!fsimul->ff.Seek(8 + sa))
        return fail();

    pparaset->headarr = h;
    sof_arr = static_cast<int32_t>(sa);
    sof_row = static_cast<int32_t>(sr);
    fileheadpos = 8 + sa;
    fsize = size;
    file_slots_ = nslot;
    file_danz_ = danz;
    sof_ldata = 4 * file_danz_;
    if (!init_zeile1(pparaset, &pparaset->rzeile))
        return fail();
    fsimende = false;
    fileposi = fileheadpos;
    qCDebug(lcDevice).noquote() << "recording opened:" << simdat << size << "bytes," << file_slots_ << "slots of"
                                << file_danz_ << "samples";
    return true;
}

int32_t TRorerurr::load_zeile(p_paraset pparaset)
{
    if (!fsimul->is_open() && !load_head(pparaset))
        return -1;
    fileposi = fsimul->ff.FilePos();
    if (fsize - sof_ldata - sof_row < fileposi) {
        if (simrepeat) {
            fsimul->ff.Seek(fileheadpos);
            fileposi = fileheadpos;
            simloop += 1;
            simloopallz = simlastallz;
            bsimfak = 0;
        } else {
            fsimende = true;
        }
    }
    if (fsimende)
        return -1;

    if (!read_capped(*fsimul, &pparaset->rzeile.headrow, sof_row, static_cast<int64_t>(sizeof(r_headrow))))
        return -1;
    for (int j = 1; j <= file_slots_; ++j) {
        auto& d = pparaset->rzeile.data[j];
        if (d.size() < static_cast<size_t>(file_danz_))
            d.resize(static_cast<size_t>(file_danz_), 0.0f); // only when the caller resized the line
        if (!read_exact(*fsimul, d.data(), sof_ldata))
            return -1;
    }
    simlastallz = static_cast<int32_t>(qx::RoundClamp(
        pparaset->rzeile.headrow.allz, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    if (fileposi == fileheadpos)
        simfirstallz = simlastallz;
    return file_slots_ == 0 ? -1 : file_danz_;
}

void TRorerurr::replay_from_start()
{
    if (!fsimul->is_open() || !fsimul->ff.Seek(fileheadpos))
        return;
    fileposi = fileheadpos;
}

QString TRorerurr::row_text(const r_paraset& p, const QString& tz) const
{
    const r_headrow& r = p.rzeile.headrow;
    QString s;
    s.reserve(64 + file_slots_ * file_danz_ * 13);
    for (float v : {r.trig_delay, r.rt, r.igain, r.ioutput, r.ss})
        s += fix(v, 4, 0) + tz;
    s += fix(r.allz, 12, 0) + tz;
    s += fix(r.leerz, 12, 0) + tz;
    s += fix(r.runtime, 20, 2) + tz;
    s += expo(r.adc1) + tz;
    s += expo(r.adc2) + tz;
    for (float v : r.reserve)
        s += expo(v) + tz;
    s += QStringLiteral("end_row") + tz;
    for (int ch = 1; ch <= file_slots_; ++ch) {
        const auto& d = p.rzeile.data[ch];
        const size_t n = std::min(d.size(), static_cast<size_t>(file_danz_));
        for (size_t k = 0; k < n; ++k)
            s += expo(d[k]) + tz;
        s += QStringLiteral("end_cha") + QString::number(ch) + tz;
    }
    return s;
}

struct TRorerurr::reader_state {
    std::unique_ptr<vq::o_funt> f = std::make_unique<vq::o_funt>();
    QString dat;
    bool repeat = false, ende = false;
    int32_t arr = 128, row = 64, ldata = 0, nslot = 0, ndanz = 0;
    int64_t size = 0, headpos = 0, posi = 0;
    int32_t loop = 0, fak = 0, loopallz = 0, lastallz = 0, firstallz = 0;
};

void TRorerurr::swap_reader(reader_state& r)
{
    std::swap(fsimul, r.f);
    std::swap(simdat, r.dat);
    std::swap(simrepeat, r.repeat);
    std::swap(fsimende, r.ende);
    std::swap(sof_arr, r.arr);
    std::swap(sof_row, r.row);
    std::swap(sof_ldata, r.ldata);
    std::swap(file_slots_, r.nslot);
    std::swap(file_danz_, r.ndanz);
    std::swap(fsize, r.size);
    std::swap(fileheadpos, r.headpos);
    std::swap(fileposi, r.posi);
    std::swap(simloop, r.loop);
    std::swap(bsimfak, r.fak);
    std::swap(simloopallz, r.loopallz);
    std::swap(simlastallz, r.lastallz);
    std::swap(simfirstallz, r.firstallz);
}

bool TRorerurr::convert2ascii(const QString& dat, const QString& tz, QString* why)
{
    // The file is read with a state of its own: a replay running meanwhile keeps its file and
    // position, and the conversion reads its file once from its start to its end.
    reader_state own;
    own.dat = dat;
    swap_reader(own);
    r_paraset p;
    paraset2zero(&p);

    bool result = false;
    bool ended = false; // the program ended before the file did
    QString reason;
    vq::o_fchar ft;
    trebo_status_hook* st = trebo_status();
    try {
        hold_load_message_ = true;
        const bool loaded = load_head(&p);
        hold_load_message_ = false;
        // Written beside the old text, which stays until the new one is whole.
        if (!loaded)
            reason = QStringLiteral("%1 cannot be read as a raw A-scan file").arg(dat);
        else if (!ft.fsave(dat + QStringLiteral(".txt")))
            reason = dat + QStringLiteral(".txt: ") + ft.ferror();
        if (reason.isEmpty()) {
            const r_headarr& h = p.headarr;
            ft.fwriteln(fix(sof_arr, 4, 0) + tz + fix(sof_row, 4, 0) + tz);
            QString l2;
            for (float v : {h.spl, h.danz, h.samplerate, h.prt, h.setrefresh, h.triggerset, h.sk1, h.sk2, h.sync,
                            h.filter1, h.filter2, h.sc_anz})
                l2 += fix(v, 4, 0) + tz;
            for (float v : h.sc_cha)
                l2 += fix(v, 4, 0) + tz;
            for (float v : h.sc_rt)
                l2 += fix(v, 4, 0) + tz;
            for (float v : h.reserve)
                l2 += fix(v, 4, 0) + tz;
            ft.fwriteln(l2 + QStringLiteral("end_head"));
            result = true;

            if (st)
                st->show(QStringLiteral("convert to ASCII"), dat);
            simrepeat = false;
            fsimende = false;
            while (!fsimende) {
                const int32_t n = load_zeile(&p);
                if (n > 0) {
                    ft.fwriteln(row_text(p, tz));
                    result = true;
                } else if (!fsimende) {
                    break; // an incomplete row: nothing more can be read
                }
                if (st)
                    st->pbar(fileposi, fsize);
                swap_reader(own);
                qx::processMessages();
                swap_reader(own);
                if (qx::applicationTerminated()) {
                    ended = true;
                    break;
                }
            }
            if (st)
                st->close();
            // A text that stops in the middle of the file is no conversion of it.
            if (ended)
                reason = QStringLiteral("the program ended before the conversion did");
            else if (result)
                ft.fcommit();
        }
    } catch (const vq::EInOutError&) {
        reason = dat + QStringLiteral(".txt: ") +
                 (ft.ferror().isEmpty() ? QStringLiteral("the text cannot be written") : ft.ferror());
        if (st)
            st->close();
    }
    ft.fclose(); // a text not committed is dropped
    if (!reason.isEmpty())
        result = false;
    fsimul->fclose();
    hold_load_message_ = false;
    swap_reader(own);
    if (!held_load_message_.isEmpty()) {
        const QString msg = std::exchange(held_load_message_, QString());
        qx::showMessage(msg);
    }
    if (!result) {
        qCWarning(lcDevice).noquote() << "text export of" << dat << "failed:" << reason;
        if (why)
            *why = reason;
    }
    return result;
}

bool TRorerurr::check_recording(const QString& file, QString& why)
{
    const auto refused = [&why](const char* reason) {
        why = QString::fromLatin1(reason);
        return false;
    };
    vq::o_funt f;
    if (!f.fopen(file))
        return refused("it cannot be opened");
    const int64_t size = f.ff.FileSize();
    float sizes[2] = {0, 0};
    if (size < 8 || !read_exact(f, sizes, sizeof sizes))
        return refused("it is too short for a recording");
    if (!std::isfinite(sizes[0]) || !std::isfinite(sizes[1]) || sizes[0] < 0 || sizes[1] < 0 || sizes[0] > size ||
        sizes[1] > size)
        return refused("it has no recording header");
    const int64_t sa = qx::Round(sizes[0]);
    const int64_t sr = qx::Round(sizes[1]);
    r_headarr h{};
    if (8 + sa > size || !read_capped(f, &h, sa, static_cast<int64_t>(sizeof h)))
        return refused("it has no recording header");
    if (const QString fault = header_fault(h); !fault.isEmpty()) {
        why = fault;
        return false;
    }
    const int64_t line = sr + std::llround(h.sc_anz) * 4 * std::llround(h.danz);
    if (size - (8 + sa) < line)
        return refused("it holds no whole A-scan line");
    why = rows_fault(f, 8 + sa, size, sr, int(std::llround(h.sc_anz)), int(std::llround(h.danz)));
    if (!why.isEmpty())
        return false;
    why.clear();
    return true;
}
