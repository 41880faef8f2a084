// The scanner's link: the adapter opened only once identified, the controller checked, and an
// adapter that went away found, closed and opened again when it is back.
#include "k_xyz.h"
#include "device_log.h"
#include "k_xyz_detail.h"
#include "k_waitnotice.h"

#include <algorithm>
#include <cctype>

namespace {

std::string upper(std::string s)
{
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

bool Txyz::check_link()
{
    if (!is_open() || holds_adapter())
        return false;
    qCWarning(lcDevice).noquote() << "scanner adapter" << QString::fromStdString(serialNo)
                                  << "lost: the link is closed and opened again when it is back";
    Tusbserial::close();
    link_lost_ = true;
    open_code_ = xyz_err::no_adapter;
    // A started move goes on unseen: where it ended is read back once the adapter is back.
    if (los_running_) {
        los_running_ = false;
        if (last_rachse != 0 && lost_axis_ == 0)
            mark_pending(last_rachse, losposi);
        ferr = xyz_err::wait_move_end;
    }
    show_erg();
    return true;
}

bool Txyz::relink()
{
    if (is_open())
        return true;
    if (relinking_)
        return false;
    relinking_ = true;
    const int32_t keep = ferr;
    const bool ok = open(true) || is_open();
    ferr = keep; // the command's own code; the open's is open_code_
    relinking_ = false;
    return ok;
}

bool Txyz::fresh_link()
{
    if (!is_open())
        return false; // opened where the sequence needs it (open_if_needed)
    if (clearReceivefifo()) {
        // A controller still waiting for data bytes takes no command before it is back.
        if (resync_due_)
            resync();
        return true;
    }
    // The purge failed: a pulled adapter is found so before a command of the sequence.
    return check_link() ? relink() : is_open();
}

bool Txyz::identified() const
{
    if (!is_open())
        return false;
    const std::string t = upper(serialNo + " : " + description);
    for (const std::string& id : idarr)
        if (!id.empty() && t.find(upper(id)) != std::string::npos)
            return true;
    return false;
}

bool Txyz::open(bool an)
{
    ferr = 0;
    reg_known_ = false; // another controller may answer, or this one restarted

    if (!an) {
        Tusbserial::close();
        qCDebug(lcDevice) << "scanner adapter closed";
        link_lost_ = false;
        show_erg();
        return true;
    }
    const bool busy = !simul && view;
    if (busy)
        view->show_busy(true, "Wait a moment", "USB check running ");
    const device_wait::Scope waiting(QStringLiteral("connecting to the scanner"));
    if (is_open())
        Tusbserial::close();
    set_parameter();
    take_idstring();
    use_fallback = false;
    if (!Tusbserial::open()) {
        // Adapters present but none identified: a wrong adapter; none at all: no adapter.
        const bool wrong = Tusbserial::ferr == usb_err::wrong_id ||
                           (Tusbserial::ferr == usb_err::no_adapter_info && FT_Device_Count > 0);
        ferr = wrong ? xyz_err::wrong_adapter : xyz_err::no_adapter;
    } else if (!identified()) {
        Tusbserial::close();
        ferr = xyz_err::wrong_adapter;
    } else {
        if (link_lost_)
            qCInfo(lcDevice).noquote() << "scanner adapter" << QString::fromStdString(serialNo) << "opened again";
        link_lost_ = false;
        settle_after_open();
        if (pos_serial_.empty())
            pos_serial_ = serialNo;
        else if (position_other())
            qCWarning(lcDevice).noquote()
                << "scanner adapter" << QString::fromStdString(serialNo) << "is not"
                << QString::fromStdString(pos_serial_) << ": no move counts from the positions held until zero is set";
        ferr = check_open_code();
    }
    if (ferr != 0)
        open_code_ = is_open() ? ferr : (ferr == xyz_err::wrong_adapter ? xyz_err::wrong_adapter : xyz_err::no_adapter);
    if (busy)
        view->show_busy(false, {}, {});
    qCDebug(lcDevice).noquote() << (ferr == 0 ? "scanner adapter open:" : "scanner adapter not open:")
                                << QString::fromStdString(serialNo) << "error" << ferr;
    show_erg();
    return ferr == 0;
}

void Txyz::settle_after_open()
{
    if (lost_axis_ == 0 || count_lost_)
        return;
    // The steps of a move whose end was missed are read back before anything is sent that
    // could change them, and only from the controller that made the move: the same adapter,
    // not restarted since (a restarted controller waits for its init).
    bool same = serialNo == lost_serial_;
    if (same && get_MCstatus() == mc_poll) {
        if (!read_init())
            return; // asked again at the next exchange
        same = mc_var == xyz_wire::init_done;
    }
    if (!same) {
        lose_count("cannot be read back");
        return;
    }
    settle_move();
}

void Txyz::take_idstring()
{
    std::string ids = idstring;
    if (view && view->get_idstring(ids))
        idstring = ids;
    init(idstring);
    if (!idstring.empty() && std::find(reserved_ids.begin(), reserved_ids.end(), idstring) == reserved_ids.end())
        reserved_ids.push_back(idstring);
}

bool Txyz::openstr(const std::string& idstr)
{
    idstring = idstr;
    if (view)
        view->set_idstring(idstr);
    return open(true);
}

bool Txyz::check_open() { return check_open_code() == 0; }

int32_t Txyz::check_open_code()
{
    const int32_t keep = ferr;
    int32_t c = 0;
    try {
        MCstatus = mc_undef;
        if (is_open())
            get_MCstatus();
        switch (MCstatus) {
        case mc_pcf:
            if (view)
                view->show_version("adapter found, but PC moving");
            break;
        case mc_manf:
            if (view)
                view->show_version("adapter found, but manual moving");
            break;
        case mc_data:
            if (view)
                view->show_version("adapter found, but in data mode");
            break;
        default:
            get_eps();
            get_version();
            if (!send_init()) {
                c = xyz_err::no_scanner;
            } else if (mc_var != xyz_wire::init_done) {
                make_reset();
                if (mc_var != xyz_wire::init_done)
                    c = identified() ? xyz_err::no_scanner : xyz_err::wrong_adapter;
            }
            break;
        }
    } catch (...) {
        qx::logCaught(lcDevice(), "Checking the scanner");
        c = xyz_err::exception;
    }
    ferr = keep;
    return c;
}

bool Txyz::open_if_needed() { return is_open() || open(true) || is_open(); }
