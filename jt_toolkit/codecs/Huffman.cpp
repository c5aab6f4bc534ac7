#include "jt_toolkit/codecs/Huffman.h"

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

// The walk's view of one tree: child index per (node, bit), leaf data apart.
struct WalkTree {
    std::vector<int32_t> next; // 2 * node + bit; -1 at leaves
    const HuffmanTree* tree = nullptr;
};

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
