#pragma once
// Tusb: one FTDI adapter channel identified by text rather than by position. Finds the adapter
// whose serial number or description contains one of its identification strings, opens it by
// index and applies a fixed configuration, with a driver reload and rescan when the device
// list looks broken.
#include "k_d2xx.h"

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Tusb : public Td2xx {
public:
    explicit Tusb(qx::Component* Owner = nullptr);
    ~Tusb() override;

    std::vector<std::string> idarr;
    int32_t ferr = 0;
    bool fis_open = false;
    bool f_quiet = true;
    bool f_showdetails = false;
    std::unique_ptr<std::ofstream> flog;
    uint32_t DeviceIndex = 255;
    uint32_t location = 0;
    std::string serialNo;
    std::string description;
    uint32_t DrVersion = 0;
    uint32_t lbversion = 0;
    void* my_last_ok_HANDLE = nullptr;
    uint16_t ReadTimeOut = 400;
    uint16_t WriteTimeOut = 400;
    uint32_t InSize = 2048;
    uint32_t OutSize = 2048;
    uint8_t Latency = 2;
    std::string allserials;
    // Whether the lookup may fall back to device 0 when nothing matched (the scanner's link
    // clears it: it sends nothing to an adapter it has not identified).
    bool use_fallback = true;
    // Identification strings of adapters that belong to this link besides idarr: no other
    // link's fallback takes an adapter that holds one of them.
    std::vector<std::string> reserved_ids;

    int32_t err() const { return ferr; }
    bool is_open() const { return fis_open; }
    bool quiet() const { return f_quiet; }
    void setquiet(bool q) { f_quiet = q; }

    virtual bool open();
    virtual void close();
    virtual std::string errtxt(int32_t nr);

    void init(const std::string& id);
    void add_idstring(const std::string& id);
    void reset();
    bool reload_drv(bool show);
    bool check_id() const;
    std::string usb_info_string() const;
    // The adapter's information text under a title: library and driver versions, serial
    // number and description, one per line ("\r" between lines). Reads the library version
    // (and the driver version while open); the last error texts stay as they were.
    std::string usb_info_fenster(const std::string& title);
    bool get_isopen();
    // Whether the adapter this object holds open is still listed as open under its handle
    // with the serial number it was opened with (false once it was pulled out, also when it
    // is back: that is a new device).
    bool holds_adapter();
    int32_t get_devices();
    std::string get_devicestring(int32_t nr);
    int32_t get_devindex();
    bool test_for_error();

    void flog_open();
    void flog_add(const std::string& text);
    void flog_close();

    // The reload's warning box: called with true and the text before the reload, with false
    // after it. The default shows a non-modal message box.
    static std::function<void(bool visible, const std::string& text)> reload_notice;
    // Folder of the trace file. The default is the user's documents folder.
    static std::function<std::string()> log_folder;

private:
    bool matches(const std::string& text) const;
    bool fallback_allowed();
};
