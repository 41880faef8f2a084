// Parameter records and their conversion to and from the device's byte image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <ostream>

#include "trebo_type.h"

namespace {

// Starts from a value-initialised record, so every field not set here is zero, slot 0 of sc_cha
// and sc_rt included. Slots 1 and 2 are filled to match sc_anz = 2. Each test takes this setting
// and overrides only the fields it examines.
r_syncpara fixed_setting()
{
    r_syncpara s{};
    s.danz = 500;
    s.samplerate = 1;
    s.prt = 82;
    s.trig_delay = 0;
    s.setrefresh = 0;
    s.gain = 200;
    s.trans = 100;
    s.filter1 = 3;
    s.filter2 = 4;
    s.triggerset = 1;
    s.adc = 2;
    s.sc_anz = 2;
    s.sc_cha[1] = 2; // HF
    s.sc_cha[2] = 3; // TGC
    s.sc_rt[1] = 1;
    s.sc_rt[2] = 3;
    return s;
}

// Joins a bpaar's two bytes with the high byte first. For example, {0x01, 0x0A} gives 0x010A =
// 266, which is the frame word expected for danz 500 at rate index 1.
uint16_t word(const bpaar& b) { return static_cast<uint16_t>(b[0] << 8 | b[1]); }

} // namespace

TEST(TrebotypeConversion, FixedSettingGivesTheParameterBlockAndReadBackValues)
{
    TTrebotype t;
    r_syncpara s = fixed_setting();
    r_bytepara b{};
    // With true, para2byte both fills b and writes the values it actually used back into s. That
    // is why s is checked afterwards: prt goes in as 82 and comes back as 81.
    t.para2byte(true, &b, &s);

    const std::array<uint8_t, 33> expected = {0x05, 0x0C, 0x00, 0x0A, 0x01, 0x01, 0x00, 0x04, 0x02, 0x04, 0x64,
                                              0xC8, 0x09, 0x03, 0x04, 0x01, 0x00, 0x02, 0x02, 0x03, 0x00, 0x00,
                                              0x09, 0x0A, 0x05, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    // The comparison covers the whole 33-byte block, so any change to the byte order or to a
    // single field's encoding fails here.
    EXPECT_EQ(build_parablock(5, b), expected);
    // bpaar holds the high byte first
    EXPECT_EQ(b.getanz[0], 0x01);
    EXPECT_EQ(b.getanz[1], 0x0A);

    EXPECT_EQ(s.prt, 81);
    EXPECT_EQ(s.danz, 500);
    EXPECT_EQ(s.getbyte, 1064);
    EXPECT_EQ(s.trig_delay, 0);
    EXPECT_EQ(s.danzkorrfak, 1);
    EXPECT_EQ(s.channel, 2);
    EXPECT_EQ(s.rt, 1);
    EXPECT_EQ(s.schallmode, 0);
    EXPECT_EQ(s.adc, 2);
    EXPECT_EQ(s.samplerate, 1);
}

// One row of the table below: the inputs, then the three expected words, then the values expected
// back in s. The name serves both as the printed form and as the test's suffix.
struct ConvCase {
    const char* name;
    uint16_t danz;
    uint8_t samplerate;
    uint16_t prt;
    uint16_t trig_delay;
    uint8_t setrefresh;
    // expected words and read-back values
    uint16_t prt_word, frame_word, trig_word;
    uint16_t prt_back, danz_back, trig_back;
    uint8_t rate_back;
    int32_t k;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const ConvCase& c, std::ostream* os) { *os << c.name; }

class TrebotypeCases : public ::testing::TestWithParam<ConvCase> {};

TEST_P(TrebotypeCases, WordsAndReadBack)
{
    const ConvCase& c = GetParam();
    TTrebotype t;
    r_syncpara s = fixed_setting();
    s.danz = c.danz;
    s.samplerate = c.samplerate;
    s.prt = c.prt;
    s.trig_delay = c.trig_delay;
    s.setrefresh = c.setrefresh;
    r_bytepara b{};
    t.para2byte(true, &b, &s);
    // Each word is read with the high byte first, as word() joins it.
    EXPECT_EQ(word(b.prt), c.prt_word);
    EXPECT_EQ(word(b.getanz), c.frame_word);
    EXPECT_EQ(word(b.trig_delay), c.trig_word);
    EXPECT_EQ(s.prt, c.prt_back);
    EXPECT_EQ(s.danz, c.danz_back);
    EXPECT_EQ(s.trig_delay, c.trig_back);
    EXPECT_EQ(s.samplerate, c.rate_back);
    EXPECT_EQ(s.danzkorrfak, c.k);
}

// The name generator uses ConvCase::name, so each name must be unique and made only of letters,
// digits and underscores. The rows pin these read-backs: danz 12000 reads back as 10000, delay
// 3000 is sent as 65535 and reads back as 2621, delay 0 is sent as 1, and rate index 9 behaves
// like index 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrebotypeCases,
    ::testing::Values(
        // name, danz, rate, prt, delay, refresh, prtw, framew, trigw, prt', danz', delay', rate', k
        ConvCase{"max_at_index3", 10000, 3, 1000, 10, 0, 371, 5016, 250, 1000, 2000, 10, 3, 5},
        ConvCase{"prt100", 500, 1, 100, 10, 0, 20, 266, 250, 101, 500, 10, 1, 1},
        ConvCase{"danz333_index3", 333, 3, 100, 10, 0, 20, 848, 250, 101, 332, 10, 3, 5},
        ConvCase{"danz_capped", 12000, 1, 100, 10, 0, 20, 5016, 250, 101, 10000, 10, 1, 1},
        ConvCase{"danz8000_index2", 8000, 2, 100, 10, 0, 20, 5016, 250, 101, 5000, 10, 2, 2},
        ConvCase{"danz1_index0", 1, 0, 100, 10, 0, 20, 16, 250, 101, 0, 10, 0, 1},
        ConvCase{"delay_capped", 500, 1, 100, 3000, 0, 20, 266, 65535, 101, 500, 2621, 1, 1},
        ConvCase{"delay0_sent_as_1", 500, 1, 100, 0, 0, 20, 266, 1, 101, 500, 0, 1, 1},
        ConvCase{"prt_below_K", 500, 1, 30, 10, 0, 0, 266, 250, 50, 500, 10, 1, 1},
        ConvCase{"prt_below_K_refresh", 500, 1, 100, 10, 1, 0, 266, 250, 250, 500, 10, 1, 1},
        ConvCase{"bad_rate_index", 500, 9, 100, 10, 0, 20, 266, 250, 101, 500, 10, 1, 1}),
    [](const ::testing::TestParamInfo<ConvCase>& i) { return std::string(i.param.name); });

// Indices 0 to 4 map to their codes and back again. Out of range, 7 maps forward to index 0's code
// 5, and backward to 0.
TEST(TrebotypeConversion, TransmitterReceiverMapBothWays)
{
    TTrebotype t;
    const uint8_t codes[5] = {5, 9, 6, 10, 21};
    for (uint8_t i = 0; i < 5; ++i) {
        EXPECT_EQ(t.rt_para2byte(true, i), codes[i]);
        EXPECT_EQ(t.rt_para2byte(false, codes[i]), i);
    }
    EXPECT_EQ(t.rt_para2byte(true, 7), 5);
    EXPECT_EQ(t.rt_para2byte(false, 7), 0);
}

// With false, para2byte only reads b back into s. s{} leaves danzkorrfak at zero, and the
// read-back must cope with that. A word of 0 gives danz 0. A word of 0xFFFF gives getbyte 32767,
// and danz is capped at max_data_anz.
TEST(TrebotypeConversion, ReadBackOnlyWithoutFactorDoesNotDivideByZero)
{
    TTrebotype t;
    r_syncpara s{};
    r_bytepara b{};
    b.getanz = {0x00, 0x00}; // getbyte 0: below the header
    t.para2byte(false, &b, &s);
    EXPECT_EQ(s.danz, 0);
    b.getanz = {0xFF, 0xFF};
    t.para2byte(false, &b, &s);
    EXPECT_EQ(s.getbyte, 32767);
    EXPECT_EQ(s.danz, max_data_anz);
}

TEST(TrebotypeRecords, DefaultsAndHeaderRoundTrip)
{
    // The reserve slots are filled with minus their own index. The offsets fix the layout of the
    // headers, which the fixture writes to files byte for byte.
    TTrebotype t; // resets the working set
    EXPECT_EQ(paraset.headarr.reserve[1], -1.0f);
    EXPECT_EQ(paraset.headarr.reserve[12], -12.0f);
    EXPECT_EQ(paraset.rzeile.headrow.reserve[6], -6.0f);
    EXPECT_EQ(paraset.headarr.spl, 0.0f);
    EXPECT_EQ(offsetof(r_headarr, sc_cha), 48u);
    EXPECT_EQ(offsetof(r_headarr, reserve), 80u);
    EXPECT_EQ(offsetof(r_headrow, reserve), 40u);

    r_paraset p;
    t.paraset2zero(&p);
    p.rzeile.data[1].assign(5, 1.0f);
    p.syncpara = fixed_setting();
    p.syncpara.itrans = 4;
    p.syncpara.igain = 6;
    p.syncpara.trig_delay = 12;
    p.syncpara.rt = 3;
    // para2head copies syncpara into headarr and into the row header. itrans lands in ioutput and
    // igain in igain.
    t.para2head(&p);
    EXPECT_EQ(p.headarr.danz, 500.0f);
    EXPECT_EQ(p.headarr.sc_anz, 2.0f);
    EXPECT_EQ(p.headarr.sc_cha[2], 3.0f);
    EXPECT_EQ(p.headarr.sc_rt[2], 3.0f);
    EXPECT_EQ(p.rzeile.headrow.ioutput, 4.0f);
    EXPECT_EQ(p.rzeile.headrow.igain, 6.0f);

    // syncpara is cleared so that head2para has to refill it. adc is set beforehand to show that
    // fields head2para does not carry keep their value.
    r_paraset q = p;
    q.syncpara = r_syncpara{};
    q.syncpara.adc = 3;
    q.headarr.prt = 81.5f; // rounds to even
    t.head2para(&q);
    EXPECT_EQ(q.syncpara.danz, 500);
    EXPECT_EQ(q.syncpara.prt, 82);
    EXPECT_EQ(q.syncpara.trig_delay, 12);
    EXPECT_EQ(q.syncpara.rt, 3);
    EXPECT_EQ(q.syncpara.itrans, 4);
    EXPECT_EQ(q.syncpara.sc_rt[2], 3);
    EXPECT_EQ(q.syncpara.adc, 3); // untouched

    // Headers from files may hold anything: no wrap-around, NaN counts as 0, slots bounded.
    q.headarr.danz = 1e9f;
    q.headarr.prt = std::nanf("");
    q.headarr.sc_anz = 200;
    t.head2para(&q);
    // 1e9 is clamped to the largest uint16_t instead of wrapping. The NaN prt gives 0.
    EXPECT_EQ(q.syncpara.danz, 65535);
    EXPECT_EQ(q.syncpara.prt, 0);

    // paraset2zero empties the row data as well as zeroing syncpara.
    t.paraset2zero(&p);
    EXPECT_TRUE(p.rzeile.data[1].empty());
    EXPECT_EQ(p.syncpara.danz, 0);
}

// check_paraset returns a change class from 0 to 3. Passing true ignores a difference in
// headrow.rt. A change to sk1 gives 1, a change to gain gives 2, and a differing sc_rt slot or a
// NaN spl gives 3. An sk2 of 0.4 rounds to the same value as before and counts as no change.
TEST(TrebotypeRecords, ChangeClasses)
{
    TTrebotype t;
    r_paraset a;
    t.paraset2zero(&a);
    a.syncpara = fixed_setting();
    r_paraset b = a;
    EXPECT_EQ(t.check_paraset(&a, &b, false), 0);

    b.rzeile.headrow.rt = 2;
    EXPECT_EQ(t.check_paraset(&a, &b, true), 0);
    EXPECT_EQ(t.check_paraset(&a, &b, false), 2);

    b = a;
    b.headarr.sk1 = 3;
    EXPECT_EQ(t.check_paraset(&a, &b, false), 1);
    b.syncpara.gain = 10;
    EXPECT_EQ(t.check_paraset(&a, &b, false), 2);
    b.syncpara.sc_rt[2] = 0; // one slot differs
    EXPECT_EQ(t.check_paraset(&a, &b, false), 3);

    b = a;
    b.headarr.spl = std::nanf("");
    EXPECT_EQ(t.check_paraset(&a, &b, false), 3);
    b = a;
    b.headarr.sk2 = 0.4f; // below one after rounding
    EXPECT_EQ(t.check_paraset(&a, &b, false), 0);
}
