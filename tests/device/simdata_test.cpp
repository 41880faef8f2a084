// The generated simulation files replay through the ring buffer's reader.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <cmath>

#include "qx_dialogs.h"
#include "trebo_arr.h"

namespace {

// Index of the strongest HF sample after the transmit burst (from 3 µs = sample 150 on).
int echo_index(const Arrsingle& hf)
{
    int best = 150;
    for (int i = 150; i < static_cast<int>(hf.size()); ++i)
        if (std::fabs(hf[static_cast<size_t>(i)]) > std::fabs(hf[static_cast<size_t>(best)]))
            best = i;
    return best;
}

} // namespace

TEST(SimulationData, GeneratedFilesReplayAndBModeShowsAStructure)
{
    qx::ScriptedResponder responder;
    qx::ScopedResponder scoped(&responder);
    for (const char* n : {"simamode.qarr", "simbmode.qarr", "simmmode.qarr"})
        EXPECT_TRUE(QFileInfo::exists(QStringLiteral(QX_BIN_DIR "/data/") + QString::fromLatin1(n))) << n;

    TRorerurr r;
    r_paraset p;
    r.paraset2zero(&p);
    r.simdat = QStringLiteral(QX_BIN_DIR "/data/simbmode.qarr");
    r.simrepeat = false;
    std::vector<int> echoes;
    int rows = 0;
    while (true) {
        const int32_t n = r.load_zeile(&p);
        if (n < 0)
            break;
        ASSERT_EQ(n, 1000);
        if (rows == 0) {
            EXPECT_EQ(p.headarr.sc_anz, 2.0f);
            EXPECT_EQ(p.headarr.sc_cha[1], 2.0f);
            EXPECT_EQ(p.headarr.sc_cha[2], 3.0f);
            EXPECT_EQ(p.headarr.samplerate, 1.0f);
            // TGC slot: -0.5 V (0 dB) at the start, 0.4 V (35 dB) at the end
            EXPECT_FLOAT_EQ(p.rzeile.data[2][0], -0.5f);
            EXPECT_NEAR(p.rzeile.data[2][999], 0.4f, 1e-6);
        }
        for (float v : p.rzeile.data[1])
            ASSERT_TRUE(v >= -1.0f && v < 1.0f);
        EXPECT_EQ(p.rzeile.headrow.allz, static_cast<float>(2 * rows));
        echoes.push_back(echo_index(p.rzeile.data[1]));
        ++rows;
    }
    EXPECT_TRUE(r.simende());
    ASSERT_EQ(rows, 200);
    EXPECT_TRUE(responder.messages.empty());
    // The interface echo comes closest to the probe in the middle of the scan (7 µs = sample
    // 350) and lies deeper at the edges.
    EXPECT_NEAR(echoes[100], 350, 6);
    EXPECT_GT(echoes[10], echoes[100] + 100);
    EXPECT_GT(echoes[190], echoes[100] + 100);
}
