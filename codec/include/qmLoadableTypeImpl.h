// The type object a module exports for each of its classes ("<class>_TYPEIMPL").
#pragma once
#include "qmLoadable.h"


template <class C>
class qmLoadableTypeImpl : public qmLoadableType {
public:
    ~qmLoadableTypeImpl() override = default;
    // A new instance owned by the caller, or null when it cannot be made. Nothing may throw
    // across the module boundary.
    qmLoadable* create() const override {
        try {
            return new C();
        } catch (...) {
            return nullptr;
        }
    }
};

// Made at library load from the module kind and the class name; its exported name is the
// registration, it stores nothing.
class qmLoadableRegist {
public:
    qmLoadableRegist(const char* /*kind*/, const char* /*className*/) {}
};
