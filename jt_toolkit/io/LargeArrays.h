#pragma once
// Storage of large arrays (decoded lists, meshes, geometry) backed by
// transparent huge pages where the kernel offers them (Linux with THP set to
// "madvise" or "always"). A fresh array of tens of megabytes is otherwise
// mapped in 4 KB pages, one page fault each the first time it is written:
// for a read that fills a few hundred megabytes, those faults cost as much
// as the decoding. With the advice one fault maps 2 MB. It is advice only:
// where the kernel does not take it, nothing changes but the call.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace jt_toolkit {

// Asks for huge pages over the whole 2 MB pages inside [data, data + bytes);
// does nothing below a few megabytes.
void adviseHugePages(const void* data, size_t bytes);

// Capacity for n items, the new storage advised as above before anything
// is written to it.
template <class T, class A>
inline void reserveLarge(std::vector<T, A>& v, size_t n) {
    if (v.capacity() >= n) return;
    v.reserve(n);
    adviseHugePages(v.data(), v.capacity() * sizeof(T));
}

// resize, with the storage advised before the new items are written.
template <class T, class A>
inline void resizeLarge(std::vector<T, A>& v, size_t n) {
    reserveLarge(v, n);
    v.resize(n);
}

template <class T, class A>
inline void resizeLarge(std::vector<T, A>& v, size_t n, const T& value) {
    reserveLarge(v, n);
    v.resize(n, value);
}

// Maps in the whole pages of [data, data + bytes) now, in pieces side by
// side on this thread and on workers, up to threads of them, leaving the
// bytes as they are; does nothing below a few megabytes or on one thread. The
// first write to a fresh page costs the writing thread a page fault and the
// zeroing of the page (a fraction of a millisecond per megabyte, more in a
// virtual machine whose host backs its memory lazily): for storage that a
// step on one thread is about to write in full, this shares that cost out.
void populatePages(const void* data, size_t bytes, unsigned threads);
// The same on this thread alone, whatever the size: the whole pages inside
// [data, data + bytes).
void mapPagesIn(const void* data, size_t bytes);

// Runs piece(from, to) over [begin, end) cut into at most `pieces` pieces of
// about equal length whose inner boundaries lie on 2 MB boundaries (so that
// no two of them share a huge page): the first on this thread, the others
// on workers (one that finds no worker free runs here), and returns when all
// have ended. piece must not throw.
void forHugePagePieces(uintptr_t begin, uintptr_t end, size_t pieces,
                       const std::function<void(uintptr_t, uintptr_t)>& piece);

// resizeLarge, with the new storage's pages mapped in as above before the
// new items are written.
template <class T, class A>
inline void resizePopulated(std::vector<T, A>& v, size_t n, unsigned threads) {
    const size_t before = v.size();
    reserveLarge(v, n);
    if (n > before) populatePages(v.data() + before, (n - before) * sizeof(T), threads);
    v.resize(n);
}

// Gives v's storage back (clear() keeps it), so that the lists made after
// it can take it.
template <class T, class A>
inline void releaseStorage(std::vector<T, A>& v) {
    std::vector<T, A>().swap(v);
}

// An allocator that leaves the items of a resize uninitialised (construct
// without arguments default-initialises): for arrays of numbers sized and
// then written whole, such as code text read from the file, this saves the
// zero fill that the read would overwrite.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible<U>::value) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// The code text words of a packet.
using CodeWords = std::vector<uint32_t, UninitialisedAllocator<uint32_t>>;

// Values written one at a time straight into a vector's items, from a given
// index on: the vector is sized beforehand (its size is the room), grown by
// doubling when the room runs out, and cut to the values written by finish().
// Growing takes the vector alone, so a cursor held in a decoding loop's
// locals stays in registers across the call.
template <class T>
class AppendCursor {
public:
    AppendCursor(std::vector<T>& out, size_t from) : out_(&out), dst_(out.data()), room_(out.size()), n_(from) {}
    void put(T v) {
        if (n_ == room_) {
            dst_ = grown(*out_);
            room_ = out_->size();
        }
        dst_[n_++] = v;
    }
    size_t size() const { return n_; }
    void finish() { out_->resize(n_); }

private:
    [[gnu::noinline]] static T* grown(std::vector<T>& out) {
        const size_t room = out.size();
        resizeLarge(out, room < 8 ? 16 : 2 * room);
        return out.data();
    }

    std::vector<T>* out_;
    T* dst_;
    size_t room_;
    size_t n_;
};

} // namespace jt_toolkit
