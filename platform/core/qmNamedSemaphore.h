// A named system semaphore that exists while any of its owners lives: several processes may own
// the same name, and the last one to end removes it. An owner that was killed does not keep it
// from being removed by the others.
#pragma once
#include <string>

class qmNamedSemaphore {
public:
  // Creates "/<name>" with the initial count, or opens it when another owner made it; ok()
  // tells whether it exists.
  qmNamedSemaphore(const std::string& name, unsigned initial);
  ~qmNamedSemaphore();
  qmNamedSemaphore(const qmNamedSemaphore&) = delete;
  qmNamedSemaphore& operator=(const qmNamedSemaphore&) = delete;

  bool ok() const { return handle_ != nullptr; }
  // Gives it up now (the destructor does it otherwise), removing the name when no other owner
  // holds it; safe to call twice.
  void remove();
  // Whether a semaphore of that name exists in the system (tests).
  static bool exists(const std::string& name);

private:
    std::string path_;
    void* handle_ = nullptr;
    int ownersFd_ = -1; // a shared lock on the owners' file while this owner lives
};
