// For a tag, further tags to redraw with it: pairs (key, dependant) in
// entry order. Fixed capacity, allocated once.
//
// Threads: user-interface side, or any thread once filled (lookups only read
// the pairs; the cursor belongs to the caller's thread of the moment).
#pragma once

#include <memory>

class Dependency_c {
public:
    explicit Dependency_c(int capacity);
    Dependency_c(const Dependency_c&) = delete;
    Dependency_c& operator=(const Dependency_c&) = delete;

    // Appends a pair while fewer than capacity are stored; false otherwise.
    bool add(int key, int dependant);
    // The first dependant of key, or -1.
    int first(int key);
    // The next dependant of the current key, or -1.
    int next();
    // The dependant of key at or after cursor, or -1; moves cursor past it.
    // Keeps no state of its own, so any thread may walk the pairs.
    int nextOf(int key, int& cursor) const;
    int count() const { return count_; }
    int capacity() const { return capacity_; }

private:
    std::unique_ptr<int[]> keys_;
    std::unique_ptr<int[]> dependants_;
    int capacity_ = 0;
    int count_ = 0;
    int cursor_ = 0;
    int currentKey_ = 0;
};
