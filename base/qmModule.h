// Module discovery and loading: per-kind registries of the types that modules export, the
// shared library cache, instance creation and the authentication handler lookup.
#pragma once
#include "qmHashSet.h"
#include "qmLoadable.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// One type found in a module: "<kind>_SIGNATURE_<type>" names it, "<type>_TYPEIMPL" creates it.
class qmModuleTypeInfo {
public:
    qmModuleTypeInfo(std::string typeName, std::string signature, std::string libraryPath);
    virtual ~qmModuleTypeInfo();

    const std::string& typeName() const { return typeName_; }
    const std::string& signature() const { return signature_; }
    const std::string& libraryPath() const { return libraryPath_; }

    // A new instance holding its own library reference, or null. Destroy it with
    // qmDestroyInstance.
    qmLoadable* qmCreateInstance();

private:
    std::string typeName_;
    std::string signature_;
    std::string libraryPath_;
    qmLibrary* library_ = nullptr;          // resolved at the first instance
    const qmLoadableType* typeImpl_ = nullptr;
};

// The types of one module kind ("qmCompressor", "qmAuth"), by name and in discovery order.
class qmModuleRegistry {
public:
    explicit qmModuleRegistry(std::string kind);
    virtual ~qmModuleRegistry();

    // Scans a ";"-separated list of directories and module files (empty items dropped; items
    // that do not exist skipped), registering every type the modules advertise.
    void scanPathList(const std::string& pathList);

    const std::string& kind() const { return kind_; }
    size_t count() const { return order_.size(); }
    qmModuleTypeInfo* at(size_t index) const { return index < order_.size() ? order_[index].get() : nullptr; }
    qmModuleTypeInfo* byName(const char* typeName) const;

protected:
    // Makes the type record of this kind.
    virtual std::unique_ptr<qmModuleTypeInfo> makeInfo(std::string typeName, std::string signature,
                                                       std::string libraryPath);

private:
    static const char* keyOf(const qmModuleTypeInfo* info) { return info->typeName().c_str(); }
    void scanItem(const std::string& item);
    void scanDirectory(const std::string& directory);
    void scanModule(const std::string& path);
    void registerType(const std::string& typeName, const char* signature, const std::string& path);

    std::string kind_;
    std::string prefix_; // kind + "_SIGNATURE_"
    mutable qmHashSet<qmModuleTypeInfo, &qmModuleRegistry::keyOf> byName_; // lookups move its last-found entry
    std::vector<std::unique_ptr<qmModuleTypeInfo>> order_;
};

// Destroys an instance made by qmCreateInstance and then releases its library reference.
void qmDestroyInstance(qmLoadable* instance);

// The registries, built at first use under their kind's lock.
qmModuleRegistry& qmCompressorTypes();
qmModuleRegistry& qmAuthTypes();

size_t qmModuleCount(const qmModuleRegistry& registry);
qmModuleTypeInfo* qmModuleAt(const qmModuleRegistry& registry, size_t index); // discovery order
qmModuleTypeInfo* qmModuleByName(const qmModuleRegistry& registry, const char* typeName);

// The library layer: a loaded library shared through a cache keyed by path, with a reference
// count. qmDlopen prints "No exported symbols in DLL, cannot load." for a file that exports
// nothing, and reports other failures at Error.
qmLibrary* qmDlopen(const std::string& path);
void* qmDlsym(qmLibrary* library, const char* name);
void qmDlclose(qmLibrary* library);
int qmLibraryReferences(const qmLibrary* library);

// The authentication handler for a tag: a module type whose signature equals the tag, else a
// handler registered with qmRegisterBuiltinAuth, else null. Instances are kept for the process.
qmLoadable* qmAuthForTag(const char* tag);
void qmRegisterBuiltinAuth(const char* tag, qmLoadable* handler);
