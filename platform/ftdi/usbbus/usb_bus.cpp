/*
 * Emulates FTDI chips on a umockdev test bed. Each plugged UsbChip adds a sysfs and /dev record
 * plus an ioctl handler, then answers the usbfs calls that libusb makes on its device file.
 * Submitted URBs are sorted per open file: control transfers run at once, or wait in held while
 * the bus holds their vendor request; bulk-out bytes go straight to the channel and its model;
 * bulk-in URBs wait in pendingIn until a reap fills them from the channel's rx queue. Both
 * umockdev callbacks take the bus's recursive mutex, the same one that locked() takes. UsbBus owns
 * the testbed and the chips, and unplug marks a chip gone so that later calls fail with ENODEV.
 */
#include "usb_bus.h"

#include "qx_clock.h"

#include <umockdev.h>

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>

namespace qx::usbtest {

namespace {

// The vendor id, written into the device descriptor and, as hex text, into the record's idVendor.
constexpr uint16_t kVendor = 0x0403;

// Appends x low byte first, as USB descriptors store it; stringDescriptor also uses it to widen
// each char to a two-byte code unit.
void put16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(uint8_t(x & 0xFF));
    v.push_back(uint8_t(x >> 8));
}

// Two upper-case hex digits a byte with no separators, for the record's descriptors attribute;
// e.g. {0x12, 0x01} gives "1201".
std::string hex(const std::vector<uint8_t>& v)
{
    std::string s;
    char b[3];
    for (uint8_t x : v) {
        std::snprintf(b, sizeof b, "%02X", x);
        s += b;
    }
    return s;
}

// Baud rate from the divisor of an FTDI baud request (3 MHz base; 12 MHz on a high-speed chip
// when bit 17 is set).
ftdi::ULONG decodeBaud(uint32_t enc, bool hiSpeed)
{
    // Bits 14..16 of the encoded value pick a fractional part of the divisor from this table; bits
    // 0..13 hold its integer part.
    static const double frac[8] = {0, 0.5, 0.25, 0.125, 0.375, 0.625, 0.75, 0.875};
    // Bit 17 selects the 12 MHz base only on a high-speed chip; on a full-speed chip it is
    // ignored.
    const double base = hiSpeed && (enc & 0x20000) ? 12e6 : 3e6;
    const uint32_t div = enc & 0x3FFF;
    const double f = frac[(enc >> 14) & 7];
    // Divisors 0 and 1 with no fraction are special codes: 0 means the base rate itself, 1 means
    // base / 1.5.
    if (div == 0 && f == 0)
        return ftdi::ULONG(base);
    if (div == 1 && f == 0)
        return ftdi::ULONG(base / 1.5);
    // Otherwise the rate is rounded to the nearest integer; e.g. a 3 MHz base, div 26 and fraction
    // index 2 (0.25) give 3e6 / 26.25 + 0.5, or 114286.
    return ftdi::ULONG(base / (div + f) + 0.5);
}

} // namespace

// One URB the host submitted: its block and its buffer, as umockdev copied them in.
struct Urb {
    // The usbdevfs_urb block resolved from the host's memory. The Urb keeps one reference to it
    // and to buf until release.
    UMockdevIoctlData* urb = nullptr;
    UMockdevIoctlData* buf = nullptr;
    // The qx::nowMicros time at submit; fill measures the latency timer from it.
    int64_t submitted = 0;
    // Views the resolved bytes as the kernel's URB struct; status and actual_length are set
    // through this view.
    usbdevfs_urb* u() const { return reinterpret_cast<usbdevfs_urb*>(urb->data); }
};

// What one open device file holds: the URBs waiting for the chip and those done.
struct Client {
    // Bulk-in URBs waiting for payload or for the latency timer; reap tries them in submit order.
    std::deque<Urb> pendingIn;
    // Finished URBs, handed out one per reap, oldest first.
    std::deque<Urb> done;
    std::deque<Urb> held; // control transfers the chip has not answered yet
    // The offset into the concatenated descriptors for successive reads on this file. It only
    // grows, so once it passes the end, reads return 0.
    size_t readPos = 0;
    bool reaped = false; // the last reap handed out a URB
};

// One emulated chip with one or more channels. Its address fixes the device node, the sysfs name
// and the dev minor. More than one channel gives the high-speed FT2232H shape; one gives the
// full-speed FT232R.
class UsbChip {
public:
    UsbChip(UsbBus& bus, int channels, int address, const std::string& serial, const std::string& product)
        : bus_(bus), channels_(channels), address_(address), serial_(serial), product_(product)
    {
        // Each channel gets its own EmuChannel. On a multi-channel chip the serial comes from
        // channelSerial, and the description and letter carry 'A', 'B', and so on; on a
        // single-channel chip both stay as given and the letter is 0.
        for (int c = 0; c < channels; ++c) {
            auto ch = std::make_unique<ftdi::EmuChannel>();
            ch->serial = channels > 1 ? ftdi::channelSerial(serial, c) : serial;
            ch->description = channels > 1 ? product + " " + char('A' + c) : product;
            ch->letter = channels > 1 ? char('A' + c) : 0;
            ch->type = channels > 1 ? ftdi::FT_DEVICE_2232H : ftdi::FT_DEVICE_232R;
            ch->modemStatus = 0;
            ch_.push_back(std::move(ch));
        }
    }

    ~UsbChip()
    {
        // Drops the references of the URBs still queued as pending or done for each open file.
        for (auto& [c, st] : clients_) {
            (void)c;
            for (auto* q : {&st.pendingIn, &st.done})
                for (Urb& u : *q)
                    release(u);
        }
        // handler_ is null if attach never ran.
        if (handler_)
            g_object_unref(handler_);
    }

    // More than one channel decides the packet size, product id, bcdDevice, sysfs speed and baud
    // base.
    bool hiSpeed() const { return channels_ > 1; }
    int packet() const { return hiSpeed() ? 512 : 64; }
    std::string devnode() const
    {
        char b[64];
        // Bus 1, with the chip's address as the device number; e.g. address 2 gives
        // /dev/bus/usb/001/002.
        std::snprintf(b, sizeof b, "/dev/bus/usb/001/%03d", address_);
        return b;
    }
    // Address 2 gives sysname 1-1 and syspath /sys/devices/usb1/1-1.
    std::string sysname() const { return "1-" + std::to_string(address_ - 1); }
    std::string syspath() const { return "/sys/devices/usb1/" + sysname(); }

    std::vector<uint8_t> deviceDescriptor() const
    {
        // USB 2.0, no class, 64-byte control packets, one configuration; strings 1..3 (a chip
        // without a serial number has no string 3).
        const uint16_t pid = hiSpeed() ? 0x6010 : 0x6001;
        const uint16_t bcd = hiSpeed() ? 0x0700 : 0x0600;
        // The fields in order: length, type, bcdUSB, class, subclass, protocol, max packet size 0,
        // vendor, product, bcdDevice, the string indexes of manufacturer, product and serial, and
        // the configuration count.
        return {18,
                1,
                0x00,
                0x02,
                0,
                0,
                0,
                64,
                uint8_t(kVendor & 0xFF),
                uint8_t(kVendor >> 8),
                uint8_t(pid & 0xFF),
                uint8_t(pid >> 8),
                uint8_t(bcd & 0xFF),
                uint8_t(bcd >> 8),
                1,
                2,
                uint8_t(serial_.empty() ? 0 : 3),
                1};
    }

    std::vector<uint8_t> configDescriptor() const
    {
        // The configuration header: the total length is filled in below, then one interface per
        // channel, configuration value 1, no string, attributes 0x80 and power byte 45.
        std::vector<uint8_t> d = {9, 2, 0, 0, uint8_t(channels_), 1, 0, 0x80, 45};
        for (int c = 0; c < channels_; ++c) {
            // Interface c has two endpoints, class, subclass and protocol 0xFF, and string index
            // 2.
            d.insert(d.end(), {9, 4, uint8_t(c), 0, 2, 0xFF, 0xFF, 0xFF, 2});
            // Channel c uses bulk IN 0x81 + 2c and bulk OUT 0x02 + 2c; byEndpoint maps these back
            // by their low nibble.
            d.insert(d.end(), {7, 5, uint8_t(0x81 + 2 * c), 2});
            put16(d, uint16_t(packet()));
            d.push_back(0);
            d.insert(d.end(), {7, 5, uint8_t(0x02 + 2 * c), 2});
            put16(d, uint16_t(packet()));
            d.push_back(0);
        }
        // The total length is patched in after the loop: one channel gives 9 + 9 + 7 + 7 = 32
        // bytes, two give 55.
        d[2] = uint8_t(d.size() & 0xFF);
        d[3] = uint8_t(d.size() >> 8);
        return d;
    }

    std::vector<uint8_t> stringDescriptor(int index) const
    {
        // String 0 is the language list, holding one language id.
        if (index == 0)
            return {4, 3, 0x09, 0x04};
        // Indexes past 3, and 3 when the serial is empty, give an empty string; control turns that
        // two-byte descriptor into a stall.
        const std::string s = index == 1 ? "FTDI" : index == 2 ? product_ : index == 3 ? serial_ : "";
        std::vector<uint8_t> d = {uint8_t(2 + 2 * s.size()), 3};
        // Each char becomes two bytes, so a four-char string gives a 10-byte descriptor.
        for (char ch : s)
            put16(d, uint8_t(ch));
        return d;
    }

    // The device's record in sysfs and /dev, as umockdev reads it.
    std::string record() const
    {
        // The N: line takes the node without its leading "/dev/".
        const std::string node = devnode().substr(5);
        std::string r = "P: /devices/usb1/" + sysname() + "\n";
        r += "N: " + node + "\n";
        r += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DEVNAME=/" + devnode().substr(1) + "\n";
        // DEVNUM is the node's last three digits, the zero-padded address.
        r += "E: BUSNUM=001\nE: DEVNUM=" + devnode().substr(devnode().size() - 3) + "\n";
        r += "A: busnum=1\nA: devnum=" + std::to_string(address_) + "\n";
        r += std::string("A: speed=") + (hiSpeed() ? "480" : "12") + "\n";
        r += "A: bConfigurationValue=1\nA: bNumConfigurations=1\n";
        r += std::string("A: idVendor=0403\nA: idProduct=") + (hiSpeed() ? "6010" : "6001") + "\n";
        r += std::string("A: bcdDevice=") + (hiSpeed() ? "0700" : "0600") + "\n";
        r += "A: manufacturer=FTDI\nA: product=" + product_ + "\n";
        if (!serial_.empty())
            r += "A: serial=" + serial_ + "\n";
        // Major 189 with minor address - 1, the device number a usb_device on bus 1 gets.
        r += "A: dev=189:" + std::to_string(address_ - 1) + "\n";
        std::vector<uint8_t> desc = deviceDescriptor();
        const std::vector<uint8_t> cfg = configDescriptor();
        desc.insert(desc.end(), cfg.begin(), cfg.end());
        // umockdev serves these bytes as the descriptors file: the device descriptor, then the
        // configuration.
        r += "H: descriptors=" + hex(desc) + "\n";
        // The trailing blank line ends the record.
        return r + "\n";
    }

    void attach(UMockdevTestbed* tb)
    {
        handler_ = umockdev_ioctl_base_new();
        // Both signals pass this chip as user data, so the chip must outlive handler_; the
        // destructor unrefs it.
        g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&UsbChip::onIoctl), this);
        g_signal_connect(handler_, "handle-read", G_CALLBACK(&UsbChip::onRead), this);
        GError* err = nullptr;
        // A failure is only reported; the chip stays in the bus's list either way.
        if (!umockdev_testbed_add_from_string(tb, record().c_str(), &err) ||
            !umockdev_testbed_attach_ioctl(tb, devnode().c_str(), handler_, &err)) {
            std::fprintf(stderr, "usb bus: %s\n", err ? err->message : "cannot add the device");
            g_clear_error(&err);
        }
    }

    void detach(UMockdevTestbed* tb)
    {
        std::lock_guard<std::recursive_mutex> g(bus_.m_);
        // Unplugging a second time does nothing.
        if (gone_)
            return;
        // The device file's handler stays: the host's open files get ENODEV from it, as from
        // the kernel, while the device leaves sysfs and /dev.
        gone_ = true;
        umockdev_testbed_remove_device(tb, syspath().c_str());
    }

    // at() throws on a channel index the chip does not have.
    ftdi::EmuChannel* channel(int c) const { return ch_.at(size_t(c)).get(); }
    // Matches by pointer, so unplug finds the chip that owns this EmuChannel.
    bool owns(const ftdi::EmuChannel* c) const
    {
        return std::any_of(ch_.begin(), ch_.end(), [c](const auto& p) { return p.get() == c; });
    }

private:
    // Runs under the bus mutex, so a test's locked() call and this handler never touch channels or
    // models at the same time. It always reports the ioctl as handled.
    static gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
    {
        auto* chip = static_cast<UsbChip*>(self);
        std::lock_guard<std::recursive_mutex> g(chip->bus_.m_);
        chip->ioctl(client);
        return TRUE;
    }

    // A read of the device file gives the descriptors, as usbfs does.
    static gboolean onRead(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
    {
        auto* chip = static_cast<UsbChip*>(self);
        std::lock_guard<std::recursive_mutex> g(chip->bus_.m_);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        std::vector<uint8_t> all = chip->deviceDescriptor();
        const std::vector<uint8_t> cfg = chip->configDescriptor();
        all.insert(all.end(), cfg.begin(), cfg.end());
        // operator[] creates the file's state on its first use.
        Client& st = chip->clients_[client];
        // Copies what is left after readPos, at most the read's length; e.g. a 64-byte read of a
        // single-channel chip's 18 + 32 = 50 bytes gives 50, and the next read gives 0.
        const size_t n = std::min(size_t(arg->data_len), all.size() - std::min(st.readPos, all.size()));
        if (n > 0)
            umockdev_ioctl_data_update(arg, 0, all.data() + st.readPos, gint(n));
        st.readPos += n;
        umockdev_ioctl_client_complete(client, glong(n), 0);
        return TRUE;
    }

    // Drops both references and resets u, so a second release does nothing.
    static void release(Urb& u)
    {
        if (u.buf)
            g_object_unref(u.buf);
        if (u.urb)
            g_object_unref(u.urb);
        u = Urb{};
    }

    UMockdevIoctlData* resolveArg(UMockdevIoctlClient* client, size_t size)
    {
        GError* err = nullptr;
        // Resolves size bytes from the calling process through the pointer in the ioctl's
        // argument. On error d may be null, and every caller checks for that.
        UMockdevIoctlData* d = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, size, &err);
        if (err) {
            std::fprintf(stderr, "usb bus: %s\n", err->message);
            g_clear_error(&err);
        }
        return d;
    }

    // The channel a request's index or an endpoint belongs to.
    ftdi::EmuChannel* byIndex(int index) const { return ch_[size_t(channels_ > 1 && index == 2 ? 1 : 0)].get(); }
    // On a dual chip, endpoint numbers 3 and up (0x83 in, 0x04 out) belong to channel B, as
    // byIndex gives B for request index 2. Everything else, and every endpoint of a single chip,
    // goes to channel 0.
    ftdi::EmuChannel* byEndpoint(int ep) const { return ch_[size_t(channels_ > 1 && (ep & 0x0F) >= 3 ? 1 : 0)].get(); }

    static void tick(ftdi::EmuChannel& ch)
    {
        // A model that no longer passes alive() is dropped from the channel before it is called.
        if (ch.model && !ftdi::EmuDeviceModel::alive(ch.model))
            ch.model = nullptr;
        // Lets the model act at the current time before fill reads rx.
        if (ch.model)
            ch.model->onTick(ch, qx::nowMicros());
    }

    void ioctl(UMockdevIoctlClient* client)
    {
        const unsigned long req = umockdev_ioctl_client_get_request(client);
        // After unplug only reaps go on, so the host can still collect its URBs with ENODEV
        // status; every other call fails with ENODEV.
        if (gone_ && req != USBDEVFS_REAPURB && req != USBDEVFS_REAPURBNDELAY) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return;
        }
        switch (req) {
        case USBDEVFS_GET_CAPABILITIES: {
            UMockdevIoctlData* d = resolveArg(client, sizeof(uint32_t));
            // Reports no packet size limit, so libusb need not split large bulk transfers into
            // several URBs.
            const uint32_t caps = USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
            if (d) {
                umockdev_ioctl_data_update(d, 0, (guint8*)&caps, sizeof caps);
                g_object_unref(d);
            }
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        }
        // Interface, configuration and endpoint housekeeping has no effect on the emulated chip.
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_RELEASEINTERFACE:
        case USBDEVFS_SETINTERFACE:
        case USBDEVFS_SETCONFIGURATION:
        case USBDEVFS_CLEAR_HALT:
        case USBDEVFS_RESETEP: umockdev_ioctl_client_complete(client, 0, 0); return;
        // A port reset empties the receive queue of each channel and tells each model, naming the
        // driver call.
        case USBDEVFS_RESET:
            for (auto& ch : ch_) {
                ch->rx.clear();
                if (ch->model)
                    ch->model->onReset(*ch, "FT_CyclePort");
            }
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        // ENODATA tells libusb that no kernel driver is bound.
        case USBDEVFS_GETDRIVER:
        case USBDEVFS_IOCTL: umockdev_ioctl_client_complete(client, -1, ENODATA); return;
        case USBDEVFS_SUBMITURB: submit(client); return;
        case USBDEVFS_DISCARDURB: discard(client); return;
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY: reap(client); return;
        // Unknown requests fail with ENOTTY, as an unsupported ioctl would.
        default: umockdev_ioctl_client_complete(client, -1, ENOTTY); return;
        }
    }

    void submit(UMockdevIoctlClient* client)
    {
        Urb u;
        u.urb = resolveArg(client, sizeof(usbdevfs_urb));
        if (!u.urb) {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return;
        }
        GError* err = nullptr;
        usbdevfs_urb* p = u.u();
        // The buffer is resolved through the pointer in the URB's buffer field. A negative length
        // counts as 0, and a failed resolve leaves buf null.
        u.buf = umockdev_ioctl_data_resolve(u.urb, offsetof(usbdevfs_urb, buffer),
                                            size_t(std::max(p->buffer_length, 0)), &err);
        g_clear_error(&err);
        g_object_ref(u.urb); // kept beyond this call
        u.submitted = qx::nowMicros();
        Client& st = clients_[client];
        p->status = 0;
        p->actual_length = 0;
        // Control transfers complete at once, unless the bus holds their request; held ones wait
        // for reap.
        if (p->type == USBDEVFS_URB_TYPE_CONTROL) {
            if (holds(u)) {
                st.held.push_back(u);
            } else {
                control(u);
                st.done.push_back(u);
            }
        } else if (p->type == USBDEVFS_URB_TYPE_BULK && (p->endpoint & 0x80)) {
            // IN endpoint (bit 7 set): nothing is read yet, and reap fills the URB later.
            st.pendingIn.push_back(u);
        } else if (p->type == USBDEVFS_URB_TYPE_BULK) {
            // Bulk out: the whole buffer is appended to the channel's written log and handed to a
            // live, non-silent model within this call, and the URB completes in full.
            ftdi::EmuChannel& ch = *byEndpoint(p->endpoint);
            const uint8_t* b = u.buf ? u.buf->data : nullptr;
            const size_t n = size_t(std::max(p->buffer_length, 0));
            if (b && n) {
                ch.written.insert(ch.written.end(), b, b + n);
                if (ch.model && !ch.silent && ftdi::EmuDeviceModel::alive(ch.model))
                    ch.model->onWrite(ch, b, n);
            }
            p->actual_length = int(n);
            st.done.push_back(u);
        } else {
            // Other transfer types complete with EINVAL, seen when they are reaped.
            p->status = -EINVAL;
            st.done.push_back(u);
        }
        g_object_unref(u.urb); // the submit call's own reference goes with the call
        // Once the URB block resolved, the submit ioctl itself succeeds; errors travel in the
        // URB's status.
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    void discard(UMockdevIoctlClient* client)
    {
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        // The argument is the host-side address of the URB, matched against each queued block's
        // client_addr.
        const unsigned long addr = *reinterpret_cast<unsigned long*>(arg->data);
        Client& st = clients_[client];
        // Only waiting URBs can be cancelled, and a cancelled one is reaped later with status
        // -ENOENT. One already done, or one not found, gives EINVAL.
        for (std::deque<Urb>* q : {&st.pendingIn, &st.held}) {
            for (auto it = q->begin(); it != q->end(); ++it) {
                if (it->urb->client_addr == addr) {
                    it->u()->status = -ENOENT;
                    st.done.push_back(*it);
                    // Erase invalidates it, so the loop returns at once.
                    q->erase(it);
                    umockdev_ioctl_client_complete(client, 0, 0);
                    return;
                }
            }
        }
        umockdev_ioctl_client_complete(client, -1, EINVAL);
    }

    // Fills a waiting bulk-in URB from the channel when the chip would send: at once when bytes
    // wait, else once the latency timer ran out (the status bytes alone).
    bool fill(Urb& u)
    {
        usbdevfs_urb* p = u.u();
        ftdi::EmuChannel& ch = *byEndpoint(p->endpoint);
        tick(ch);
        const int64_t now = qx::nowMicros();
        // With nothing to send, the URB waits latency milliseconds from its submit time, at least
        // 1. E.g. latency 16 keeps it 16000 µs, after which it completes with just the two status
        // bytes.
        if (ch.rx.empty() && now - u.submitted < int64_t(std::max<int>(ch.latency, 1)) * 1000)
            return false;
        const size_t mp = size_t(packet());
        const size_t room = size_t(std::max(p->buffer_length, 0));
        // A buffer too small even for the status bytes completes with EOVERFLOW and no data.
        if (!u.buf || room < 2) {
            p->status = -EOVERFLOW;
            return true;
        }
        // Each full packet carries mp - 2 data bytes, and a trailing partial packet carries its
        // size less 2; e.g. room 1100 at mp 512 gives 2 × 510 + 74 = 1094.
        size_t payload = std::min(ch.rx.size(), (room / mp) * (mp - 2) + (room % mp > 2 ? room % mp - 2 : 0));
        if (!bus_.inCuts.empty() && payload > 0) {
            // inCuts caps successive payloads in turn, with cut_ cycling through the list; an
            // entry of 0 still lets 1 byte through.
            payload = std::min(payload, std::max<size_t>(1, bus_.inCuts[bus_.cut_ % bus_.inCuts.size()]));
            ++bus_.cut_;
        }
        // The first status byte is bit 0 plus the high nibble of modemStatus; the second is 0x60
        // plus any injected line error bits.
        const uint8_t modem = uint8_t(0x01 | (ch.modemStatus & 0xF0));
        size_t out = 0;
        size_t left = payload;
        size_t packets = 0;
        do {
            const size_t n = std::min(left, mp - 2);
            // Only packets with payload take a number, so the hooks see 0, 1, 2, and so on over
            // the bus's data packets alone.
            const uint64_t i = n > 0 ? bus_.payloadPackets++ : 0;
            const bool lose = n > 0 && bus_.losePacket && bus_.losePacket(i);
            const size_t at = out;
            u.buf->data[out++] = modem;
            u.buf->data[out++] = uint8_t(0x60 | (n > 0 && bus_.lineErrors ? bus_.lineErrors(i) : 0));
            std::copy_n(ch.rx.begin(), n, u.buf->data + out);
            ch.rx.erase(ch.rx.begin(), ch.rx.begin() + std::ptrdiff_t(n));
            out += n;
            // A lost packet's bytes are still taken from rx, then the write position rewinds, so
            // its data vanishes as on the wire.
            if (lose)
                out = at;
            left -= n;
            ++packets;
            if (n < mp - 2)
                break; // a short packet ends the transfer
        } while (left > 0 && out + 2 < room);
        // Only transfers that carried payload are counted; those with status bytes alone are not.
        if (payload > 0) {
            ++bus_.inTransfers;
            bus_.inPackets += packets;
        }
        // out includes the status bytes, so an empty transfer reports length 2.
        p->actual_length = int(out);
        p->status = 0;
        return true;
    }

    // Whether the chip keeps control transfer u waiting (the bus holds its vendor request).
    bool holds(const Urb& u) const
    {
        const uint8_t* b = u.buf ? u.buf->data : nullptr;
        // A vendor-type request (bits 5..6 equal to 2) whose request byte equals holdRequest. -1
        // matches no byte, and setting released lets every request through.
        return b && u.u()->buffer_length >= 8 && (b[0] & 0x60) == 0x40 && b[1] == bus_.holdRequest && !bus_.released;
    }

    void reap(UMockdevIoctlClient* client)
    {
        Client& st = clients_[client];
        // Held control transfers run in order and stop at the first one still held, so a later
        // transfer never overtakes it; after unplug, each ends with ENODEV.
        while (!st.held.empty() && (gone_ || !holds(st.held.front()))) {
            if (gone_) {
                st.held.front().u()->status = -ENODEV;
                st.done.push_back(st.held.front());
                st.held.pop_front();
                continue;
            }
            control(st.held.front());
            st.done.push_back(st.held.front());
            st.held.pop_front();
        }
        // Each bulk-in URB is tried; those not ready stay in place and keep their order.
        for (auto it = st.pendingIn.begin(); it != st.pendingIn.end();) {
            if (gone_) {
                // A pulled device gives back its URBs (their status tells why), then the
                // device file fails.
                it->u()->status = -ENODEV;
                st.done.push_back(*it);
                it = st.pendingIn.erase(it);
            } else if (fill(*it)) {
                st.done.push_back(*it);
                it = st.pendingIn.erase(it);
            } else {
                ++it;
            }
        }
        if (st.done.empty() && gone_) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return;
        }
        // After a URB is handed out, the next empty reap returns EAGAIN at once; only a further
        // empty reap sleeps first.
        if (st.done.empty() && st.reaped) {
            st.reaped = false; // the host reaps until this answer
            umockdev_ioctl_client_complete(client, -1, EAGAIN);
            return;
        }
        if (st.done.empty()) {
            // Nothing yet: the answer comes a moment later, so that a host polling for its
            // URBs does not spin the bus thread.
            g_usleep(300);
            umockdev_ioctl_client_complete(client, -1, EAGAIN);
            return;
        }
        Urb u = st.done.front();
        st.done.pop_front();
        st.reaped = true;
        // The reap argument points to the host's pointer slot, and set_ptr writes the URB block's
        // pointer into it.
        UMockdevIoctlData* d = resolveArg(client, sizeof(void*));
        if (d) {
            umockdev_ioctl_data_set_ptr(d, 0, u.urb);
            g_object_unref(d);
        }
        // The chip's references drop once the pointer is written.
        release(u);
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    // A control transfer: the standard descriptor requests and the chip's vendor requests.
    void control(Urb& u)
    {
        usbdevfs_urb* p = u.u();
        // Under 8 bytes there is no setup packet, so the transfer ends with EINVAL.
        if (!u.buf || p->buffer_length < 8) {
            p->status = -EINVAL;
            return;
        }
        uint8_t* b = u.buf->data;
        // The setup packet holds bmRequestType, bRequest, then wValue, wIndex and wLength low byte
        // first; the data follows at offset 8.
        const uint8_t type = b[0], request = b[1];
        const uint16_t value = uint16_t(b[2] | (b[3] << 8));
        const uint16_t index = uint16_t(b[4] | (b[5] << 8));
        const uint16_t length = uint16_t(b[6] | (b[7] << 8));
        std::vector<uint8_t> in;
        if (type == 0x80 && request == 6) { // GET_DESCRIPTOR
            const int kind = value >> 8;
            if (kind == 1)
                in = deviceDescriptor();
            else if (kind == 2)
                in = configDescriptor();
            else if (kind == 3)
                in = stringDescriptor(value & 0xFF);
            // A descriptor kind not served, or a string index with no string, stalls with EPIPE;
            // string 0 always exists.
            if (in.empty() || (kind == 3 && in.size() <= 2 && (value & 0xFF) != 0)) {
                p->status = -EPIPE;
                return;
            }
        } else if (type == 0x80 && request == 8) { // GET_CONFIGURATION
            in = {1};
        } else if ((type & 0x60) == 0x40) {
            ftdi::EmuChannel& ch = *byIndex(index & 0xFF);
            in = vendor(ch, request, value, index);
        }
        // Only device-to-host requests return data, cut to wLength and to the buffer past the
        // setup bytes; the others complete with length 0.
        if (type & 0x80) {
            const size_t n = std::min({in.size(), size_t(length), size_t(p->buffer_length - 8)});
            std::memcpy(b + 8, in.data(), n);
            p->actual_length = int(n);
        }
    }

    std::vector<uint8_t> vendor(ftdi::EmuChannel& ch, uint8_t request, uint16_t value, uint16_t index)
    {
        // m is null once the model is gone; the requests below still change the channel but skip
        // the model.
        ftdi::EmuDeviceModel* m = ch.model && ftdi::EmuDeviceModel::alive(ch.model) ? ch.model : nullptr;
        switch (request) {
        case 0x00: // reset, purge
            // wValue 0 is a full reset, which also drops the bytes waiting for the host.
            if (value == 0) {
                ch.rx.clear();
                ch.calls.push_back("FT_ResetDevice");
                if (m)
                    m->onReset(ch, "FT_ResetDevice");
            } else {
                // The chip's view: 2 empties what waits for the host, 1 what the host sent.
                const ftdi::ULONG mask = value == 2 ? ftdi::FT_PURGE_RX : ftdi::FT_PURGE_TX;
                if (mask == ftdi::FT_PURGE_RX)
                    ch.rx.clear();
                ch.calls.push_back("FT_Purge " + std::to_string(mask));
                if (m)
                    m->onPurge(ch, mask);
            }
            return {};
        case 0x01: // modem control
            // Bits 8 and 9 say whether the low bits set DTR and RTS; only RTS changes reach the
            // model.
            if (value & 0x0100)
                ch.dtr = value & 0x01;
            if (value & 0x0200) {
                ch.rts = value & 0x02;
                if (m)
                    m->onRts(ch, ch.rts);
            }
            return {};
        case 0x02: // flow control
            // The flow mode is the high byte of wIndex; its low byte names the channel.
            ch.flow = ftdi::USHORT(index & 0xFF00);
            ch.xon = uint8_t(value & 0xFF);
            ch.xoff = uint8_t(value >> 8);
            return {};
        case 0x03: // baud rate
            // The divisor's high bits come from wIndex, its high byte on a dual chip (whose low
            // byte names the channel) and its whole value on a single chip, and are placed at bit
            // 16 and up.
            ch.baud = decodeBaud(value | (uint32_t(hiSpeed() ? index >> 8 : index) << 16), hiSpeed());
            return {};
        case 0x04: // data characteristics
            // wValue holds the data bits in bits 0..7, the parity in bits 8..10 and the stop bits
            // in bits 11..12.
            ch.dataBits = uint8_t(value & 0xFF);
            ch.parity = uint8_t((value >> 8) & 7);
            ch.stopBits = uint8_t((value >> 11) & 3);
            return {};
        case 0x05: // modem status
            // The same two bytes that begin each bulk-in packet, without error bits.
            return {uint8_t(0x01 | (ch.modemStatus & 0xF0)), 0x60};
        case 0x09: // latency timer
            ch.latency = uint8_t(value & 0xFF);
            return {};
        case 0x0A: return {ch.latency};
        case 0x0B: // bit mode
            ch.bitMask = uint8_t(value & 0xFF);
            ch.bitMode = uint8_t(value >> 8);
            ch.calls.push_back("FT_SetBitMode " + std::to_string(ch.bitMode));
            if (m)
                m->onBitMode(ch, ch.bitMask, ch.bitMode);
            return {};
        case 0x0C: // pins
            // The pins always read 0, and each EEPROM word reads 0xFFFF.
            return {0};
        case 0x90: // EEPROM word
            return {0xFF, 0xFF};
        // Requests not listed complete with no data.
        default: return {};
        }
    }

    UsbBus& bus_;
    int channels_;
    int address_;
    std::string serial_, product_;
    // Owned through unique_ptr, so the EmuChannel pointers handed to tests keep their address for
    // the chip's lifetime.
    std::vector<std::unique_ptr<ftdi::EmuChannel>> ch_;
    UMockdevIoctlBase* handler_ = nullptr;
    // The state of each open device file, keyed by umockdev's client and created on its first
    // call.
    std::map<UMockdevIoctlClient*, Client> clients_;
    // Set by detach; from then on, every call but reap fails with ENODEV.
    bool gone_ = false;
};

struct UsbBus::Impl {
    UMockdevTestbed* tb = nullptr;
    // USB addresses are handed out from 2 upward, one per plugged chip, and never reused.
    int nextAddress = 2;
};

UsbBus::UsbBus() : d_(std::make_unique<Impl>()) { d_->tb = umockdev_testbed_new(); }

UsbBus::~UsbBus()
{
    // The bus thread may still answer a call in flight; the chips go after the testbed.
    g_object_unref(d_->tb);
    // Destroying the chips releases their queued URBs and their ioctl handlers.
    chips_.clear();
}

bool UsbBus::available() { return umockdev_in_mock_environment(); }

UsbChip& UsbBus::plug(int channels, const std::string& serial, const std::string& product)
{
    std::lock_guard<std::recursive_mutex> g(m_);
    // Each chip takes the next address and is attached under the bus mutex, after it is in the
    // list.
    chips_.push_back(std::make_unique<UsbChip>(*this, channels, d_->nextAddress++, serial, product));
    chips_.back()->attach(d_->tb);
    return *chips_.back();
}

std::pair<ftdi::EmuChannel*, ftdi::EmuChannel*> UsbBus::plugDual(const std::string& serial, const std::string& product)
{
    // Channel 0 is A, channel 1 is B.
    UsbChip& c = plug(2, serial, product);
    return {c.channel(0), c.channel(1)};
}

ftdi::EmuChannel* UsbBus::plugSingle(const std::string& serial, const std::string& product)
{
    return plug(1, serial, product).channel(0);
}

void UsbBus::unplug(const ftdi::EmuChannel* ch)
{
    // Detaches each chip that owns ch; detach takes the bus mutex itself.
    for (auto& c : chips_)
        if (c->owns(ch))
            c->detach(d_->tb);
}

} // namespace qx::usbtest
