// Files and directories that belong to this user alone: the client's log directory and the
// tunnel command's port file. Other users may share the machine and its /tmp, so a file is only
// trusted when it is what it claims to be and this user owns it.
#pragma once
#include <cstddef>
#include <string>

// The real user id of this process.
unsigned qmUserId();

// Makes the directory and the parents it lacks with the mode (the umask does not narrow it);
// directories that exist are left as they are. 0, or the errno value of the step that failed
// (ENOTDIR when something on the way is not a directory).
int qmMakeDirectories(const std::string& path, unsigned mode);

// A new directory "<parent>/<prefix>XXXXXX" with a name nobody could guess or take first, that
// only this user may enter (mkdtemp). Empty on failure, with the errno value in *error.
std::string qmMakePrivateDirectory(const std::string& parent, const std::string& prefix,
                                   int* error = nullptr);

// A directory (a link to one counts) owned by this user that neither its group nor others may
// write into.
bool qmIsPrivateDirectory(const std::string& path);

// Something exists at the path: a file, a directory, or a symbolic link, dangling ones too.
bool qmPathExists(const std::string& path);

enum class qmOwnFile {
    Read,       // a regular file of this user: its first bytes were read
    Missing,    // nothing there
    NotRegular, // a symbolic link, a directory, a pipe, a device...
    NotOwned,   // a regular file of another user
    Failed,     // it could not be opened or read otherwise (errno in *error)
};
// Reads at most maxBytes of the file when it is a regular file owned by this user. The last
// component is never followed when it is a symbolic link, and the checks are made on what was
// opened, so a file swapped in between cannot be read instead.
qmOwnFile qmReadOwnFile(const std::string& path, size_t maxBytes, std::string& text,
                        int* error = nullptr);

// Removes a file, or a symbolic link but not what it points to; an empty directory.
bool qmRemoveFile(const std::string& path);
bool qmRemoveDirectory(const std::string& path);
