// The merge of corner pairs into output vertices, against a plain map of
// pairs, on corner lists with few and with many attribute records per
// position record (the two numbering paths of mergeCorners).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "jt_toolkit/shapes/TopoShape.h"

using namespace jt_toolkit;
using List = std::vector<int32_t>;
using Floats = std::vector<float>;

namespace {

// Records whose values name them: position record p is (p, 1, 2), attribute
// record r is (0, r, 3).
Floats positionRecords(int n) {
    // Values stay below 2^24 in all the tests here, so float(p) is exact and the results can be
    // compared with plain equality. The constants differ from those of attributeRecords: record 4
    // is (4, 1, 2) here and (0, 4, 3) there, so a mix-up of the two lists shows.
    Floats v;
    for (int p = 0; p < n; ++p) v.insert(v.end(), {float(p), 1.0f, 2.0f});
    return v;
}

Floats attributeRecords(int n) {
    Floats v;
    for (int r = 0; r < n; ++r) v.insert(v.end(), {0.0f, float(r), 3.0f});
    return v;
}

// The merge of such records done with a map from pair to output vertex.
struct Merged {
    // One entry per corner, naming an output vertex.
    List indices;
    // Three floats per distinct pair, in the order of the vertex numbers.
    Floats coordinates, normals;
};

Merged mergeByMap(const List& m, const List& a) {
    std::map<std::pair<int32_t, int32_t>, int32_t> seen;
    Merged out;
    for (size_t i = 0; i < m.size(); ++i) {
        // A pair's number is the count of pairs met before it. For m = {0, 1, 0} and a = {0, 1, 2}
        // the pairs (0, 0), (1, 1) and (0, 2) get 0, 1 and 2, so position record 0 is written out
        // twice, once for each partner.
        auto found = seen.find({m[i], a[i]});
        if (found == seen.end()) {
            // seen.size() is evaluated before emplace inserts, so the first pair gets 0.
            found = seen.emplace(std::make_pair(m[i], a[i]), static_cast<int32_t>(seen.size())).first;
            out.coordinates.insert(out.coordinates.end(), {float(m[i]), 1.0f, 2.0f});
            out.normals.insert(out.normals.end(), {0.0f, float(a[i]), 3.0f});
        }
        out.indices.push_back(found->second);
    }
    return out;
}

} // namespace

TEST(MergeCorners, NumbersPairsInFirstMetOrder) {
    struct Case {
        const char* name;
        int positions, attributes, corners;
        int spread; // distinct attribute records a position record meets
    };
    const Case cases[] = {
        {"one attribute per position", 50, 50, 300, 1},
        {"a few per position", 40, 200, 600, 4},
        {"sixteen per position (the chain limit)", 3, 60, 400, 16},
        {"seventeen at one position", 1, 17, 200, 17},
        {"many per position", 5, 400, 2000, 80},
    };
    // The fixed seed and the raw engine output, reduced with %, give the same corner lists on
    // every run and with every standard library.
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        List m, a;
        for (int i = 0; i < c.corners; ++i) {
            const int p = static_cast<int>(random() % unsigned(c.positions));
            // Position p meets the attributes from 13p up to 13p + spread - 1, wrapped at the
            // record count. With a spread of 16, position 0 draws from 0..15 and position 1 from
            // 13..28, so an attribute record can also be shared between positions.
            m.push_back(p);
            a.push_back(static_cast<int32_t>((p * 13 + static_cast<int>(random() % unsigned(c.spread))) %
                                             c.attributes));
        }
        const Floats positions = positionRecords(c.positions), attributeNormals = attributeRecords(c.attributes);
        const Merged expected = mergeByMap(m, a);

        // The division rounds down: 200 corners give 66 triangles, which cover 198 of them. The
        // lists passed along with these sizes are cut to match.
        const List sizes(m.size() / 3, 3);
        List indices;
        Floats coordinates, normals;
        ASSERT_TRUE(mergeCorners(m, a, nullptr, positions, attributeNormals, indices, coordinates, normals));
        EXPECT_EQ(indices, expected.indices);
        EXPECT_EQ(coordinates, expected.coordinates);
        EXPECT_EQ(normals, expected.normals);

        // With polygon sizes of triangles only, the same lists.
        List m3 = m, a3 = a;
        m3.resize(3 * (m.size() / 3));
        a3.resize(m3.size());
        List indices3;
        ASSERT_TRUE(mergeCorners(m3, a3, &sizes, positions, attributeNormals, indices3, coordinates, normals));
        // Numbers are given in the order of first meeting, so dropping corners at the end leaves
        // the earlier indices unchanged, and a prefix of the expected list is enough.
        EXPECT_EQ(indices3, List(expected.indices.begin(), expected.indices.begin() + static_cast<long>(m3.size())));
    }
}

// Records met once each and in their own order are the output as they stand
// (moved, not copied); any other order, a record left unused or one met with
// two partners takes the copying path. Both give the pairs' lists.
TEST(MergeCorners, RecordsInTheirOwnOrderAreTakenAsTheyStand) {
    struct Case {
        const char* name;
        List m, a;
        int positions, attributes;
        // Holds for both record lists together. In the last two cases the attribute records are
        // met as 0, 1, 2, yet the normals are expected to be copied along with the coordinates.
        bool taken;
    };
    const Case cases[] = {
        {"every record once, in order", {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}, 6, 6, true},
        {"in order, met again later", {0, 1, 2, 1, 2, 0}, {0, 1, 2, 1, 2, 0}, 3, 3, true},
        {"positions first met out of order", {1, 0, 2, 3, 4, 5}, {1, 0, 2, 3, 4, 5}, 6, 6, false},
        {"attributes paired differently", {0, 1, 2}, {0, 2, 1}, 3, 3, false},
        {"a position record left unused", {0, 1, 2}, {0, 1, 2}, 4, 3, false},
        {"a position met with two attributes", {0, 1, 0}, {0, 1, 2}, 2, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Floats positions = positionRecords(c.positions), attributeNormals = attributeRecords(c.attributes);
        const Merged expected = mergeByMap(c.m, c.a);
        // Moving a vector hands over its buffer, so an unchanged address in the output shows that
        // the records were taken without a copy. The addresses must be read before the move.
        const float* positionData = positions.data();
        const float* normalData = attributeNormals.data();
        List indices;
        Floats coordinates, normals;
        ASSERT_TRUE(mergeCorners(c.m, c.a, nullptr, std::move(positions), std::move(attributeNormals), indices,
                                 coordinates, normals));
        EXPECT_EQ(indices, expected.indices);
        EXPECT_EQ(coordinates, expected.coordinates);
        EXPECT_EQ(normals, expected.normals);
        EXPECT_EQ(coordinates.data() == positionData, c.taken);
        EXPECT_EQ(normals.data() == normalData, c.taken);
    }
}

// Long corner lists are merged in parts side by side: every kind of list
// gives what one thread gives, failures included.
TEST(ConcurrentMerge, LongCornerListsMergeAsOnOneThread) {
    struct Case {
        const char* name;
        int positions, attributes;
        List m, a, sizes; // sizes empty: none given
    };
    // 420000 corners, divisible by 2, 3, 4, 5 and 7, so the record counts and polygon sizes
    // derived below come out whole.
    const int corners = 3 * 140000;
    std::mt19937 random(11);
    // All the random cases draw from this one engine in turn, so adding or removing a draw changes
    // the lists of the cases after it.
    auto uniform = [&random](int n) { return static_cast<int32_t>(random() % unsigned(n)); };
    std::vector<Case> cases;
    {
        Case c{"a soup: every record once, in order", corners, corners, {}, {}, {}};
        for (int i = 0; i < corners; ++i) c.m.push_back(i), c.a.push_back(i);
        cases.push_back(std::move(c));
    }
    {
        // Neighbouring corners share records, as a traversal meets them.
        Case c{"records shared near where they are first met", corners / 5, corners / 2, {}, {}, {}};
        for (int i = 0; i < corners; ++i) {
            // The position lies within about 20 records of i / 5, clamped to the valid range at
            // both ends.
            const int p = std::min(corners / 5 - 1, std::max(0, i / 5 + uniform(40) - 20));
            c.m.push_back(p);
            // Neighbouring positions overlap in one attribute: p = 10 draws from 20..22 and p = 11
            // from 22..24.
            c.a.push_back((2 * p + uniform(3)) % (corners / 2));
        }
        cases.push_back(std::move(c));
    }
    {
        Case c{"records anywhere, four attributes each", 30000, 5000, {}, {}, {}};
        for (int i = 0; i < corners; ++i) {
            const int p = uniform(30000);
            c.m.push_back(p);
            // Position 4500 meets 4500, 500, 1500 and 2500 after wrapping.
            c.a.push_back((p + 1000 * uniform(4)) % 5000);
        }
        cases.push_back(std::move(c));
    }
    {
        Case c{"every corner on a few records of one range", 100000, 64, {}, {}, {}};
        // At most 70 distinct pairs, on positions 50000..50006 only, with no more than ten
        // attributes at each.
        for (int i = 0; i < corners; ++i) c.m.push_back(50000 + uniform(7)), c.a.push_back(uniform(10));
        cases.push_back(std::move(c));
    }
    {
        // The chains give up: numbered by sorting instead.
        Case c{"seventeen attributes at one record late in the list", corners / 3, 40, {}, {}, {}};
        for (int i = 0; i < corners; ++i) c.m.push_back(i / 3), c.a.push_back(uniform(2));
        // Position 12345 was already met at corners 37035..37037 with attributes 0 or 1. These 17
        // corners, close to the end, add attributes 20..36 to it, so it passes sixteen partners
        // only there.
        for (int k = 0; k < 17; ++k) c.m[size_t(corners - 20 + k)] = 12345, c.a[size_t(corners - 20 + k)] = 20 + k;
        cases.push_back(std::move(c));
    }
    {
        Case c{"a position beyond the records at the last corner", corners, corners, {}, {}, {}};
        for (int i = 0; i < corners; ++i) c.m.push_back(i), c.a.push_back(i);
        // Valid positions end at corners - 1, so this is the first value out of range.
        c.m.back() = corners;
        cases.push_back(std::move(c));
    }
    {
        Case c{"a negative attribute in the middle", corners, corners, {}, {}, {}};
        for (int i = 0; i < corners; ++i) c.m.push_back(i), c.a.push_back(i);
        c.a[size_t(corners / 2)] = -1;
        cases.push_back(std::move(c));
    }
    {
        Case c{"quads and triangles", corners / 4, corners / 4, {}, {}, {}};
        for (int i = 0; i < corners; ++i) c.m.push_back(i / 4), c.a.push_back(i / 4);
        for (int s = 0; s < corners; s += 7) c.sizes.push_back(3), c.sizes.push_back(4);
        // Keeps the sum equal to the corner count by shortening the last polygon by any excess.
        // Here 60000 pairs of 3 and 4 make exactly 420000, so it stays 4.
        c.sizes.back() = 4 - (static_cast<int>(c.sizes.size() / 2) * 7 - corners);
        cases.push_back(std::move(c));
    }
    {
        Case c{"a negative polygon size", corners, corners, {}, {}, List(corners / 3, 3)};
        for (int i = 0; i < corners; ++i) c.m.push_back(i), c.a.push_back(i);
        // -3 + 9 equals the 3 + 3 replaced, so the sum still matches the corner count and gives no
        // sign of the negative size.
        c.sizes[100] = -3, c.sizes[101] = 9;
        cases.push_back(std::move(c));
    }
    {
        Case c{"polygon sizes one corner short", corners, corners, {}, {}, List(corners / 3, 3)};
        for (int i = 0; i < corners; ++i) c.m.push_back(i), c.a.push_back(i);
        // The sizes now add up to 419999 for 420000 corners.
        c.sizes.back() = 2;
        cases.push_back(std::move(c));
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Floats positions = positionRecords(c.positions), attributeNormals = attributeRecords(c.attributes);
        const List* sizes = c.sizes.empty() ? nullptr : &c.sizes;
        List indices1;
        Floats coordinates1, normals1;
        // Called without a thread count, this is the reference for the threaded calls, whether it
        // succeeds or fails.
        const bool ok1 = mergeCorners(c.m, c.a, sizes, positions, attributeNormals, indices1, coordinates1, normals1);
        for (unsigned threads : {2u, 5u, 15u}) {
            SCOPED_TRACE(threads);
            List indices;
            Floats coordinates, normals;
            EXPECT_EQ(mergeCorners(c.m, c.a, sizes, positions, attributeNormals, indices, coordinates, normals, threads),
                      ok1);
            // Compared after failures too: the output lists must match those of the reference call
            // even when the merge returns false.
            EXPECT_EQ(indices, indices1);
            EXPECT_EQ(coordinates, coordinates1);
            EXPECT_EQ(normals, normals1);
        }
        // The map knows nothing of polygon sizes or invalid records, so it serves as a second
        // reference only for successful merges without sizes.
        if (ok1 && !sizes) {
            const Merged expected = mergeByMap(c.m, c.a);
            EXPECT_EQ(indices1, expected.indices);
            EXPECT_EQ(coordinates1, expected.coordinates);
        }
    }
}
