#include "qmNamedSemaphore.h"

#include <fcntl.h>
#include <semaphore.h>

qmNamedSemaphore::qmNamedSemaphore(const std::string& name, unsigned initial) : path_("/" + name) {
    sem_t* s = sem_open(path_.c_str(), O_CREAT, 0600, initial);
    if (s != SEM_FAILED) handle_ = s;
}

qmNamedSemaphore::~qmNamedSemaphore() { remove(); }

void qmNamedSemaphore::remove() {
    if (!handle_) return;
    sem_close(static_cast<sem_t*>(handle_));
    sem_unlink(path_.c_str());
    handle_ = nullptr;
}

bool qmNamedSemaphore::exists(const std::string& name) {
    sem_t* s = sem_open(("/" + name).c_str(), 0);
    if (s == SEM_FAILED) return false;
    sem_close(s);
    return true;
}
