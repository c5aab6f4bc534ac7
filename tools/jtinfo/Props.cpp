// The property listing: every node of the logical scene graph by its path of
// names, a tab and its properties, one line each, so that grep finds a part by
// any property (a part number, a name, a date). Part files are followed into:
// a partition that stands for another file continues with that file's graph.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "Jtinfo.h"
#include "jt_toolkit/elements/NodeVisitor.h"

using namespace jt_toolkit;

namespace jtinfo {
namespace {

// A node's name: its JT_PROP_NAME, or its type and object ID when it has none.
std::string nameOf(const JtFile& file, const NodeBase& node) {
    for (const auto& p : file.getProperties(node))
        if (p.first->value == "JT_PROP_NAME")
            if (auto* s = dynamic_cast<const PropertyString*>(p.second.get())) return s->value;
    return std::string(node.typeRecord()->name) + "#" + std::to_string(node.objectId);
}

class PropsPrinter final : public NodeVisitor {
public:
    PropsPrinter(const std::string& path, JtFile* file, const Assembly& assembly, std::vector<std::string>& chain,
                 std::string prefix)
        : NodeVisitor(file), path_(path), file_(file), assembly_(assembly), chain_(chain),
          prefix_(std::move(prefix)) {}
    using NodeVisitor::apply;

    bool apply(std::shared_ptr<NodeBase> node, int32_t depth) override {
        names_.resize(static_cast<size_t>(depth) + 1);
        names_[static_cast<size_t>(depth)] = nameOf(*file_, *node);
        std::string nodePath = prefix_;
        for (const std::string& n : names_) nodePath += "/" + n;
        std::cout << nodePath;
        const char* separator = "\t";
        for (const auto& p : file_->getProperties(*node)) {
            std::cout << separator << quoted(p.first->value) << " = " << propertyValueText(*p.second);
            separator = ", ";
        }
        std::cout << "\n";
        // A partition without children stands for its part file.
        auto* partition = dynamic_cast<const NodePartition*>(node.get());
        if (partition && partition->childObjectIds.empty()) {
            const PartFile* part = assembly_.partNamedBy(path_, partition->objectId);
            if (part && part->jt.root && chain_.size() <= 32 &&
                std::find(chain_.begin(), chain_.end(), part->path) == chain_.end()) {
                chain_.push_back(part->path);
                PropsPrinter inner(part->path, part->jt.file.get(), assembly_, chain_, nodePath);
                inner.traverse(part->jt.root, 0);
                chain_.pop_back();
            }
        }
        return false;
    }

private:
    std::string path_;
    JtFile* file_;
    const Assembly& assembly_;
    std::vector<std::string>& chain_;
    std::string prefix_;
    std::vector<std::string> names_;
};

} // namespace

int printProps(const std::string& path, const JtOpen& jt, const Assembly& assembly) {
    if (!jt.root) return fail(path + ": the logical scene graph could not be read");
    std::vector<std::string> chain{path};
    PropsPrinter printer(path, jt.file.get(), assembly, chain, "");
    printer.traverse(jt.root, 0);
    std::cout << std::flush;
    return 0;
}

} // namespace jtinfo
