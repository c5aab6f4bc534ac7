#include "jt_toolkit/codecs/Huffman.h"

#include <algorithm>
#include <utility>

#include "jt_toolkit/codecs/CodeBits.h"
#include "jt_toolkit/codecs/EncodedData.h"
#include "jt_toolkit/io/LargeArrays.h"
#include "jt_toolkit/io/Limits.h"
#include "jt_toolkit/io/Workers.h"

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

// What a leaf yields: its value (or an out-of-band value for an escape) and
// the tree that decodes the next code.
struct LeafAction {
    int32_t value = 0;
    uint8_t escape = 0;
    uint8_t nextTree = 0;
};

// One entry of a tree's first-step table: the node that `length` code bits
// lead to from the root, a leaf (kind 1) reached on the way stopping there.
struct FastStep {
    LeafAction leaf;
    uint8_t length = 0;
    uint8_t kind = 0; // 0: inner node at depth `length`, 1: leaf
    int32_t node = -1;
};

// The walk's view of one tree: the child per (node, bit) for codes longer
// than the first step, what every leaf yields, and the table that takes the
// first `fastBits` bits of a code at once.
struct WalkTree {
    int32_t root = -1;
    bool rootIsLeaf = false;
    std::vector<int32_t> next;      // 2 * node + bit; -1 at leaves
    std::vector<LeafAction> leaves; // by node (leaves only)
    int32_t fastBits = 0;
    std::vector<FastStep> fast;
};

// A tree of two leaves: every bit is a code.
bool twoLeaves(const WalkTree& w) { return w.fastBits == 1 && w.fast[0].kind == 1 && w.fast[1].kind == 1; }

// The first step: no deeper than the tree, at most 10 bits, and no more
// entries than a few per value to decode.
int32_t fastBitsFor(const HuffmanTree& tree, int64_t valuesPerTree) {
    int32_t depth = 0;
    for (const HuffmanNode& n : tree.nodes)
        if (n.isLeaf() && n.codeLength > depth) depth = n.codeLength;
    const int64_t budget = std::max<int64_t>(256, 4 * valuesPerTree);
    int32_t bits = 1;
    while (bits < 10 && bits < depth && (int64_t(2) << bits) <= budget) ++bits;
    return std::min(bits, std::max(depth, 1));
}

// Fills the table top down: a leaf at depth d < fastBits covers all values
// that start with its code; a node at depth fastBits covers one.
void buildFastTable(WalkTree& walk, const HuffmanTree& tree) {
    const int32_t k = walk.fastBits;
    walk.fast.assign(size_t(1) << k, FastStep());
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
            FastStep entry;
            entry.length = static_cast<uint8_t>(st.depth);
            entry.kind = n.isLeaf() ? 1 : 0;
            entry.node = st.node;
            if (n.isLeaf()) entry.leaf = walk.leaves[static_cast<size_t>(st.node)];
            const uint32_t span = 1u << (k - st.depth);
            const uint32_t first = st.prefix << (k - st.depth);
            std::fill_n(walk.fast.begin() + first, span, entry);
            continue;
        }
        stack.push_back({n.child0, st.depth + 1, st.prefix << 1});
        stack.push_back({n.child1, st.depth + 1, (st.prefix << 1) | 1u});
    }
}

// The walk over the code text: one residual per leaf reached, into out
// (sized by the caller, grown by doubling should the code text hold more
// codes: every code takes at least one bit, or, in a one-entry table, one of
// the value count). With one table the tree never changes, so its fields
// stay in registers. Returns false on a malformed stream; `complete` is
// false when an empty table was reached with bits left.
template <bool Switching>
bool walkCodes(const std::vector<WalkTree>& walks, CodeBits& bits, const std::vector<int32_t>& outOfBand,
               size_t valueCount, std::vector<int32_t>& out, size_t& count, bool& complete) {
    const int32_t* oob = outOfBand.data();
    const size_t oobCount = outOfBand.size();
    size_t nextOutOfBand = 0;
    AppendCursor<int32_t> values(out, 0);
    const WalkTree* cur = walks.data();
    const FastStep* fast = cur->fast.data();
    int32_t fastShift = 64 - cur->fastBits;
    complete = true;

    // Appends a leaf's residual and picks the tree that goes on.
    auto emit = [&](const LeafAction& leaf) {
        if (leaf.escape) {
            if (nextOutOfBand >= oobCount) return false; // more escapes than values
            values.put(oob[nextOutOfBand++]);
        } else {
            values.put(leaf.value);
        }
        if (Switching) {
            cur = walks.data() + leaf.nextTree;
            fast = cur->fast.data();
            fastShift = 64 - cur->fastBits;
        }
        return true;
    };

    bool ok = true;
    if (!Switching && twoLeaves(*cur)) {
        // A tree of two leaves: every bit is a code. The window is taken a
        // whole at a time.
        const LeafAction byBit[2] = {cur->fast[0].leaf, cur->fast[1].leaf};
        for (;;) {
            bits.refill();
            const int32_t avail = bits.avail();
            if (avail == 0) break;
            uint64_t w = bits.window();
            for (int32_t j = 0; j < avail; ++j, w <<= 1) {
                const LeafAction& leaf = byBit[w >> 63];
                if (leaf.escape) {
                    if (nextOutOfBand >= oobCount) { // more escapes than values
                        count = values.size();
                        return false;
                    }
                    values.put(oob[nextOutOfBand++]);
                } else {
                    values.put(leaf.value);
                }
            }
            bits.consumeAll();
        }
        count = values.size();
        return true;
    }
    for (;;) {
        if (cur->fastBits == 0) {
            if (cur->root < 0) { // an empty table cannot take bits
                complete = bits.exhausted();
                break;
            }
            // A one-entry table codes its entry with no bits at all; the
            // value count says how many there are.
            if (values.size() >= valueCount) break;
            if (!emit(cur->leaves[static_cast<size_t>(cur->root)])) {
                ok = false;
                break;
            }
            continue;
        }
        if (bits.avail() <= 32) bits.refill();
        // The first step through the table. The window holds zeros past the
        // end of the code text: a step longer than the bits left is a code
        // that the end cuts off, and gives nothing.
        const FastStep& step = fast[static_cast<size_t>(bits.window() >> fastShift)];
        if (step.length > bits.avail()) break;
        bits.consume(step.length);
        if (step.kind == 1) {
            if (!emit(step.leaf)) {
                ok = false;
                break;
            }
            continue;
        }
        // A longer code goes on bit by bit from where the step ends.
        const int32_t* next = cur->next.data();
        int32_t node = step.node;
        bool cut = false;
        do {
            if (bits.avail() == 0) {
                bits.refill();
                if (bits.avail() == 0) {
                    cut = true;
                    break;
                }
            }
            const uint32_t bit = static_cast<uint32_t>(bits.window() >> 63);
            bits.consume(1);
            node = next[2 * static_cast<size_t>(node) + bit];
        } while (next[2 * static_cast<size_t>(node)] >= 0);
        if (cut) break;
        if (!emit(cur->leaves[static_cast<size_t>(node)])) {
            ok = false;
            break;
        }
    }
    count = values.size();
    return ok;
}

} // namespace

bool EncodedDataHuffman::decode(std::vector<int32_t>& out) const {
    if (myCodecType == 2) return decodeHuffman(out);
    if (myCodecType == 3) return decodeArithmetic(out);
    return false;
}

namespace {

// What decodeHuffman makes ready before the walk: the out-of-band values,
// the trees and the list's storage.
struct HuffmanSetup {
    std::vector<int32_t> outOfBand;
    std::vector<WalkTree> walks;
    size_t valueCount = 0;
};

// -1: the packet cannot decode. 0: nothing to walk, with the decode's result
// in result. 1: ready to walk.
int prepareHuffman(const EncodedDataHuffman& c, HuffmanSetup& s, std::vector<int32_t>& out, bool& result) {
    if (c.myOutOfBandCount > 0 && !decodePacket(c.myOutOfBandPacket, s.outOfBand, Null)) return -1;
    if (c.myCodeTextLength < 0 || static_cast<size_t>(c.myCodeTextLength) > c.myCodeText.size() * 32) return -1;
    if (c.myContexts.empty()) {
        result = c.myCodeTextLength == 0;
        return 0;
    }
    const bool switching = c.myContexts.size() > 1;
    std::vector<WalkTree>& walks = s.walks;
    walks.resize(c.myContexts.size());
    for (size_t t = 0; t < c.myContexts.size(); ++t) {
        const HuffmanTree tree = buildHuffmanTree(c.myContexts[t]);
        WalkTree& walk = walks[t];
        walk.root = tree.root;
        walk.next.resize(2 * tree.nodes.size());
        walk.leaves.resize(tree.nodes.size());
        for (size_t i = 0; i < tree.nodes.size(); ++i) {
            const HuffmanNode& n = tree.nodes[i];
            walk.next[2 * i] = n.child0;
            walk.next[2 * i + 1] = n.child1;
            if (!n.isLeaf()) continue;
            LeafAction& a = walk.leaves[i];
            a.value = n.value;
            a.escape = n.symbol == -2;
            // After a leaf the walk goes on with the tree its entry names
            // (table 0 when there is no such table, or only one table).
            const int32_t next = n.nextContext;
            a.nextTree = switching && next >= 0 && static_cast<size_t>(next) < walks.size() ? static_cast<uint8_t>(next)
                                                                                            : 0;
        }
        if (tree.root < 0) continue;
        walk.rootIsLeaf = tree.nodes[static_cast<size_t>(tree.root)].isLeaf();
        if (walk.rootIsLeaf) continue;
        walk.fastBits = fastBitsFor(tree, c.myValueCount / static_cast<int64_t>(c.myContexts.size()));
        buildFastTable(walk, tree);
    }
    s.valueCount = c.myValueCount < 0 ? 0 : static_cast<size_t>(c.myValueCount);
    // The residuals go straight into the list's storage, sized for the value
    // count (at most the reserve bound).
    const size_t reserveCap = static_cast<size_t>(limits::kMaxReserveBytes / int64_t(sizeof(int32_t)));
    out.clear();
    resizeLarge(out, std::max<size_t>(16, std::min(s.valueCount, reserveCap)));
    return 1;
}

bool walkPacket(const EncodedDataHuffman& c, HuffmanSetup& s, std::vector<int32_t>& out) {
    CodeBits bits(c.myCodeText.data(), c.myCodeTextLength);
    size_t count = 0;
    bool complete = true;
    const bool ok = s.walks.size() > 1
                        ? walkCodes<true>(s.walks, bits, s.outOfBand, s.valueCount, out, count, complete)
                        : walkCodes<false>(s.walks, bits, s.outOfBand, s.valueCount, out, count, complete);
    if (!ok) return false;
    out.resize(count);
    return complete;
}

// Whether the walk of a one-table packet takes one code per step through
// its first-step table (not a one-entry or empty table, nor two leaves).
bool stepsByTable(const std::vector<WalkTree>& walks) {
    return walks[0].fastBits > 0 && !twoLeaves(walks[0]);
}

enum class Walk { More, Ended, Failed };

// One code of a one-table walk, as the general loop of walkCodes takes it,
// over the caller's bit window, list cursor and out-of-band cursor.
auto codeStep(CodeBits& bits, AppendCursor<int32_t>& values, size_t& nextOutOfBand, const WalkTree& tree,
              const std::vector<int32_t>& outOfBand) {
    const FastStep* fast = tree.fast.data();
    const int32_t fastShift = 64 - tree.fastBits;
    const int32_t* next = tree.next.data();
    const LeafAction* leaves = tree.leaves.data();
    const int32_t* oob = outOfBand.data();
    const size_t oobCount = outOfBand.size();
    return [&bits, &values, &nextOutOfBand, fast, fastShift, next, leaves, oob, oobCount]() {
        if (bits.avail() <= 32) bits.refill();
        const FastStep& step = fast[static_cast<size_t>(bits.window() >> fastShift)];
        if (step.length > bits.avail()) return Walk::Ended;
        bits.consume(step.length);
        const LeafAction* leaf = &step.leaf;
        if (step.kind != 1) {
            int32_t node = step.node;
            do {
                if (bits.avail() == 0) {
                    bits.refill();
                    if (bits.avail() == 0) return Walk::Ended;
                }
                const uint32_t bit = static_cast<uint32_t>(bits.window() >> 63);
                bits.consume(1);
                node = next[2 * static_cast<size_t>(node) + bit];
            } while (next[2 * static_cast<size_t>(node)] >= 0);
            leaf = &leaves[static_cast<size_t>(node)];
        }
        if (leaf->escape) {
            if (nextOutOfBand >= oobCount) return Walk::Failed; // more escapes than values
            values.put(oob[nextOutOfBand++]);
        } else {
            values.put(leaf->value);
        }
        return Walk::More;
    };
}

} // namespace

bool EncodedDataHuffman::decodeHuffman(std::vector<int32_t>& out) const {
    HuffmanSetup s;
    bool result = false;
    const int ready = prepareHuffman(*this, s, out, result);
    if (ready <= 0) return ready == 0 && result;
    return walkPacket(*this, s, out);
}

bool decodeHuffmanPair(const EncodedData& a, std::vector<int32_t>& outA, bool& okA, const EncodedData& b,
                       std::vector<int32_t>& outB, CapturedStep& bStep) {
    const auto* ha = dynamic_cast<const EncodedDataHuffman*>(&a);
    const auto* hb = dynamic_cast<const EncodedDataHuffman*>(&b);
    if (!ha || !hb || a.myCodecType != 2 || b.myCodecType != 2) return false;
    if (ha->myContexts.size() != 1 || hb->myContexts.size() != 1) return false;
    // With one table each, a set-up either fails or leaves a walk to do.
    HuffmanSetup sa, sb;
    bool unused = false;
    okA = prepareHuffman(*ha, sa, outA, unused) > 0;
    if (!okA) return true;
    bStep.run([&] { return prepareHuffman(*hb, sb, outB, unused) > 0; });
    if (bStep.error || !bStep.ok) {
        okA = walkPacket(*ha, sa, outA);
        return true;
    }
    if (!stepsByTable(sa.walks) || !stepsByTable(sb.walks)) {
        okA = walkPacket(*ha, sa, outA);
        if (okA) bStep.ok = walkPacket(*hb, sb, outB);
        return true;
    }
    CodeBits bitsA(ha->myCodeText.data(), ha->myCodeTextLength);
    CodeBits bitsB(hb->myCodeText.data(), hb->myCodeTextLength);
    AppendCursor<int32_t> valuesA(outA, 0), valuesB(outB, 0);
    size_t nextA = 0, nextB = 0;
    auto stepA = codeStep(bitsA, valuesA, nextA, sa.walks[0], sa.outOfBand);
    auto stepB = codeStep(bitsB, valuesB, nextB, sb.walks[0], sb.outOfBand);
    // A code of each in turn while both have codes left, then the rest of
    // each alone; b's rest only when a decoded.
    Walk wa = Walk::More, wb = Walk::More;
    while (wa == Walk::More && wb == Walk::More) {
        wa = stepA();
        wb = stepB();
    }
    while (wa == Walk::More) wa = stepA();
    okA = wa != Walk::Failed;
    if (!okA) return true;
    outA.resize(valuesA.size());
    while (wb == Walk::More) wb = stepB();
    bStep.ok = wb != Walk::Failed;
    if (bStep.ok) outB.resize(valuesB.size());
    return true;
}

} // namespace jt_toolkit
