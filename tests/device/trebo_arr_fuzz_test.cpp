// Raw A-scan files that fuzzing found to break the reader, replayed as ordinary tests
// (tests/fixtures/regress/qarr/). The sanitizer run turns a relapse into a failure even where the
// plain build would go on.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "qx_dialogs.h"
#include "trebo_arr.h"

namespace {

QString fixture(const char* name) { return QStringLiteral(QX_FIXTURES_DIR "/regress/qarr/") + QLatin1String(name); }

TEST(RawFileFindings, RefusedWithTheMessageAndNothingRead)
{
    const char* const files[] = {
        // a header of 4 bytes whose sample count is a finite float far beyond any integer
        "spl_out_of_range.qarr",
        // a ring length whose ring no memory holds
        "ring_beyond_memory.qarr",
        // rows without room for their shot counter
        "row_header_size_0.qarr",
    };
    for (const char* f : files) {
        ASSERT_TRUE(QFile::exists(fixture(f))) << f;
        qx::ScriptedResponder responder;
        qx::ScopedResponder scoped(&responder);
        TRorerurr r;
        r.simdat = fixture(f);
        r_paraset p;
        r.paraset2zero(&p);
        EXPECT_FALSE(r.load_head(&p)) << f;
        EXPECT_TRUE(r.simende()) << f;
        EXPECT_EQ(r.load_zeile(&p), -1) << f;
        ASSERT_FALSE(responder.messages.empty()) << f;
        EXPECT_TRUE(responder.messages[0].text.startsWith("unable to load")) << f;

        // The text export refuses it as well and writes nothing.
        QTemporaryDir dir;
        const QString copy = dir.filePath("in.qarr");
        ASSERT_TRUE(QFile::copy(fixture(f), copy));
        EXPECT_FALSE(r.convert2ascii(copy, "\t")) << f;
        EXPECT_FALSE(QFile::exists(copy + ".txt")) << f;
    }
}

} // namespace
