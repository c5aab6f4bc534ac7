#pragma once
// Probability context tables of Huffman and arithmetic packets: frequency
// tables stored as bit fields packed across byte boundaries. Layout 1 holds
// several tables (major version 8), layouts 2 and 3 one each (9 and 10).
#include <cstdint>
#include <vector>

#include "jt_toolkit/io/DataReader.h"

namespace jt_toolkit {

struct ProbabilityEntry1 {
    int32_t symbol = 0; // -2: escape, the value comes from the out-of-band packet
    int32_t occurrenceCount = 0;
    int32_t cumulativeCount = 0;
    int32_t value = 0;
    int32_t nextContext = 0;
};

struct ProbabilityEntry2 {
    int32_t symbol = 0;
    int32_t occurrenceCount = 0;
    int32_t cumulativeCount = 0;
    int32_t value = 0;
};

struct ProbabilityEntry3 {
    int32_t occurrenceCount = 0;
    int32_t cumulativeCount = 0;
    bool escape = false;
    int32_t value = 0;
};

// Entries divide 0 .. sum of occurrence counts into consecutive intervals in
// table order: cumulativeCount of entry k is the sum of the counts before it.
struct ProbabilityContext1 {
    std::vector<ProbabilityEntry1> entries;
};

struct ProbabilityContext2 {
    std::vector<ProbabilityEntry2> entries;
    int32_t totalCount = 0;
};

struct ProbabilityContext3 {
    std::vector<ProbabilityEntry3> entries;
    int32_t totalCount = 0;
};

// Each starts its own bit field reader, so a table set begins at a byte
// boundary and the unread bits of its last byte are dropped. All fail on a
// short read, a field width above 32 and an entry count that the remaining
// bytes cannot hold. Entries of no bits are paid like values: the tables of
// one set together hold at most limits::kMaxValuesPerByte of them per byte
// still to come (and at most limits::kMaxContextEntries), charged to the
// segment's value budget (limits::ValueBudget).
//
// Layout 1: a U8 table count, then the tables bit after bit; only table 0
// has the Value field and the Minimum Value. An entry of a later table takes
// the value of the table-0 entry with its symbol (0 when there is none).
bool readContexts1(DataReader& reader, std::vector<ProbabilityContext1>& out);
bool readContext2(DataReader& reader, ProbabilityContext2& out);
// Values are Minimum Value + the Value field taken as an unsigned number,
// as real files of major version 10 hold them.
bool readContext3(DataReader& reader, ProbabilityContext3& out);

} // namespace jt_toolkit
