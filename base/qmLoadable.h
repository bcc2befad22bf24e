// The base of every object a module creates, and the type object a module exports for each of
// its types ("<type>_TYPEIMPL"). Shared by the module loader and every module (codecs,
// authentication).
#pragma once

class qmLibrary;

// Base of every loadable instance. It carries one reference to the library that created it,
// set by the loader (null for objects not made through a module). The loader's
// qmDestroyInstance releases that reference after the object is gone, so that a library is
// never unloaded while its own code is still running.
class qmLoadable {
public:
    virtual ~qmLoadable() = default;
    qmLibrary* library() const { return library_; }
    void setLibrary(qmLibrary* library) { library_ = library; }

private:
    qmLibrary* library_ = nullptr;
};

// The exported type object: its first operation after the destructor creates an instance.
class qmLoadableType {
public:
    virtual ~qmLoadableType() = default;
    virtual qmLoadable* create() const = 0;
};

// Marks the symbols a module exports; everything else is hidden.
#define QM_EXPORT __attribute__((visibility("default")))
