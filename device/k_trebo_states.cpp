/*
 * Drives the echoscope controller between its states over the USB link. get_MCstatus asks which
 * state the controller is in, try2loop sends the leave commands for that state, and MC2loop
 * repeats them with stronger measures until the controller answers as being in its loop. Versions
 * and infos are read only from the loop. start_adc sets up the parameters, picks a mode (0 replay,
 * 1 sync, 2 async, 3 async with a channel request), resets the per-stream flags and starts the
 * mode; stop_adc leaves it through stop_sync or stop_async. All of these share MCstatus and ferr
 * as the last known state and error.
 */
#include "k_trebo.h"
#include "k_trebo_detail.h"
#include "k_waitnotice.h"
#include "device_log.h"

#include <algorithm>
#include <optional>

#include "qx_clock.h"
#include "qx_rtl.h"
#include "vq_file.h"

// The echoscope controller's states: the status query, the way back into its idle loop
// (MC2loop), versions and infos read there, and the acquisition modes that leave it and return.

using namespace qx::ftdi;
using trebo_detail::rnd_div25;
using trebo_detail::sleep_ms;

// ---- controller states --------------------------------------------------------------------------

TTrebostatus TTrebo::get_MCstatus()
{
    // Reset first, so any answer other than the three known status codes, an error included,
    // leaves the state as mcnone.
    MCstatus = mcnone;
    switch (send_frage(trebo_wire::status_query)) {
    case trebo_wire::status_loop: MCstatus = mcloop; break;
    case trebo_wire::status_async: MCstatus = mcasync; break;
    case trebo_wire::status_sync: MCstatus = mcsync; break;
    default: break;
    }
    return MCstatus;
}

bool TTrebo::get_MCversions()
{
    MC2loop();
    if (get_MCstatus() != mcloop)
        return false;
    // Versions arrive in tenths: an answer of 23 becomes "2.3".
    auto text = [](int32_t v) { return std::to_string(v / 10) + "." + std::to_string(v % 10); };
    const int32_t a = send_frage(35);
    // A negative answer keeps the previous version and string.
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
    // The cached MCstatus is checked here, while get_MCversions queries the status again.
    if (MCstatus != mcloop)
        return false;
    int32_t v = send_frage(36);
    // Only -1 counts as no answer here, and each unanswered value keeps its previous contents.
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

// The link counts as up only when MC2loop reaches the loop, which may reopen or reset the adapter
// on the way.
bool TTrebo::connected() { return MC2loop() == 0; }

void TTrebo::try2loop()
{
    // From an unknown state both leave commands are sent: 6 ends sync mode and 4 ends async mode,
    // as in stop_sync and stop_async. The status is then read again, so callers see the new
    // MCstatus.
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
    if (link_waits())
        return ferr = trebo_err::not_in_loop; // another exchange waits: no recovery from inside it
    ++mc2loop_depth_;
    // Recovery escalates in stages, each run only if the last left the controller outside its
    // loop: three plain tries, two more with slow timeouts and latency, a reopen with purged
    // buffers and one more try, then a USB port cycle with a 500 ms pause and one direct status
    // query.
    for (int i = 0; i < 3; ++i) {
        try2loop();
        if (MCstatus == mcloop)
            break;
    }
    // The controller did not come back to its loop at once: the set-up and the link again.
    std::optional<device_wait::Scope> retry;
    // The optional scope keeps the wait notice up until the function returns.
    if (MCstatus != mcloop)
        retry.emplace(QStringLiteral("the echoscope does not answer: trying again"));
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
        // Once ferr holds an error, the set-up and the try after it are skipped.
        if (ferr == 0)
            ferr = set_usbpara(timeouts_slow, latency_slow);
        if (ferr == 0)
            try2loop();
    }
    if (MCstatus != mcloop) {
        if (!cha->is_open())
            cha->open();
        if (cha->is_open()) {
            const device_wait::Scope reset(QStringLiteral("the echoscope does not answer: resetting its adapter"));
            cha->Cycle_USB_Port();
            pause_ms(500);
            open_usb();
            // Only the loop answer counts; anything else leaves the state unknown.
            MCstatus = send_frage(trebo_wire::status_query) == trebo_wire::status_loop ? mcloop : mcnone;
        }
    }
    --mc2loop_depth_;
    // ferr ends as exactly 0 or not_in_loop, whatever earlier steps set it to, before fire() runs.
    ferr = MCstatus == mcloop ? 0 : trebo_err::not_in_loop;
    fire();
    return ferr;
}

// ---- modes --------------------------------------------------------------------------------------

int32_t TTrebo::start_sync()
{
    ferr = 0;
    // headarr.sync is -1 for synchronous mode; start_async sets it to 1.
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
        ferr = trebo_err::command_answer;
    } else {
        // The bit mode is tried a second time; a second failure leaves the state unknown.
        int32_t st = cha->Set_USB_Device_BitMode(0xFF, FT_BITMODE_SYNC_FIFO);
        if (st != 0)
            st = cha->Set_USB_Device_BitMode(0xFF, FT_BITMODE_SYNC_FIFO);
        if (st != 0) {
            ferr = trebo_err::fifo_not_sync;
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
    // Any earlier failure, including one from MC2loop, is reported as command_answer.
    if (ferr != 0) {
        ferr = trebo_err::command_answer;
    } else {
        foverbyte = 5;
        // Commands are expected to echo back: 2 here, 6 and 4 when stopping, and 10 + channel for
        // a channel request.
        if (send_befehl(2) != 2) {
            ferr = trebo_err::para_answer;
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
    // Success is judged by the echo, so a failure from set_usbpara alone also leads to MC2loop.
    if (send_befehl(6) != 6)
        ferr = trebo_err::command_answer;
    // On success the loop state is assumed without a query; on failure MC2loop recovers.
    if (ferr != 0)
        MC2loop();
    else
        MCstatus = mcloop;
    // Both channels are purged whatever the outcome.
    purge_a();
    chb->Purge_both();
    fire();
    return ferr;
}

int32_t TTrebo::stop_async()
{
    if (!are_open)
        open_usb();
    // Unlike stop_sync, this neither purges nor fires.
    ferr = send_befehl(4) == 4 ? 0 : trebo_err::command_answer;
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
    replay_head();
    // The row was read for the file's parameters only: the replay delivers it first.
    if (n >= 0)
        Tarr->replay_from_start();
    // A negative count means no row was loaded, so no replay starts.
    return n >= 0;
}

void TTrebo::replay_head()
{
    // A replay runs with its file's parameters as the device's words hold them (a PRT of
    // 100 µs is 101 µs there): passing through the parameter store changes them no more, and
    // they stay the same each time the replay opens its file again. The line read stays as
    // the file has it.
    r_paraset p = paraset;
    r_bytepara b{};
    Tarr->head2para(&p);
    Tarr->para2byte(true, &b, &p.syncpara);
    Tarr->para2head(&p);
    paraset.headarr = p.headarr;
    paraset.headarr.triggerset = 0; // a replay waits for no trigger
}

bool TTrebo::start_adc(uint8_t mode)
{
    if (frunning)
        stop_adc();
    // Called even when nothing runs, so the recording and replay files are always closed before a
    // new start.
    stop_adc();
    Tarr->para2byte(true, &bytepara, &paraset.syncpara);
    ladcmode = mode;
    if (!Tarr->init_arr1(&paraset))
        return false;
    open_usb();
    // If the link did not open, the mode falls back to 0, the replay.
    fadcmode = are_open ? mode : 0;
    Tarr->simul = false;
    std::optional<device_wait::Scope> busy;
    if (fadcmode != 0)
        busy.emplace(QStringLiteral("starting the echoscope"));
    if (fadcmode != 0) {
        // When hooks are set, they replace the controller's info read.
        const bool info = hooks ? hooks->get_mcinfo() : get_MCinfos();
        if (!info) {
            frunning = false;
            return false;
        }
    }
    // Set up again, since the info read can change paraset.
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
    // An unknown mode restarts as a replay.
    default: return start_adc(0);
    }
    // The stream state is reset whether or not the mode started.
    runza = 0;
    have_shot_ = have_odd_ = false; // a new stream: its counts follow nothing yet
    have_held_ = line_held_ = have_floor_ = cut_after_ = stray_first_ = have_first_lost_ = false;
    prev_floor_ = -1;
    held_end_ = held_count_ = Verdict::open;
    long_logged_ = 0;
    end_open_ = false;
    open_owner_ = EndOwner::none;
    prev_end_ = end_verdict_ = Verdict::open;
    runtimer->init(0);
    frunning = result;
    qCDebug(lcDevice) << "measuring" << (result ? "started" : "not started") << "in mode" << fadcmode;
    return result;
}

bool TTrebo::restart_adc(uint8_t mode)
{
    // For modes 2 and 3 already running without error, sending the parameters again is enough.
    // Mode 1, a stopped stream or an earlier error takes a full restart.
    if (mode > 1 && frunning && ferr == 0) {
        ferr = sendpara(3);
        if (ferr == 0)
            return true;
    }
    qCDebug(lcDevice) << "measuring restarts in mode" << mode;
    return start_adc(mode);
}

uint8_t TTrebo::stop_adc()
{
    settle_line_end();
    // Adapter errors are noted only for modes 1 and 2.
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
    // frunning stays set when stopping failed; the returned ladcmode lets a caller restart the
    // same mode.
    if (ferr == 0)
        frunning = false;
    // The recording and the replay; a scan's second recording stays with the scan.
    Tarr->fraw->fclose();
    Tarr->fsimul->fclose();
    return ladcmode;
}

int32_t TTrebo::async_request(int32_t ch)
{
    // Async mode is started first when the controller is not already in it.
    ferr = MCstatus != mcasync ? start_async() : 0;
    if (ferr == 0) {
        // Channels 1 to 5 become commands 11 to 15; channel 3 sends 13.
        if (ch >= 1 && ch <= 5) {
            const auto c = uint8_t(10 + ch);
            if (send_befehl(c) != c)
                ferr = trebo_err::command_answer;
        } else {
            ferr = trebo_err::no_channel;
        }
    }
    // fakt_ch takes the negated channel even when the request failed.
    fakt_ch = -ch;
    return ferr;
}
