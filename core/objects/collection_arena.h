// The nodes of one native collection store, carved from slabs that grow
// with the store: adding an element costs no general allocation, a removed
// node is reused, and the slabs go back whole with the store (no walk of
// the allocator over every node). A standard allocator over it serves the
// store's containers; requests of more than one object are blocks of their
// own (big_block_new, which the key store's chunks and index use too). Not
// exported.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace kwo_coll {

// A block of bytes for a store's slabs and tables (from a huge page on,
// mapped on its own in huge pages); freed with the same byte count.
void *big_block_new(size_t bytes);
void big_block_delete(void *p, size_t bytes) noexcept;

class NodeArena {
 public:
  NodeArena() = default;
  NodeArena(const NodeArena &) = delete;
  NodeArena &operator=(const NodeArena &) = delete;
  ~NodeArena() {
    for (const Slab &s : slabs_) big_block_delete(s.start, s.bytes);
  }
  void *Get(size_t size) {
    SizeClass *c = class_of(size);
    if (!c) return ::operator new(size);
    if (c->free) {
      void *p = c->free;
      c->free = *static_cast<void **>(p);
      return p;
    }
    if (c->next == c->end) grow(*c);
    void *p = c->next;
    c->next += c->size;
    return p;
  }
  void Put(void *p, size_t size) {
    SizeClass *c = class_of(size);
    if (!c) {
      ::operator delete(p);
      return;
    }
    *static_cast<void **>(p) = c->free;
    c->free = p;
  }

 private:
  // One size of node (rounded up for alignment); two serve a store's map
  // and its order list.
  struct SizeClass {
    size_t size = 0;
    void *free = nullptr;
    char *next = nullptr, *end = nullptr;
    size_t slab_nodes = 4;
  };
  struct Slab {
    char *start;
    size_t bytes;
  };
  static constexpr size_t kAlign = alignof(std::max_align_t);
  // Slabs double up to a huge page of nodes.
  static constexpr size_t kMaxSlabBytes = size_t{2} << 20;

  SizeClass *class_of(size_t size) {
    size = (size + kAlign - 1) / kAlign * kAlign;
    for (SizeClass &c : classes_) {
      if (c.size == size) return &c;
      if (c.size == 0) {
        c.size = size;
        return &c;
      }
    }
    return nullptr;
  }
  void grow(SizeClass &c) {
    slabs_.reserve(slabs_.size() + 1);
    size_t bytes = c.size * c.slab_nodes;
    if (bytes > kMaxSlabBytes) bytes = kMaxSlabBytes;
    char *s = static_cast<char *>(big_block_new(bytes));
    slabs_.push_back({s, bytes});
    c.next = s;
    c.end = s + bytes / c.size * c.size;
    if (bytes < kMaxSlabBytes) c.slab_nodes *= 2;
  }

  SizeClass classes_[2];
  std::vector<Slab> slabs_;
};

template <class T>
struct ArenaAllocator {
  using value_type = T;
  NodeArena *arena;
  explicit ArenaAllocator(NodeArena *a) noexcept : arena(a) {}
  template <class U>
  ArenaAllocator(const ArenaAllocator<U> &o) noexcept : arena(o.arena) {}
  T *allocate(size_t n) {
    if (n == 1) return static_cast<T *>(arena->Get(sizeof(T)));
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T *>(big_block_new(n * sizeof(T)));
  }
  void deallocate(T *p, size_t n) noexcept {
    if (n == 1) arena->Put(p, sizeof(T));
    else big_block_delete(p, n * sizeof(T));
  }
  template <class U>
  bool operator==(const ArenaAllocator<U> &o) const noexcept {
    return arena == o.arena;
  }
  template <class U>
  bool operator!=(const ArenaAllocator<U> &o) const noexcept {
    return arena != o.arena;
  }
};

}  // namespace kwo_coll
