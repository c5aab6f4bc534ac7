#include "jt_toolkit/codecs/Huffman.h"

#include <algorithm>
#include <utility>

#include "jt_toolkit/codecs/EncodedData.h"
#include "jt_toolkit/io/Limits.h"

namespace jt_toolkit {

void HuffmanQueue::push(int32_t node) {
    size_t k = heap_.size();
    heap_.push_back(node);
    const int64_t c = count(node);
    while (k > 0) {
        const size_t parent = (k - 1) / 2;
        if (count(heap_[parent]) <= c) break; // an equal parent stays above
        heap_[k] = heap_[parent];
        k = parent;
    }
    heap_[k] = node;
}

int32_t HuffmanQueue::pop() {
    if (heap_.empty()) return -1;
    const int32_t result = heap_[0];
    const int32_t last = heap_.back();
    heap_.pop_back();
    const size_t n = heap_.size();
    if (n == 0) return result;
    const int64_t c = count(last);
    size_t k = 0;
    size_t child = 1;
    while (child < n) {
        if (child + 1 < n && count(heap_[child + 1]) < count(heap_[child])) ++child;
        if (c < count(heap_[child])) break; // sinks below equal children
        heap_[k] = heap_[child];
        k = child;
        child = 2 * child + 1;
    }
    heap_[k] = last;
    return result;
}

HuffmanTree buildHuffmanTree(const ProbabilityContext1& table) {
    HuffmanTree tree;
    const size_t leaves = table.entries.size();
    if (leaves == 0) return tree;
    tree.nodes.reserve(2 * leaves - 1);
    for (const ProbabilityEntry1& e : table.entries) {
        HuffmanNode leaf;
        leaf.count = e.occurrenceCount;
        leaf.symbol = e.symbol;
        leaf.value = e.value;
        leaf.nextContext = e.nextContext;
        tree.nodes.push_back(leaf);
    }
    HuffmanQueue queue(tree.nodes);
    queue.reserve(leaves);
    for (size_t i = 0; i < leaves; ++i) queue.push(static_cast<int32_t>(i));
    while (queue.size() > 1) {
        const int32_t a = queue.pop();
        const int32_t b = queue.pop();
        HuffmanNode inner;
        inner.count = tree.nodes[static_cast<size_t>(a)].count + tree.nodes[static_cast<size_t>(b)].count;
        inner.child1 = a;
        inner.child0 = b;
        tree.nodes.push_back(inner);
        queue.push(static_cast<int32_t>(tree.nodes.size() - 1));
    }
    tree.root = queue.pop();

    // Codes, top down without recursion (trees of zero counts can be deep).
    // Children always have smaller indices than their parent, so walking the
    // nodes from the root's index downwards visits parents first.
    for (size_t i = tree.nodes.size(); i-- > 0;) {
        const HuffmanNode& n = tree.nodes[i];
        if (n.isLeaf()) continue;
        HuffmanNode& one = tree.nodes[static_cast<size_t>(n.child1)];
        HuffmanNode& zero = tree.nodes[static_cast<size_t>(n.child0)];
        one.codeLength = zero.codeLength = n.codeLength + 1;
        one.code = (n.code << 1) | 1u;
        zero.code = n.code << 1;
    }
    return tree;
}

namespace {

// The walk's view of one tree: child index per (node, bit), leaf data apart,
// and a table that takes the first `fastBits` bits of a code at once: for
// every value of those bits, the node they lead to from the root (a leaf
// reached on the way stops there) and the bits that took.
struct WalkTree {
    std::vector<int32_t> next; // 2 * node + bit; -1 at leaves
    const HuffmanTree* tree = nullptr;
    int32_t fastBits = 0;        // 0: no table
    std::vector<uint32_t> fast;  // (node << 6) | 32 for a leaf | bits taken
};

// The largest first step worth a table: at most 8 bits, no deeper than the
// tree, and no more entries than a few per value to decode.
int32_t fastBitsFor(const HuffmanTree& tree, int64_t valuesPerTree) {
    int32_t depth = 0;
    for (const HuffmanNode& n : tree.nodes)
        if (n.isLeaf() && n.codeLength > depth) depth = n.codeLength;
    const int64_t budget = std::max<int64_t>(256, 4 * valuesPerTree);
    int32_t bits = 0;
    while (bits < 8 && bits < depth && (int64_t(2) << bits) <= budget) ++bits;
    return bits >= 2 ? bits : 0;
}

// Fills the table top down: a leaf at depth d < fastBits covers all values
// that start with its code; a node at depth fastBits covers one.
void buildFastTable(WalkTree& walk) {
    const HuffmanTree& tree = *walk.tree;
    const int32_t k = walk.fastBits;
    walk.fast.assign(size_t(1) << k, 0);
    struct Step {
        int32_t node;
        int32_t depth;
        uint32_t prefix;
    };
    std::vector<Step> stack{{tree.root, 0, 0}};
    while (!stack.empty()) {
        const Step st = stack.back();
        stack.pop_back();
        const HuffmanNode& n = tree.nodes[static_cast<size_t>(st.node)];
        if (n.isLeaf() || st.depth == k) {
            const uint32_t span = 1u << (k - st.depth);
            const uint32_t first = st.prefix << (k - st.depth);
            const uint32_t entry = (static_cast<uint32_t>(st.node) << 6) | (n.isLeaf() ? 32u : 0u) |
                                   static_cast<uint32_t>(st.depth);
            for (uint32_t i = 0; i < span; ++i) walk.fast[first + i] = entry;
            continue;
        }
        stack.push_back({n.child0, st.depth + 1, st.prefix << 1});
        stack.push_back({n.child1, st.depth + 1, (st.prefix << 1) | 1u});
    }
}

} // namespace

bool EncodedDataHuffman::decode(std::vector<int32_t>& out) const {
    if (myCodecType == 2) return decodeHuffman(out);
    if (myCodecType == 3) return decodeArithmetic(out);
    return false;
}

bool EncodedDataHuffman::decodeHuffman(std::vector<int32_t>& out) const {
    std::vector<int32_t> outOfBand;
    if (myOutOfBandCount > 0 && !decodePacket(myOutOfBandPacket, outOfBand, Null)) return false;
    if (myCodeTextLength < 0 || static_cast<size_t>(myCodeTextLength) > myCodeText.size() * 32) return false;
    if (myContexts.empty()) return myCodeTextLength == 0;

    std::vector<HuffmanTree> trees(myContexts.size());
    std::vector<WalkTree> walks(myContexts.size());
    for (size_t t = 0; t < myContexts.size(); ++t) {
        trees[t] = buildHuffmanTree(myContexts[t]);
        walks[t].tree = &trees[t];
        std::vector<int32_t>& next = walks[t].next;
        next.resize(2 * trees[t].nodes.size());
        for (size_t i = 0; i < trees[t].nodes.size(); ++i) {
            next[2 * i] = trees[t].nodes[i].child0;
            next[2 * i + 1] = trees[t].nodes[i].child1;
        }
        const int32_t root = trees[t].root;
        if (root >= 0 && !trees[t].nodes[static_cast<size_t>(root)].isLeaf()) {
            walks[t].fastBits =
                fastBitsFor(trees[t], myValueCount / static_cast<int64_t>(myContexts.size()));
            if (walks[t].fastBits > 0) buildFastTable(walks[t]);
        }
    }
    reserveBounded(out, myValueCount);
    const size_t valueCount = myValueCount < 0 ? 0 : static_cast<size_t>(myValueCount);
    const bool switching = myContexts.size() > 1;
    size_t nextOutOfBand = 0;
    const WalkTree* cur = &walks[0];

    // Appends a leaf's residual and picks the tree that goes on.
    auto emit = [&](const HuffmanNode& leaf) {
        if (leaf.symbol == -2) {
            if (nextOutOfBand >= outOfBand.size()) return false; // more escapes than values
            out.push_back(outOfBand[nextOutOfBand++]);
        } else {
            out.push_back(leaf.value);
        }
        if (switching) {
            const int32_t t = leaf.nextContext;
            cur = &walks[t >= 0 && static_cast<size_t>(t) < walks.size() ? static_cast<size_t>(t) : 0];
        }
        return true;
    };

    const uint32_t* words = myCodeText.data();
    const size_t wordCount = myCodeText.size();
    const int64_t total = myCodeTextLength;
    int64_t pos = 0;
    int32_t node = cur->tree->root;
    for (;;) {
        if (node == cur->tree->root) {
            if (node < 0) return pos == total; // an empty table cannot take bits
            const HuffmanNode& root = cur->tree->nodes[static_cast<size_t>(node)];
            if (root.isLeaf()) {
                // A one-entry table codes its entry with no bits at all; the
                // value count says how many there are.
                if (out.size() >= valueCount) break;
                if (!emit(root)) return false;
                node = cur->tree->root;
                continue;
            }
            // Whole codes through the table while the code text still holds
            // its step; a longer code goes on bit by bit from where it ends.
            bool inside = false;
            for (int32_t k = cur->fastBits; k > 0 && total - pos >= k; k = cur->fastBits) {
                const size_t w = static_cast<size_t>(pos >> 5);
                uint64_t window = uint64_t(words[w]) << 32;
                if (w + 1 < wordCount) window |= words[w + 1];
                const uint32_t entry = cur->fast[static_cast<uint32_t>((window << (pos & 31)) >> (64 - k))];
                pos += entry & 31u;
                node = static_cast<int32_t>(entry >> 6);
                if ((entry & 32u) == 0) {
                    inside = true;
                    break;
                }
                if (!emit(cur->tree->nodes[static_cast<size_t>(node)])) return false;
                node = cur->tree->root;
            }
            // At a root again (possibly of another table): an empty table
            // or a one-entry one is handled above.
            if (!inside && (node < 0 || cur->tree->nodes[static_cast<size_t>(node)].isLeaf())) continue;
        }
        if (pos >= total) break; // a path cut off by the end gives nothing
        const uint32_t bit = (words[pos >> 5] >> (31 - (pos & 31))) & 1u;
        ++pos;
        node = cur->next[2 * static_cast<size_t>(node) + bit];
        const HuffmanNode& n = cur->tree->nodes[static_cast<size_t>(node)];
        if (n.isLeaf()) {
            if (!emit(n)) return false;
            node = cur->tree->root;
        }
    }
    return true;
}

} // namespace jt_toolkit
