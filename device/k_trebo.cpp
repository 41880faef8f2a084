/*
 * Creates and destroys the one echoscope object behind the global trebo pointer and carries its
 * exchanges over two adapter channels, cha and chb. Commands and parameter blocks go out on
 * channel B one write at a time, and answers are read byte by byte, each bit-reversed through
 * spiegeltab, within a time-out and a poll limit. open_usb opens both channels and configures them
 * through set_usbpara, and it sets the simulation flag whenever the link stays down. close_usb and
 * recycle tear the link down or cycle its ports. link_waits makes every exchange started by a
 * handler fail while another waits on either channel.
 */
#include "k_trebo.h"
#include "k_waitnotice.h"
#include "k_trebo_detail.h"
#include "device_log.h"

#include <algorithm>

#include <QMessageBox>
#include <QPointer>

#include "qx_application.h"
#include "qx_clock.h"
#include "qx_dialogs.h"
#include "qx_rtl.h"

// The echoscope object: its life, the command channel (channel B), the link and the
// information texts. The controller's states and modes are in k_trebo_states.cpp, the frame
// stream of channel A in k_trebo_frames.cpp.

using namespace qx::ftdi;
using trebo_detail::sleep_ms;

namespace {

// Upper bound of single-byte reads while waiting for one answer: with a read time-out of 0
// (or a clock that does not move) the time-out alone would never end the wait.
constexpr int kMaxPolls = 1000;

// Bit i of b becomes bit 7-i, so each entry is its index with the bit order reversed: 0x01 gives
// 0x80, 0x03 gives 0xC0.
std::array<uint8_t, 256> make_spiegeltab()
{
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
        uint8_t r = 0;
        for (int i = 0; i < 8; ++i)
            if (b & (1 << i))
                r |= uint8_t(0x80u >> i);
        t[size_t(b)] = r;
    }
    return t;
}

// One non-modal box is kept across calls, and QPointer turns null if the box is deleted elsewhere.
// Showing again reuses the existing box with its first text; hiding deletes it later, so the next
// show builds a new box with the new text.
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

} // namespace

const std::array<uint8_t, 256> spiegeltab = make_spiegeltab();
uint8_t spiegel(uint8_t b) { return spiegeltab[b]; }

int32_t testz = 0;
int32_t syncloops = 0;
TTrebo* trebo = nullptr;

namespace {
// The echoscope object that `trebo` points to, from trebo_create to trebo_free.
std::unique_ptr<TTrebo> echoscope;
} // namespace

// Any earlier object is destroyed first, so at most one exists and trebo points at it or is null.
TTrebo* trebo_create()
{
    trebo_free();
    echoscope = std::make_unique<TTrebo>();
    trebo = echoscope.get();
    return trebo;
}

void trebo_free()
{
    // Resetting the owner runs the destructor while trebo is still set.
    echoscope.reset();
    trebo = nullptr;
}

// Shared by all objects; recycle calls it only when set, so assigning an empty function turns the
// notice off.
std::function<void(bool, const QString&)> TTrebo::recycle_notice = default_recycle_notice;

QX_CLASS_IMPL(TTrebo, qx::Component, [](auto&) {})

// ---- life --------------------------------------------------------------------------------------

TTrebo::TTrebo(qx::Component* AOwner) : qx::Component(AOwner)
{
    // Tarr keeps a raw pointer to rb1, a member of this object.
    Tarr = std::make_unique<TRorerurr>();
    Tarr->prb1 = &rb1;
    touttimer = std::make_unique<vq::o_timer>();
    runtimer = std::make_unique<vq::o_timer>();
    cha = std::make_unique<Tusb>(AOwner);
    chb = std::make_unique<Tusb>(AOwner);
    // init uses both channels, so it follows their creation.
    init("RORERU", "VURUVO");
    set_ss();
    // Uses the current f_inverted; set_inverted rebuilds the tables when that changes.
    build_tables();
    // A line held back at the end of a run or scan line goes to that line's ring, before the
    // ring is set up for the next.
    Tarr->before_init = [this] {
        // before_init captures this; the destructor clears it before anything else is torn down.
        settle_line_end();
        close_line();
    };
}

TTrebo::~TTrebo()
{
    // Cleared first because the callback captures this. The channels are closed before their
    // objects go, and ferr ends as destroyed.
    if (Tarr)
        Tarr->before_init = nullptr;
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
    ferr = trebo_err::destroyed;
}

void TTrebo::set_inverted(int v)
{
    // Any negative value means inverted (-1); anything else, zero included, means 1.
    f_inverted = v < 0 ? -1 : 1;
    build_tables();
}

void TTrebo::build_tables()
{
    // raw = rev(b0) + (rev(b1) & 0x3F) * 256; value = (raw / 8192 - 1) * inverted, split into
    // two exact parts so that the sum is exact in float.
    const float inv = float(f_inverted);
    // Bytes b0 = 0x01 and b1 = 0x00 reverse to 128 and 0, so raw is 128 and the value is 128/8192
    // - 1 = -0.984375; conv_lo_[1] = 0.015625 and conv_hi_[0] = -1 sum to exactly that.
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
    // Kept so that open_usb can refuse to open when either string is empty.
    inistrA = strA;
    inistrb = strB;
    cha->init(strA);
    chb->init(strB);
}

// ---- byte exchange on channel B -----------------------------------------------------------------

bool TTrebo::link_waits() const { return cha->waiting_answer() || chb->waiting_answer(); }

// Returns the first answer byte, bit-reversed. It returns -1 when another exchange waits or the
// write fails, which also marks the link closed. It returns 0 when no byte came before a read
// error, the time-out or kMaxPolls reads.
int32_t TTrebo::send_frage(uint8_t b)
{
    if (link_waits())
        return -1; // a handler run while another exchange waits: nothing goes in between
    Tusb& c = *chb;
    c.Purge_USB_Device_Out(); // receive side
    c.FT_In_Buffer[0] = 0;
    c.FT_Out_Buffer[0] = b;
    if (c.Write_USB_Device_Buffer(1) != 1) {
        are_open = false;
        ferr = trebo_err::command_send;
        return -1;
    }
    // Started after the write, so the time-out covers only the wait for the answer.
    touttimer->init(trebo_tout);
    for (int i = 0; i < kMaxPolls; ++i) {
        if (c.Read_USB_Device_Answer(1) >= 1)
            return spiegeltab[c.FT_In_Buffer[0]];
        if (c.FT_IO_Status != 0 || touttimer->over_cont())
            break;
    }
    return 0;
}

// Unlike send_frage, keeps reading until a byte reverses to the command itself and returns the
// last byte seen: b on success, 0 if nothing came, -1 as in send_frage. Answers reversing to 0x05
// and then 0x12, for command 0x12, return 0x12 after two reads.
int32_t TTrebo::send_befehl(uint8_t b)
{
    if (link_waits())
        return -1;
    Tusb& c = *chb;
    c.Purge_USB_Device_Out();
    c.FT_In_Buffer[0] = 0;
    c.FT_Out_Buffer[0] = b;
    if (c.Write_USB_Device_Buffer(1) != 1) {
        are_open = false;
        ferr = trebo_err::command_send;
        return -1;
    }
    int32_t last = 0;
    touttimer->init(trebo_tout);
    for (int i = 0; i < kMaxPolls; ++i) {
        if (c.Read_USB_Device_Answer(1) >= 1) {
            last = spiegeltab[c.FT_In_Buffer[0]];
            if (last == b)
                break;
        } else if (c.FT_IO_Status != 0) {
            break;
        }
        // Checked after every read, including ones that returned a byte that did not match.
        if (touttimer->over_cont())
            break;
    }
    return last;
}

// Returns the outcome and stores it in ferr: 0; para_send when refused or when the block was not
// fully written, which also marks the link closed; or para_answer when the echo of cmd never
// arrived. Both channels are purged at the end whatever the outcome.
int32_t TTrebo::sendpara(uint8_t cmd)
{
    if (link_waits())
        return ferr = trebo_err::para_send;
    ferr = 0;
    Tusb& c = *chb;
    c.Purge_USB_Device_Out();
    std::fill(c.FT_Out_Buffer.begin(), c.FT_Out_Buffer.end(), uint8_t(0));
    const auto blk = build_parablock(cmd, bytepara);
    std::copy(blk.begin(), blk.end(), c.FT_Out_Buffer.begin());
    if (c.Write_USB_Device_Buffer(uint32_t(blk.size())) < int32_t(blk.size())) {
        are_open = false;
        ferr = trebo_err::para_send;
    }
    qx::sleepMicros(1000);
    if (ferr == 0) {
        bool echo = false;
        touttimer->init(trebo_paratout);
        // Stops on the first byte that reverses to cmd; other bytes are skipped until the
        // time-out, a read error or kMaxPolls reads.
        for (int i = 0; i < kMaxPolls && !echo; ++i) {
            if (c.Read_USB_Device_Answer(1) >= 1)
                echo = spiegeltab[c.FT_In_Buffer[0]] == cmd;
            else if (c.FT_IO_Status != 0)
                break;
            if (!echo && touttimer->over_cont())
                break;
        }
        if (!echo)
            ferr = trebo_err::para_answer;
    }
    chb->Purge_both();
    purge_a();
    qCDebug(lcDevice) << "parameter block" << cmd << "sent, error" << ferr;
    return ferr;
}

// ---- link ---------------------------------------------------------------------------------------

void TTrebo::pause_ms(int64_t ms)
{
    // Sleeps in slices of at most kReadWaitSliceMicros and handles messages after each one. Both
    // channels are guarded meanwhile, cha by an explicit pair and chb inside events_while_waiting,
    // so a handler cannot start an exchange and a close waits for the slice to end. A ms of 0 or
    // less returns at once.
    const int64_t end = qx::nowMicros() + ms * 1000;
    for (int64_t now = qx::nowMicros(); now < end; now = qx::nowMicros()) {
        qx::sleepMicros(std::min(end - now, qx::ftdi::kReadWaitSliceMicros));
        cha->begin_wait();
        chb->events_while_waiting();
        cha->end_wait();
    }
}

// Returns a sum of failed steps: 2 time-outs, 4 bit mode, 8 latency, 16 transfer sizes, 32 flow
// control, so a failing latency and flow control give 40. A closed channel gives 1. Purges and
// buffer clearing are not counted.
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
    // A negative time-out becomes 0; below, latency is clamped to 0..255 to fit its byte.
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
    // drop_stream runs only when channel A is configured.
    if (&ch == cha.get())
        drop_stream();
    std::fill(ch.FT_In_Buffer.begin(), ch.FT_In_Buffer.end(), uint8_t(0));
    std::fill(ch.FT_Out_Buffer.begin(), ch.FT_Out_Buffer.end(), uint8_t(0));
    sleep_ms(1);
    return e;
}

int32_t TTrebo::set_usbpara(int32_t timeout, int32_t latency)
{
    // A refused call returns before fire, so listeners are not told.
    if (link_waits())
        return ferr = trebo_err::usb_para; // the link stays as it is

    // Both channels are configured even when the first fails; any failure marks the link closed.
    const int32_t ea = set_it(*cha, timeout, latency);
    const int32_t eb = set_it(*chb, timeout, latency);
    if (ea != 0 || eb != 0) {
        ferr = trebo_err::usb_para;
        are_open = false;
    } else {
        ferr = 0;
    }
    fire();
    return ferr;
}

bool TTrebo::open_usb()
{
    const device_wait::Scope busy(QStringLiteral("connecting to the echoscope"));
    // The open sequence runs again once when configuring the adapter failed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (inistrA.empty() || inistrb.empty()) {
            close_usb();
            ferr = trebo_err::not_init;
            qx::showMessage(QStringLiteral("USB init string not set"));
            break;
        }
        // With the link already marked open, only a closed channel is reopened; otherwise A is
        // opened first and B only if A opened.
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
        ferr = are_open ? 0 : trebo_err::not_open;
        if (!are_open)
            break;
        // set_usbpara clears are_open on failure, which is what the next check tests.
        set_usbpara(timeouts_slow, latency_slow);
        if (are_open)
            break;
    }
    if (are_open) {
        chb->Purge_both();
        purge_a();
        // The versions are asked only when still unknown, not already being asked, and with
        // mc2loop_depth_ at zero; versions_pending_ blocks re-entry while get_MCversions runs.
        if (adcversionstr.empty() && !versions_pending_ && mc2loop_depth_ == 0) {
            versions_pending_ = true;
            get_MCversions();
            versions_pending_ = false;
        }
    }
    fire();
    // Set whenever open_usb ends without an open link.
    Tarr->simul = !are_open;
    qCDebug(lcDevice) << (are_open ? "echoscope link open" : "echoscope link not open, error") << ferr;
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
    // Set after fire, so listeners called by fire still see the previous error code.
    ferr = trebo_err::usb_closed;
    qCDebug(lcDevice) << "echoscope link closed";
}

void TTrebo::recycle()
{
    // Opens the link if it is closed, cycles both ports, and pauses two seconds with messages
    // handled and both channels guarded. Then it opens again, with the notice shown only during
    // these steps.
    const device_wait::Scope busy(QStringLiteral("resetting the echoscope's adapter"));
    if (recycle_notice)
        recycle_notice(true, QStringLiteral("reset MC\rmoment please"));
    // Lets the notice be drawn before the adapter calls start.
    qx::processMessages();
    if (!are_open)
        open_usb();
    cha->Cycle_USB_Port();
    chb->Cycle_USB_Port();
    pause_ms(2000);
    if (recycle_notice)
        recycle_notice(false, QString());
    fire();
    open_usb();
}

// ---- information --------------------------------------------------------------------------------

int32_t TTrebo::get_infos()
{
    // With the knobs in charge (schalterset 1) and fadcmode non-zero, a change in the seven header
    // values against last_paraset is held back once: the old values are restored and the new set
    // remembered. It passes only if the next call sees the same set again. For example, rt going
    // from 10 to 12 is reverted once, and passes on the next fetch that still shows 12.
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
        return std::array<float, 7>{row.rt,        row.igain,    row.ioutput, row.ss, q.headarr.triggerset,
                                    q.headarr.sk1, q.headarr.sk2};
    };
    const auto now = knobs(p);
    // seen is taken before knob_pending_ is cleared, so a held set lasts one call only; a
    // different set on the next call is held back anew.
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
    // Only the two header parts are copied after the check, so each check compares against the
    // headers of the previous call.
    last_paraset.headarr = paraset.headarr;
    last_paraset.rzeile.headrow = paraset.rzeile.headrow;
    return r;
}

std::string TTrebo::errstr(int32_t nr)
{
    // Unknown numbers give an empty string; \r separates the lines of the longer texts.
    switch (nr) {
    case 0: return "ok";
    case trebo_err::usb_para: return "error set USB parameters";
    case trebo_err::not_in_loop: return "MC not in loop";
    case trebo_err::para_send: return "send parameter: error sending 12bytes";
    case trebo_err::para_answer: return "send parameter: wrong answer to 12bytes";
    case trebo_err::fifo_not_sync: return "after send parameter: ftdi fifo not in sync mode";
    case trebo_err::command_send: return "send command: error sending 1 byte";
    case trebo_err::command_answer: return "send command: wrong answer to 1 byte";
    case trebo_err::usb_closed: return "usb closed";
    case trebo_err::not_open: return "USB not open\rmaybe no or wrong adapter found\r(please also check inistring)";
    case trebo_err::not_init: return "USB not init";
    case trebo_err::destroyed: return "after destroy";
    case trebo_err::created: return "after create";
    default: return "";
    }
}

std::string TTrebo::sk_text(int32_t v)
{
    // Code 3 reads 4 MHz; codes 4 to 9 and any other unlisted value give "?".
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
    // Samples per second for a rate index; 0 and any unlisted index give 1e8.
    switch (index) {
    case 1: return 5e7f;
    case 2: return 2.5e7f;
    case 3: return 1e7f;
    default: return 1e8f;
    }
}

void TTrebo::set_ss()
{
    // Pairs of a digit and its value, ordered by falling digit; ss_convert depends on that order
    // to find the bracketing pair.
    ss_values = {{255, 500.0f}, {204, 400.0f}, {154, 302.0f}, {153, 300.0f}, {152, 298.0f}, {87, 170.6f},
                 {86, 168.6f},  {85, 166.7f},  {49, 96.1f},   {48, 94.1f},   {47, 92.2f},   {28, 54.9f},
                 {27, 52.9f},   {26, 51.0f},   {16, 31.4f},   {15, 29.4f},   {14, 27.5f},   {10, 19.6f},
                 {9, 17.6f},    {8, 15.7f},    {7, 13.7f},    {6, 11.8f},    {1, 2.0f},     {0, 0.0f}};
}

int32_t TTrebo::ss_convert(int32_t digit) const
{
    // Interpolates linearly between the bracketing pairs, and the last matching pair wins. Digit
    // 100 falls between (152, 298) and (87, 170.6): the slope is 1.96, giving 298 - 1.96 × 52 =
    // 196.08, rounded to 196. Digits above 255 or below 0 give 0.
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
    // Equal neighbouring digits or values would give a zero divisor or slope; both return 0.
    if (dd == 0)
        return 0;
    const double b = (double(hi.second) - double(lo.second)) / dd;
    if (b == 0)
        return 0;
    return int32_t(qx::Round(double(lo.second) + b * (digit - double(lo.first))));
}
