#pragma once
// Td2xx: one handle of the FTDI driver. One method per driver call, results kept in fields,
// every failure turned into a stored error text. Owns the 64 KiB transfer buffers through which
// every read and write passes. Makes no policy decisions and shows nothing.
#include "qx_ftdi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qx {
class Component;
}

// The driver's device-list node.
struct FT_Device_Info_Node {
    uint32_t Flags = 0;
    uint32_t DeviceType = 0;
    uint32_t ID = 0;
    uint32_t LocID = 0;
    char SerialNumber[16] = {};
    char Description[64] = {};
    void* DeviceHandle = nullptr;
};

// Codes of the adapter lookup beyond the driver's statuses (texts: Td2xx::FT_Error_Report).
namespace usb_err {
constexpr int32_t wrong_id = 100;        // " - wrong adapter id"
constexpr int32_t no_adapter_info = 200; // " - no adapter info found": no adapter matches the id
} // namespace usb_err

// Size of each transfer buffer.
constexpr uint32_t FT_BufferSize = 65536;

class Td2xx {
public:
    // Owner is kept for the component model; the object does not depend on it.
    explicit Td2xx(qx::Component* Owner = nullptr);
    virtual ~Td2xx();
    Td2xx(const Td2xx&) = delete;
    Td2xx& operator=(const Td2xx&) = delete;

    qx::Component* Owner = nullptr;

    uint32_t FT_VID = 0, FT_PID = 0;
    uint32_t FT_Current_Baud = 0;
    uint8_t FT_Current_DataBits = 0, FT_Current_StopBits = 0, FT_Current_Parity = 0;
    uint16_t FT_Current_FlowControl = 0;
    bool FT_RTS_On = false, FT_DTR_On = false, FT_Event_On = false, FT_Error_On = false, FT_SetupError = false;
    uint32_t FT_Modem_Status = 0;
    uint32_t FT_Q_Bytes = 0;
    uint32_t FT_TxQ_Bytes = 0, FT_Event_Status = 0;
    uint8_t FT_LatencyRd = 0;
    std::vector<FT_Device_Info_Node> FT_DeviceInfoList;
    char Manufacturer[128] = {}, ManufacturerID[32] = {}, Description[128] = {}, SerialNumber[32] = {};
    uint32_t LocID = 0;
    uint8_t UserData[64] = {};
    int32_t FT_UA_Size = 0;
    uint16_t WordRead = 0;
    std::vector<uint8_t> FT_In_Buffer;  // FT_BufferSize bytes, never resized
    std::vector<uint8_t> FT_Out_Buffer; // FT_BufferSize bytes, never resized
    uint32_t FT_Device_Count = 0;
    char16_t FT_Device_String_Buffer[50] = {};
    std::string FT_Device_String;
    uint32_t FT_Device_Location = 0;
    FT_Device_Info_Node USB_Device_Info_Node;
    void* FT_Event_Handle = nullptr;
    void* FT_HANDLE = nullptr; // the driver handle, null when not open
    void* last_ok_HANDLE = nullptr;
    uint8_t FT_XON_Value = 17, FT_XOFF_Value = 19, FT_EVENT_Value = 0, FT_ERROR_Value = 0;
    bool FT_Enable_Error_Report = true;
    int32_t FT_TimeOut_Count = 0, FT_All_Bytes_Received = 0;
    int32_t FT_IO_Status = 0;
    int32_t ft_err = 0;
    std::string last_err;
    bool proapp = false;

    // Status text: "OK" for 0, else label + the status's text; kept in last_err, status in ft_err.
    std::string FT_Error_Report(const std::string& label, int32_t status);

    int32_t GetFTDeviceCount();
    int32_t Open_USB_Device();
    int32_t Open_USB_Device_by_index(uint32_t index);
    int32_t Close_USB_Device();
    // Bytes read into FT_In_Buffer (at most FT_BufferSize); 0 when the driver call failed.
    int32_t Read_USB_Device_Buffer(uint32_t count);
    // The same into FT_In_Buffer from byte `at` on, behind bytes kept there (within the buffer).
    int32_t Read_USB_Device_Buffer(uint32_t count, uint32_t at);
    // Bytes written from FT_Out_Buffer (at most FT_BufferSize); 0 when the driver call failed.
    // Reads an answer the device owes, as Read_USB_Device_Buffer (count) does, but the window's
    // messages are handled while it waits (every few milliseconds, however long the read
    // time-out); meanwhile every other call on this adapter is refused (an invalid handle, logged)
    // and a close waits until the answer is in.
    int32_t Read_USB_Device_Answer(uint32_t count);
    // Whether the adapter waits for an answer (Read_USB_Device_Answer).
    bool waiting_answer() const { return waiting_ > 0; }
    // A wait of the caller's own on this adapter (a modem line, a pause): between begin_wait and
    // end_wait the adapter is guarded as during an answer, so that the window's messages can be
    // handled (events_while_waiting) without a handler's call coming between.
    void begin_wait() { ++waiting_; }
    void end_wait();
    void events_while_waiting();
    int32_t Write_USB_Device_Buffer(uint32_t count);
    int32_t Reset_USB_Device();
    int32_t Set_USB_Device_BaudRate();
    int32_t Set_USB_Device_DataCharacteristics();
    int32_t Set_USB_Device_FlowControl();
    int32_t Set_USB_Device_RTS();
    int32_t Clr_USB_Device_RTS();
    int32_t Set_USB_Device_DTR();
    int32_t Clr_USB_Device_DTR();
    int32_t Get_USB_Device_ModemStatus();
    // Purge masks: 1 receive, 2 transmit, 3 both (whatever the names say).
    int32_t Purge_both();
    int32_t Purge_USB_Device_Out();
    int32_t Purge_USB_Device_In();
    int32_t Set_USB_Device_TimeOuts(uint32_t readTimeout, uint32_t writeTimeout);
    int32_t Get_USB_Device_QueueStatus();
    // Occasions the reader left data to the chip for want of room (0 when closed or unknown).
    uint64_t reader_overruns();
    // The chip's line errors in the packets read (none when closed or unknown).
    qx::ftdi::FT_LINE_ERRORS line_errors();
    int32_t Get_USB_Device_Status();
    int32_t Reset_USB_Port();
    int32_t Cycle_USB_Port();
    int32_t Create_USB_Device_List();
    int32_t Get_USB_Device_List();
    int32_t Get_USB_Device_List_Detail(uint32_t index);
    int32_t Get_USB_Driver_Version(uint32_t* version);
    int32_t Get_USB_Library_Version(uint32_t* version);
    int32_t Set_USB_Device_LatencyTimer(uint8_t latency);
    int32_t Get_USB_Device_LatencyTimer();
    int32_t Set_USB_Device_BitMode(uint8_t mask, uint8_t mode);
    int32_t Get_USB_Device_BitMode(uint8_t* mode);
    int32_t Set_USB_Parameters(uint32_t inSize, uint32_t outSize);
    int32_t reload(uint16_t vid, uint16_t pid);
    int32_t rescan();
    // Reads and drops what waits in the receive queue (bounded: a device that keeps sending
    // does not hold it forever).
    void loesche_in();
    void* fth() const { return FT_HANDLE; }
    uint32_t Get_VIDPID() const { return 0; }
    // A driver or library version word as text: 0x00030115 gives "3.01.15".
    static std::string word_to_version(uint32_t version);

private:
    int32_t check(const char* label, qx::ftdi::FT_STATUS st);
    // A read's end: its status kept and checked, the window's messages let through, the count got.
    int32_t read_done(qx::ftdi::FT_STATUS st, qx::ftdi::DWORD got, uint32_t count);
    // The handle for a driver call: null (refused) while an answer is awaited.
    void* link();
    // A driver call on the handle that waits on the adapter (call(handle) -> status): the
    // window's messages are handled while it waits, the adapter guarded as during an answer; a
    // refused call gets a null handle.
    template <class F> qx::ftdi::FT_STATUS waited(F call);
    // A driver call on the bus (the list, an open or a close) with the window's messages handled
    // while it waits.
    template <class F> qx::ftdi::FT_STATUS listed(F call);
    void refuse() const;
    int waiting_ = 0;
    bool close_pending_ = false;
};
