// Decoding speed of topologically compressed meshes: a triangle soup of up to
// 10^6 triangles, read as a JT 9 shape LOD element (packets, topology, vertex
// arrays, merge) and as the topology decode alone.
#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "jt_toolkit/shapes/ShapeLOD.h"
#include "jt_toolkit/shapes/TopoMesh.h"
#include "jt_toolkit/io/DataFileReader.h"
#include "tests/support/ShapeWriter.h"

namespace {

// Times two depths of the same work on generated triangle soups, with the input built before the
// timed loop so that its cost stays out of the figures. BM_ReadTopoShape parses a whole version 9
// element from memory, while BM_DecodeTopology hands the symbol lists straight to the decoder.
// Both report triangles per second, so the gap between their rates shows what the steps around the
// topology decode cost.
void BM_ReadTopoShape(benchmark::State& state) {
    const int64_t triangles = state.range(0);
    const std::vector<uint8_t> body = jt_test::writeTopoShape(9, jt_test::triangleSoup(triangles));
    const std::string bytes(body.begin(), body.end());
    for (auto _ : state) {
        // Reading uses up the stream, so an iteration starts on a fresh one; the copy of the bytes
        // it makes is part of the measured time.
        std::istringstream in(bytes);
        jt_toolkit::DataFileReader reader(&in);
        jt_toolkit::ElementShapeLODTriStripSet element(1);
        if (!element.read(reader, 9, 5) || element.indices.size() != static_cast<size_t>(3 * triangles)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(element.indices.data());
    }
    state.SetItemsProcessed(state.iterations() * triangles);
    // The value is per iteration: the library multiplies it by the iteration count and divides by
    // the time, so 1000 triangles in 1 ms show as 1,000,000.
    state.counters["triangles/s"] = benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecodeTopology(benchmark::State& state) {
    const int64_t triangles = state.range(0);
    const jt_test::TopoSymbols s = jt_test::triangleSoup(triangles).symbols;
    jt_toolkit::TopoDecodeContext context;
    context.setSymbols(s.faceDegrees, s.vertexValences, s.vertexGroups, s.vertexFlags, s.faceAttributeMasks,
                       s.faceAttributeMaskHigh, s.faceAttributeMaskExtra, s.highDegreeFaceAttributeMasks,
                       s.splitFaceSymbols, s.splitFacePositions);
    std::vector<int32_t> vertices, attributes, polygons;
    for (auto _ : state) {
        context.decodeTopology(vertices, attributes, &polygons);
        benchmark::DoNotOptimize(vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * triangles);
    state.counters["triangles/s"] = benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(BM_ReadTopoShape)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTopology)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
