// The merge of corner pairs into output vertices, against a plain map of
// pairs, on corner lists with few and with many attribute records per
// position record (the two numbering paths of mergeCorners).
#include <gtest/gtest.h>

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
    List indices;
    Floats coordinates, normals;
};

Merged mergeByMap(const List& m, const List& a) {
    std::map<std::pair<int32_t, int32_t>, int32_t> seen;
    Merged out;
    for (size_t i = 0; i < m.size(); ++i) {
        auto found = seen.find({m[i], a[i]});
        if (found == seen.end()) {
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
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        List m, a;
        for (int i = 0; i < c.corners; ++i) {
            const int p = static_cast<int>(random() % unsigned(c.positions));
            m.push_back(p);
            a.push_back(static_cast<int32_t>((p * 13 + static_cast<int>(random() % unsigned(c.spread))) %
                                             c.attributes));
        }
        const Floats positions = positionRecords(c.positions), attributeNormals = attributeRecords(c.attributes);
        const Merged expected = mergeByMap(m, a);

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
