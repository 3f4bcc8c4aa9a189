/*
 * Finds the integers stored under a key by scanning two parallel arrays, where first() rewinds the
 * cursor that next() shares and nextOf() uses the caller's instead.
 */
#include "editor/Dependency.h"

Dependency_c::Dependency_c(int capacity) {
    // Without a positive capacity no arrays exist: add() returns false and lookups return -1.
    if (capacity > 0) {
        capacity_ = capacity;
        keys_ = std::make_unique<int[]>(std::size_t(capacity) + 1);
        dependants_ = std::make_unique<int[]>(std::size_t(capacity) + 1);
    }
}

bool Dependency_c::add(int key, int dependant) {
    if (!keys_ || !dependants_ || count_ >= capacity_) return false;
    keys_[std::size_t(count_)] = key;
    dependants_[std::size_t(count_)] = dependant;
    ++count_;
    return true;
}

int Dependency_c::first(int key) {
    cursor_ = 0;
    currentKey_ = key;
    return next();
}

int Dependency_c::next() {
    if (!keys_ || !dependants_ || capacity_ < count_ + 1 || cursor_ >= count_) return -1;
    while (cursor_ < count_) {
        // Moves on before the test, so the following call resumes after a match.
        const int i = cursor_++;
        if (keys_[std::size_t(i)] == currentKey_) return dependants_[std::size_t(i)];
    }
    return -1;
}

int Dependency_c::nextOf(int key, int& cursor) const {
    if (!keys_ || !dependants_ || capacity_ < count_ + 1) return -1;
    while (cursor >= 0 && cursor < count_) {
        const int i = cursor++;
        if (keys_[std::size_t(i)] == key) return dependants_[std::size_t(i)];
    }
    return -1;
}
