#pragma once
// The echoscope on an emulated dual-channel adapter: its controller on channel B and its frame
// source on channel A, answering in the device's own bytes.
//
// Controller (channel B): one-byte queries and commands, every answer sent bit-reversed; the
// status query 250 answers 251 (idle loop), 252 (asynchronous) or 253 (synchronous stream);
// commands 2, 4, 6 and the shot commands 11..15 are echoed; a 33-byte parameter block starting
// with 3 or 5 is taken and its command byte echoed (5 starts the synchronous stream).
//
// Frame source (channel A): in the synchronous state, once the host has put channel A into
// synchronous FIFO mode, one frame per pulse repetition time (slots in turn), or one frame per
// trigger() with the external trigger; in the asynchronous state one frame per shot command.
// A frame is the 64-byte header (shot counter, lost-shot counter, info bytes, auxiliary ADC
// values, probe codes, transmit voltage, sync mark 01 00 00 00 at offset 59), then 14-bit
// samples of two bit-reversed bytes each, then 4 (synchronous) or 5 (asynchronous) trailing bytes.
//
// Faults on request: stray bytes before a frame, wrong channel codes, short frames, a silent
// frame source, a controller that answers nothing until its port is cycled, scripted answers,
// frame bytes changed on the wire, stream bytes lost or repeated on the way.
//
// Use:
//   EmuFtdi emu; ScopedFtdiBackend sb(&emu);
//   EmuEchoscope scope;
//   scope.install(emu);           // adds the adapter ("RORERU" on A, "VURUVO" on B)
#include "qx_ftdi_emu.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qx::ftdi {

// b with its bit order reversed (bit i <-> bit 7 - i).
uint8_t bitReverse(uint8_t b);

class EmuEchoscope : public EmuDeviceModel {
public:
    enum class State { loop, sync, async };

    // The parameters in force, as the last parameter block set them.
    struct Params {
        uint16_t prtWord = 0;
        uint16_t getanz = 16 + 250; // 500 samples at the lowest decimation
        uint16_t trigWord = 1;
        uint8_t samplerate = 4;
        uint8_t channel = 2;
        uint8_t adcset = 0;
        uint8_t trans = 0;
        uint8_t gain = 0;
        uint8_t rt = 5;
        uint8_t filter1 = 0;
        uint8_t filter2 = 0;
        uint8_t triggerset = 0;
        uint8_t setrefresh = 0;
        uint8_t nslots = 1;
        std::array<uint8_t, 4> cha{2, 0, 0, 0};
        std::array<uint8_t, 4> rtc{5, 5, 5, 5};
    };

    EmuEchoscope();

    // Adds a dual adapter whose channel A is identified by idA and channel B by idB (in their
    // descriptions) and attaches the model to both.
    std::pair<EmuChannel*, EmuChannel*> install(EmuFtdi& emu, const std::string& idA = "RORERU",
                                                const std::string& idB = "VURUVO");
    // Serves the two channels of an adapter added elsewhere.
    void attach(EmuChannel* a, EmuChannel* b);
    EmuChannel* channelA() const { return a_; }
    EmuChannel* channelB() const { return b_; }

    // ---- controller ----
    State state = State::loop;
    uint8_t adcVersion = 23; // "2.3"
    uint8_t trVersion = 14;  // "1.4"
    uint8_t info1 = 0;       // bits 0-1 T/R index, 2-4 output index, 5-7 gain index
    uint8_t info2 = 0;       // bit 7 external trigger; frames put their channel code in bits 0-2
    uint8_t probe1 = 50;     // raw probe codes (code x 25): 2 "2 MHz"
    uint8_t probe2 = 250;    // 10 "no probe"
    uint8_t ssDigit = 153;   // transmit-voltage digit
    uint16_t adc1 = 0, adc2 = 0;
    Params params;
    // Raw wire bytes sent instead of the normal answer to a command byte (not reversed).
    std::map<uint8_t, std::vector<uint8_t>> wireAnswer;

    // What the host sent: command bytes in order (a parameter block as its command byte) and
    // every complete parameter block.
    std::vector<uint8_t> commands;
    std::vector<std::array<uint8_t, 33>> blocks;

    // ---- frame source ----
    uint32_t shotCounter = 0; // 24 bits on the wire
    uint16_t lostShots = 0;   // shots fired but not delivered
    // Bytes channel A holds before further frames are lost.
    size_t rxCapacity = size_t(1) << 20;
    // Shots the source sent (whole or in part), and shots it dropped because channel A held
    // rxCapacity bytes already or the host let a long pause pass (the device's FIFO overran).
    uint64_t shotsSent = 0;
    uint64_t shotsDropped = 0;
    // Frames built once per channel code and sent again with every shot, only their headers
    // new: the source then costs little per shot (the rate benchmark), and the samples are
    // those of the first shot of each code.
    bool replayFrames = false;
    // 14-bit sample value of index i of a frame with channel code `code`; the default is a
    // pulse-echo line on code 2 and a rising gain curve on code 3.
    std::function<uint16_t(uint8_t code, int i, uint32_t shot)> sample;

    // Every frame the source sent whole or in part, by its shot count, as it was made (before
    // a cut); kept while logFrames is set.
    bool logFrames = false;
    std::map<uint32_t, std::vector<uint8_t>> sentFrames;

    // Frame length in bytes (header, samples and trailing bytes).
    int frameBytes(bool async) const { return 4 * params.getanz + (async ? 5 : 4); }
    // Pulse repetition time in µs.
    double prtMicros() const;
    // One frame of channel code `code` as the device sends it (faults not applied).
    std::vector<uint8_t> makeFrame(uint8_t code, bool async);
    // Shots of the externally triggered stream (the slots in turn).
    void trigger(int n = 1);

    // ---- faults ----
    bool hung = false; // the controller ignores everything until a port is cycled
    bool recoverOnCycle = true;
    bool frameSilent = false; // the frame source sends nothing
    int strayBytes = 0;       // bytes sent before the next frame (once)
    int wrongChannel = 0;     // the next n frames report a wrong channel code
    int shortFrames = 0;      // the next n frames are cut to shortLength bytes
    int shortLength = 40;
    bool dirtyHighBits = true; // set the two unused bits of every second sample's high byte
    // Called with each frame's shot count and the bytes about to go on the wire (after a cut),
    // which it may change: flip bits, add bytes before or after, send the frame twice.
    std::function<void(uint32_t shot, std::vector<uint8_t>& wire)> onFrame;
    // Bytes of the stream on channel A lost or repeated on the way, as a USB packet is: `len`
    // bytes from stream byte `at` on are dropped, or sent once more right after themselves.
    // Stream bytes are counted from the first byte the source sent (stray bytes and frames, as
    // onFrame left them), before these edits.
    struct StreamEdit {
        uint64_t at = 0;
        size_t len = 0;
        bool repeat = false;
    };
    std::vector<StreamEdit> streamEdits;
    uint64_t streamBytes = 0; // stream bytes the source has sent
    // Where each frame logged in sentFrames begins in the stream, by its shot count.
    std::map<uint32_t, uint64_t> frameStart;

    // EmuDeviceModel
    void onWrite(EmuChannel& ch, const uint8_t* data, size_t n) override;
    void onTick(EmuChannel& ch, int64_t nowMicros) override;
    void onBitMode(EmuChannel& ch, UCHAR mask, UCHAR mode) override;
    void onReset(EmuChannel& ch, const std::string& call) override;

private:
    void command(uint8_t b);
    void takeBlock(const uint8_t* blk);
    void answer(uint8_t cmd, uint8_t value);
    void shot(uint8_t slotIndex, bool async);
    void emitFrame(uint8_t code, bool async);
    // Writes the header of a frame with channel code `code` for the current shot into f.
    void writeHeader(std::vector<uint8_t>& f, uint8_t code) const;
    bool streaming() const;
    // Sends stream bytes on channel A through the stream edits.
    void send(const uint8_t* data, size_t n);

    EmuChannel* a_ = nullptr;
    EmuChannel* b_ = nullptr;
    std::vector<uint8_t> partial_; // parameter block bytes received so far
    int64_t blockStart_ = 0;
    int64_t nextShot_ = 0;
    bool timed_ = false;
    int slot_ = 0;
    std::vector<uint8_t> frame_;                                // scratch
    std::array<std::array<std::vector<uint8_t>, 2>, 8> replay_; // by channel code, async
    std::vector<uint8_t> recent_;                               // the stream's last bytes, for a repeat
};

} // namespace qx::ftdi
