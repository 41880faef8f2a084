// Raw A-scan files under a "." locale, a "," locale and a U+066B locale: the recording replays
// unchanged and its text export reads back to the recorded values (6 significant digits).
#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <cmath>
#include <vector>

#include "file_locales.h"
#include "qx_dialogs.h"
#include "qx_locale.h"
#include "trebo_arr.h"
#include "vq_format.h"

namespace {

const float kSamples[2][4] = {{0.5f, -0.123456f, 1e-10f, -1.0f}, {123456.0f, 0.0f, -7.25e-3f, 0.999999f}};

TEST(RawFileLocales, RecordingAndTextExportReadBackUnderEveryLocale)
{
    qx::ScriptedResponder responder;
    qx::ScopedResponder scoped{&responder};
    QTemporaryDir dir;
    for (const loctest::FileLocale& c : loctest::fileLocales()) {
        loctest::UnderLocale pin(c);
        ASSERT_TRUE(pin.ok()) << c.process << ": locale not available (the locales package)";

        TRorerurr r;
        r_paraset p;
        r.paraset2zero(&p);
        p.headarr.spl = 10;
        p.headarr.danz = 4;
        p.headarr.sc_anz = 2;
        p.headarr.samplerate = 2;
        p.rzeile.data[1].assign(kSamples[0], kSamples[0] + 4);
        p.rzeile.data[2].assign(kSamples[1], kSamples[1] + 4);
        p.rzeile.headrow.runtime = 1234.5f;
        p.rzeile.headrow.adc2 = -0.5f;
        r.rawdat = dir.filePath(QString::fromLatin1(c.process) + ".qarr");
        ASSERT_TRUE(r.save_zeile(&p));
        r.close_files();

        // Replay: the samples as recorded, bit for bit.
        TRorerurr q;
        r_paraset s;
        q.paraset2zero(&s);
        q.simdat = r.rawdat;
        ASSERT_TRUE(q.load_head(&s)) << c.name;
        ASSERT_EQ(q.load_zeile(&s), 4) << c.name;
        for (int j = 0; j < 2; ++j)
            EXPECT_EQ(s.rzeile.data[j + 1], std::vector<float>(kSamples[j], kSamples[j] + 4)) << c.name;
        q.close_files();

        // Text export: only the written separator, and every number reads back.
        ASSERT_TRUE(q.convert2ascii(r.rawdat, QStringLiteral("\t"))) << c.name;
        QFile t(r.rawdat + ".txt");
        ASSERT_TRUE(t.open(QIODevice::ReadOnly));
        const QByteArray bytes = t.readAll();
        EXPECT_FALSE(bytes.contains('?')) << c.name;
        EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n")) << c.name;
        const QStringList lines = QString::fromLatin1(bytes).split("\r\n");
        ASSERT_GE(lines.size(), 3) << c.name;
        const QStringList row = lines[2].split('\t');
        // runtime: fixed, 2 decimals; adc2: exponent form; then the samples of both slots
        EXPECT_EQ(row[7], QString("1234") + c.sep + "50") << c.name;
        EXPECT_EQ(vq::StrToFloat(row[9]), -0.5) << c.name;
        const int first = row.indexOf("end_row") + 1;
        ASSERT_GT(first, 0) << c.name;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 4; ++i) {
                const QString field = row[first + j * 5 + i];
                const double v = vq::StrToFloat(field);
                EXPECT_NEAR(v, kSamples[j][i], std::fabs(kSamples[j][i]) * 5e-6)
                    << c.name << ": " << field.toStdString();
            }
    }
}

} // namespace
