#pragma once
// The codec classes of Int32 compressed data packets. A packet reader
// (Packets.h) creates the class that the packet's CODEC Type names in its
// layout and fills its fields; decode turns the code text into residuals,
// which decodePacket then runs through a predictor.
//
//   EncodedData
//   +- EncodedDataNullCodec1              layout 1, type 0
//   |  +- EncodedDataBitLength1           layout 1, type 1
//   |     +- EncodedDataHuffman           layout 1, types 2 (Huffman) and 3 (arithmetic)
//   +- EncodedDataNullCodec2              layouts 2 and 3, type 0
//   |  +- EncodedDataBitLength2           layout 2, type 1
//   |  +- EncodedDataBitLength3           layout 3, type 1
//   |  +- EncodedDataArithmetic1          layout 2, type 3
//   |  +- EncodedDataArithmetic2          layout 3, type 3
//   +- EncodedDataChopper                 layouts 2 and 3, type 4
//   +- EncodedDataMoveToFront             layout 3, type 5
//
// decode runs once per packet; the loops inside are free of virtual calls and
// write into storage sized once. Every decode fails cleanly on malformed
// fields and never reads outside its lists.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "jt_toolkit/codecs/Packets.h"
#include "jt_toolkit/codecs/ProbabilityContext.h"
#include "jt_toolkit/io/LargeArrays.h"

namespace jt_toolkit {

class EncodedData {
public:
    explicit EncodedData(uint8_t codecType) : myCodecType(codecType) {}
    virtual ~EncodedData() = default;
    // Appends (or, for the classes that size their output, assigns) the
    // residuals. Does not change the codec, so it can run any number of times.
    virtual bool decode(std::vector<int32_t>& out) const = 0;
    // The values (or symbols) the packet says it codes: a measure of its
    // decoding work for sharing packets out among threads, checked against
    // nothing.
    virtual int64_t work() const = 0;

    uint8_t myCodecType = 0;
};

class EncodedDataNullCodec1 : public EncodedData {
public:
    using EncodedData::EncodedData;
    // One residual per word; fails unless myCodecType is 0.
    bool decode(std::vector<int32_t>& out) const override;
    int64_t work() const override { return static_cast<int64_t>(myCodeText.size()); }

    CodeWords myCodeText;
};

class EncodedDataBitLength1 : public EncodedDataNullCodec1 {
public:
    using EncodedDataNullCodec1::EncodedDataNullCodec1;
    // Width prefixes in steps of 2; fails unless myCodecType is 1, when the
    // width leaves 0..32 or myCodeTextLength passes the code text words.
    bool decode(std::vector<int32_t>& out) const override;
    int64_t work() const override { return myValueCount; }

    int32_t myCodeTextLength = 0;
    int32_t myValueCount = 0;
};

class EncodedDataHuffman : public EncodedDataBitLength1 {
public:
    using EncodedDataBitLength1::EncodedDataBitLength1;
    // Type 2: Huffman walk; type 3: layout-1 arithmetic decoding.
    bool decode(std::vector<int32_t>& out) const override;
    int64_t work() const override { return std::max<int64_t>(myValueCount, mySymbolCount); }

    std::vector<ProbabilityContext1> myContexts;
    int32_t mySymbolCount = 0;
    int32_t myOutOfBandCount = 0;
    EncodedDataHandle myOutOfBandPacket;

private:
    bool decodeHuffman(std::vector<int32_t>& out) const;
    bool decodeArithmetic(std::vector<int32_t>& out) const;
};

class EncodedDataNullCodec2 : public EncodedData {
public:
    EncodedDataNullCodec2(uint8_t codecType, int32_t valueCount)
        : EncodedData(codecType), myValueCount(valueCount) {}
    // One residual per code text word, whatever myValueCount says; fails
    // unless myCodecType is 0.
    bool decode(std::vector<int32_t>& out) const override;
    int64_t work() const override {
        return myCodecType == 0 ? static_cast<int64_t>(myCodeText.size()) : int64_t(myValueCount);
    }

    int32_t myValueCount = 0;
    int32_t myCodeTextLength = 0; // bits
    CodeWords myCodeText;
};

class EncodedDataBitLength2 : public EncodedDataNullCodec2 {
public:
    using EncodedDataNullCodec2::EncodedDataNullCodec2;
    // myValueCount residuals, fixed-width or variable-width mode.
    bool decode(std::vector<int32_t>& out) const override;
};

class EncodedDataBitLength3 : public EncodedDataNullCodec2 {
public:
    using EncodedDataNullCodec2::EncodedDataNullCodec2;
    // As layout 2 with nibble-coded minimum, maximum and mean and fixed
    // 4-bit adjustment and run-length fields.
    bool decode(std::vector<int32_t>& out) const override;
};

class EncodedDataArithmetic1 : public EncodedDataNullCodec2 {
public:
    using EncodedDataNullCodec2::EncodedDataNullCodec2;
    // myValueCount symbols against myContext; escapes take out-of-band values.
    bool decode(std::vector<int32_t>& out) const override;

    ProbabilityContext2 myContext;
    EncodedDataHandle myOutOfBandPacket;
};

class EncodedDataArithmetic2 : public EncodedDataNullCodec2 {
public:
    using EncodedDataNullCodec2::EncodedDataNullCodec2;
    // As layout 2; an entry with its escape flag takes an out-of-band value.
    bool decode(std::vector<int32_t>& out) const override;

    ProbabilityContext3 myContext;
    EncodedDataHandle myOutOfBandPacket; // read only when an entry escapes
};

class EncodedDataChopper : public EncodedData {
public:
    using EncodedData::EncodedData;
    // ((high << (myValueSpanBits - myChopBits)) | low) + myValueBias per value.
    bool decode(std::vector<int32_t>& out) const override;
    int64_t work() const override {
        return (myMsbPacket ? myMsbPacket->work() : 0) + (myLsbPacket ? myLsbPacket->work() : 0);
    }

    uint8_t myChopBits = 0;
    int32_t myValueBias = 0;
    uint8_t myValueSpanBits = 0;
    EncodedDataHandle myMsbPacket;
    EncodedDataHandle myLsbPacket;
};

// CODEC Type 5 of layout 3: a move-to-front code over a recency window of at
// most kWindowSize values. Two nested layout-3 packets follow the CODEC Type:
// the values that enter the window, then one offset per value (-1: the next
// window value enters at the front; 0..size-1: that entry moves to the front).
class EncodedDataMoveToFront : public EncodedData {
public:
    static constexpr int kWindowSize = 16;

    EncodedDataMoveToFront(uint8_t codecType, int32_t valueCount)
        : EncodedData(codecType), myValueCount(valueCount) {}
    // Fails on an offset outside the window, a -1 without a window value left
    // and an offset count other than myValueCount.
    bool decode(std::vector<int32_t>& out) const override;
    int64_t work() const override { return myValueCount; }

    int32_t myValueCount = 0;
    EncodedDataHandle myWindowValuePacket;
    EncodedDataHandle myWindowOffsetPacket;
};

} // namespace jt_toolkit

namespace jt_toolkit {

// The code text of a layout 2 or 3 packet: (myCodeTextLength + 31) / 32 words
// without a count in front, read in file order (few large reads of the same bytes).
// Fails before reserving when the reader cannot still deliver them.
bool readCodeText(DataReader& reader, EncodedDataNullCodec2& codec);

struct CapturedStep;

// Decodes two arithmetic packets of the same layout (layout 1 with one
// table or several, layouts 2 and 3) turn about, symbol by symbol: decode's
// lists, in less time than one after the other. okA is a's decode result. b is set up and decoded
// only where a's set-up succeeds; bStep then holds b's result, the lines its
// set-up wrote and what it threw (b's decode is not needed when a fails).
// False, with nothing done, when the two are not such a pair.
bool decodeArithmeticPair(const EncodedData& a, std::vector<int32_t>& outA, bool& okA, const EncodedData& b,
                          std::vector<int32_t>& outB, CapturedStep& bStep);

// The same for two layout 1 Huffman packets of one table each, a code of
// each in turn.
bool decodeHuffmanPair(const EncodedData& a, std::vector<int32_t>& outA, bool& okA, const EncodedData& b,
                       std::vector<int32_t>& outB, CapturedStep& bStep);

// The code text words of a null-codec packet, which are its residuals as
// they stand (decodePacket with predictor Null gives the same values); null
// for an empty handle and every other codec. Lets a caller use the residuals
// where they are instead of decoding them into a copy.
const CodeWords* nullCodecWords(const EncodedDataHandle& packet);

} // namespace jt_toolkit
