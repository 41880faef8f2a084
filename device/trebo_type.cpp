/*
 * Holds the module-wide parameter sets and converts one parameter set between three forms: float
 * header records (headarr and headrow), integer engineering values (syncpara) and the device byte
 * image (bytepara). head2para rounds the header floats into syncpara, and para2head copies them
 * back. para2byte can encode syncpara into bytes, and it always decodes the bytes back into
 * syncpara, so syncpara ends up holding what the device will really receive. check_paraset grades
 * how far two sets differ, and build_parablock serialises a byte image into the 33-byte command
 * block.
 */
#include "trebo_type.h"

#include <algorithm>
#include <cmath>

#include "qx_rtl.h"

namespace {

void set_defaults(r_paraset& p)
{
    p.syncpara = r_syncpara{};
    p.headarr = r_headarr{};
    p.rzeile.headrow = r_headrow{};
    // Each reserve slot i of headarr is set to -i (-1 to -12), and each reserve slot i of headrow
    // is set to -i (-1 to -6).
    for (int i = 1; i <= 12; ++i)
        p.headarr.reserve[i] = static_cast<float>(-i);
    for (int i = 1; i <= 6; ++i)
        p.rzeile.headrow.reserve[i] = static_cast<float>(-i);
}

r_paraset make_default()
{
    r_paraset p;
    set_defaults(p);
    return p;
}

uint16_t word_of(const bpaar& b) { return static_cast<uint16_t>((b[0] << 8) | b[1]); }

void set_word(bpaar& b, uint16_t w)
{
    b[0] = static_cast<uint8_t>(w >> 8);
    b[1] = static_cast<uint8_t>(w & 0xFF);
}

uint8_t rnd8(double x) { return static_cast<uint8_t>(qx::RoundClamp(x, 0, 255)); }
uint16_t rnd16(double x) { return static_cast<uint16_t>(qx::RoundClamp(x, 0, 65535)); }

// A sum of differences is a change when it rounds to nonzero; NaN counts as a change.
bool changed(double sum) { return !std::isfinite(sum) || qx::Round(sum) != 0; }

} // namespace

// Both sets start from the header defaults; their sample arrays stay default-constructed until
// paraset2zero clears them.
r_paraset paraset = make_default();
r_paraset last_paraset = make_default();
r_bytepara bytepara{};

// Resets the module-wide paraset, not a member, so constructing a second object discards the
// working set.
TTrebotype::TTrebotype() { paraset2zero(&paraset); }

void TTrebotype::paraset2zero(p_paraset pparaset)
{
    set_defaults(*pparaset);
    // Unlike set_defaults, this also empties the four sample arrays of the line.
    for (auto& d : pparaset->rzeile.data)
        d.clear();
}

void TTrebotype::head2para(p_paraset pparaset)
{
    auto& s = pparaset->syncpara;
    const auto& a = pparaset->headarr;
    const auto& r = pparaset->rzeile.headrow;
    s.trig_delay = rnd16(r.trig_delay);
    s.rt = rnd8(r.rt);
    s.igain = rnd8(r.igain);
    s.itrans = rnd8(r.ioutput);
    s.danz = rnd16(a.danz);
    s.samplerate = rnd8(a.samplerate);
    s.prt = rnd16(a.prt);
    s.filter1 = rnd8(a.filter1);
    s.filter2 = rnd8(a.filter2);
    s.setrefresh = rnd8(a.setrefresh);
    s.triggerset = rnd8(a.triggerset);
    s.sc_anz = rnd8(a.sc_anz);
    // Only the first min(sc_anz, 4) slots are copied, and the later slots keep their old values,
    // so sc_anz 6 still fills only four.
    const int n = std::min<int>(s.sc_anz, 4);
    for (int j = 1; j <= n; ++j) {
        s.sc_cha[j] = rnd8(a.sc_cha[j]);
        s.sc_rt[j] = rnd8(a.sc_rt[j]);
    }
}

void TTrebotype::para2head(p_paraset pparaset)
{
    const auto& s = pparaset->syncpara;
    auto& a = pparaset->headarr;
    auto& r = pparaset->rzeile.headrow;
    r.trig_delay = s.trig_delay;
    r.rt = s.rt;
    r.igain = s.igain;
    r.ioutput = s.itrans;
    a.danz = s.danz;
    a.samplerate = s.samplerate;
    a.prt = s.prt;
    a.filter1 = s.filter1;
    a.filter2 = s.filter2;
    a.setrefresh = s.setrefresh;
    a.triggerset = s.triggerset;
    a.sc_anz = s.sc_anz;
    // Header slots beyond sc_anz keep whatever they held before.
    const int n = std::min<int>(s.sc_anz, 4);
    for (int j = 1; j <= n; ++j) {
        a.sc_cha[j] = s.sc_cha[j];
        a.sc_rt[j] = s.sc_rt[j];
    }
}

uint8_t TTrebotype::rt_para2byte(bool dir, uint8_t input)
{
    // Index to code, for example index 3 gives 10 and decoding 10 gives 3 again; an index above 4
    // encodes as 5, and an unknown code decodes as 0.
    static constexpr uint8_t codes[5] = {5, 9, 6, 10, 21};
    if (dir)
        return input < 5 ? codes[input] : 5;
    for (uint8_t i = 0; i < 5; ++i)
        if (codes[i] == input)
            return i;
    return 0;
}

void TTrebotype::para2byte(bool setit, p_bytepara pbytepara, p_syncpara psyncpara)
{
    auto& s = *psyncpara;
    auto& b = *pbytepara;
    // The PRT offset is 250 µs with refresh and 50 µs without.
    const double K = s.setrefresh != 0 ? PRT_korr2 : PRT_korr1;

    if (setit) {
        b.gain = s.gain;
        b.trans = s.trans;
        b.filter1 = s.filter1;
        b.filter2 = s.filter2;
        b.triggerset = s.triggerset;
        b.setrefresh = s.setrefresh;

        int k = 1;
        // Index 0 gives byte 0 with no decimation, and indexes 1 to 3 share byte 4 with decimation
        // factors 1, 2 and 5; any other index is forced to 1.
        switch (s.samplerate) {
        case 0:
            b.samplerate = 0;
            k = 1;
            break;
        case 1:
            b.samplerate = 4;
            k = 1;
            break;
        case 2:
            b.samplerate = 4;
            k = 2;
            break;
        case 3:
            b.samplerate = 4;
            k = 5;
            break;
        default:
            b.samplerate = 4;
            k = 1;
            s.samplerate = 1;
            break;
        }
        s.danzkorrfak = k;

        s.danz = std::min<uint16_t>(s.danz, max_data_anz);
        // The length before decimation is capped too: danz 3000 at index 3 gives dk = min(15000,
        // 10000) = 10000.
        const int dk = std::min(s.danz * k, max_data_anz);

        b.syncch1 = s.sc_cha[1];
        b.syncch2 = s.sc_cha[2];
        b.syncch3 = s.sc_cha[3];
        b.syncch4 = s.sc_cha[4];
        b.anzsyncch = s.sc_anz;
        b.channel = s.sc_cha[1];
        b.syncrt1 = rt_para2byte(true, s.sc_rt[1]);
        b.syncrt2 = rt_para2byte(true, s.sc_rt[2]);
        b.syncrt3 = rt_para2byte(true, s.sc_rt[3]);
        b.syncrt4 = rt_para2byte(true, s.sc_rt[4]);
        b.rt = rt_para2byte(true, s.sc_rt[1]);

        switch (s.adc) {
        case 1: b.adcset = 1; break;
        case 2: b.adcset = 4; break;
        case 3: b.adcset = 5; break;
        default: b.adcset = 0; break;
        }

        // A PRT below the offset is raised to it, so the encoded word never goes negative.
        if (s.prt < K)
            s.prt = static_cast<uint16_t>(K);
        // Without refresh, prt 1000 gives (950 × 25 / 64) = 371.09, which rounds to 371; decoding
        // gives 371 / 25 × 64 + 50 = 999.76, which rounds back to 1000.
        set_word(b.prt, rnd16((s.prt - K) * 25.0 / 64.0));

        // The delay is scaled by 25 and saturates at 65535, so delays above about 2621 µs are all
        // sent the same.
        set_word(b.trig_delay, rnd16(s.trig_delay * 25.0));
        if (b.trig_delay[0] == 0 && b.trig_delay[1] == 0)
            b.trig_delay[1] = 1; // a delay of 0 is sent as 1

        // With dk 10000, (20000 + 64) / 4 = 5016, truncated toward zero.
        set_word(b.getanz, static_cast<uint16_t>(std::min<int64_t>(65535, qx::Trunc((dk * 2.0 + 64.0) / 4.0))));
    }

    // The decode always runs, so with setit false syncpara is rebuilt purely from the existing
    // byte image.
    s.gain = b.gain;
    s.trans = b.trans;
    s.filter1 = b.filter1;
    s.filter2 = b.filter2;
    s.triggerset = b.triggerset;
    s.setrefresh = b.setrefresh;
    s.sc_anz = b.anzsyncch;
    s.sc_cha[1] = b.syncch1;
    s.sc_cha[2] = b.syncch2;
    s.sc_cha[3] = b.syncch3;
    s.sc_cha[4] = b.syncch4;
    s.channel = b.channel;

    // Byte 0 maps back to index 0; byte 4 keeps the index that the encode left, since it cannot
    // tell 1, 2 and 3 apart.
    if (b.samplerate < 3)
        s.samplerate = 0;

    s.sc_rt[1] = rt_para2byte(false, b.syncrt1);
    s.sc_rt[2] = rt_para2byte(false, b.syncrt2);
    s.sc_rt[3] = rt_para2byte(false, b.syncrt3);
    s.sc_rt[4] = rt_para2byte(false, b.syncrt4);
    s.rt = rt_para2byte(false, b.syncrt1);
    // Indexes 0 and 3 (codes 5 and 10) mean reflection.
    s.schallmode = (s.rt == 0 || s.rt == 3) ? 1 : 0;

    switch (b.adcset) {
    case 0: s.adc = 0; break;
    case 1: s.adc = 1; break;
    case 4: s.adc = 2; break;
    case 5: s.adc = 3; break;
    // An unknown adc code leaves s.adc unchanged.
    default: break;
    }

    s.prt = rnd16(word_of(b.prt) / 25.0 * 64.0 + K);
    s.trig_delay = rnd16(word_of(b.trig_delay) / 25.0);

    const int gb = 4 * word_of(b.getanz);
    // 4 × getanz can reach 262140, so getbyte is capped at 32767.
    s.getbyte = static_cast<uint16_t>(gb >= 32767.5 ? 32767 : gb);

    // A byte image that was never computed has no factor yet; the cap holds for any image.
    const int k = std::max(1, s.danzkorrfak);
    // Continuing the example: getbyte 20064 gives (20000 / 2) / 5 = 2000, so danz 3000 at factor 5
    // comes back as 2000 after the 10000 cap.
    const int d = ((static_cast<int>(s.getbyte) - 64) / 2) / k;
    s.danz = static_cast<uint16_t>(std::clamp(d, 0, max_data_anz));
}

int32_t TTrebotype::check_paraset(p_paraset pnew, p_paraset pold, bool sim)
{
    const auto& n = *pnew;
    const auto& o = *pold;
    auto d = [](double a, double b) { return std::fabs(a - b); };

    // Class 1 covers ss, sk1 and sk2.
    const double c1 =
        d(n.rzeile.headrow.ss, o.rzeile.headrow.ss) + d(n.headarr.sk1, o.headarr.sk1) + d(n.headarr.sk2, o.headarr.sk2);

    // Class 2 covers the front-end settings: transducer, gain, output, delay, adc, filters and
    // refresh.
    double c2 = d(n.syncpara.rt, o.syncpara.rt) + d(n.syncpara.trans, o.syncpara.trans) +
                d(n.syncpara.gain, o.syncpara.gain) + d(n.syncpara.trig_delay, o.syncpara.trig_delay) +
                d(n.syncpara.adc, o.syncpara.adc) + d(n.syncpara.filter1, o.syncpara.filter1) +
                d(n.syncpara.filter2, o.syncpara.filter2) + d(n.rzeile.headrow.ioutput, o.rzeile.headrow.ioutput) +
                d(n.rzeile.headrow.igain, o.rzeile.headrow.igain) + d(n.headarr.setrefresh, o.headarr.setrefresh);
    // In simulation the header's rt is left out of the comparison.
    if (!sim)
        c2 += d(n.rzeile.headrow.rt, o.rzeile.headrow.rt);

    // Class 3 covers the acquisition layout: trigger, length, channel, PRT, sample rate and slot
    // count.
    double c3 = d(n.headarr.triggerset, o.headarr.triggerset) + d(n.headarr.spl, o.headarr.spl) +
                d(n.syncpara.danz, o.syncpara.danz) + d(n.syncpara.channel, o.syncpara.channel) +
                d(n.syncpara.prt, o.syncpara.prt) + d(n.syncpara.samplerate, o.syncpara.samplerate) +
                d(n.syncpara.triggerset, o.syncpara.triggerset) + d(n.syncpara.sc_anz, o.syncpara.sc_anz);
    // Each slot among the new set's first min(sc_anz, 4) that differs in channel or rt adds 1;
    // slots beyond that count are not compared.
    const int nslot = std::min<int>(n.syncpara.sc_anz, 4);
    for (int j = 1; j <= nslot; ++j)
        if (n.syncpara.sc_cha[j] != o.syncpara.sc_cha[j] || n.syncpara.sc_rt[j] != o.syncpara.sc_rt[j])
            c3 += 1;

    // The highest changed class wins: a gain change of 2 together with an ss change of 5 returns
    // 2, and an ss difference of 0.3 alone rounds to 0 and returns 0.
    if (changed(c3))
        return 3;
    if (changed(c2))
        return 2;
    if (changed(c1))
        return 1;
    return 0;
}

std::array<uint8_t, 33> build_parablock(uint8_t cmd, const r_bytepara& b)
{
    std::array<uint8_t, 33> o{};
    o[0] = cmd;
    // Each bpaar is stored high byte first but sent low byte first, so prt word 0x0173 goes out as
    // 0x73, 0x01; bytes 26 to 32 stay zero.
    o[1] = b.prt[1];
    o[2] = b.prt[0];
    o[3] = b.getanz[1];
    o[4] = b.getanz[0];
    o[5] = b.trig_delay[1];
    o[6] = b.trig_delay[0];
    o[7] = b.samplerate;
    o[8] = b.channel;
    o[9] = b.adcset;
    o[10] = b.trans;
    o[11] = b.gain;
    o[12] = b.rt;
    o[13] = b.filter1;
    o[14] = b.filter2;
    o[15] = b.triggerset;
    o[16] = b.setrefresh;
    o[17] = b.anzsyncch;
    o[18] = b.syncch1;
    o[19] = b.syncch2;
    o[20] = b.syncch3;
    o[21] = b.syncch4;
    o[22] = b.syncrt1;
    o[23] = b.syncrt2;
    o[24] = b.syncrt3;
    o[25] = b.syncrt4;
    return o;
}
