// The raw A-scan file reader on any file: the replay path (header, then every row until the
// end, each row put into a ring of lines as the measuring step does, first by count and then
// by scan placement, some counted lost; then a few rounds of repeated replay) and the text
// export, which reads the same file.
#include "fuzz_util.h"
#include "trebo_arr.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static qxfuzz::ScratchFile in("in.qarr");
    in.write(data, size);
    const QString name = QString::fromStdString(in.path());

    TRorerurr r;
    r.simdat = name;
    r.simrepeat = false;
    r_paraset p;
    r.paraset2zero(&p);
    if (r.load_head(&p)) {
        // A short ring of the file's geometry.
        p.syncpara.sc_anz = static_cast<uint8_t>(std::lround(p.headarr.sc_anz));
        p.syncpara.danz = static_cast<uint16_t>(std::lround(p.headarr.danz));
        p.syncpara.danzkorrfak = 1;
        const float spl = p.headarr.spl;
        p.headarr.spl = 20;
        const bool ring = r.init_arr1(&p);
        p.headarr.spl = spl;
        // Each complete row moves the file on by at least 4 bytes: the loop is bounded by the
        // file; the guard only turns a reader that stops advancing into a finding.
        size_t rows = 0;
        while (!r.simende()) {
            const int32_t n = r.load_zeile(&p);
            if (n <= 0 && !r.simende())
                break; // an incomplete row
            if (n > 0 && ring) {
                r.scan_mode = rows % 32 >= 16;
                if (rows % 7 == 3)
                    r.count_lost(&p, 2);
                else
                    r.add_zeile(&p);
            }
            if (++rows > size) {
                std::fprintf(stderr, "qarr replay does not advance\n");
                std::abort();
            }
        }
        // Repeated replay wraps to the first row.
        r.simrepeat = true;
        for (int i = 0; i < 64; ++i)
            (void)r.load_zeile(&p);
    }
    r.close_files();

    // The text export next to the input, removed again.
    TRorerurr t;
    (void)t.convert2ascii(name, QStringLiteral("\t"));
    std::remove((in.path() + ".txt").c_str());
    return 0;
}
