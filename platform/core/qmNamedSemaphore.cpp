#include "qmNamedSemaphore.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Every owner holds a shared lock on this file; the system drops the lock of an owner that dies,
// however it dies. The file itself stays: removing it would let two owners lock different files.
std::string ownersFile(const std::string& name) {
    return "/dev/shm/qm-owners." + name;
}

} // namespace

qmNamedSemaphore::qmNamedSemaphore(const std::string& name, unsigned initial) : path_("/" + name) {
    ownersFd_ = ::open(ownersFile(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Taken before the semaphore is made: an owner that is removing the name holds the lock
    // exclusively until it has, so the name made here is never removed under this owner.
    if (ownersFd_ >= 0 && ::flock(ownersFd_, LOCK_SH) != 0) {
        ::close(ownersFd_);
        ownersFd_ = -1;
    }
    sem_t* s = sem_open(path_.c_str(), O_CREAT, 0600, initial);
    if (s != SEM_FAILED) handle_ = s;
}

qmNamedSemaphore::~qmNamedSemaphore() { remove(); }

void qmNamedSemaphore::remove() {
    if (!handle_) return;
    sem_close(static_cast<sem_t*>(handle_));
    handle_ = nullptr;
    // The last owner is the one that can lock the owners' file exclusively; without the file
    // every owner removes the name, as a single owner would.
    const bool last = ownersFd_ < 0 || ::flock(ownersFd_, LOCK_EX | LOCK_NB) == 0;
    if (last) sem_unlink(path_.c_str());
    if (ownersFd_ >= 0) ::close(ownersFd_);
    ownersFd_ = -1;
}

bool qmNamedSemaphore::exists(const std::string& name) {
    sem_t* s = sem_open(("/" + name).c_str(), 0);
    if (s == SEM_FAILED) return false;
    sem_close(s);
    return true;
}
