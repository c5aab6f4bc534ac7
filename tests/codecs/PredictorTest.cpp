// Predictors: residuals become values through decodePacket; the prediction
// at index i uses the values already produced, and starts at index 4.
#include <gtest/gtest.h>

#include <random>

#include "tests/codecs/PacketFixture.h"

using namespace codec_test;
using namespace jt_toolkit;

namespace {

// The null codec stores the residuals as they are, so any difference between residuals and result
// comes from the predictor alone. A failed decode is reported here, but the test goes on with the
// empty list.
Ints unpack(const Ints& residuals, int predictor) {
    Ints out;
    EXPECT_TRUE(readDecode(jt_test::nullPacket23(residuals), 2, out, predictor));
    return out;
}

} // namespace

TEST(Predictor, WorkedExamples) {
    struct Case {
        const char* name;
        int predictor;
        Ints residuals, values;
    };
    // The first four entries pass through unchanged, so index 4 is the first to show the
    // prediction. Lag1 gives 1 + 1 = 2, then 2 + 1 = 3; Ramp predicts the index itself; Stride1
    // gives 5 + (5 - 3) = 7 and Stride2 gives 4 + (4 - 1) = 7. Average4 rounds down too: -5
    // shifted by two is -2, where truncation would give -1.
    const Case cases[] = {
        {"Lag1", Lag1, {5, 1, 1, 1, 1, 1}, {5, 1, 1, 1, 2, 3}},
        {"Ramp", Ramp, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 4, 5}},
        {"Xor1", Xor1, {1, 2, 3, 4, 7}, {1, 2, 3, 4, 3}},
        {"Xor2", Xor2, {1, 2, 3, 4, 7}, {1, 2, 3, 4, 7 ^ 3}},
        {"Lag2", Lag2, {1, 2, 3, 4, 10}, {1, 2, 3, 4, 13}},
        {"Stride1", Stride1, {1, 2, 3, 5, 0}, {1, 2, 3, 5, 7}},
        {"Stride2", Stride2, {1, 2, 4, 4, 0}, {1, 2, 4, 4, 7}},
        // StripIndex: v[i-2] - v[i-4] = 7 and -7 give 2 v[i-2] - v[i-4] ...
        {"StripIndex +7", StripIndex, {0, 0, 7, 0, 0}, {0, 0, 7, 0, 14}},
        {"StripIndex -7", StripIndex, {10, 0, 3, 0, 0}, {10, 0, 3, 0, -4}},
        // ... and 8 and -8 give v[i-2] + 2.
        {"StripIndex +8", StripIndex, {0, 0, 8, 0, 0}, {0, 0, 8, 0, 10}},
        {"StripIndex -8", StripIndex, {10, 0, 2, 0, 0}, {10, 0, 2, 0, 4}},
        // Sums of -5: Average2 shifts (-3), Average3 truncates toward zero (-1).
        {"Average2", Average2, {0, 0, -2, -3, 0}, {0, 0, -2, -3, -3}},
        {"Average3", Average3, {0, -1, -2, -2, 0}, {0, -1, -2, -2, -1}},
        {"Average4", Average4, {-1, -1, -1, -2, 0}, {-1, -1, -1, -2, -2}},
        {"Null", Null, {5, 1, 1, 1, 1, 1}, {5, 1, 1, 1, 1, 1}},
        {"unknown numbers act as Lag1", 12, {5, 1, 1, 1, 1, 1}, {5, 1, 1, 1, 2, 3}},
    };
    for (const Case& c : cases) EXPECT_EQ(unpack(c.residuals, c.predictor), c.values) << c.name;
}

TEST(Predictor, ArithmeticWraps) {
    EXPECT_EQ(unpack({0, 0, 0, INT32_MAX, 1}, Lag1), (Ints{0, 0, 0, INT32_MAX, INT32_MIN}));
    // The sum is formed in 32 bits before halving: INT32_MAX twice wraps to -2, and shifting that
    // gives -1, not INT32_MAX.
    EXPECT_EQ(unpack({0, 0, INT32_MAX, INT32_MAX, 0}, Average2), (Ints{0, 0, INT32_MAX, INT32_MAX, -1}));
    // INT32_MAX + (INT32_MAX - 0) wraps to -2.
    EXPECT_EQ(unpack({0, INT32_MIN, 0, INT32_MAX, 0}, Stride1), (Ints{0, INT32_MIN, 0, INT32_MAX, -2}));
}

TEST(Predictor, PackedResidualsComeBackForEveryPredictor) {
    std::mt19937 rng(7);
    Ints smooth, wild;
    int32_t x = 1000;
    for (int i = 0; i < 500; ++i) {
        x += static_cast<int32_t>(rng() % 9) - 4;
        smooth.push_back(x);
        // Full-range values make the differences overflow, so packing and unpacking must wrap in
        // the same way.
        wild.push_back(static_cast<int32_t>(rng()));
    }
    for (int p = 0; p <= 11; ++p)
        for (const Ints* v : {&smooth, &wild}) {
            const Ints r = jt_test::packResiduals(*v, p);
            for (int layout : {1, 2, 3}) {
                Ints out;
                ASSERT_TRUE(readDecode(jt_test::packet(layout, jt_test::Codec::BitLength, r), layout, out, p));
                EXPECT_EQ(out, *v) << "predictor " << p << " layout " << layout;
            }
        }
}
