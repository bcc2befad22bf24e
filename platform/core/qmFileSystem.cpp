#include "qmFileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

unsigned qmUserId() {
    return unsigned(getuid());
}

namespace {

// mkdir of one directory: 0 when it was made or a directory is there already.
int makeOne(const std::string& path, unsigned mode) {
    if (mkdir(path.c_str(), mode_t(mode)) == 0) {
        // mkdir narrows the mode by the umask; the caller asked for exactly this one.
        return chmod(path.c_str(), mode_t(mode)) == 0 ? 0 : errno;
    }
    const int error = errno;
    struct stat st {};
    if (error == EEXIST) return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    return error;
}

} // namespace

int qmMakeDirectories(const std::string& path, unsigned mode) {
    if (path.empty()) return ENOENT;
    // Each prefix that ends before a '/', then the whole path.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        if (path[slash - 1] == '/') continue; // "a//b"
        if (int error = makeOne(path.substr(0, slash), mode)) return error;
    }
    return path.back() == '/' ? 0 : makeOne(path, mode);
}

std::string qmMakePrivateDirectory(const std::string& parent, const std::string& prefix,
                                   int* error) {
    std::string pattern = parent;
    if (pattern.empty() || pattern.back() != '/') pattern += '/';
    pattern += prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp makes the directory with mode 0700 under a fresh random name, or fails.
    if (mkdtemp(name.data()) == nullptr) {
        if (error) *error = errno;
        return {};
    }
    return name.data();
}

bool qmIsPrivateDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool qmPathExists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

qmOwnFile qmReadOwnFile(const std::string& path, size_t maxBytes, std::string& text, int* error) {
    text.clear();
    // O_NONBLOCK: a pipe put there must not hold the caller up in open or read.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        if (error) *error = e;
        if (e == ENOENT) return qmOwnFile::Missing;
        // O_NOFOLLOW refuses a symbolic link with ELOOP.
        if (e == ELOOP) return qmOwnFile::NotRegular;
        return qmOwnFile::Failed;
    }
    struct stat st {};
    qmOwnFile result = qmOwnFile::Read;
    if (fstat(fd, &st) != 0) {
        if (error) *error = errno;
        result = qmOwnFile::Failed;
    } else if (!S_ISREG(st.st_mode)) {
        result = qmOwnFile::NotRegular;
    } else if (st.st_uid != getuid()) {
        result = qmOwnFile::NotOwned;
    } else {
        std::vector<char> buffer(maxBytes);
        size_t have = 0;
        while (have < maxBytes) {
            const ssize_t n = read(fd, buffer.data() + have, maxBytes - have);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                if (error) *error = errno;
                result = qmOwnFile::Failed;
                break;
            }
            have += size_t(n);
        }
        if (result == qmOwnFile::Read) text.assign(buffer.data(), have);
    }
    close(fd);
    return result;
}

bool qmRemoveFile(const std::string& path) {
    return unlink(path.c_str()) == 0;
}

bool qmRemoveDirectory(const std::string& path) {
    return rmdir(path.c_str()) == 0;
}
