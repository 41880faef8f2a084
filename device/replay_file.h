#pragma once
// A replay file (.qarr) written line by line with the ring buffer's own raw-file writer: for
// the tests, the benchmarks and the simulation-data generator. The file is closed when the
// writer goes.
#include "trebo_arr.h"

#include <QString>
#include <vector>

// The header: `nslot` slots of `danz` samples (slot 1 HF, channel code 2; slot 2 TGC, code 3),
// sample-rate index `samplerate`, PRT `prt` µs, ring length `spl`, synchronous stream.
struct replay_head {
    int danz = 200;
    int nslot = 2;
    float spl = 100;
    float prt = 10000;
    float samplerate = 1; // 50 MHz
};

class ReplayFile {
    TRorerurr r_;

public:
    ReplayFile(const QString& name, const replay_head& h)
    {
        r_.paraset2zero(&p);
        auto& a = p.headarr;
        a.spl = h.spl;
        a.danz = float(h.danz);
        a.samplerate = h.samplerate;
        a.prt = h.prt;
        a.sync = -1;
        a.sc_anz = float(h.nslot);
        for (int j = 1; j <= h.nslot; ++j) {
            a.sc_cha[j] = float(j + 1);
            p.rzeile.data[j].assign(size_t(h.danz), 0.0f);
        }
        r_.rawdat = name;
    }

    // The header (more of it may be set before the first line) and the line written next.
    r_paraset p;
    std::vector<float>& slot(int j) { return p.rzeile.data[j]; }

    // Writes the line p holds (with shot count `allz`); false when it could not be written.
    bool write() { return r_.save_zeile(&p); }
    bool write(float allz)
    {
        p.rzeile.headrow.allz = allz;
        return write();
    }
};
