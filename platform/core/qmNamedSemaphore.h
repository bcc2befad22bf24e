// A named system semaphore that exists while its owner lives and is removed when it ends.
#pragma once
#include <string>

class qmNamedSemaphore {
public:
    // Creates "/<name>" with the initial count; ok() tells whether it exists.
    qmNamedSemaphore(const std::string& name, unsigned initial);
    ~qmNamedSemaphore();
    qmNamedSemaphore(const qmNamedSemaphore&) = delete;
    qmNamedSemaphore& operator=(const qmNamedSemaphore&) = delete;

    bool ok() const { return handle_ != nullptr; }
    // Closes and removes it now (the destructor does it otherwise); safe to call twice.
    void remove();
    // Whether a semaphore of that name exists in the system (tests).
    static bool exists(const std::string& name);

private:
    std::string path_;
    void* handle_ = nullptr;
};
