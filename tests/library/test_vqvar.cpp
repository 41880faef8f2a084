/*
 * Checks the start values of the global variables in vqvar: the program flags, the square roots of
 * 2, 5 and pi, and the constant work arrays, each of 16385 entries filled with one value. Both
 * colour tables repeat with a period of 10 entries.
 */
#include "vqvar.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

TEST(Vqvar, StartValuesAndWorkArrays)
{
    EXPECT_FALSE(koenner);
    EXPECT_TRUE(logo_visible);
    EXPECT_FALSE(test_stop);
    EXPECT_DOUBLE_EQ(w2 * w2, 2.0);
    EXPECT_DOUBLE_EQ(w5 * w5, 5.0);
    EXPECT_DOUBLE_EQ(wpi * wpi, M_PI);

    auto all = [](const auto& a, auto v) {
        return a.size() == 16385u && std::all_of(a.begin(), a.end(), [&](auto x) { return x == v; });
    };
    EXPECT_TRUE(all(idatn1, -1));
    EXPECT_TRUE(all(sidat1, 1.0f));
    EXPECT_TRUE(all(sdat1, 1.0));
    EXPECT_TRUE(all(sdat0, 0.0));
    EXPECT_TRUE(all(bdat0, 0));
    EXPECT_TRUE(std::all_of(codat0.begin(), codat0.end(),
                            [](const complex_single& c) { return c.re == 0.0f && c.im == 0.0f; }));
    EXPECT_EQ(rsmess0.n, 0.0f);
    EXPECT_TRUE(all(rsmess0.d2, 0.0));

    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(colarr_cha[i + 10], colarr_cha[i]);
        EXPECT_EQ(colarr_cur[i + 10], colarr_cur[i]);
    }
    EXPECT_EQ(colarr_cha[0], 0x1132E6u); // red in the low byte
    EXPECT_EQ(colarr_cur[1], 0x00B899u);
}
