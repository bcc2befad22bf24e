#include "qmModule.h"

#include "qmDynamicLibrary.h"
#include "qmElf.h"
#include "qmMessage.h"
#include "qmRegistry.h"
#include "qmThread.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>

namespace fs = std::filesystem;

// ---- the library layer ---------------------------------------------------------------------

class qmLibrary {
public:
    struct Symbol {
        std::string name;
        void* address;
    };
    int references = 1;
    std::string path;
    void* handle = nullptr;
    std::vector<Symbol> symbols; // in name order, as an export directory lists them
};

namespace {

const char* libraryKey(const qmLibrary* library) { return library->path.c_str(); }

// The cache is reached from the GUI, session and pipeline threads (instances die there).
std::recursive_mutex& libraryLock() {
    static std::recursive_mutex lock;
    return lock;
}

qmHashSet<qmLibrary, &libraryKey>& libraryCache() {
    static auto* cache = new qmHashSet<qmLibrary, &libraryKey>();
    return *cache;
}

// Loads the file and lists its exported symbols; without the cache and reference count.
// Prints the standard-output line for a file that exports nothing.
std::unique_ptr<qmLibrary> openForSymbols(const std::string& path, std::string* error) {
    std::vector<std::string> names;
    if (!qmElfFileExportedNames(path, names) || names.empty()) {
        std::fputs("No exported symbols in DLL, cannot load.\n", stdout);
        std::fflush(stdout);
        if (error) error->clear();
        return nullptr;
    }
    void* handle = qmPlatformDlopen(path, error);
    if (!handle) return nullptr;
    auto library = std::make_unique<qmLibrary>();
    library->path = path;
    library->handle = handle;
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const std::string& name : names)
        library->symbols.push_back({name, qmPlatformDlsym(handle, name.c_str())});
    return library;
}

} // namespace

qmLibrary* qmDlopen(const std::string& path) {
    std::lock_guard<std::recursive_mutex> guard(libraryLock());
    if (qmLibrary* cached = libraryCache().lookup(path.c_str())) {
        ++cached->references;
        return cached;
    }
    std::string error;
    std::unique_ptr<qmLibrary> library = openForSymbols(path, &error);
    if (!library) {
        if (!error.empty()) qmMessage(qmError, "dlopen %s fail: %s\n", path.c_str(), error.c_str());
        return nullptr;
    }
    qmLibrary* raw = library.release();
    libraryCache().insert(raw);
    return raw;
}

void* qmDlsym(qmLibrary* library, const char* name) {
    if (!library) return nullptr;
    for (const qmLibrary::Symbol& symbol : library->symbols)
        if (symbol.name == name) return symbol.address;
    return nullptr;
}

void qmDlclose(qmLibrary* library) {
    if (!library) return;
    std::lock_guard<std::recursive_mutex> guard(libraryLock());
    if (--library->references > 0) return;
    libraryCache().remove(library);
    qmPlatformDlclose(library->handle);
    delete library;
}

int qmLibraryReferences(const qmLibrary* library) {
    std::lock_guard<std::recursive_mutex> guard(libraryLock());
    return library ? library->references : 0;
}

// ---- types and instances -------------------------------------------------------------------

qmModuleTypeInfo::qmModuleTypeInfo(std::string typeName, std::string signature,
                                   std::string libraryPath)
    : typeName_(std::move(typeName)), signature_(std::move(signature)),
      libraryPath_(std::move(libraryPath)) {}

qmModuleTypeInfo::~qmModuleTypeInfo() { qmDlclose(library_); }

qmLoadable* qmModuleTypeInfo::qmCreateInstance() {
    std::lock_guard<std::recursive_mutex> guard(libraryLock());
    if (!typeImpl_) {
        qmLibrary* library = qmDlopen(libraryPath_);
        if (!library) return nullptr;
        void* address = qmDlsym(library, (typeName_ + "_TYPEIMPL").c_str());
        if (!address) {
            qmDlclose(library);
            return nullptr;
        }
        library_ = library;
        typeImpl_ = static_cast<const qmLoadableType*>(address);
    }
    qmLoadable* instance = typeImpl_->create();
    if (instance) {
        qmDlclose(instance->library());
        instance->setLibrary(qmDlopen(libraryPath_));
    }
    return instance;
}

void qmDestroyInstance(qmLoadable* instance) {
    if (!instance) return;
    // The library must outlive the destructor, which is its own code.
    qmLibrary* library = instance->library();
    delete instance;
    qmDlclose(library);
}

// ---- registries ----------------------------------------------------------------------------

qmModuleRegistry::qmModuleRegistry(std::string kind)
    : kind_(std::move(kind)), prefix_(kind_ + "_SIGNATURE_") {}

qmModuleRegistry::~qmModuleRegistry() = default;

std::unique_ptr<qmModuleTypeInfo> qmModuleRegistry::makeInfo(std::string typeName,
                                                             std::string signature,
                                                             std::string libraryPath) {
    return std::make_unique<qmModuleTypeInfo>(std::move(typeName), std::move(signature),
                                              std::move(libraryPath));
}

qmModuleTypeInfo* qmModuleRegistry::byName(const char* typeName) const {
    return byName_.lookup(typeName);
}

void qmModuleRegistry::scanPathList(const std::string& pathList) {
    size_t start = 0;
    while (start <= pathList.size()) {
        size_t end = pathList.find(';', start);
        if (end == std::string::npos) end = pathList.size();
        if (end > start) scanItem(pathList.substr(start, end - start));
        start = end + 1;
    }
}

void qmModuleRegistry::scanItem(const std::string& item) {
    std::error_code ec;
    fs::file_status status = fs::status(item, ec);
    if (ec || !fs::exists(status)) return;
    if (fs::is_directory(status)) scanDirectory(item);
    else scanModule(item);
}

void qmModuleRegistry::scanDirectory(const std::string& directory) {
    std::error_code ec;
    std::vector<std::string> files;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.size() >= 260 || name.size() < 3 || name.compare(name.size() - 3, 3, ".so") != 0)
            continue;
        files.push_back(name);
    }
    // Directory order differs between file systems; name order keeps discovery repeatable.
    std::sort(files.begin(), files.end());
    std::string base = directory;
    if (base.back() != '/') base += '/';
    for (const std::string& name : files) scanModule(base + name);
}

void qmModuleRegistry::scanModule(const std::string& path) {
    std::unique_ptr<qmLibrary> library = openForSymbols(path, nullptr);
    if (!library) return;
    for (const qmLibrary::Symbol& symbol : library->symbols) {
        if (symbol.name.compare(0, prefix_.size(), prefix_) != 0) continue;
        const char* signature = static_cast<const char*>(symbol.address);
        if (signature && *signature)
            registerType(symbol.name.substr(prefix_.size()), signature, path);
    }
    // Nothing of a module stays loaded after a scan.
    qmPlatformDlclose(library->handle);
}

void qmModuleRegistry::registerType(const std::string& typeName, const char* signature,
                                    const std::string& path) {
    if (qmModuleTypeInfo* first = byName_.lookup(typeName.c_str())) {
        // The same file reached twice (a search path that names the installation's own module
        // directory again) is no duplicate.
        std::error_code ec;
        if (fs::equivalent(first->libraryPath(), path, ec)) return;
        qmMessage(qmWarning, "duplicate module type \"%s\" in %s (original in %s), ignored",
                  typeName.c_str(), path.c_str(), first->libraryPath().c_str());
        return;
    }
    std::unique_ptr<qmModuleTypeInfo> info = makeInfo(typeName, signature, path);
    if (!byName_.insert(info.get())) return; // the largest table is full
    try {
        if (order_.size() == order_.capacity()) order_.reserve(qmGrowCapacity(order_.size() + 1));
        order_.push_back(std::move(info));
    } catch (const std::bad_alloc&) {
        qmMessage(qmHalt, "can't grow array, out of space");
    }
}

namespace {

class qmCompressorTypeInfo : public qmModuleTypeInfo {
    using qmModuleTypeInfo::qmModuleTypeInfo;
};
class qmAuthTypeInfo : public qmModuleTypeInfo {
    using qmModuleTypeInfo::qmModuleTypeInfo;
};

template <class Info> class KindRegistry : public qmModuleRegistry {
public:
    using qmModuleRegistry::qmModuleRegistry;

protected:
    std::unique_ptr<qmModuleTypeInfo> makeInfo(std::string typeName, std::string signature,
                                               std::string libraryPath) override {
        return std::make_unique<Info>(std::move(typeName), std::move(signature),
                                      std::move(libraryPath));
    }
};

qmLock compressorRegistryLock;
qmLock authRegistryLock;

template <class Info>
qmModuleRegistry& buildRegistry(qmModuleRegistry*& slot, qmLock& lock, const char* kind,
                                const char* subdirectory, const char* pathVariable) {
    qmLockGuard guard(lock);
    if (slot) return *slot;
    auto* registry = new KindRegistry<Info>(kind);
    char installation[256];
    std::string directory;
    if (qmInstallationDirectory(installation)) {
        directory = installation;
        if (directory.empty() || directory.back() != '/') directory += '/';
        directory += subdirectory;
    } else {
        qmMessage(qmWarning,
                  "The registry entry for Quarvel is corrupted.\r\nYou may need to reinstall quarvel.");
    }
    if (const char* paths = std::getenv(pathVariable)) registry->scanPathList(paths);
    registry->scanPathList(directory);
    slot = registry;
    return *slot;
}

qmModuleRegistry* compressorRegistry = nullptr;
qmModuleRegistry* authRegistry = nullptr;

} // namespace

qmModuleRegistry& qmCompressorTypes() {
    return buildRegistry<qmCompressorTypeInfo>(compressorRegistry, compressorRegistryLock,
                                               "qmCompressor", "compress", "QM_COMPRESS_PATH");
}

qmModuleRegistry& qmAuthTypes() {
    return buildRegistry<qmAuthTypeInfo>(authRegistry, authRegistryLock, "qmAuth", "auth",
                                         "QM_AUTH_PATH");
}

size_t qmModuleCount(const qmModuleRegistry& registry) { return registry.count(); }
qmModuleTypeInfo* qmModuleAt(const qmModuleRegistry& registry, size_t index) {
    return registry.at(index);
}
qmModuleTypeInfo* qmModuleByName(const qmModuleRegistry& registry, const char* typeName) {
    return registry.byName(typeName);
}

// ---- authentication handlers ---------------------------------------------------------------

namespace {

struct AuthEntry {
    std::string tag;
    qmModuleTypeInfo* type;
    qmLoadable* instance;
};

const char* authKey(const AuthEntry* entry) { return entry->tag.c_str(); }

std::map<std::string, qmLoadable*>& builtinAuth() {
    static auto* handlers = new std::map<std::string, qmLoadable*>();
    return *handlers;
}

} // namespace

qmLoadable* qmAuthForTag(const char* tag) {
    qmModuleRegistry& types = qmAuthTypes();
    qmLoadable* found = nullptr;
    {
        // The built-in map shares the registry's lock with the instance cache.
        qmLockGuard guard(authRegistryLock);
        static auto* cache = new qmHashSet<AuthEntry, &authKey>();
        if (AuthEntry* entry = cache->lookup(tag)) {
            found = entry->instance;
        } else {
            for (size_t i = 0; i < types.count() && !found; ++i) {
                qmModuleTypeInfo* type = types.at(i);
                if (type->signature() != tag) continue;
                if (qmLoadable* instance = type->qmCreateInstance()) {
                    cache->insert(new AuthEntry{tag, type, instance});
                    found = instance;
                }
            }
        }
        if (found) return found;
        auto it = builtinAuth().find(tag);
        return it == builtinAuth().end() ? nullptr : it->second;
    }
}

void qmRegisterBuiltinAuth(const char* tag, qmLoadable* handler) {
    qmLockGuard guard(authRegistryLock);
    builtinAuth()[tag] = handler;
}
