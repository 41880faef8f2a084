#include "k_trebo.h"
#include "device_log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QMessageBox>
#include <QPointer>

#include "qx_application.h"
#include "qx_clock.h"
#include "qx_dialogs.h"
#include "qx_rtl.h"
#include "vq_file.h"

using namespace qx::ftdi;

namespace {

// Upper bound of single-byte reads while waiting for one answer: with a read time-out of 0
// (or a clock that does not move) the time-out alone would never end the wait.
constexpr int kMaxPolls = 1000;
// Re-reads of a frame whose channel code does not match its slot.
constexpr int kMaxRereads = 6;

std::array<uint8_t, 256> make_spiegeltab()
{
    std::array<uint8_t, 256> t {};
    for (int b = 0; b < 256; ++b) {
        uint8_t r = 0;
        for (int i = 0; i < 8; ++i)
            if (b & (1 << i))
                r |= uint8_t(0x80u >> i);
        t[size_t(b)] = r;
    }
    return t;
}

void sleep_ms(int64_t ms) { qx::sleepMicros(ms * 1000); }

void default_recycle_notice(bool visible, const QString& text)
{
    static QPointer<QMessageBox> box;
    if (visible) {
        if (!box) {
            box = new QMessageBox(QMessageBox::Information, qx::applicationTitle(), qx::displayText(text),
                                  QMessageBox::NoButton);
            box->setModal(false);
        }
        box->show();
    } else if (box) {
        box->hide();
        box->deleteLater();
        box = nullptr;
    }
}

float rnd_div25(int32_t v) { return float(qx::Round(v / 25.0)); }

// The sync mark in a frame's bytes 59..62: the 32-bit value 1.
inline bool mark_bytes(const uint8_t* frame) { return frame[59] == 1 && frame[60] == 0 && frame[61] == 0 && frame[62] == 0; }

// Whether the header bytes between its fields (those at 0, 4, .. 52) are clear, as the device
// sends them.
inline bool clean_header(const uint8_t* frame)
{
    for (int k = 1; k < 59; ++k)
        if ((k % 4 != 0 || k > 52) && frame[k] != 0)
            return false;
    return true;
}

// Largest frame start whose mark lies inside n bytes of the receive buffer.
inline int32_t last_start(int32_t n) { return int32_t(std::min<int64_t>(n, FT_BufferSize)) - 63; }

} // namespace

const std::array<uint8_t, 256> spiegeltab = make_spiegeltab();
uint8_t spiegel(uint8_t b) { return spiegeltab[b]; }

int32_t testz = 0;
int32_t syncloops = 0;
TTrebo* trebo = nullptr;

std::function<void(bool, const QString&)> TTrebo::recycle_notice = default_recycle_notice;

QX_CLASS_IMPL(TTrebo, qx::Component, [](auto&) {})

// ---- life --------------------------------------------------------------------------------------

TTrebo::TTrebo(qx::Component* AOwner)
    : qx::Component(AOwner)
{
    Tarr = std::make_unique<TRorerurr>();
    Tarr->prb1 = &rb1;
    touttimer = std::make_unique<vq::o_timer>();
    runtimer = std::make_unique<vq::o_timer>();
    cha = std::make_unique<Tusb>(AOwner);
    chb = std::make_unique<Tusb>(AOwner);
    init("RORERU", "VURUVO");
    set_ss();
    build_tables();
}

TTrebo::~TTrebo()
{
    are_open = false;
    if (cha)
        cha->close();
    if (chb)
        chb->close();
    cha.reset();
    chb.reset();
    touttimer.reset();
    runtimer.reset();
    Tarr.reset();
    ferr = -2;
    if (trebo == this)
        trebo = nullptr;
}

void TTrebo::set_inverted(int v)
{
    f_inverted = v < 0 ? -1 : 1;
    build_tables();
}

void TTrebo::build_tables()
{
    // raw = rev(b0) + (rev(b1) & 0x3F) * 256; value = (raw / 8192 - 1) * inverted, split into
    // two exact parts so that the sum is exact in float.
    const float inv = float(f_inverted);
    for (int b = 0; b < 256; ++b) {
        const uint8_t r = spiegeltab[size_t(b)];
        conv_lo_[size_t(b)] = float(r) / 8192.0f * inv;
        conv_hi_[size_t(b)] = (float(r & 0x3F) / 32.0f - 1.0f) * inv;
    }
}

void TTrebo::fire()
{
    if (ontrebochange)
        ontrebochange(this);
}

void TTrebo::init(const std::string& strA, const std::string& strB)
{
    inistrA = strA;
    inistrb = strB;
    cha->init(strA);
    chb->init(strB);
}

// ---- byte exchange on channel B -----------------------------------------------------------------

int32_t TTrebo::send_frage(uint8_t b)
{
    Tusb& c = *chb;
    c.Purge_USB_Device_Out(); // receive side
    c.FT_In_Buffer[0] = 0;
    c.FT_Out_Buffer[0] = b;
    if (c.Write_USB_Device_Buffer(1) != 1) {
        are_open = false;
        ferr = 110;
        return -1;
    }
    touttimer->init(trebo_tout);
    for (int i = 0; i < kMaxPolls; ++i) {
        if (c.Read_USB_Device_Buffer(1) >= 1)
            return spiegeltab[c.FT_In_Buffer[0]];
        if (c.FT_IO_Status != 0 || touttimer->over_cont())
            break;
    }
    return 0;
}

int32_t TTrebo::send_befehl(uint8_t b)
{
    Tusb& c = *chb;
    c.Purge_USB_Device_Out();
    c.FT_In_Buffer[0] = 0;
    c.FT_Out_Buffer[0] = b;
    if (c.Write_USB_Device_Buffer(1) != 1) {
        are_open = false;
        ferr = 110;
        return -1;
    }
    int32_t last = 0;
    touttimer->init(trebo_tout);
    for (int i = 0; i < kMaxPolls; ++i) {
        if (c.Read_USB_Device_Buffer(1) >= 1) {
            last = spiegeltab[c.FT_In_Buffer[0]];
            if (last == b)
                break;
        } else if (c.FT_IO_Status != 0) {
            break;
        }
        if (touttimer->over_cont())
            break;
    }
    return last;
}

int32_t TTrebo::sendpara(uint8_t cmd)
{
    ferr = 0;
    Tusb& c = *chb;
    c.Purge_USB_Device_Out();
    std::fill(c.FT_Out_Buffer.begin(), c.FT_Out_Buffer.end(), uint8_t(0));
    const auto blk = build_parablock(cmd, bytepara);
    std::copy(blk.begin(), blk.end(), c.FT_Out_Buffer.begin());
    if (c.Write_USB_Device_Buffer(uint32_t(blk.size())) < int32_t(blk.size())) {
        are_open = false;
        ferr = 101;
    }
    qx::sleepMicros(1000);
    if (ferr == 0) {
        bool echo = false;
        touttimer->init(trebo_paratout);
        for (int i = 0; i < kMaxPolls && !echo; ++i) {
            if (c.Read_USB_Device_Buffer(1) >= 1)
                echo = spiegeltab[c.FT_In_Buffer[0]] == cmd;
            else if (c.FT_IO_Status != 0)
                break;
            if (!echo && touttimer->over_cont())
                break;
        }
        if (!echo)
            ferr = 102;
    }
    chb->Purge_both();
    purge_a();
    return ferr;
}

// ---- link ---------------------------------------------------------------------------------------

int32_t TTrebo::set_it(Tusb& ch, int32_t timeout, int32_t latency)
{
    if (!ch.is_open())
        return 1;
    // Each adapter call is retried once after a pause.
    auto ok = [](auto&& call) {
        if (call() == 0)
            return true;
        sleep_ms(trebo_wait);
        return call() == 0;
    };
    int32_t e = 0;
    const auto t = uint32_t(std::max(timeout, 0));
    if (!ok([&] { return ch.Set_USB_Device_TimeOuts(t, t); }))
        e += 2;
    if (ok([&] { return ch.Set_USB_Device_BitMode(0, 0); })) {
        fusbbitmode = bitasync;
    } else {
        fusbbitmode = bitnone;
        e += 4;
    }
    if (!ok([&] { return ch.Set_USB_Device_LatencyTimer(uint8_t(std::clamp(latency, 0, 255))); }))
        e += 8;
    if (!ok([&] { return ch.Set_USB_Parameters(65536, 65536); }))
        e += 16;
    ch.FT_Current_FlowControl = FT_FLOW_RTS_CTS;
    ch.FT_XON_Value = 0;
    ch.FT_XOFF_Value = 0;
    if (!ok([&] { return ch.Set_USB_Device_FlowControl(); }))
        e += 32;
    ch.Purge_both();
    if (&ch == cha.get())
        drop_stream();
    std::fill(ch.FT_In_Buffer.begin(), ch.FT_In_Buffer.end(), uint8_t(0));
    std::fill(ch.FT_Out_Buffer.begin(), ch.FT_Out_Buffer.end(), uint8_t(0));
    sleep_ms(1);
    return e;
}

int32_t TTrebo::set_usbpara(int32_t timeout, int32_t latency)
{
    const int32_t ea = set_it(*cha, timeout, latency);
    const int32_t eb = set_it(*chb, timeout, latency);
    if (ea != 0 || eb != 0) {
        ferr = 10;
        are_open = false;
    } else {
        ferr = 0;
    }
    fire();
    return ferr;
}

bool TTrebo::open_usb()
{
    // The open sequence runs again once when configuring the adapter failed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (inistrA.empty() || inistrb.empty()) {
            close_usb();
            ferr = -3;
            qx::showMessage(QStringLiteral("USB init string not set"));
            break;
        }
        if (are_open) {
            if (!cha->is_open())
                cha->open();
            if (!chb->is_open())
                chb->open();
        } else {
            cha->open();
            ferr = cha->err();
            if (cha->is_open())
                chb->open();
        }
        // Half a link is no link: channel A is not kept when channel B cannot be opened.
        if (cha->is_open() && !chb->is_open())
            cha->close();
        are_open = cha->is_open() && chb->is_open();
        ferr = are_open ? 0 : -4;
        if (!are_open)
            break;
        set_usbpara(timeouts_slow, latency_slow);
        if (are_open)
            break;
    }
    if (are_open) {
        chb->Purge_both();
        purge_a();
        if (adcversionstr.empty() && !versions_pending_ && mc2loop_depth_ == 0) {
            versions_pending_ = true;
            get_MCversions();
            versions_pending_ = false;
        }
    }
    fire();
    Tarr->simul = !are_open;
    return are_open;
}

void TTrebo::close_usb()
{
    are_open = false;
    MCstatus = mcnone;
    cha->close();
    chb->close();
    drop_stream();
    fire();
    ferr = -1000;
}

void TTrebo::recycle()
{
    if (recycle_notice)
        recycle_notice(true, QStringLiteral("reset MC\rmoment please"));
    qx::processMessages();
    if (!are_open)
        open_usb();
    cha->Cycle_USB_Port();
    chb->Cycle_USB_Port();
    sleep_ms(2000);
    if (recycle_notice)
        recycle_notice(false, QString());
    fire();
    open_usb();
}

TTrebostatus TTrebo::get_MCstatus()
{
    MCstatus = mcnone;
    switch (send_frage(250)) {
    case 251: MCstatus = mcloop; break;
    case 252: MCstatus = mcasync; break;
    case 253: MCstatus = mcsync; break;
    default: break;
    }
    return MCstatus;
}

bool TTrebo::get_MCversions()
{
    MC2loop();
    if (get_MCstatus() != mcloop)
        return false;
    auto text = [](int32_t v) { return std::to_string(v / 10) + "." + std::to_string(v % 10); };
    const int32_t a = send_frage(35);
    if (a >= 0) {
        adcversion = uint8_t(a);
        adcversionstr = text(a);
    }
    const int32_t t = send_frage(38);
    if (t >= 0) {
        trversion = uint8_t(t);
        trversionstr = text(t);
    }
    return true;
}

bool TTrebo::get_MCinfos()
{
    MC2loop();
    if (MCstatus != mcloop)
        return false;
    int32_t v = send_frage(36);
    if (v != -1)
        infobyte1 = uint8_t(v);
    v = send_frage(39);
    if (v != -1)
        infobyte2 = uint8_t(v);
    v = send_frage(40);
    if (v != -1)
        paraset.headarr.sk1 = rnd_div25(v);
    v = send_frage(41);
    if (v != -1)
        paraset.headarr.sk2 = rnd_div25(v);
    v = send_frage(42);
    if (v != -1)
        paraset.rzeile.headrow.ss = float(v);
    konvert_infobytes(&paraset);
    // The controller's own answers: taken at once.
    knobs_asked_ = true;
    get_infos();
    knobs_asked_ = false;
    return true;
}

bool TTrebo::connected() { return MC2loop() == 0; }

void TTrebo::try2loop()
{
    switch (MCstatus) {
    case mcnone:
        send_befehl(6);
        send_befehl(4);
        break;
    case mcsync: send_befehl(6); break;
    case mcasync: send_befehl(4); break;
    case mcloop: break;
    }
    get_MCstatus();
}

int32_t TTrebo::MC2loop()
{
    ++mc2loop_depth_;
    for (int i = 0; i < 3; ++i) {
        try2loop();
        if (MCstatus == mcloop)
            break;
    }
    if (MCstatus != mcloop) {
        set_usbpara(timeouts_slow, latency_slow);
        for (int i = 0; i < 2 && MCstatus != mcloop; ++i)
            try2loop();
    }
    if (MCstatus != mcloop) {
        if (!are_open)
            open_usb();
        purge_a();
        chb->Purge_both();
        if (ferr == 0)
            ferr = set_usbpara(timeouts_slow, latency_slow);
        if (ferr == 0)
            try2loop();
    }
    if (MCstatus != mcloop) {
        if (!cha->is_open())
            cha->open();
        if (cha->is_open()) {
            cha->Cycle_USB_Port();
            sleep_ms(500);
            open_usb();
            MCstatus = send_frage(250) == 251 ? mcloop : mcnone;
        }
    }
    --mc2loop_depth_;
    ferr = MCstatus == mcloop ? 0 : 11;
    fire();
    return ferr;
}

// ---- modes --------------------------------------------------------------------------------------

int32_t TTrebo::start_sync()
{
    ferr = 0;
    paraset.headarr.sync = -1;
    if (!are_open)
        open_usb();
    if (ferr == 0 && MCstatus != mcloop)
        ferr = MC2loop();
    if (ferr == 0)
        ferr = set_usbpara(timeouts_fast, latency_fast);
    if (ferr != 0)
        return ferr;
    foverbyte = 4;
    if (sendpara(5) != 0) {
        ferr = 111;
    } else {
        int32_t st = cha->Set_USB_Device_BitMode(0xFF, FT_BITMODE_SYNC_FIFO);
        if (st != 0)
            st = cha->Set_USB_Device_BitMode(0xFF, FT_BITMODE_SYNC_FIFO);
        if (st != 0) {
            ferr = 103;
            MCstatus = mcnone;
        } else {
            fusbbitmode = bitsync;
            MCstatus = mcsync;
        }
    }
    return ferr;
}

int32_t TTrebo::start_async()
{
    ferr = 0;
    paraset.headarr.sync = 1;
    if (!are_open)
        open_usb();
    if (MCstatus != mcloop)
        ferr = MC2loop();
    if (ferr == 0)
        ferr = set_usbpara(timeouts_slow, latency_slow);
    if (ferr != 0) {
        ferr = 111;
    } else {
        foverbyte = 5;
        if (send_befehl(2) != 2) {
            ferr = 102;
        } else {
            ferr = sendpara(3);
            if (ferr == 0)
                MCstatus = mcasync;
        }
    }
    fire();
    return ferr;
}

int32_t TTrebo::stop_sync()
{
    ferr = 0;
    if (!are_open)
        open_usb();
    ferr = set_usbpara(timeouts_slow, latency_slow); // also leaves the synchronous FIFO mode
    if (send_befehl(6) != 6)
        ferr = 111;
    if (ferr != 0)
        MC2loop();
    else
        MCstatus = mcloop;
    purge_a();
    chb->Purge_both();
    fire();
    return ferr;
}

int32_t TTrebo::stop_async()
{
    if (!are_open)
        open_usb();
    ferr = send_befehl(4) == 4 ? 0 : 111;
    if (ferr != 0)
        MC2loop();
    else
        MCstatus = mcloop;
    return ferr;
}

bool TTrebo::start_simul()
{
    Tarr->fsimul->fclose();
    const int32_t n = Tarr->load_zeile(&paraset);
    paraset.headarr.triggerset = 0;
    return n >= 0;
}

bool TTrebo::start_adc(uint8_t mode)
{
    if (frunning)
        stop_adc();
    stop_adc();
    Tarr->para2byte(true, &bytepara, &paraset.syncpara);
    ladcmode = mode;
    if (!Tarr->init_arr1(&paraset))
        return false;
    open_usb();
    fadcmode = are_open ? mode : 0;
    Tarr->simul = false;
    if (fadcmode != 0) {
        const bool info = hooks ? hooks->get_mcinfo() : get_MCinfos();
        if (!info) {
            frunning = false;
            return false;
        }
    }
    if (!Tarr->init_arr1(&paraset))
        return false;
    bool result = false;
    switch (fadcmode) {
    case 0:
        Tarr->simul = true;
        result = start_simul();
        break;
    case 1: result = start_sync() == 0; break;
    case 2: result = start_async() == 0; break;
    case 3:
        result = start_async() == 0;
        if (result)
            async_request(paraset.syncpara.channel);
        break;
    default: return start_adc(0);
    }
    runza = 0;
    have_shot_ = have_odd_ = false; // a new stream: its counts follow nothing yet
    have_held_ = line_held_ = false;
    held_end_ = held_count_ = 0;
    end_open_ = false;
    open_owner_ = EndOwner::none;
    prev_end_ = end_verdict_ = 0;
    runtimer->init(0);
    frunning = result;
    return result;
}

bool TTrebo::restart_adc(uint8_t mode)
{
    if (mode > 1 && frunning && ferr == 0) {
        ferr = sendpara(3);
        if (ferr == 0)
            return true;
    }
    return start_adc(mode);
}

uint8_t TTrebo::stop_adc()
{
    if (line_held_ && fadcmode == 1 && are_open) {
        // The line that waits for its last frame's confirmation is judged by what follows that
        // frame now: the next frame's header, or no byte within the quiet time (the stream
        // ended cleanly there).
        const bool lost = link_lost_;
        await_held_end();
        if (held_count_ == 0) {
            // Its count (it skipped shots, or began the run) by the next frame's, from what has
            // come meanwhile; without one, a count that skipped shots cannot be told from a
            // corrupted one.
            int32_t n = carry_;
            carry_ = 0;
            read_more(n, std::min(queue_bytes(), int32_t(paraset.syncpara.getbyte) + foverbyte + 63));
            if (n < 63)
                read_more(n, 63 - n);
            carry_ = n;
            kopfoffset = 0;
            expect_code_ = int32_t(qx::Round(paraset.headarr.sc_cha[1]));
            const int32_t s = n >= 63 ? find_start(n) : -1;
            if (s >= 0 && start_sure_)
                held_count_ = shot_fits(held_shot_, true, allz_at(s)) ? 1 : -1;
            else
                held_count_ = have_shot_ ? -1 : 1;
        }
        link_lost_ = lost;
        settle_held();
    }
    if (line_held_)
        drop_held("the measurement stopped before the frame after it confirmed it");
    if (fadcmode == 1 || fadcmode == 2)
        note_adapter_errors(true);
    have_held_ = false;
    end_open_ = false;
    open_owner_ = EndOwner::none;
    switch (fadcmode) {
    case 0: ferr = 0; break;
    case 1: stop_sync(); break;
    case 2:
    case 3: stop_async(); break;
    default: break;
    }
    if (ferr == 0)
        frunning = false;
    // The recording and the replay; a scan's second recording stays with the scan.
    Tarr->fraw->fclose();
    Tarr->fsimul->fclose();
    return ladcmode;
}

int32_t TTrebo::async_request(int32_t ch)
{
    ferr = MCstatus != mcasync ? start_async() : 0;
    if (ferr == 0) {
        if (ch >= 1 && ch <= 5) {
            const auto c = uint8_t(10 + ch);
            if (send_befehl(c) != c)
                ferr = 111;
        } else {
            ferr = -111;
        }
    }
    fakt_ch = -ch;
    return ferr;
}

// ---- frames -------------------------------------------------------------------------------------

bool TTrebo::check_synchro(int32_t offset)
{
    if (offset < 0 || int64_t(offset) + 63 > int64_t(FT_BufferSize))
        return false;
    return mark_bytes(cha->FT_In_Buffer.data() + offset);
}

bool TTrebo::mark_at(int32_t j, int32_t n) const { return j >= 0 && j <= last_start(n) && mark_bytes(cha->FT_In_Buffer.data() + j); }

uint32_t TTrebo::allz_at(int32_t j) const
{
    const uint8_t* b = cha->FT_In_Buffer.data() + j;
    return uint32_t(b[0]) | uint32_t(b[4]) << 8 | uint32_t(b[8]) << 16;
}

int32_t TTrebo::header_owner(int32_t j, int32_t n)
{
    // Header fields sit every fourth byte with zeros between, so a field of value 1 looks like
    // the mark 59 - 4m bytes before its frame's start. A mark followed by another 7, 11, .. 59
    // bytes later is taken for such a field of that later frame, unless it alone carries the
    // channel code the slot expects.
    const uint8_t* b = cha->FT_In_Buffer.data();
    const auto code = [&](int32_t at) { return int32_t(b[at + 52] & 0x07); };
    const int32_t last = last_start(n);
    for (int32_t d = 7; d <= 59 && j + d <= last; d += 4) {
        if (!mark_bytes(b + j + d))
            continue;
        if (expect_code_ != 0 && code(j) == expect_code_ && code(j + d) != expect_code_)
            continue;
        // Nor when the later one's header is no header (its unused bytes are not clear) while
        // this one's is: then sample words of this frame form that mark.
        if (clean_header(b + j) && !clean_header(b + j + d))
            continue;
        return j + d;
    }
    return j;
}

bool TTrebo::consistent_start(int32_t j, int32_t n)
{
    if (!mark_at(j, n))
        return false;
    const uint8_t* b = cha->FT_In_Buffer.data() + j;
    if (expect_code_ != 0 && int32_t(b[52] & 0x07) != expect_code_)
        return false;
    return !have_shot_ || next_shot(last_shot_, allz_at(j)) || (have_held_ && next_shot(held_shot_, allz_at(j)));
}

int32_t TTrebo::find_start(int32_t n)
{
    // The alignment that held (the next frame where the last one ended) is taken as it is when
    // its header is the next frame's: mark, channel code and a shot count that continues.
    // Sample words may form a mark a few bytes in; they do not move a start so confirmed.
    start_sure_ = false;
    for (const int32_t j : {kopfoffset, 0}) {
        if (have_shot_ && consistent_start(j, n)) {
            start_sure_ = true;
            return j;
        }
    }
    int32_t s = -1;
    if (mark_at(kopfoffset, n)) {
        s = kopfoffset;
    } else {
        const uint8_t* b = cha->FT_In_Buffer.data();
        const int32_t last = last_start(n);
        for (int32_t j = 0; j <= last; ++j) {
            if (mark_bytes(b + j)) {
                s = j;
                break;
            }
        }
    }
    // A chain of header fields ends at its frame's start; bounded by the header's length.
    for (int i = 0; s >= 0 && i < 16; ++i) {
        const int32_t o = header_owner(s, n);
        if (o == s)
            break;
        s = o;
    }
    // A start whose header does not continue the stream gives way to one that does (bytes
    // before a frame may form a mark with its first bytes).
    if (s >= 0 && have_shot_ && !consistent_start(s, n)) {
        const int32_t last = last_start(n);
        for (int32_t j = 0; j <= last; ++j) {
            if (consistent_start(j, n)) {
                start_sure_ = true;
                return j;
            }
        }
    }
    return s;
}

uint8_t TTrebo::konvert_infobytes(p_paraset pparaset)
{
    auto& row = pparaset->rzeile.headrow;
    row.rt = float(infobyte1 & 0x03);
    row.ioutput = float((infobyte1 >> 2) & 0x07);
    row.igain = float((infobyte1 >> 5) & 0x07);
    const uint8_t code = infobyte2 & 0x07;
    row.reserve[6] = float(code);
    const uint8_t trig = (infobyte2 >> 7) & 0x01;
    pparaset->headarr.triggerset = float(trig);
    if (pparaset->syncpara.schalterset == 1 && hooks)
        hooks->set_trigger_choice(trig);
    return code;
}

bool TTrebo::get_kopf(bool evaluate, int32_t n, p_paraset pparaset)
{
    const int32_t s = find_start(n);
    if (s < 0)
        return false;
    kopfoffset = s;
    if (evaluate) {
        loffset = kopfoffset;
        const uint8_t* b = cha->FT_In_Buffer.data() + kopfoffset;
        auto& row = pparaset->rzeile.headrow;
        row.allz = float(b[0] + b[4] * 256 + b[8] * 65536);
        row.leerz = float(b[12] + b[16] * 256);
        row.adc1 = float(b[24] + b[28] * 256);
        row.adc2 = float(b[32] + b[36] * 256);
        row.ss = float(b[48]);
        pparaset->headarr.sk1 = rnd_div25(b[40]);
        pparaset->headarr.sk2 = rnd_div25(b[44]);
        infobyte1 = b[20];
        infobyte2 = b[52];
        konvert_infobytes(pparaset);
    }
    return true;
}

int32_t TTrebo::konvert2zeile(bool evaluate, int32_t n, int32_t slot, p_paraset pparaset)
{
    if (!get_kopf(evaluate, n, pparaset))
        return -2;
    const int32_t s = kopfoffset;
    const int32_t nw = (n - 64 - s) / 2;
    if (nw <= 0)
        return nw;
    if (slot < 1 || slot > 4)
        return -1;
    const int32_t h = (nw - 1) / 2;
    Arrsingle& in = Tarr->inarr;
    // Within the conversion buffer and the adapter buffer.
    const int64_t room = (int64_t(FT_BufferSize) - s - 64) / 2;
    const int32_t conv = int32_t(std::min<int64_t>({int64_t(2) * (h + 1), int64_t(in.size()), room}));
    const uint8_t* p = cha->FT_In_Buffer.data() + s + 64;
    float* dst = in.data();
    for (int32_t i = 0; i < conv; ++i)
        dst[i] = conv_lo_[p[2 * i]] + conv_hi_[p[2 * i + 1]];

    const int32_t k = std::max<int32_t>(1, pparaset->syncpara.danzkorrfak);
    Arrsingle& d = pparaset->rzeile.data[slot];
    int64_t cnt = (2 * h) / k;
    cnt = std::min<int64_t>(cnt, int64_t(d.size()));
    cnt = std::min<int64_t>(cnt, conv > 0 ? (conv - 1) / k + 1 : 0);
    float* out = d.data();
    if (k == 1) {
        std::copy_n(dst, cnt, out);
    } else {
        for (int64_t i = 0; i < cnt; ++i)
            out[i] = dst[i * k];
    }
    return int32_t(cnt);
}

// ---- the stream on channel A --------------------------------------------------------------------
//
// Bytes of the stream are taken in order into the receive buffer; those read beyond the frame
// just decoded stay at its start for the next frame (carry_). A frame is decoded only once all
// its bytes are there, so every read after it begins where the next frame begins, whatever
// stray bytes or cut frames came before.

void TTrebo::purge_a()
{
    cha->Purge_both();
    drop_stream();
}

void TTrebo::drop_rx()
{
    cha->Purge_USB_Device_Out(); // the receive side
    drop_stream();
}

void TTrebo::drop_stream()
{
    carry_ = 0;
    avail_ = 0;
    // What followed the frame read last is gone: its end can no longer be judged.
    end_open_ = false;
    open_owner_ = EndOwner::none;
    if (line_held_ && held_end_ == 0)
        drop_held("the bytes after it were dropped before they confirmed it");
}

TTrebo::frame_fields TTrebo::fields_at(int32_t j) const
{
    const uint8_t* b = cha->FT_In_Buffer.data() + j;
    return {b[20], b[40], b[44], b[48], uint8_t(b[52] & 0x80)};
}

bool TTrebo::header_follows(int32_t p, int32_t n, uint32_t shot, const frame_fields& f) const
{
    if (!mark_at(p, n))
        return false;
    if (next_shot(shot, allz_at(p)))
        return true;
    const int32_t code = cha->FT_In_Buffer[size_t(p) + 52] & 0x07;
    bool slot_code = false;
    const int32_t nslot = std::clamp<int32_t>(paraset.syncpara.sc_anz, 1, 4);
    for (int32_t j = 1; j <= nslot; ++j)
        slot_code = slot_code || int32_t(qx::Round(paraset.headarr.sc_cha[j])) == code;
    return slot_code && fields_at(p) == f;
}

void TTrebo::judge_open_end(int32_t n, bool got_nothing)
{
    if (!end_open_)
        return;
    if (n >= 63)
        end_verdict_ = header_follows(0, n, open_shot_, open_fields_) ? 1 : -1;
    else if (got_nothing)
        end_verdict_ = 1; // the stream ended cleanly there
    else
        return; // the next frame's header is still arriving
    end_open_ = false;
}

int64_t TTrebo::quiet_micros() const
{
    // The adapter sends what it holds at the latest when its latency timer runs out.
    const int32_t latency = std::max(fadcmode == 1 ? latency_fast : latency_slow, 1);
    return (4 * int64_t(latency) + 2) * 1000;
}

bool TTrebo::await_next(int32_t& n)
{
    const int64_t until = qx::nowMicros() + quiet_micros();
    for (;;) {
        if (cha->Get_USB_Device_QueueStatus() != 0) {
            if (link_gone(cha->ft_err))
                link_lost_ = true;
            return false;
        }
        const int32_t waiting = int32_t(std::min<uint32_t>(cha->FT_Q_Bytes, 0x7FFFFFFF));
        const int64_t now = qx::nowMicros();
        if (n + waiting >= 63 || now >= until) {
            read_more(n, std::min(waiting, std::max(0, 63 - n)));
            return n == 0 && !link_lost_;
        }
        qx::sleepMicros(std::min<int64_t>(500, until - now));
    }
}

bool TTrebo::answer_ends()
{
    int32_t n = carry_;
    carry_ = 0;
    const bool nothing = await_next(n);
    carry_ = n;
    end_open_ = false;
    return nothing || (n >= 63 && header_follows(0, n, open_shot_, open_fields_));
}

void TTrebo::await_held_end()
{
    if (!line_held_ || open_owner_ != EndOwner::held || !end_open_)
        return;
    int32_t n = carry_;
    carry_ = 0;
    const bool got_nothing = await_next(n);
    carry_ = n;
    end_verdict_ = 0;
    judge_open_end(n, got_nothing);
    if (end_verdict_ != 0) {
        held_end_ = end_verdict_;
        open_owner_ = EndOwner::none;
    }
}

void TTrebo::hold_line(bool end_sure, bool count_sure)
{
    if (line_held_)
        drop_held("a later line was held back before it was confirmed");
    held_line_ = paraset;
    line_held_ = true;
    held_end_ = end_sure ? 1 : 0;
    held_count_ = count_sure ? 1 : 0;
}

void TTrebo::drop_held(const char* why)
{
    if (!line_held_)
        return;
    qCInfo(lcDevice) << "shot" << held_line_.rzeile.headrow.allz << "not stored:" << why;
    line_held_ = false;
}

bool TTrebo::shot_fits(uint32_t shot, bool next_known, uint32_t next) const
{
    // The first count of a run stands when the next frame's follows it (a frame left over from
    // elsewhere does not), or when no frame follows at all.
    if (!have_shot_)
        return !next_known || next_shot(shot, next);
    // A count that does not follow the last one is taken only when the frame after it follows
    // it in turn and not the last one (shots lost on the way); one corrupted count is no such
    // run. Nor is a count that the next frame does not follow while it follows the last. A
    // count the next frame repeats stands only as the very next shot (a frame sent twice);
    // after a gap the repeat is the true one.
    const bool step = just_after(last_shot_, shot);
    const bool between =
        !next_known || next_shot(shot, next) || (next == shot && step) || !next_shot(last_shot_, next);
    const bool after = next_shot(last_shot_, shot) || (have_odd_ && next_shot(odd_shot_, shot)) ||
                       (next_known && next_shot(shot, next) && !next_shot(last_shot_, next));
    return after && between;
}

void TTrebo::commit_shot(uint32_t shot, bool fits)
{
    if (fits) {
        last_shot_ = shot;
        have_shot_ = true;
        have_odd_ = false;
    } else {
        odd_shot_ = shot;
        have_odd_ = true;
    }
}

bool TTrebo::take_shot(uint32_t shot, bool next_known, uint32_t next)
{
    if (have_held_) {
        // The count held back is judged now, with this one as its next.
        have_held_ = false;
        const bool fits = shot_fits(held_shot_, true, shot);
        commit_shot(held_shot_, fits);
        if (line_held_ && held_count_ == 0)
            held_count_ = fits ? 1 : -1;
    }
    // A count that skips shots looks the same whether shots were lost or a bit of it flipped
    // upwards, and the first of a run may be one left over from elsewhere; with no next frame
    // read yet (the last of a fetch) it waits for the next one.
    if (fadcmode == 1 && !next_known && (!have_shot_ || !just_after(last_shot_, shot))) {
        held_shot_ = shot;
        have_held_ = true;
        frame_held_ = true;
        return true;
    }
    const bool fits = shot_fits(shot, next_known, next);
    commit_shot(shot, fits);
    return fits;
}

void TTrebo::settle_held()
{
    if (!line_held_ || held_end_ == 0 || held_count_ == 0)
        return;
    if (held_end_ > 0 && held_count_ > 0) {
        Tarr->add_zeile(&held_line_);
        line_held_ = false;
    } else {
        drop_held(held_end_ < 0 ? "the bytes after its last frame are not the next frame's header"
                                : "the frames after it do not follow its count");
    }
}

int32_t TTrebo::read_more(int32_t& n, int32_t count)
{
    if (count <= 0 || n >= int32_t(FT_BufferSize))
        return 0;
    const int32_t got = std::max(0, cha->Read_USB_Device_Buffer(uint32_t(count), uint32_t(n)));
    if (link_gone(cha->FT_IO_Status))
        link_lost_ = true;
    n += got;
    avail_ = std::max<int64_t>(0, avail_ - got);
    return got;
}

void TTrebo::consume(int32_t upto, int32_t n)
{
    upto = std::clamp(upto, 0, n);
    uint8_t* b = cha->FT_In_Buffer.data();
    if (upto < n)
        std::memmove(b, b + upto, size_t(n - upto));
    carry_ = n - upto;
}

bool TTrebo::link_gone(int32_t status)
{
    using namespace qx::ftdi;
    return status == FT_INVALID_HANDLE || status == FT_DEVICE_NOT_FOUND || status == FT_DEVICE_NOT_OPENED ||
           status == FT_IO_ERROR;
}

bool TTrebo::next_shot(uint32_t a, uint32_t b)
{
    const uint32_t d = (b - a) & 0xFFFFFF;
    return d >= 1 && d <= kNextShots;
}

int32_t TTrebo::next_frame_in(int32_t s, int32_t end, int32_t n)
{
    // The next frame's mark, carrying the next shot count, between this frame's header and
    // `end` (a mark of sample bytes carries no such count).
    const uint8_t* b = cha->FT_In_Buffer.data();
    const uint32_t a = allz_at(s);
    const int32_t last = std::min(end, n - 63);
    for (int32_t p = s + 63; p <= last;) {
        const void* hit = std::memchr(b + p + 59, 1, size_t(last - p + 1));
        if (!hit)
            break;
        p = int32_t(static_cast<const uint8_t*>(hit) - b) - 59;
        if (mark_bytes(b + p) && next_shot(a, allz_at(p)))
            return p;
        ++p;
    }
    return -1;
}

int32_t TTrebo::frame_in(int32_t want, int32_t& end)
{
    int32_t n = carry_;
    carry_ = 0;
    end = 0;
    // Whether the stream delivered all that was asked: then the rest of a frame is on its way.
    bool live = true;
    for (int round = 0; round < kMaxRounds; ++round) {
        if (n < want && live && read_more(n, want - n) < want - n)
            live = false;
        // The frame read last ended where these bytes begin; a read that waited its time-out
        // for them and got none found the stream ended there.
        if (round == 0)
            judge_open_end(n, n == 0 && !live && cha->FT_IO_Status == 0 && !link_lost_);
        if (n < 11) {
            consume(0, n); // a frame's first bytes stay for the rest to come
            return -1;
        }
        int32_t s = find_start(n);
        if (s < 0) {
            // No mark: none of these bytes but the last 62 can begin a frame. Those stay, and
            // while the stream goes on, the search goes on behind them.
            consume(std::max(0, n - 62), n);
            n = carry_;
            carry_ = 0;
            if (live)
                continue;
            carry_ = n;
            return n;
        }
        if (have_shot_ && !start_sure_ && live) {
            // A start that does not continue the stream: the frame that does may follow in the
            // bytes waiting (this one lost its mark, or sample words formed one).
            if (avail_ < want)
                avail_ = queue_bytes();
            read_more(n, int32_t(std::min<int64_t>(avail_, want)));
            for (int32_t j = 0; j <= last_start(n); ++j) {
                if (consistent_start(j, n)) {
                    s = j;
                    start_sure_ = true;
                    break;
                }
            }
        }
        // All of the frame; a header field taken for a mark gives way to its frame's start.
        for (int i = 0; i < 16; ++i) {
            if (live && n < s + want && read_more(n, s + want - n) < s + want - n)
                live = false;
            if (start_sure_)
                break;
            const int32_t o = header_owner(s, n);
            if (o == s)
                break;
            s = o;
        }
        if (n < s + want && !live) {
            // A frame still arriving: kept whole at the buffer's start for a later read.
            consume(s, n);
            kopfoffset = 0;
            end = -1;
            return carry_;
        }
        kopfoffset = s;
        // And the next frame's start, when it is waiting already.
        const int32_t need = s + want + 63 - n;
        if (live && need > 0) {
            if (avail_ < need)
                avail_ = queue_bytes();
            if (avail_ >= need)
                read_more(n, need);
        }
        // The next frame begins right after this one, or inside it when this one was cut.
        // (A mark where the next frame should begin is its own only with the next shot count:
        // sample words of a frame cut short may form one.)
        int32_t next = std::min(n, s + want);
        if (!mark_at(s + want, n) || !next_shot(allz_at(s), allz_at(s + want))) {
            const int32_t p = next_frame_in(s, s + want - 1, n);
            if (p >= 0)
                next = p;
        }
        // (Cut short, it is no frame; the next read starts on the next one.)
        end = next;
        return n;
    }
    carry_ = n;
    return n;
}

int32_t TTrebo::hole_usbdata(int32_t slot, int32_t depth)
{
    (void)depth;
    const auto& sp = paraset.syncpara;
    int32_t result = -1;
    const int32_t want = int32_t(sp.getbyte) + foverbyte;
    expect_code_ = slot >= 1 && slot <= 4 ? int32_t(qx::Round(paraset.headarr.sc_cha[slot])) : 0;
    prev_end_ = 0;
    for (int reread = 0;; ++reread) {
        kopfoffset = loffset;
        frame_odd_ = false;
        frame_held_ = false;
        frame_end_ = FrameEnd::broken;
        end_verdict_ = 0;
        int32_t end = 0;
        const int32_t n = frame_in(want, end);
        // The end of the frame before, judged by these bytes (by the first read only: a frame
        // read again for its channel code is no data).
        if (reread == 0)
            prev_end_ = end_verdict_;
        if (link_lost_) {
            // The adapter is gone: the bytes of the frame it was sending are no frame.
            drop_stream();
            return -1;
        }
        if (n < 11)
            return -1;
        if (end == 0)
            return -2; // no frame start in the bytes read
        if (end < 0) {
            // A frame still arriving: decoded as far as it came, taken whole by a later read.
            result = konvert2zeile(true, n, slot, &paraset);
            return std::min(result, int32_t(sp.danz) - 1);
        }
        // A frame that ends before its length (the next one began early) lacks bytes somewhere:
        // its trailing bytes are not taken for samples, and it is not whole.
        const int32_t s = kopfoffset;
        const bool full = end - s >= want;
        const int32_t stop = full ? std::min(n, s + want) : std::max(s, end - foverbyte);
        result = konvert2zeile(true, stop, slot, &paraset);
        if (!full)
            result = std::min(result, int32_t(sp.danz) - 1);
        // A frame of its whole length is data only when its end is confirmed: the next frame's
        // header lies there, or (nothing after it yet) the next read shows it.
        const uint32_t shot = allz_at(s);
        const frame_fields fields = fields_at(s);
        if (full && kopfoffset == s)
            frame_end_ = n < end + 63 ? FrameEnd::open
                                      : header_follows(end, n, shot, fields) ? FrameEnd::sure : FrameEnd::broken;
        const bool next_known = frame_end_ == FrameEnd::sure;
        const uint32_t next = next_known ? allz_at(end) : 0;
        consume(end, n);
        if (frame_end_ == FrameEnd::open) {
            end_open_ = true;
            open_shot_ = shot;
            open_fields_ = fields;
        }
        if (result <= 0)
            return result;
        frame_shot_ = shot;
        // Nor is its count taken when its end is not the next frame's start.
        frame_odd_ = frame_end_ == FrameEnd::broken || !take_shot(shot, next_known, next);
        if (!correct_reading || reread >= kMaxRereads || slot < 1 || slot > 4)
            return result;
        if (qx::Round(paraset.headarr.sc_cha[slot]) == qx::Round(paraset.rzeile.headrow.reserve[6]))
            return result;
    }
}

int32_t TTrebo::queue_bytes()
{
    if (cha->Get_USB_Device_QueueStatus() != 0)
        return 0;
    return int32_t(std::min<uint32_t>(cha->FT_Q_Bytes, 0x7FFFFFFF));
}

int32_t TTrebo::hole_Data(bool onlylast)
{
    (void)onlylast; // the fetch reads the same either way
    auto& row = paraset.rzeile.headrow;
    const auto& sp = paraset.syncpara;
    row.allz = -1;
    rb1 = rb2 = 0;
    runza += 1;
    runtime = runtimer->lz();
    int32_t result = -1;
    const int32_t nslot = std::clamp<int32_t>(sp.sc_anz, 1, 4);

    switch (fadcmode) {
    case 0:
        result = Tarr->load_zeile(&paraset);
        if (result < 0)
            row.allz = -1; // a row read only in part is not stored
        Tarr->add_zeile(&paraset);
        break;
    case 1: {
        rb1 = rb2 = queue_bytes();
        avail_ = rb1;
        row.runtime = float(runtime);
        syncloops = 0;
        const int64_t cycle = int64_t(nslot) * (int64_t(sp.getbyte) + foverbyte);
        // Only the cycles waiting now: a device that keeps sending cannot hold the fetch.
        const int64_t maxloops = std::max<int64_t>(1, cycle > 0 ? (int64_t(rb1) + carry_) / cycle : 1);
        do {
            // A line holds one whole frame per slot, all of one cycle (counts following each
            // other, slot 1 first), each ending where the next frame's header begins, or it is
            // not stored. The last frame's end is often judged only by the next read: the line
            // waits for it (held back), as it does for a count that skips shots.
            bool whole = true;
            uint32_t first = 0;
            const auto frame = [&](int32_t slot) {
                const int32_t r = hole_usbdata(slot, 0);
                if (open_owner_ == EndOwner::line) {
                    whole = whole && prev_end_ > 0;
                    if (!end_open_)
                        open_owner_ = EndOwner::none;
                } else if (open_owner_ == EndOwner::held && prev_end_ != 0) {
                    held_end_ = prev_end_;
                    open_owner_ = EndOwner::none;
                }
                settle_held(); // the line before goes first
                whole = whole && r >= sp.danz && !frame_odd_;
                if (frame_end_ == FrameEnd::open)
                    open_owner_ = EndOwner::line;
                if (slot == 1)
                    first = frame_shot_;
                else
                    whole = whole && frame_shot_ == ((first + uint32_t(slot - 1)) & 0xFFFFFF);
                result = std::max(result, r);
                if (result > 0)
                    testz += 1;
            };
            // A frame that is no data ends the line: the next frame read is taken for slot 1
            // again, so that the cycle after it is read whole.
            for (int32_t slot = 1; slot <= nslot && whole; ++slot)
                frame(slot);
            if (readonemore && whole) {
                readonemore = false;
                frame(nslot);
            }
            if (!whole)
                row.allz = -1;
            const bool open_last = open_owner_ == EndOwner::line;
            if (whole && (open_last || frame_held_)) {
                hold_line(!open_last, !frame_held_);
                if (open_last)
                    open_owner_ = EndOwner::held;
            } else {
                if (open_last)
                    open_owner_ = EndOwner::none;
                Tarr->add_zeile(&paraset);
            }
            rb2 = queue_bytes();
            syncloops += 1;
        } while (int64_t(rb2) + carry_ >= cycle && syncloops < maxloops && !link_lost_);
        // Nothing waits behind the last frame: the next frame's header, or no byte within the
        // quiet time (the stream paused there), judges it now, so that a triggered run's last
        // shot is stored with this fetch and not with the next trigger.
        if (rb2 == 0 && carry_ < 63 && !link_lost_) {
            await_held_end();
            settle_held();
        }
        break;
    }
    case 2: {
        rb1 = queue_bytes();
        avail_ = 0;
        bool whole = true;
        // A frame is the whole answer to its request (or the first of the double shot's two):
        // its end is confirmed by the other's header, or by nothing following it.
        const auto frame = [&](int32_t slot, bool last) {
            const int32_t r = hole_usbdata(slot, 0);
            if (open_owner_ == EndOwner::line) {
                whole = whole && prev_end_ > 0;
                open_owner_ = EndOwner::none;
            }
            whole = whole && r >= sp.danz && frame_end_ != FrameEnd::broken;
            if (frame_end_ == FrameEnd::open) {
                if (last)
                    whole = answer_ends() && whole;
                else
                    open_owner_ = EndOwner::line;
            }
            result = std::max(result, r);
        };
        // The frames of a request are the only ones the device sends: what waits before it
        // (left over from an earlier request, or garbage) is dropped, so that a line never
        // holds an older shot than the one asked for.
        if (hooks && hooks->double_shot()) {
            drop_rx();
            async_request(5);
            rb1 = queue_bytes();
            frame(1, false);
            frame(2, true);
        } else {
            for (int32_t slot = 1; slot <= nslot; ++slot) {
                drop_rx();
                async_request(int32_t(qx::Round(paraset.headarr.sc_cha[slot])));
                frame(slot, true);
            }
        }
        end_open_ = false;
        open_owner_ = EndOwner::none;
        rb2 = queue_bytes();
        // A line holds one whole frame per slot, or it is not stored.
        if (whole) {
            row.allz = float(runza);
            row.leerz = 0;
            row.runtime = float(runtime);
        } else {
            row.allz = -1;
        }
        Tarr->add_zeile(&paraset);
        break;
    }
    default:
        break;
    }
    if (link_lost_) {
        // Pulled out (or failing for good): nothing of this fetch is data, and the link counts
        // as closed, so that the measuring step reports no data and opens it again. Channel B
        // stays open for the controller's stop.
        link_lost_ = false;
        row.allz = -1;
        result = -1;
        are_open = false;
        cha->close();
        drop_stream();
        ferr = -1000;
        fire();
    }
    if (fadcmode == 1 || fadcmode == 2)
        note_adapter_errors(false);
    if (hooks && hooks->window_visible())
        hooks->messung_anzeigen(result);
    return result;
}

void TTrebo::note_adapter_errors(bool now)
{
    if (!cha->is_open())
        return;
    const FT_LINE_ERRORS e = cha->line_errors();
    const uint64_t o = cha->reader_overruns();
    if (e.total() < logged_errors_.total() || o < logged_overruns_) {
        // Counts of a channel opened anew.
        logged_errors_ = FT_LINE_ERRORS {};
        logged_overruns_ = 0;
    }
    if (e.total() == logged_errors_.total() && o == logged_overruns_)
        return;
    const int64_t t = qx::nowMicros();
    if (!now && t - logged_at_ < 1000000)
        return;
    qCWarning(lcDevice).nospace() << "echoscope data channel: the adapter reported errors in "
                                  << e.total() - logged_errors_.total() << " more packets (overrun "
                                  << e.overrun - logged_errors_.overrun << ", parity " << e.parity - logged_errors_.parity
                                  << ", framing " << e.framing - logged_errors_.framing << "), its reader was full "
                                  << o - logged_overruns_ << " more times; frames of that time may be lost (since the "
                                  << "channel was opened: " << e.total() << " packets, " << o << " times)";
    logged_errors_ = e;
    logged_overruns_ = o;
    logged_at_ = t;
}

// ---- information --------------------------------------------------------------------------------

int32_t TTrebo::get_infos()
{
    auto& p = paraset;
    if (p.syncpara.schalterset == 0) {
        // The PC sets the values: the headers follow the parameters.
        p.rzeile.headrow.rt = p.syncpara.rt;
        p.rzeile.headrow.igain = p.syncpara.igain;
        p.rzeile.headrow.ioutput = p.syncpara.itrans;
        p.headarr.triggerset = p.syncpara.triggerset;
    }
    // With the device's knobs in charge, values read from frame headers change only when the
    // frames of a second fetch carry them too: one corrupted header is no change of a knob (and
    // restarts nothing).
    const auto knobs = [](const r_paraset& q) {
        const auto& row = q.rzeile.headrow;
        return std::array<float, 7> {row.rt, row.igain, row.ioutput, row.ss, q.headarr.triggerset, q.headarr.sk1,
                                     q.headarr.sk2};
    };
    const auto now = knobs(p);
    const bool seen = knob_pending_ && now == pending_knobs_;
    knob_pending_ = false;
    if (p.syncpara.schalterset == 1 && fadcmode != 0 && !knobs_asked_ && !seen && now != knobs(last_paraset)) {
        knob_pending_ = true;
        pending_knobs_ = now;
        auto& row = p.rzeile.headrow;
        const auto& was = last_paraset.rzeile.headrow;
        row.rt = was.rt, row.igain = was.igain, row.ioutput = was.ioutput, row.ss = was.ss;
        p.headarr.triggerset = last_paraset.headarr.triggerset;
        p.headarr.sk1 = last_paraset.headarr.sk1;
        p.headarr.sk2 = last_paraset.headarr.sk2;
        if (hooks)
            hooks->set_trigger_choice(uint8_t(qx::Round(p.headarr.triggerset)));
    }
    const int32_t r = Tarr->check_paraset(&paraset, &last_paraset, Tarr->simul);
    last_paraset.headarr = paraset.headarr;
    last_paraset.rzeile.headrow = paraset.rzeile.headrow;
    return r;
}

std::string TTrebo::errstr(int32_t nr)
{
    switch (nr) {
    case 0: return "ok";
    case 10: return "error set USB parameters";
    case 11: return "MC not in loop";
    case 101: return "send parameter: error sending 12bytes";
    case 102: return "send parameter: wrong answer to 12bytes";
    case 103: return "after send parameter: ftdi fifo not in sync mode";
    case 110: return "send command: error sending 1 byte";
    case 111: return "send command: wrong answer to 1 byte";
    case -1000: return "usb closed";
    case -4: return "USB not open\rmaybe no or wrong adapter found\r(please also check inistring)";
    case -3: return "USB not init";
    case -2: return "after destroy";
    case -1: return "after create";
    default: return "";
    }
}

std::string TTrebo::sk_text(int32_t v)
{
    switch (v) {
    case 0: return "unknown";
    case 1: return "1 MHz";
    case 2: return "2 MHz";
    case 3: return "4 MHz";
    case 10: return "no probe";
    default: return "?";
    }
}

float TTrebo::get_sps(int32_t index)
{
    switch (index) {
    case 1: return 5e7f;
    case 2: return 2.5e7f;
    case 3: return 1e7f;
    default: return 1e8f;
    }
}

void TTrebo::set_ss()
{
    ss_values = {{255, 500.0f}, {204, 400.0f}, {154, 302.0f}, {153, 300.0f}, {152, 298.0f}, {87, 170.6f},
                 {86, 168.6f},  {85, 166.7f},  {49, 96.1f},   {48, 94.1f},   {47, 92.2f},   {28, 54.9f},
                 {27, 52.9f},   {26, 51.0f},   {16, 31.4f},   {15, 29.4f},   {14, 27.5f},   {10, 19.6f},
                 {9, 17.6f},    {8, 15.7f},    {7, 13.7f},    {6, 11.8f},    {1, 2.0f},     {0, 0.0f}};
}

int32_t TTrebo::ss_convert(int32_t digit) const
{
    if (digit > 255)
        return 0;
    int idx = -1;
    for (size_t i = 1; i < ss_values.size(); ++i)
        if (ss_values[i - 1].first >= float(digit) && float(digit) >= ss_values[i].first)
            idx = int(i);
    if (idx < 0)
        return 0;
    const auto& lo = ss_values[size_t(idx - 1)];
    const auto& hi = ss_values[size_t(idx)];
    const double dd = double(hi.first) - double(lo.first);
    if (dd == 0)
        return 0;
    const double b = (double(hi.second) - double(lo.second)) / dd;
    if (b == 0)
        return 0;
    return int32_t(qx::Round(double(lo.second) + b * (digit - double(lo.first))));
}
