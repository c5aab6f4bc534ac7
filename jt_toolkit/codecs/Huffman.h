#pragma once
// Huffman trees rebuilt from the occurrence counts of a layout-1 probability
// context table. The code is not stored in the file, so the tree must come
// out exactly as the writer built it: leaves enter the queue in table order,
// the queue breaks ties as below, and the first node popped answers to bit 1.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "jt_toolkit/codecs/ProbabilityContext.h"

namespace jt_toolkit {

struct HuffmanNode {
    int64_t count = 0;    // occurrence count of a leaf, sum of the children otherwise
    int32_t child1 = -1;  // node index reached by bit 1, -1 for a leaf
    int32_t child0 = -1;  // node index reached by bit 0
    int32_t symbol = 0;   // leaf: the entry's symbol (-2: escape)
    int32_t value = 0;    // leaf: the entry's value
    int32_t nextContext = 0;
    int32_t codeLength = 0; // leaf depth
    uint64_t code = 0;      // the path from the root, first step most significant (depth <= 64)

    bool isLeaf() const { return child1 < 0 && child0 < 0; }
};

// The nodes of one table's tree in a flat list; leaves first, in table order.
struct HuffmanTree {
    std::vector<HuffmanNode> nodes;
    int32_t root = -1; // -1: empty table
};

// Binary min-heap of node indices ordered by count, kept in an array (top at
// 0, children of k at 2k+1 and 2k+2), with the format's tie-breaks: a pushed
// node stops below a parent of equal count; a sinking node passes children of
// equal count; the right child is taken only when strictly smaller.
class HuffmanQueue {
public:
    explicit HuffmanQueue(const std::vector<HuffmanNode>& nodes) : nodes_(nodes) {}
    void reserve(size_t n) { heap_.reserve(n); }
    size_t size() const { return heap_.size(); }
    void push(int32_t node);
    // -1 when empty.
    int32_t pop();

private:
    int64_t count(int32_t node) const { return nodes_[static_cast<size_t>(node)].count; }
    const std::vector<HuffmanNode>& nodes_;
    std::vector<int32_t> heap_;
};

// Builds the tree and assigns every leaf its code and code length.
HuffmanTree buildHuffmanTree(const ProbabilityContext1& table);

} // namespace jt_toolkit
