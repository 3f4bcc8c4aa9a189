/*
 * Shares one stored copy of a parameter chunk among all who take it for the same set and row. take
 * finds an equal block by hash and full comparison and counts one more holder, or builds a new
 * one; release drops a hold and frees the block with the last. PartBlockList owns one hold per
 * entry and gives them back in clear. The pool's mutex guards the map, the holder counts and the
 * byte total, while Block::read runs without it.
 */
#include "framework/plugin/PartBlockPool.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <utility>

#include "framework/parts/ParaSet.h"

namespace {

// FNV-1a over the set's address, the row and the chunk bytes. The lists are left out, so blocks
// that differ only there share a hash and take tells them apart.
std::uint64_t blockHash(const ParaSet_c* set, int row, const std::uint8_t* data, int size) {
    std::uint64_t hash = 14695981039346656037ull;
    const auto mix = [&hash](std::uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            hash ^= (value >> (8 * i)) & 0xFF;
            hash *= 1099511628211ull;
        }
    };
    mix(reinterpret_cast<std::uintptr_t>(set));
    mix(static_cast<std::uint32_t>(row));
    for (int i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

// Starts one past kRowDefaults so that no block's number equals that mark. One counter serves
// every pool, which keeps numbers distinct between pools as well.
std::atomic<std::uint64_t> nextNumber{ParaSet_c::kRowDefaults + 1};

}  // namespace

// Uses up a number that no block will carry: a row marked with it makes the next read over
// defaults do its work instead of skipping.
std::uint64_t PartBlockPool_c::Block::unusedNumber() { return nextNumber.fetch_add(1, std::memory_order_relaxed); }

bool PartBlockPool_c::Block::read(bool overDefaults) const {
    // The mark says the row was last filled from this very block, so reading it again is skipped;
    // false means nothing was read.
    if (overDefaults && set_->rowMark(row_) == number_) return false;
    set_->readCheckedChunk(data(), size_, row_, lists(), listCount_, overDefaults);
    if (overDefaults) set_->markRow(row_, number_);
    return true;
}

// Frees the blocks whatever their holder counts, so a pool must outlive the lists that still hold
// blocks of it.
PartBlockPool_c::~PartBlockPool_c() {
    for (auto& [hash, block] : blocks_) {
        block->~Block();
        ::operator delete(block);
    }
}

// Must give the same sum as take adds to keptBytes_, or the total drifts as blocks are released.
std::size_t PartBlockPool_c::blockBytes(const Block& block) {
    return sizeof(Block) + static_cast<std::size_t>(block.listCount_) * sizeof(int) +
           static_cast<std::size_t>(block.size_);
}

const PartBlockPool_c::Block* PartBlockPool_c::take(ParaSet_c* set, int row, const std::uint8_t* data, int size,
                                                    const std::vector<int>& lists) {
    if (!set || !data || size < 0) return nullptr;
    const std::uint64_t hash = blockHash(set, row, data, size);
    const int listCount = static_cast<int>(lists.size());
    const std::lock_guard<std::mutex> guard(mutex_);
    const auto [first, last] = blocks_.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        Block* block = it->second;
        // The counts are compared first because memcmp and std::equal read as many elements from
        // the block as the caller's data has.
        if (block->set_ == set && block->row_ == row && block->size_ == size && block->listCount_ == listCount &&
            std::memcmp(block->data(), data, static_cast<std::size_t>(size)) == 0 &&
            std::equal(lists.begin(), lists.end(), block->lists())) {
            ++block->holders_;
            return block;
        }
    }
    const std::size_t bytes =
        sizeof(Block) + static_cast<std::size_t>(listCount) * sizeof(int) + static_cast<std::size_t>(size);
    // One allocation holds the Block, its list entries and its chunk bytes, hence the placement
    // new here and the explicit destructor call wherever a block is freed.
    void* memory = ::operator new(bytes, std::nothrow);
    if (!memory) return nullptr;
    Block* block = new (memory) Block;
    block->set_ = set;
    block->hash_ = hash;
    block->number_ = nextNumber.fetch_add(1, std::memory_order_relaxed);
    block->row_ = row;
    block->size_ = size;
    block->listCount_ = listCount;
    block->holders_ = 1;
    // The block is written only here, before it enters the map; from then on its holders share it
    // as const.
    if (listCount > 0) std::memcpy(const_cast<int*>(block->lists()), lists.data(), lists.size() * sizeof(int));
    if (size > 0) std::memcpy(const_cast<std::uint8_t*>(block->data()), data, static_cast<std::size_t>(size));
    try {
        blocks_.emplace(hash, block);
    } catch (const std::bad_alloc&) {
        block->~Block();
        ::operator delete(memory);
        return nullptr;
    }
    // Counted only once the map has taken the block, so a failed insert leaves the total alone.
    keptBytes_ += bytes;
    return block;
}

void PartBlockPool_c::release(const Block* block) {
    if (!block) return;
    const std::lock_guard<std::mutex> guard(mutex_);
    const auto [first, last] = blocks_.equal_range(block->hash_);
    for (auto it = first; it != last; ++it) {
        if (it->second != block) continue;
        // After two takes of the same chunk the first release stops here with 1 holder left; the
        // second goes on to free the block.
        if (--it->second->holders_ > 0) return;
        Block* gone = it->second;
        blocks_.erase(it);
        // The size is worked out from the block's own counts, so this has to come before the block
        // is destroyed.
        keptBytes_ -= blockBytes(*gone);
        gone->~Block();
        ::operator delete(gone);
        return;
    }
}

std::size_t PartBlockPool_c::blockCount() const {
    const std::lock_guard<std::mutex> guard(mutex_);
    return blocks_.size();
}

std::size_t PartBlockPool_c::keptBytes() const {
    const std::lock_guard<std::mutex> guard(mutex_);
    return keptBytes_;
}

// ---------------------------------------------------------------- PartBlockList

PartBlockList::PartBlockList(PartBlockList&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)), blocks_(std::move(other.blocks_)) {
    // The source ends with no pool and no blocks, so clearing it later releases nothing twice.
    other.blocks_.clear();
}

PartBlockList& PartBlockList::operator=(PartBlockList&& other) noexcept {
    if (this != &other) {
        // The old holds go back first, while pool_ still names the pool they came from.
        clear();
        pool_ = std::exchange(other.pool_, nullptr);
        blocks_ = std::move(other.blocks_);
        other.blocks_.clear();
    }
    return *this;
}

// A count beyond what a vector can hold is answered with false, just like a lack of memory.
bool PartBlockList::reserve(std::size_t count) {
    try {
        blocks_.reserve(count);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

bool PartBlockList::add(PartBlockPool_c& pool, ParaSet_c* set, int row, const std::uint8_t* data, int size,
                        const std::vector<int>& lists) {
    // One list holds the blocks of one pool.
    if (pool_ && pool_ != &pool) return false;
    const PartBlockPool_c::Block* block = pool.take(set, row, data, size, lists);
    if (!block) return false;
    try {
        blocks_.push_back(block);
    } catch (const std::bad_alloc&) {
        // take has already counted this hold; without giving it back the block would stay in the
        // pool with no list to release it.
        pool.release(block);
        return false;
    }
    // Bound only after a successful add, so a list whose first add failed can still use another
    // pool.
    pool_ = &pool;
    return true;
}

void PartBlockList::clear() {
    // pool_ itself is kept, so a cleared list still accepts blocks of the same pool only.
    if (pool_)
        for (const PartBlockPool_c::Block* block : blocks_) pool_->release(block);
    // The storage goes too: a list cleared for another walk starts empty.
    std::vector<const PartBlockPool_c::Block*>().swap(blocks_);
}
