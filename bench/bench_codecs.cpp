// Decoding speed of every codec, in values per second. Each packet is
// written once by the test writer, read once, and decoded in the loop.
#include <benchmark/benchmark.h>

#include <fstream>
#include <random>

#include "jt_toolkit/codecs/EncodedData.h"
#include "jt_toolkit/io/DataFileReader.h"
#include "tests/support/PacketWriter.h"

using jt_test::Codec;
using jt_test::Ints;

namespace {

// Each benchmark builds one packet from the shared values of residuals() and passes it to run(),
// which loads it into a handle through load() and then times only the repeated decodePacket calls.
// Building and loading come before the timed loop, so their cost stays out of the figures. The
// layout number given to run() picks the packet reader and has to match the writer that made the
// bytes.
constexpr size_t kValues = 1 << 16;

// Residual-like data: mostly small, runs of zeros, a few wide values.
const Ints& residuals() {
    // Built on the first call and then shared, so the codecs decode the same values; the fixed
    // seed repeats them from run to run.
    static const Ints v = [] {
        std::mt19937 rng(1);
        Ints out;
        while (out.size() < kValues) {
            // The shares are per draw, not per value: a zero run adds 10.5 values on average, so a
            // draw yields about 0.75 + 2.1 + 0.05 = 2.9 values, and roughly 72% of them come from
            // runs.
            const uint32_t k = rng() % 100;
            if (k < 75) out.push_back(static_cast<int32_t>(rng() % 9) - 4);
            else if (k < 95) out.insert(out.end(), 1 + rng() % 20, 0);
            else out.push_back(static_cast<int32_t>(rng() % 100000) - 50000);
        }
        // A run can overshoot the target: 20 zeros added at 65535 values give 65555, cut back here
        // to 65536.
        out.resize(kValues);
        return out;
    }();
    return v;
}

jt_toolkit::EncodedDataHandle load(const jt_test::Bytes& bytes, int layout) {
    const std::string path = jt_test::writeTempFile("bench_packet.bin", bytes);
    std::ifstream in(path, std::ios::binary);
    jt_toolkit::DataFileReader reader(&in, 0);
    jt_toolkit::EncodedDataHandle h;
    const bool ok = layout == 1 ? jt_toolkit::readPacket1(reader, h)
                    : layout == 2 ? jt_toolkit::readPacket2(reader, h)
                                  : jt_toolkit::readPacket3(reader, h);
    // A failed read becomes an empty handle, which run() tests before timing.
    return ok ? h : jt_toolkit::EncodedDataHandle();
}

void run(benchmark::State& state, const jt_test::Bytes& bytes, int layout, int predictor = jt_toolkit::Null) {
    const jt_toolkit::EncodedDataHandle h = load(bytes, layout);
    if (!h) {
        state.SkipWithError("packet did not read");
        return;
    }
    // Declared outside the loop so that its storage can be reused between iterations.
    std::vector<int32_t> out;
    for (auto _ : state) {
        if (!jt_toolkit::decodePacket(h, out, predictor)) {
            state.SkipWithError("decode failed");
            // SkipWithError does not leave the loop by itself, hence the explicit return.
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Counts decoded values, not bytes: 100 iterations of 65536 values give 6553600 items.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}

void BM_Null(benchmark::State& s) { run(s, jt_test::nullPacket23(residuals()), 2); }
void BM_BitLength1(benchmark::State& s) { run(s, jt_test::bitLengthPacket1(residuals()), 1); }
void BM_BitLength2Fixed(benchmark::State& s) {
    run(s, jt_test::bitLengthPacket2(residuals(), jt_test::BitLengthMode::Fixed), 2);
}
void BM_BitLength2Variable(benchmark::State& s) {
    run(s, jt_test::bitLengthPacket2(residuals(), jt_test::BitLengthMode::Variable), 2);
}
void BM_BitLength3Variable(benchmark::State& s) {
    run(s, jt_test::bitLengthPacket3(residuals(), jt_test::BitLengthMode::Variable), 3);
}
void BM_Huffman(benchmark::State& s) { run(s, jt_test::huffmanPacket1(residuals()), 1); }
void BM_Arithmetic1(benchmark::State& s) { run(s, jt_test::arithmeticPacket1(residuals()), 1); }
void BM_Arithmetic2(benchmark::State& s) { run(s, jt_test::arithmeticPacket2(residuals()), 2); }
void BM_Arithmetic3(benchmark::State& s) { run(s, jt_test::arithmeticPacket3(residuals()), 3); }
void BM_Chopper(benchmark::State& s) { run(s, jt_test::packet(2, Codec::Chopper, residuals()), 2); }
void BM_MoveToFront(benchmark::State& s) { run(s, jt_test::moveToFrontPacket3(residuals()), 3); }
void BM_BitLength2Lag1(benchmark::State& s) {
    // Same packet as BM_BitLength2Variable, so the gap between the two figures is the cost of the
    // predictor.
    run(s, jt_test::bitLengthPacket2(residuals(), jt_test::BitLengthMode::Variable), 2, jt_toolkit::Lag1);
}

} // namespace

BENCHMARK(BM_Null);
BENCHMARK(BM_BitLength1);
BENCHMARK(BM_BitLength2Fixed);
BENCHMARK(BM_BitLength2Variable);
BENCHMARK(BM_BitLength3Variable);
BENCHMARK(BM_Huffman);
BENCHMARK(BM_Arithmetic1);
BENCHMARK(BM_Arithmetic2);
BENCHMARK(BM_Arithmetic3);
BENCHMARK(BM_Chopper);
BENCHMARK(BM_MoveToFront);
BENCHMARK(BM_BitLength2Lag1);

BENCHMARK_MAIN();
