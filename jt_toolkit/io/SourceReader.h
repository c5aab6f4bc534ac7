#pragma once
// The number reader over each kind of file source: a stream read as it
// goes, or a file held whole in memory.
#include <istream>

#include "jt_toolkit/io/DataFileReader.h"
#include "jt_toolkit/io/DataMemoryReader.h"

namespace jt_toolkit {

template <class Source>
struct SourceReader;
template <>
struct SourceReader<std::istream> {
    using type = DataFileReader;
};
template <>
struct SourceReader<MemoryFile> {
    using type = DataMemoryReader;
};

} // namespace jt_toolkit
