#pragma once
// Tests run once per byte order of the format. Inside a test of a suite
// derived from EachByteOrder, every test writer made without an explicit
// order (ByteWriter, JtFileBuilder, the element, packet and shape writers)
// writes numbers in GetParam()'s order, and a whole file says so in its
// header. Instantiate with JT_EACH_BYTE_ORDER(Suite).
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/ByteWriter.h"

namespace jt_test {

class EachByteOrder : public testing::TestWithParam<ByteOrder> {
protected:
    void SetUp() override { scope_.emplace(GetParam()); }
    void TearDown() override { scope_.reset(); }
    ByteOrder order() const { return GetParam(); }
    bool big() const { return GetParam() == ByteOrder::Big; }

private:
    std::optional<ByteOrderScope> scope_;
};

inline std::string byteOrderParamName(const testing::TestParamInfo<ByteOrder>& info) {
    return byteOrderName(info.param);
}

} // namespace jt_test

#define JT_EACH_BYTE_ORDER(Suite)                                                                  \
    INSTANTIATE_TEST_SUITE_P(ByteOrder, Suite, testing::ValuesIn(jt_test::bothByteOrders()),       \
                             jt_test::byteOrderParamName)
