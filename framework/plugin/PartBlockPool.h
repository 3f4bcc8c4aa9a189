// The part blocks the chunk walks accepted, each kept once per plug-in
// instance however many walked programs hold it: the bank programs prepared
// for the audio side repeat most of their blocks (untouched modules, the
// same layer in several programs), and a block is kept with the parameter
// set and row that take it and its list values decoded, ready to be read.
//
// A block never changes once made; a holder (PartBlockList) takes it and
// gives it back, and the last one to give it back frees it.
//
// Threads: take and release run where the walks run (the user-interface
// side, never the audio thread) and may allocate and free; the pool's lock
// is never taken by the audio thread, which only reads blocks a holder it
// owns keeps alive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

class ParaSet_c;

class PartBlockPool_c {
public:
    class Block {
    public:
        ParaSet_c* set() const { return set_; }
        int row() const { return row_; }
        // The block in the plain header form (size and order words as read).
        const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(lists() + listCount_); }
        int size() const { return size_; }
        // The values its list parameters take, in the block's order.
        const int* lists() const { return reinterpret_cast<const int*>(this + 1); }
        int listCount() const { return listCount_; }
        // Reads the block into its set's row (allocates nothing); overDefaults:
        // as a reset of the row before the read (ParaSet_c::readCheckedChunk).
        // A read over the defaults marks the row with the block's number, and
        // a row that still carries it is left as it is: it holds what the read
        // would leave. Answers whether the row was read.
        bool read(bool overDefaults = false) const;
        // Unique among all blocks ever made in the process (above
        // ParaSet_c::kRowDefaults), so that a block made where a freed one
        // was is never taken for it.
        std::uint64_t number() const { return number_; }
        // A print of what the block holds (its set, row and bytes): blocks
        // of the same content made apart in time share it.
        std::uint64_t contentPrint() const { return hash_ ^ (std::uint64_t{static_cast<std::uint32_t>(size_)} << 32); }
        // A number from the same count that no block takes: a mark for a
        // row that holds what no block reads alone.
        static std::uint64_t unusedNumber();

    private:
        friend class PartBlockPool_c;
        ParaSet_c* set_ = nullptr;
        std::uint64_t hash_ = 0;
        std::uint64_t number_ = 0;
        int row_ = 0;
        int size_ = 0;
        int listCount_ = 0;
        int holders_ = 0;
    };

    PartBlockPool_c() = default;
    ~PartBlockPool_c();
    PartBlockPool_c(const PartBlockPool_c&) = delete;
    PartBlockPool_c& operator=(const PartBlockPool_c&) = delete;

    // The kept block with this set, row, bytes and list values, made when
    // none is, and held once more; null when there is no memory for it.
    const Block* take(ParaSet_c* set, int row, const std::uint8_t* data, int size, const std::vector<int>& lists);
    // Gives a taken block back (null: nothing).
    void release(const Block* block);

    // The blocks kept and the bytes they take.
    std::size_t blockCount() const;
    std::size_t keptBytes() const;

private:
    static std::size_t blockBytes(const Block& block);
    mutable std::mutex mutex_;
    std::unordered_multimap<std::uint64_t, Block*> blocks_;
    std::size_t keptBytes_ = 0;
};

// The blocks one walk holds, in its order; given back when cleared or
// destroyed (on the side that walks, never on the audio thread).
class PartBlockList {
public:
    PartBlockList() = default;
    ~PartBlockList() { clear(); }
    PartBlockList(PartBlockList&& other) noexcept;
    PartBlockList& operator=(PartBlockList&& other) noexcept;
    PartBlockList(const PartBlockList&) = delete;
    PartBlockList& operator=(const PartBlockList&) = delete;

    // Room for count blocks in all (false: no memory).
    bool reserve(std::size_t count);
    // Takes the block from the pool and appends it; false when there is no
    // memory (nothing is held then).
    bool add(PartBlockPool_c& pool, ParaSet_c* set, int row, const std::uint8_t* data, int size,
             const std::vector<int>& lists);
    void clear();

    std::size_t size() const { return blocks_.size(); }
    bool empty() const { return blocks_.empty(); }
    const PartBlockPool_c::Block& operator[](std::size_t i) const { return *blocks_[i]; }
    const PartBlockPool_c::Block& back() const { return *blocks_.back(); }
    auto begin() const { return blocks_.begin(); }
    auto end() const { return blocks_.end(); }
    std::size_t capacity() const { return blocks_.capacity(); }

private:
    PartBlockPool_c* pool_ = nullptr;
    std::vector<const PartBlockPool_c::Block*> blocks_;
};
