#pragma once
// Echoscope parameter records, the working set `paraset` and the conversions between the
// engineering parameters and the device's byte image.
//
// Arrays that the system numbers from 1 (`sc_cha[1..4]`, `data[1..4]`, `reserve[1..n]`) are
// indexed from 1 here too (arr1), so code reads like the protocol description.
#include <array>
#include <cassert>
#include <cstdint>
#include <vector>

#include "vqvar.h"

// A fixed array indexed 1..N; contiguous storage without padding (header records are file
// formats).
template <typename T, int N> struct arr1 {
    T v[N];
    T& operator[](int i)
    {
        assert(i >= 1 && i <= N);
        return v[i - 1];
    }
    const T& operator[](int i) const
    {
        assert(i >= 1 && i <= N);
        return v[i - 1];
    }
    static constexpr int size() { return N; }
    T* begin() { return v; }
    T* end() { return v + N; }
    const T* begin() const { return v; }
    const T* end() const { return v + N; }
};

constexpr int max_data_anz = 10000; // largest danz after conversion
constexpr int PRT_korr1 = 50;       // PRT offset in µs without refresh
constexpr int PRT_korr2 = 250;      // PRT offset in µs with refresh

// Engineering parameters as the user and the device window set them.
struct r_syncpara {
    uint16_t danz = 0;       // samples per channel after decimation
    uint8_t samplerate = 0;  // index 0..3 = 100, 50, 25, 10 MHz
    uint8_t channel = 0;     // channel code of slot 1
    uint16_t prt = 0;        // pulse repetition time, µs
    uint16_t trig_delay = 0; // trigger delay, µs
    uint8_t rt = 0;          // transmitter/receiver index 0..4
    uint8_t gain = 0;
    uint8_t trans = 0;
    uint8_t filter1 = 0;
    uint8_t filter2 = 0;
    uint8_t schalterset = 0; // 0 the PC sets gain/output/TR, 1 the device's knobs do
    uint8_t triggerset = 0;  // 0 internal, 1 external
    uint8_t setrefresh = 0;
    uint8_t adc = 0;           // auxiliary ADC inputs, index 0..3
    uint8_t sc_anz = 0;        // channel slots per cycle, 1..4
    arr1<uint8_t, 4> sc_cha{}; // channel code per slot (1 NF, 2 HF, 3 TGC, 4 ?)
    arr1<uint8_t, 4> sc_rt{};  // transmitter/receiver index per slot
    int32_t danzkorrfak = 0;   // decimation factor 1, 2 or 5
    uint16_t getbyte = 0;      // frame bytes per shot of one slot, header included
    uint8_t igain = 0;         // gain index 0..7
    uint8_t itrans = 0;        // output index 0..6
    uint8_t schallmode = 0;    // 1 reflection, 0 transmission
};

// The device's byte image; each bpaar holds the HIGH byte first.
struct r_bytepara {
    bpaar prt{};
    bpaar getanz{};
    bpaar trig_delay{};
    uint8_t samplerate = 0;
    uint8_t channel = 0;
    uint8_t adcset = 0;
    uint8_t gain = 0;
    uint8_t trans = 0;
    uint8_t rt = 0;
    uint8_t filter1 = 0;
    uint8_t filter2 = 0;
    uint8_t triggerset = 0;
    uint8_t setrefresh = 0;
    uint8_t anzsyncch = 0;
    uint8_t syncch1 = 0, syncch2 = 0, syncch3 = 0, syncch4 = 0;
    uint8_t syncrt1 = 0, syncrt2 = 0, syncrt3 = 0, syncrt4 = 0;
};
static_assert(sizeof(r_bytepara) == 25);

// Array header: 32 Singles, also the file header of a raw A-scan file (at file offset 8).
struct r_headarr {
    float spl;
    float danz;
    float samplerate;
    float prt;
    float setrefresh;
    float triggerset;
    float sk1;
    float sk2;
    float sync; // -1 synchronous stream, +1 asynchronous requests, 0 not set
    float filter1;
    float filter2;
    float sc_anz;
    arr1<float, 4> sc_cha;
    arr1<float, 4> sc_rt;
    arr1<float, 12> reserve;
};
static_assert(sizeof(r_headarr) == 128);

// Header of one line: 16 Singles, also the header of each row of a raw A-scan file.
struct r_headrow {
    float trig_delay;
    float rt;
    float igain;
    float ioutput;
    float ss;
    float allz; // shot counter; -1 = no valid frame
    float leerz;
    float runtime; // µs since the acquisition start
    float adc1;
    float adc2;
    arr1<float, 6> reserve; // [1]/[2] scan angle and position, [6] channel code reported
};
static_assert(sizeof(r_headrow) == 64);

// One line: its header and one sample array per channel slot (volts).
struct r_zeile {
    r_headrow headrow{};
    arr1<Arrsingle, 4> data{};
};
using p_zeile = r_zeile*;

struct r_paraset {
    r_syncpara syncpara{};
    r_headarr headarr{};
    r_zeile rzeile{};
};
using p_paraset = r_paraset*;
using p_syncpara = r_syncpara*;
using p_bytepara = r_bytepara*;

// Bookkeeping of the ring buffer.
struct r_dataarr {
    int32_t lanz = 0; // usable lines
    int32_t rpos = 0;
    int32_t wpos = 0;
    int32_t posv = 1; // flips sign at each wrap of wpos
    r_headarr headarr{};
    std::vector<r_zeile> lines;
    std::vector<int32_t> errors; // lost shots before each line
    std::vector<int32_t> rb1;    // receive-queue fill in percent of 64 KiB per line
    int32_t errorsum = 0;
    int32_t run_z = 0;
    int32_t run_f = 0;
};

// Display range of the main window.
struct r_paramain {
    uint8_t samplerate = 0;
    double beginms = 0;
    double endms = 0;
    int32_t svel = 0;
    uint8_t units = 0;
};

// The working set, the set at the last initialisation or info update, and the last byte image.
extern r_paraset paraset;
extern r_paraset last_paraset;
extern r_bytepara bytepara;

class TTrebotype {
public:
    // Resets the module-wide working set.
    TTrebotype();
    virtual ~TTrebotype() = default;

    void paraset2zero(p_paraset pparaset);
    void head2para(p_paraset pparaset);
    void para2head(p_paraset pparaset);
    // setit: engineering values -> byte image, then always byte image -> engineering values.
    void para2byte(bool setit, p_bytepara pbytepara, p_syncpara psyncpara);
    // dir true: index 0..4 -> device code; false: device code -> index.
    uint8_t rt_para2byte(bool dir, uint8_t input);
    // Change class 0..3 between two sets.
    int32_t check_paraset(p_paraset pnew, p_paraset pold, bool sim);
};

// The 33-byte parameter block on the command channel: cmd (3 or 5), words low byte first.
std::array<uint8_t, 33> build_parablock(uint8_t cmd, const r_bytepara& b);
