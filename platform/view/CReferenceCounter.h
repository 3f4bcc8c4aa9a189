// Shared ownership by counting: a new object holds one reference, owned by
// whoever created it; remember() adds one, forget() drops one and deletes the
// object when none is left. Handing an object to a container hands over the
// creator's reference (see ViewKit.h). User-interface thread only.
#pragma once

namespace VSTGUI {

class CReferenceCounter {
public:
    CReferenceCounter() = default;
    virtual ~CReferenceCounter() = default;
    CReferenceCounter(const CReferenceCounter&) = delete;
    CReferenceCounter& operator=(const CReferenceCounter&) = delete;

    void remember() { ++references_; }
    void forget() {
        if (--references_ <= 0) delete this;
    }
    int getNbReference() const { return references_; }

private:
    int references_ = 1;
};

// Holds one reference for a scope: a handler that may drop the last other
// reference to the object cannot delete it under the caller.
template <class T>
class SharedHold {
public:
    explicit SharedHold(T* object) : object_(object) {
        if (object_) object_->remember();
    }
    ~SharedHold() {
        if (object_) object_->forget();
    }
    SharedHold(const SharedHold&) = delete;
    SharedHold& operator=(const SharedHold&) = delete;
    T* get() const { return object_; }

private:
    T* object_;
};

}  // namespace VSTGUI
