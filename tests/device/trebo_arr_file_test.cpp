// Raw A-scan files: byte layout, recording, circle dump, replay, text export and refusal of
// malformed files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>

#include "file_test_util.h"
#include "qx_dialogs.h"
#include "trebo_arr.h"
#include "vq_file.h"
#include "vq_format.h"

namespace {

// Sets the geometry twice: as integers in syncpara and as floats in headarr, the block the file
// header copies. The prt, sync and sc_cha values (slot j gets j + 1) are fixed marks that the byte
// checks and the text export find again.
void setup(r_paraset& p, TRorerurr& r, int spl, int danz, int nslot)
{
    r.paraset2zero(&p);
    p.syncpara.danz = static_cast<uint16_t>(danz);
    p.syncpara.sc_anz = static_cast<uint8_t>(nslot);
    p.syncpara.danzkorrfak = 1;
    p.headarr.spl = static_cast<float>(spl);
    p.headarr.danz = static_cast<float>(danz);
    p.headarr.sc_anz = static_cast<float>(nslot);
    p.headarr.prt = 82;
    p.headarr.sync = -1;
    for (int j = 1; j <= nslot; ++j)
        p.headarr.sc_cha[j] = static_cast<float>(j + 1);
}

// Line k: allz = k, sample i of slot j = k + j / 10 + i / 1000.
void line(r_paraset& p, int k)
{
    // Worked example: for k = 2, slot 1 sample 0 holds 2.1 and slot 2 sample 3 holds 2.203.
    // Runtime is 100 k, so row 2 reads 200.
    p.rzeile.headrow.allz = static_cast<float>(k);
    p.rzeile.headrow.runtime = static_cast<float>(k * 100);
    for (int j = 1; j <= p.syncpara.sc_anz; ++j)
        for (size_t i = 0; i < p.rzeile.data[j].size(); ++i)
            p.rzeile.data[j][i] = static_cast<float>(k + j / 10.0 + static_cast<double>(i) / 1000.0);
}

// A missing or unreadable file gives an empty array, so the callers' size checks fail instead of
// reading past the end.
QByteArray readAll(const QString& f)
{
    QFile q(f);
    if (!q.open(QIODevice::ReadOnly))
        return {};
    return q.readAll();
}

void writeAll(const QString& f, const QByteArray& b)
{
    QFile q(f);
    // Truncate lets a shortened copy replace a longer file on disk, as the cut-row test needs.
    ASSERT_TRUE(q.open(QIODevice::WriteOnly | QIODevice::Truncate));
    q.write(b);
}

// Copies four bytes at any offset, aligned or not; off + 4 must stay within the array.
void putFloat(QByteArray& b, int off, float v) { std::memcpy(b.data() + off, &v, 4); }

float getFloat(const QByteArray& b, int off)
{
    float v;
    std::memcpy(&v, b.constData() + off, 4);
    return v;
}

// Each test gets its own responder, scratch folder and recorder. The responder is declared before
// scoped, so it is built before the scope installs it and outlives the scope.
struct RawFiles : ::testing::Test {
    qx::ScriptedResponder responder;
    qx::ScopedResponder scoped{&responder};
    QTemporaryDir dir;
    TRorerurr r;
    r_paraset p;

    QString path(const char* n) const { return dir.filePath(QString::fromLatin1(n)); }

    // Records n lines of the given geometry through the ring's raw-save path.
    QString record(const char* name, int n, int danz = 500, int nslot = 2)
    {
        // Ring length 20 keeps memory small. Each recorded row takes 64 header bytes plus 4 bytes
        // per sample per slot, so 4064 for the default 500 x 2.
        setup(p, r, 20, danz, nslot);
        EXPECT_TRUE(r.init_arr1(&p));
        r.rawdat = path(name);
        // While rawsave is set, add_zeile writes every line it stores.
        r.rawsave = true;
        for (int k = 1; k <= n; ++k) {
            line(p, k);
            r.add_zeile(&p);
        }
        // Clearing rawsave before close_files ends the recording, so the file holds exactly n
        // rows.
        r.rawsave = false;
        r.close_files();
        return r.rawdat;
    }
};

} // namespace

TEST_F(RawFiles, RecordingHasTheFileLayout)
{
    const QString f = record("rec.qarr", 3);
    const QByteArray b = readAll(f);
    // 136 header bytes are the two size floats and then the 128-byte headarr. After them come
    // three rows of 64 + 2 x 500 x 4 bytes.
    ASSERT_EQ(b.size(), 136 + 3 * (64 + 2 * 2000));
    // The first two floats are the headarr size and the row header size, which the text export
    // writes as 128 and 64.
    EXPECT_EQ(b.left(8), QByteArray::fromHex("0000004300008042"));
    // The header is the headarr struct byte for byte, so offsets into it match its field offsets.
    EXPECT_EQ(std::memcmp(b.constData() + 8, &p.headarr, 128), 0);
    EXPECT_EQ(getFloat(b, 8 + 4), 500.0f); // danz
    EXPECT_EQ(getFloat(b, 8 + 44), 2.0f);  // sc_anz
    EXPECT_EQ(getFloat(b, 8 + 80), -1.0f); // reserve[1]
    // row 2: header, slot 1 block, slot 2 block
    const int row2 = 136 + (64 + 4000);
    // row2 is 136 + 4064 = 4200. In a row header, allz sits at offset 20 and runtime at 28.
    EXPECT_EQ(getFloat(b, row2 + 20), 2.0f);   // allz
    EXPECT_EQ(getFloat(b, row2 + 28), 200.0f); // runtime
    EXPECT_EQ(getFloat(b, row2 + 60), -6.0f);  // reserve[6]
    EXPECT_FLOAT_EQ(getFloat(b, row2 + 64), 2.1f);
    // Slot 2's block starts 2000 bytes (500 floats) after slot 1's. Its sample 3 is 2 + 0.2 +
    // 0.003.
    EXPECT_FLOAT_EQ(getFloat(b, row2 + 64 + 2000 + 4 * 3), 2.203f);
}

TEST_F(RawFiles, ReplayWithAndWithoutRepeat)
{
    const QString f = record("rep.qarr", 3);
    for (bool repeat : {true, false}) {
        // Each pass uses a fresh recorder, so simloop and the file position start over.
        TRorerurr q;
        r_paraset s;
        q.paraset2zero(&s);
        q.simdat = f;
        q.simrepeat = repeat;
        std::vector<float> got;
        for (int i = 0; i < 4; ++i) {
            // The first call opens simdat itself. The result is the sample count per slot, or -1
            // at the end.
            const int32_t n = q.load_zeile(&s);
            if (i < 3 || repeat) {
                ASSERT_EQ(n, 500) << i;
                got.push_back(s.rzeile.headrow.allz);
            } else {
                EXPECT_EQ(n, -1);
                EXPECT_TRUE(q.simende());
            }
            // After the third row no wrap has happened yet, in either mode.
            if (i == 2) {
                EXPECT_EQ(q.simloop, 0);
            }
        }
        if (repeat) {
            // With repeat, the fourth read starts over at row 1. simloopallz keeps the last count
            // before the wrap (3) and simlastallz the count last read (1).
            EXPECT_EQ(got, (std::vector<float>{1, 2, 3, 1}));
            EXPECT_EQ(q.simloop, 1);
            EXPECT_EQ(q.simloopallz, 3);
            EXPECT_EQ(q.simlastallz, 1);
            EXPECT_FALSE(q.simende());
        }
        EXPECT_EQ(s.headarr.danz, 500.0f);
        EXPECT_EQ(s.rzeile.data[2].size(), 500u);
        // With repeat the last row read is row 1, giving 1.699. Without it, the failed fourth read
        // leaves row 3 in the set, giving 3.699.
        EXPECT_FLOAT_EQ(s.rzeile.data[2][499], static_cast<float>(got.back() + 0.2 + 0.499));
        // Rows start at byte 136, and each slot block is 500 x 4 = 2000 bytes.
        EXPECT_EQ(q.fileheadpos, 136);
        EXPECT_EQ(q.sof_ldata, 2000);
    }
    // Neither the wrap nor the plain end of the file shows a message.
    EXPECT_TRUE(responder.messages.empty());
}

TEST_F(RawFiles, IncompleteLastRowIsNotReturned)
{
    const QString f = record("cut.qarr", 3);
    QByteArray b = readAll(f);
    // Cuts 100 bytes off the third 4064-byte row, leaving it partial.
    b.chop(100);
    writeAll(f, b);
    TRorerurr q;
    r_paraset s;
    q.simdat = f;
    EXPECT_EQ(q.load_zeile(&s), 500);
    EXPECT_EQ(q.load_zeile(&s), 500);
    // The partial row is not handed out; the third read ends with -1.
    EXPECT_EQ(q.load_zeile(&s), -1);
}

TEST_F(RawFiles, CircleDumpWritesTheRingOldestFirst)
{
    // One slot of 4 samples gives 80-byte rows. For spl 100 the dump holds 99 of them.
    setup(p, r, 100, 4, 1);
    ASSERT_TRUE(r.init_arr1(&p));
    for (int k = 1; k <= 150; ++k) {
        line(p, 2 * k);
        r.add_zeile(&p);
    }
    r.rawdat2 = path("ring.cir");
    // save_arr2 returns 0 on success and closes its file before returning.
    EXPECT_EQ(r.save_arr2(&p), 0);
    EXPECT_FALSE(r.fraw2->is_open());
    const QByteArray b = readAll(r.rawdat2);
    const int row = 64 + 16;
    ASSERT_EQ(b.size(), 136 + 99 * row);
    // line k lies at ring position k mod 99; the newest (150) at 51, the oldest (52) after it
    for (int i = 0; i < 99; ++i)
        ASSERT_EQ(getFloat(b, 136 + i * row + 20), static_cast<float>(2 * (52 + i))) << i;
    EXPECT_EQ(p.rzeile.headrow.allz, 300.0f); // the set holds the newest line
}

TEST_F(RawFiles, TextExportOfAKnownRow)
{
    // Two slots of two samples keep the expected row short. sk1 = 3 shows up as the seventh header
    // field.
    setup(p, r, 100, 2, 2);
    p.headarr.sk1 = 3;
    ASSERT_TRUE(r.init_arr1(&p));
    r.rawdat = path("txt.qarr");
    auto& h = p.rzeile.headrow;
    h.trig_delay = 12;
    h.rt = 1;
    h.igain = 3;
    h.ioutput = 2;
    h.ss = 100;
    h.allz = 123456;
    h.leerz = 7;
    h.runtime = 1234.5f;
    h.adc1 = 512;
    h.adc2 = -0.5f;
    p.rzeile.data[1] = {0.5f, -0.25f};
    p.rzeile.data[2] = {1.2345678f, 0.0f};
    // save_zeile writes one row straight from the set, without going through the ring.
    ASSERT_TRUE(r.save_zeile(&p));
    r.close_files();

    // The comma separator holds only for this scope, so runtime and the exponent numbers carry a
    // comma.
    vq::ScopedDecimalSeparator sep(QLatin1Char(','));
    // Output goes to the input path plus ".txt".
    ASSERT_TRUE(r.convert2ascii(r.rawdat, QStringLiteral(";")));
    const QByteArray t = readAll(r.rawdat + QStringLiteral(".txt"));
    const QByteArray expected =
        "128;64;\r\n"
        "100;2;0;82;0;0;3;0;-1;0;0;2;2;3;0;0;0;0;0;0;-1;-2;-3;-4;-5;-6;-7;-8;-9;-10;-11;-12;end_head\r\n"
        "12;1;3;2;100;123456;7;1234,50;5,12000E+02;-5,00000E-01;-1,00000E+00;-2,00000E+00;-3,00000E+00;"
        "-4,00000E+00;-5,00000E+00;-6,00000E+00;end_row;5,00000E-01;-2,50000E-01;end_cha1;"
        "1,23457E+00;0,00000E+00;end_cha2;\r\n";
    EXPECT_EQ(t, expected);
    // The test never set simdat, so the export must leave it at the value it had before the call.
    EXPECT_EQ(r.simdat, QStringLiteral("simdat.qarr")); // restored
}

// A replay running meanwhile keeps reading its own file while the export's failure is shown
// (a replay tick can run during the message): one message, and the replay's file in place.
TEST_F(RawFiles, FailedTextExportReportsWithTheReplayFileInPlace)
{
    // Records the replay file each time a message is shown, so simdat is checked during the
    // message, not only after it.
    struct Watch : qx::ScriptedResponder {
        TRorerurr* r = nullptr;
        std::vector<QString> replayFileDuringMessage;
        int message(const qx::MessageRequest& req) override
        {
            replayFileDuringMessage.push_back(r->simdat);
            return qx::ScriptedResponder::message(req);
        }
    } watch;
    watch.r = &r;
    // Installed after the fixture's scope, and the checks below expect the message to reach watch.
    qx::ScopedResponder scopedWatch{&watch};
    const QString replay = record("replay.qarr", 3);
    r.simdat = replay;
    const QString junk = path("junk.bin");
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Three bytes are too few even for the two size floats.
        f.write("abc");
    }
    EXPECT_FALSE(r.convert2ascii(junk, QStringLiteral(";")));
    ASSERT_EQ(watch.messages.size(), 1u);
    EXPECT_TRUE(watch.messages[0].text.startsWith(QStringLiteral("unable to load ") + junk));
    ASSERT_EQ(watch.replayFileDuringMessage.size(), 1u);
    EXPECT_EQ(watch.replayFileDuringMessage[0].toStdString(), replay.toStdString());
    EXPECT_EQ(r.simdat, replay);
}

TEST_F(RawFiles, MalformedHeadersAreRefusedBeforeAnythingIsRead)
{
    // Two rows of one slot with 4 samples give a 296-byte file: 136 + 2 x 80.
    const QString good = record("good.qarr", 2, 4, 1);
    const QByteArray b = readAll(good);
    struct Bad {
        const char* name;
        int off;
        float v;
    };
    // Each case spoils one float. Offsets 8 + n fall in headarr (spl 0, danz 4, prt 12, sc_anz
    // 44), while 0 and 4 are the two size fields. Example: a 20-byte row header ends just before
    // allz at offset 20.
    const Bad cases[] = {
        {"slots0", 8 + 44, 0},
        {"slots5", 8 + 44, 5},
        {"danz0", 8 + 4, 0},
        {"danz16384", 8 + 4, 16384},
        {"spl1", 8 + 0, 1},
        {"spl3e9", 8 + 0, 3e9f},
        {"spl_beyond_memory", 8 + 0, 2147483000.0f},
        {"rowsize0", 4, 0},
        {"rowsize20", 4, 20},
        {"nan_reserve", 8 + 100, NAN},
        {"inf_prt", 8 + 12, INFINITY},
        {"neg_headsize", 0, -128},
        {"neg_rowsize", 4, -64},
        {"huge_headsize", 0, 1e9f},
        {"nan_headsize", 0, NAN},
    };
    for (const Bad& c : cases) {
        QByteArray m = b;
        putFloat(m, c.off, c.v);
        const QString f = path(c.name);
        writeAll(f, m);
        responder.messages.clear();
        TRorerurr q;
        r_paraset s;
        q.paraset2zero(&s);
        // 77 is a marker: if the refused load copied anything from the file, spl would change.
        s.headarr.spl = 77;
        q.simdat = f;
        EXPECT_FALSE(q.load_head(&s)) << c.name;
        EXPECT_TRUE(q.simende()) << c.name;
        EXPECT_EQ(s.headarr.spl, 77.0f) << c.name; // nothing taken from the file
        EXPECT_TRUE(s.rzeile.data[1].empty()) << c.name;
        // Once the head is refused, row reads also return -1.
        EXPECT_EQ(q.load_zeile(&s), -1) << c.name;
        ASSERT_FALSE(responder.messages.empty()) << c.name;
        EXPECT_EQ(responder.messages[0].text,
                  QStringLiteral("unable to load ") + f + QStringLiteral("\rsimulation finished !"));
    }

    // A missing file and a file shorter than its sizes
    for (const QString& f : {path("missing.qarr"), path("short.qarr")}) {
        // short.qarr is rewritten on each pass, so it exists when its turn comes; missing.qarr is
        // never written. Six bytes are fewer than the two size floats.
        writeAll(path("short.qarr"), b.left(6));
        TRorerurr q;
        r_paraset s;
        q.simdat = f;
        EXPECT_FALSE(q.load_head(&s));
    }
}

// A recording whose header is refused, or whose rows hold nothing that can be shown, is refused
// when chosen with the field or the rows named; the replay refuses it with its message, and the
// text export still writes such rows as they are.
TEST_F(RawFiles, RecordingsThatCannotBeShownAreRefusedByName)
{
    // Three rows of one slot with four samples, 80 bytes each.
    const QString good = record("good.qarr", 3, 4, 1);
    const QByteArray b = readAll(good);
    const int row = 64 + 16;
    // Gives every row the counter allz and fills all its samples with sample.
    const auto rows = [&](float allz, float sample) {
        QByteArray m = b;
        for (int i = 0; i < 3; ++i) {
            putFloat(m, 136 + i * row + 20, allz);
            for (int k = 0; k < 4; ++k)
                putFloat(m, 136 + i * row + 64 + 4 * k, sample);
        }
        return m;
    };
    QByteArray spl = b;
    // This float is stored as 2147483008, the number the refusal text names.
    putFloat(spl, 8, 2147483000.0f);
    QByteArray rowsize = b;
    putFloat(rowsize, 4, 0);
    const struct {
        const char* name;
        QByteArray bytes;
        const char* why; // empty: replayed
        bool exported;
    } cases[] = {
        {"spl.qarr", spl, "ring length spl 2147483008 needs", false},
        {"rowsize.qarr", rowsize, "row header size sof_row 0", false},
        {"nan.qarr", rows(1, NAN), "first 3 rows hold no sample that is a number", true},
        {"inf.qarr", rows(1, INFINITY), "first 3 rows hold no sample that is a number", true},
        {"neginf.qarr", rows(1, -INFINITY), "first 3 rows hold no sample that is a number", true},
        {"nocount.qarr", rows(NAN, 0.5f), "first 3 rows hold no shot counter allz", true},
        {"nocount_nan.qarr", rows(NAN, NAN), "first 3 rows hold no shot counter allz", true},
        {"fine.qarr", b, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString f = path(c.name);
        writeAll(f, c.bytes);
        QString why;
        // An empty why marks a recording that must be accepted, and contains with an empty string
        // then always holds.
        EXPECT_EQ(TRorerurr::check_recording(f, why), !*c.why);
        EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();

        responder.messages.clear();
        TRorerurr q;
        r_paraset s;
        q.paraset2zero(&s);
        q.simdat = f;
        EXPECT_EQ(q.load_head(&s), !*c.why);
        // A refused header gives exactly one message, an accepted one none.
        EXPECT_EQ(responder.messages.size(), *c.why ? 1u : 0u);
        // Closes the replay file before the export opens the same path.
        q.close_files();

        // Header refusals also stop the export, while rows without usable numbers are still
        // written.
        EXPECT_EQ(q.convert2ascii(f, "\t"), c.exported);
    }
}

TEST_F(RawFiles, SurplusHeaderBytesAreSkipped)
{
    const QString good = record("big.qarr", 2, 4, 1);
    const QByteArray b = readAll(good);
    // Array header 136 bytes and row headers 72 bytes: 8 unknown bytes after each.
    QByteArray m = b.left(8) + b.mid(8, 128) + QByteArray(8, 'x');
    const int row = 64 + 16;
    for (int i = 0; i < 2; ++i) {
        const QByteArray r0 = b.mid(136 + i * row, row);
        // Each 80-byte row becomes 64 header bytes, then 8 filler bytes, then the 16 sample bytes.
        m += r0.left(64) + QByteArray(8, 'y') + r0.mid(64);
    }
    // The size fields announce 136 and 72, so the reader skips the filler in the header and in
    // each row.
    putFloat(m, 0, 136);
    putFloat(m, 4, 72);
    writeAll(path("big2.qarr"), m);
    TRorerurr q;
    r_paraset s;
    q.simdat = path("big2.qarr");
    ASSERT_EQ(q.load_zeile(&s), 4);
    EXPECT_EQ(s.rzeile.headrow.allz, 1.0f);
    ASSERT_EQ(q.load_zeile(&s), 4);
    EXPECT_EQ(s.rzeile.headrow.allz, 2.0f);
    // Row 2, slot 1, sample 3: 2 + 0.1 + 0.003.
    EXPECT_FLOAT_EQ(s.rzeile.data[1][3], 2.103f);
    EXPECT_EQ(q.load_zeile(&s), -1);
}

// A recording grows beyond 2 GiB in about 9 minutes (1 kHz, 2 x 1000 samples): the replay reads
// it to its last row with 64-bit positions.
TEST_F(RawFiles, RecordingsBeyondTwoGiBReplayToTheirLastRow)
{
    const QString f = record("big.qarr", 1, 4, 1); // rows of 64 + 4 x 4 bytes
    const qint64 row = 80;
    // qint64(3) keeps the shift in 64 bits, since 3 x 2^30 does not fit in int32. Rounding down to
    // whole rows puts last on a row boundary.
    const qint64 last = 136 + ((qint64(3) << 30) / row) * row; // about 3 GiB of rows before it
    {
        QFile q(f);
        ASSERT_TRUE(q.open(QIODevice::ReadWrite));
        // The gap reads as zero bytes; those rows are never loaded here.
        ASSERT_TRUE(q.resize(last)); // sparse: costs no disk
        ASSERT_TRUE(q.seek(last));
        r_headrow h{};
        h.allz = 777;
        const float data[4] = {0.5f, -0.25f, 1.0f, -1.0f};
        // The row written is sizeof(r_headrow) + 16 bytes. The fsize check below expects this to
        // equal row, that is a 64-byte header.
        q.write(reinterpret_cast<const char*>(&h), sizeof h);
        q.write(reinterpret_cast<const char*>(data), sizeof data);
    }
    TRorerurr q;
    r_paraset s;
    q.paraset2zero(&s);
    q.simdat = f;
    ASSERT_TRUE(q.load_head(&s));
    EXPECT_EQ(q.fsize, last + row);
    // Seeks the open replay file straight to the far row, so the zero rows are skipped.
    ASSERT_TRUE(q.fsimul->ff.Seek(last));
    EXPECT_EQ(q.load_zeile(&s), 4);
    // fileposi reports the start of the row just read, beyond 2^31.
    EXPECT_EQ(q.fileposi, last);
    EXPECT_EQ(s.rzeile.headrow.allz, 777.0f);
    EXPECT_EQ(s.rzeile.data[1], (std::vector<float>{0.5f, -0.25f, 1.0f, -1.0f}));
    EXPECT_EQ(q.load_zeile(&s), -1); // the end
    EXPECT_TRUE(q.simende());
    EXPECT_TRUE(responder.messages.empty());
}

// B-mode rings are longer than 100000 lines; their recordings replay.
TEST_F(RawFiles, RingsOfMoreThanAHundredThousandLinesReplay)
{
    const QString f = record("long.qarr", 2, 8, 1);
    QByteArray b = readAll(f);
    // A spl of 250000, far past 100000, must pass the header check.
    putFloat(b, 8 + 0, 250000.0f); // spl
    writeAll(f, b);
    TRorerurr q;
    r_paraset s;
    q.paraset2zero(&s);
    q.simdat = f;
    ASSERT_TRUE(q.load_head(&s));
    EXPECT_EQ(s.headarr.spl, 250000.0f);
    EXPECT_EQ(q.load_zeile(&s), 8);
    EXPECT_EQ(q.load_zeile(&s), 8);
    EXPECT_TRUE(responder.messages.empty());
}

// A recording that cannot be written (the disk full part-way, a folder that does not exist)
// stops with one message; what was written holds whole rows and replays up to the last.
TEST_F(RawFiles, RecordingThatCannotBeWrittenStopsWithOneMessage)
{
    // One row is 64 + 2 x 500 x 4 = 4064 bytes.
    const int row = 64 + 2 * 2000;
    const struct {
        const char* name;
        bool full;
        const char* why;
    } cases[] = {{"full.qarr", true, "File too large"}, {"missing/x.qarr", false, "No such file or directory"}};
    for (const auto& c : cases) {
        responder.messages.clear();
        setup(p, r, 20, 500, 2);
        ASSERT_TRUE(r.init_arr1(&p));
        r.rawdat = path(c.name);
        r.rawsave = true;
        {
            // The limit is 136 + 8128 + 2032 = 10296 bytes, so the third row cannot be written
            // whole. It ends with the block, before the file is read back.
            filetest::FileSizeLimit disk(c.full ? 136 + 2 * row + row / 2 : RLIM_INFINITY);
            for (int k = 1; k <= 10; ++k) {
                line(p, k);
                r.add_zeile(&p);
            }
        }
        // The failed write clears rawsave, so later lines are not written.
        EXPECT_FALSE(r.rawsave) << c.name;
        ASSERT_EQ(responder.messages.size(), 1u) << c.name;
        EXPECT_EQ(responder.messages[0].text,
                  "Error saving raw data to: " + r.rawdat + "\r" + c.why + "\rrecording stopped !");
        r.close_files();
        if (!c.full) {
            // A folder that does not exist leaves no file behind.
            EXPECT_FALSE(QFile::exists(r.rawdat));
            continue;
        }
        // Only whole rows remain: 136 + 2 x 4064 = 8264 bytes.
        EXPECT_EQ(readAll(r.rawdat).size(), 136 + 2 * row);
        TRorerurr q;
        r_paraset s;
        q.simdat = r.rawdat;
        EXPECT_EQ(q.load_zeile(&s), 500);
        EXPECT_EQ(q.load_zeile(&s), 500);
        EXPECT_EQ(s.rzeile.headrow.allz, 2.0f);
        EXPECT_EQ(q.load_zeile(&s), -1);
    }
}

// Lines measured with fewer samples than the recording's file holds (the time window cut them):
// the recording ends there and keeps its lines, and the message says so without holding the
// run, naming the channels in the noun their count takes.
TEST_F(RawFiles, RecordingEndedByChangedLinesTellsWithoutHoldingTheRun)
{
    const struct {
        int nslot;
        const char* now;
        const char* file;
    } cases[] = {
        {1, "1 channel of 350 samples", "1 channel of 850 samples"},
        {2, "2 channels of 350 samples", "2 channels of 850 samples"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nslot);
        responder.messages.clear();
        // The first three lines carry 850 samples per slot.
        setup(p, r, 20, 850, c.nslot);
        ASSERT_TRUE(r.init_arr1(&p));
        r.rawdat = path("cut.qarr");
        r.new_recording = true;
        r.rawsave = true;
        for (int k = 1; k <= 3; ++k) {
            line(p, k);
            r.add_zeile(&p);
        }
        setup(p, r, 20, 350, c.nslot);
        ASSERT_TRUE(r.init_arr1(&p));
        // Set again so the 350-sample lines are offered to the same file.
        r.rawsave = true;
        for (int k = 4; k <= 6; ++k) {
            line(p, k);
            r.add_zeile(&p);
        }
        // The first shorter line ends the recording instead of adding a row of another size.
        EXPECT_FALSE(r.rawsave);
        ASSERT_EQ(responder.messages.size(), 1u);
        const QString& text = responder.messages[0].text;
        // Non-modal, so the run goes on while the message shows.
        EXPECT_FALSE(responder.messages[0].modal);
        EXPECT_TRUE(text.contains(QStringLiteral("the lines measured now have ") + QLatin1String(c.now)))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral(", the file's ") + QLatin1String(c.file))) << text.toStdString();
        r.close_files();
        // Only the three 850-sample rows are kept: for one slot, 136 + 3 x 3464 = 10528 bytes.
        EXPECT_EQ(readAll(r.rawdat).size(), 136 + 3 * (64 + c.nslot * 4 * 850));
    }
}
