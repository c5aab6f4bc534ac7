#pragma once
// A table by object ID held in one sorted array: what std::map gives for
// lookups and walks in ID order, built by appending in file order and then
// finishing, where the first entry of an ID stays (as map's emplace keeps
// it). No node per entry.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace jt_toolkit {

template <class V>
class IdTable {
public:
    using value_type = std::pair<int32_t, V>;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    const_iterator find(int32_t id) const {
        auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                                   [](const value_type& e, int32_t key) { return e.first < key; });
        return it != entries_.end() && it->first == id ? it : entries_.end();
    }
    size_t count(int32_t id) const { return find(id) != end() ? 1 : 0; }
    const V& at(int32_t id) const {
        auto it = find(id);
        if (it == end()) throw std::out_of_range("IdTable::at");
        return it->second;
    }

    void clear() { entries_.clear(); }
    // Appends an entry; the table is in order again after finish().
    void add(int32_t id, V value) { entries_.emplace_back(id, std::move(value)); }
    // Puts the entries in ID order, the first added of each ID kept.
    void finish() {
        auto byId = [](const value_type& a, const value_type& b) { return a.first < b.first; };
        if (std::adjacent_find(entries_.begin(), entries_.end(),
                               [](const value_type& a, const value_type& b) { return !(a.first < b.first); }) ==
            entries_.end())
            return; // already strictly ascending, as real files list them
        std::stable_sort(entries_.begin(), entries_.end(), byId);
        entries_.erase(std::unique(entries_.begin(), entries_.end(),
                                   [](const value_type& a, const value_type& b) { return a.first == b.first; }),
                       entries_.end());
    }

private:
    std::vector<value_type> entries_;
};

} // namespace jt_toolkit
