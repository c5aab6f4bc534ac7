// IdTable answers as std::map filled with emplace (the first entry of an ID
// stays): the same walk in ID order, finds, counts and at, for ID lists in
// order, out of order and with repeats.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "jt_toolkit/file/IdTable.h"

using jt_toolkit::IdTable;

TEST(IdTable, AnswersAsAMapFilledWithEmplace) {
    // The fixed seed gives the same lists on every run, so a failing list index can be reproduced.
    std::mt19937 random(15);
    std::vector<std::vector<int32_t>> lists = {
        {}, {7}, {1, 2, 3, 4}, {4, 3, 2, 1}, {5, 5, 5}, {2, 1, 2, 1, 3}, {-1, 0, INT32_MIN, INT32_MAX, 0}};
    for (int n = 0; n < 20; ++n) {
        std::vector<int32_t> ids(static_cast<size_t>(random() % 60));
        // IDs run from -5 to 34. The cast comes before the subtraction because the generator's
        // result is unsigned, and 0 - 5 would wrap.
        for (int32_t& id : ids) id = static_cast<int32_t>(random() % 40) - 5;
        lists.push_back(ids);
    }
    for (size_t l = 0; l < lists.size(); ++l) {
        SCOPED_TRACE(l);
        std::map<int32_t, std::string> map;
        IdTable<std::string> table;
        for (size_t i = 0; i < lists[l].size(); ++i) {
            // The value is the position in the list, so it shows which repeat was kept: {5, 5, 5}
            // must give "0".
            const std::string value = std::to_string(i);
            map.emplace(lists[l][i], value);
            table.add(lists[l][i], value);
        }
        table.finish();
        // Stops here on a mismatch, since the walk below advances m once per table entry and a
        // longer table would run it past map.end().
        ASSERT_EQ(table.size(), map.size());
        EXPECT_EQ(table.empty(), map.empty());
        auto m = map.begin();
        for (const auto& [id, value] : table) {
            EXPECT_EQ(id, m->first);
            EXPECT_EQ(value, m->second);
            ++m;
        }
        // Probes reach past both ends of the random IDs; INT32_MIN and INT32_MAX are compared only
        // by the walk above.
        for (int32_t probe = -8; probe < 40; ++probe) {
            EXPECT_EQ(table.count(probe), map.count(probe));
            if (map.count(probe)) {
                EXPECT_EQ(table.at(probe), map.at(probe));
                EXPECT_EQ(table.find(probe)->second, map.find(probe)->second);
            } else {
                EXPECT_TRUE(table.find(probe) == table.end());
                EXPECT_THROW(table.at(probe), std::out_of_range);
            }
        }
        table.clear();
        EXPECT_TRUE(table.empty());
    }
}
