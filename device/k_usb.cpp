/*
 * Implements Tusb, an FTDI link that picks its adapter by finding one of its id strings in a
 * device's serial number or description rather than by position. open runs the lookup in
 * get_devindex. When nothing matched and test_for_error finds the device list broken, it reloads
 * the driver and looks again. It then opens by index, retries once with resets, and applies
 * timeouts, buffer sizes, latency and purges. A process-wide registry of live Tusb objects lets
 * the fallback to device 0 skip adapters that other links hold or would claim. The reload notice
 * and the trace file's folder are static hooks that can be replaced.
 */
#include "k_usb.h"
#include "device_log.h"

#include "qx_application.h"
#include "qx_dialogs.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Every live adapter object, so that the lookup's fallback can leave alone what another link
// has open or would identify as its own.
std::vector<Tusb*>& links()
{
    // The constructor adds each object and the destructor removes it, so fallback_allowed only
    // walks objects that still exist.
    static std::vector<Tusb*> v;
    return v;
}

// Upper bound of devices examined by one lookup; a bus holds far fewer.
constexpr uint32_t kMaxDevices = 1024;

// The cast to unsigned char keeps std::toupper defined for bytes above 127. Both sides of every
// match go through this, so matching ignores case.
std::string upper(std::string s)
{
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The driver's text fields are fixed arrays that may fill their whole size without a terminator.
// strnlen stops at size, so a 16-byte serial with no zero byte still gives exactly 16 characters.
std::string field(const char* p, size_t size) { return std::string(p, strnlen(p, size)); }

// Of a sequence of driver calls that all run, the first failure is the one reported.
int32_t firstFailure(int32_t sofar, int32_t next) { return sofar != 0 ? sofar : next; }

// One box is kept across calls. QPointer turns null if Qt deletes the box, so a later call with
// true builds a new one instead of using a dangling pointer. Hiding also schedules deletion, so
// each reload starts from a fresh box.
void defaultReloadNotice(bool visible, const std::string& text)
{
    static QPointer<QMessageBox> box;
    if (visible) {
        if (!box) {
            box = new QMessageBox(QMessageBox::Warning, qx::applicationTitle(),
                                  qx::displayText(QString::fromLatin1(text.c_str())), QMessageBox::NoButton);
            box->setModal(false);
        }
        box->show();
        qx::processMessages();
    } else if (box) {
        box->hide();
        box->deleteLater();
        box = nullptr;
    }
}

std::string defaultLogFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
}

} // namespace

// Both hooks may be emptied or replaced. reload_drv and flog_open check for an empty function
// before calling.
std::function<void(bool, const std::string&)> Tusb::reload_notice = defaultReloadNotice;
std::function<std::string()> Tusb::log_folder = defaultLogFolder;

Tusb::Tusb(qx::Component* owner) : Td2xx(owner)
{
    FT_Enable_Error_Report = false;
    links().push_back(this);
}

// The device is closed before the trace file. The object leaves the registry last, after its
// handle is gone.
Tusb::~Tusb()
{
    Tusb::close();
    flog_close();
    flog.reset();
    auto& v = links();
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

// Replaces every earlier id with the given one plus a fixed second string; add_idstring appends
// further ids.
void Tusb::init(const std::string& id) { idarr = {id, "FTDGBG19"}; }

void Tusb::add_idstring(const std::string& id) { idarr.push_back(id); }

// Case-insensitive substring match. Empty ids are skipped because find("") would match any text:
// with ids {"", "ab12"}, "XAB123 : Box" matches through the second id only.
bool Tusb::matches(const std::string& text) const
{
    const std::string t = upper(text);
    for (const std::string& id : idarr) {
        if (!id.empty() && t.find(upper(id)) != std::string::npos)
            return true;
    }
    return false;
}

// Only the serial number is tested here, while the lookup also searches the description.
bool Tusb::check_id() const { return matches(serialNo); }

std::string Tusb::usb_info_string() const
{
    if (serialNo.empty() && description.empty())
        return "no adapter info found";
    return serialNo + " : " + description;
}

// The version queries may overwrite ft_err and last_err, so both are saved and restored; a
// caller's pending error report survives this call. A failed query leaves the earlier version
// value in place.
std::string Tusb::usb_info_fenster(const std::string& title)
{
    const int32_t savedErr = ft_err;
    const std::string savedText = last_err;
    uint32_t v = 0;
    if (Get_USB_Library_Version(&v) == 0)
        lbversion = v;
    if (fis_open && Get_USB_Driver_Version(&v) == 0)
        DrVersion = v;
    ft_err = savedErr;
    last_err = savedText;
    std::string t = title;
    t += "\rlibrary version: " + word_to_version(lbversion);
    t += "\rdriver version: " + word_to_version(DrVersion);
    t += "\rserial number: " + serialNo;
    t += "\rdescription: " + description;
    return t;
}

std::string Tusb::errtxt(int32_t nr) { return FT_Error_Report("", nr); }

// Clamped to the int32 maximum so the cast never yields a negative count.
int32_t Tusb::get_devices()
{
    GetFTDeviceCount();
    return int32_t(std::min<uint32_t>(FT_Device_Count, 0x7FFFFFFF));
}

// The range check uses the count from the last get_devices or get_devindex call.
std::string Tusb::get_devicestring(int32_t nr)
{
    if (nr < 0 || uint32_t(nr) >= FT_Device_Count)
        return {};
    Get_USB_Device_List_Detail(uint32_t(nr));
    return field(USB_Device_Info_Node.SerialNumber, 16) + " | " + field(USB_Device_Info_Node.Description, 64);
}

// Device 0 as a last resort, but never one that is open (by another link, or by anyone but
// this object), nor one that another link would identify as its own, nor one channel of a
// multi-channel chip: its channels differ only by their texts, which did not match, so taking
// one would be a guess between them.
bool Tusb::fallback_allowed()
{
    const FT_Device_Info_Node& n = USB_Device_Info_Node;
    // Flags bit 0 marks an entry as open. Such a device is refused unless its handle is this
    // object's own.
    if ((n.Flags & 1) && (n.DeviceHandle == nullptr || n.DeviceHandle != FT_HANDLE))
        return false;
    using namespace qx::ftdi;
    if (n.DeviceType == FT_DEVICE_2232C || n.DeviceType == FT_DEVICE_2232H || n.DeviceType == FT_DEVICE_4232H)
        return false;
    const std::string text = field(n.SerialNumber, 16) + " : " + field(n.Description, 64);
    // Two checks against the other links: an adapter another link has open, and one whose text
    // another link's ids or reserved ids would match.
    for (Tusb* other : links()) {
        if (other == this)
            continue;
        if (other->FT_HANDLE && other->FT_HANDLE == n.DeviceHandle)
            return false;
        if (other->matches(text))
            return false;
        for (const std::string& id : other->reserved_ids)
            if (!id.empty() && upper(text).find(upper(id)) != std::string::npos)
                return false;
    }
    return true;
}

// Returns the index of the first device whose "serial : description" text matches, else -1. Each
// device seen is appended to allserials, and open logs that list on failure. On success it fills
// DeviceIndex, serialNo, description and, when Flags is not exactly 1, location.
int32_t Tusb::get_devindex()
{
    int32_t result = -1;
    get_devices();
    if (FT_Device_Count == 0) {
        allserials = "no FTDI devices found";
    } else {
        Create_USB_Device_List();
        allserials.clear();
    }
    const uint32_t count = std::min(FT_Device_Count, kMaxDevices);
    // Capped at kMaxDevices. A device whose detail read fails is still listed, but ok stays false
    // so it cannot match.
    for (uint32_t i = 0; i < count; ++i) {
        bool ok = Get_USB_Device_List_Detail(i) == 0;
        Get_USB_Device_List();
        const FT_Device_Info_Node& n = USB_Device_Info_Node;
        const std::string sn = field(n.SerialNumber, 16);
        const std::string d = field(n.Description, 64);
        allserials += sn + " : " + d + "\r";
        if (ok && matches(sn + " : " + d)) {
            DeviceIndex = i;
            serialNo = sn;
            description = d;
            if (n.Flags != 1)
                location = n.LocID;
            result = int32_t(i);
            break;
        }
    }
    // The order matters: Get_USB_Device_List_Detail(0) must succeed first, because
    // fallback_allowed reads the node that call fills.
    if (result == -1 && count > 0 && use_fallback && Get_USB_Device_List_Detail(0) == 0 && fallback_allowed()) {
        const FT_Device_Info_Node& n = USB_Device_Info_Node;
        DeviceIndex = 0;
        serialNo = field(n.SerialNumber, 16);
        description = field(n.Description, 64);
        if (n.Flags != 1)
            location = n.LocID;
        result = 0;
    }
    return result;
}

// True when the device list looks broken: a detail read fails, a type is unknown, or an entry is
// flagged open with no handle. With no devices it is false, since a reload would find nothing to
// repair.
bool Tusb::test_for_error()
{
    if (get_devices() == 0)
        return false;
    Create_USB_Device_List();
    const uint32_t count = std::min(FT_Device_Count, kMaxDevices);
    for (uint32_t i = 0; i < count; ++i) {
        if (Get_USB_Device_List_Detail(i) != 0)
            return true;
        const FT_Device_Info_Node& n = USB_Device_Info_Node;
        if (n.DeviceType == qx::ftdi::FT_DEVICE_UNKNOWN)
            return true;
        if ((n.Flags & 1) && n.DeviceHandle == nullptr)
            return true;
    }
    return false;
}

// The notice is shown only when show is set and a hook is bound, and it is hidden by the same
// test. ferr keeps the rescan's status. The result is true when no device is listed, else whether
// device 0's details read.
bool Tusb::reload_drv(bool show)
{
    if (show && reload_notice)
        reload_notice(true, "no correct USB connection!!!\rrescan for USB devices, moment please");
    ferr = reload(0x0403, 0x6001);
    ferr = rescan();
    bool ok = true;
    if (get_devices() >= 1) {
        Create_USB_Device_List();
        ok = Get_USB_Device_List_Detail(0) == 0;
    }
    if (show && reload_notice)
        reload_notice(false, {});
    return ok;
}

bool Tusb::open()
{
    // The identity is cleared before the lookup, so a failed lookup cannot leave the previous
    // adapter's serial behind for the check further down.
    location = 0;
    serialNo.clear();
    description.clear();
    DrVersion = 0;
    lbversion = 0;
    ferr = 0;
    int32_t i = get_devindex();
    // The lookup is tried a second time in any case, but the driver is reloaded only when the list
    // looks broken.
    if (i == -1) {
        if (test_for_error())
            reload_drv(!f_quiet);
        i = get_devindex();
    }
    if (i == -1) {
        ferr = usb_err::no_adapter_info;
        std::string ids;
        for (const std::string& id : idarr)
            ids += (ids.empty() ? "\"" : ", \"") + id + "\"";
        qCInfo(lcDevice).noquote() << "no adapter matches" << QString::fromStdString(ids)
                                   << "among:" << QString::fromStdString(allserials).replace('\r', "; ");
    } else {
        close();
        // A close asked while this adapter waits for an answer is done when the wait ends: the
        // handle stays for it (dropped here, the adapter would stay open in the driver), and the
        // open below is refused meanwhile.
        if (!waiting_answer())
            FT_HANDLE = nullptr;
        ferr = Open_USB_Device_by_index(uint32_t(i));
        // 255 marks "no device opened"; get_isopen returns false on it.
        DeviceIndex = ferr == 0 ? uint32_t(i) : 255;
        if (ferr == 0)
            ferr = Get_USB_Driver_Version(&DrVersion);
        // A failed open or a failed driver-version query leads to one more attempt, which also
        // resets the device and its port.
        if (ferr != 0) {
            // The driver may hold the adapter from the first attempt: free it, or the second
            // open fails for that alone.
            if (FT_HANDLE)
                Close_USB_Device();
            ferr = Open_USB_Device_by_index(uint32_t(i));
            DeviceIndex = ferr == 0 ? uint32_t(i) : 255;
            if (ferr == 0) {
                ferr = Reset_USB_Device();
                ferr = firstFailure(ferr, Reset_USB_Port());
                ferr = firstFailure(ferr, Get_USB_Driver_Version(&DrVersion));
            }
        }
        // my_last_ok_HANDLE keeps the handle of the last open whose first steps succeeded.
        if (ferr == 0)
            my_last_ok_HANDLE = FT_HANDLE;
        // Each step runs only when the previous ones succeeded, so ferr ends with the first
        // failure in the chain.
        if (ferr == 0)
            ferr = Reset_USB_Device();
        if (ferr == 0)
            ferr = Set_USB_Device_TimeOuts(ReadTimeOut, WriteTimeOut);
        if (ferr == 0)
            ferr = Set_USB_Parameters(InSize, OutSize);
        if (ferr == 0)
            ferr = Set_USB_Device_LatencyTimer(Latency);
        if (ferr == 0)
            ferr = Purge_USB_Device_In();
        if (ferr == 0)
            ferr = Purge_USB_Device_Out();
    }
    // An adapter reported without a serial number counts as not found. This can happen through the
    // fallback to device 0.
    if (ferr == 0 && serialNo.empty())
        ferr = usb_err::no_adapter_info;
    fis_open = ferr == 0;
    // The error texts of the failure are saved around the close, so the caller still sees why the
    // open failed.
    if (!fis_open && FT_HANDLE) {
        // A failed open leaves no handle behind, so that the next open can take the adapter.
        std::string keep = last_err;
        int32_t keepErr = ft_err;
        Close_USB_Device();
        last_err = keep;
        ft_err = keepErr;
        last_ok_HANDLE = nullptr;
    }
    return fis_open;
}

void Tusb::close()
{
    // Does nothing unless open, so repeated calls and the destructor's call are harmless.
    if (!fis_open)
        return;
    Close_USB_Device();
    last_ok_HANDLE = nullptr;
    fis_open = false;
}

// Both resets run whenever the link is open; ferr reports the first of them that failed.
void Tusb::reset()
{
    if (!fis_open)
        return;
    ferr = Reset_USB_Device();
    ferr = firstFailure(ferr, Reset_USB_Port());
}

// Checks the remembered index, the list's sanity, the device count, and whether the serial now at
// that index matches the ids. Another matching adapter at the same index therefore also counts as
// open. Any exception is logged and reads as not open.
bool Tusb::get_isopen()
{
    try {
        if (DeviceIndex == 255)
            return false;
        if (test_for_error())
            return false;
        if (get_devices() == 0)
            return false;
        Get_USB_Device_List_Detail(DeviceIndex);
        return matches(field(USB_Device_Info_Node.SerialNumber, 16));
    } catch (...) {
        qx::logCaught(lcDevice(), "Checking the adapter's presence");
        return false;
    }
}

// Searches the whole list for an entry flagged open under this object's handle; that entry's
// serial then decides. No such entry gives false.
bool Tusb::holds_adapter()
{
    if (!fis_open || !FT_HANDLE)
        return false;
    const uint32_t count = std::min<uint32_t>(uint32_t(std::max(get_devices(), 0)), kMaxDevices);
    for (uint32_t i = 0; i < count; ++i) {
        if (Get_USB_Device_List_Detail(i) != 0)
            continue;
        const FT_Device_Info_Node& n = USB_Device_Info_Node;
        if (n.DeviceHandle == FT_HANDLE && (n.Flags & 1))
            return field(n.SerialNumber, 16) == serialNo;
    }
    return false;
}

// The stream is created on first use, and an open trace file is left as it is. The file name joins
// the executable's name and a timestamp. ':' and ' ' become '.' and '_' because Windows refuses
// ':' in file names.
void Tusb::flog_open()
{
    if (!flog)
        flog = std::make_unique<std::ofstream>();
    if (flog->is_open())
        return;
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QString stamp = QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss");
    QString name = "xyz_" + exe + "_" + stamp + ".log";
    name.replace(':', '.').replace(' ', '_');
    const std::string folder = log_folder ? log_folder() : std::string();
    flog->open(folder + "/" + name.toStdString(), std::ios::binary | std::ios::trunc);
    // When the file cannot be created, nothing is reported; flog_add then writes nothing until a
    // later open succeeds.
    if (!flog->is_open())
        return;
    // Settings file: the executable's name with ".ini" beside it.
    flog_add((QCoreApplication::applicationDirPath() + "/" + exe + ".ini").toStdString());
    flog_add(stamp.toStdString());
}

// Binary mode keeps the "\r\n" endings as written on every platform.
void Tusb::flog_add(const std::string& text)
{
    if (flog && flog->is_open())
        *flog << text << "\r\n";
}

void Tusb::flog_close()
{
    if (flog && flog->is_open())
        flog->close();
}
