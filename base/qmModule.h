// Module discovery and loading: per-kind registries of the types that modules export, the
// shared library cache, instance creation and the authentication handler lookup.
#pragma once
#include "qmLoadable.h"

#include <cstddef>
#include <string>

class qmModuleRegistry;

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

// Destroys an instance made by qmCreateInstance and then releases its library reference.
void qmDestroyInstance(qmLoadable* instance);

// The registries, built at first use under their kind's lock.
qmModuleRegistry& qmCompressorTypes();
qmModuleRegistry& qmAuthTypes();

size_t qmModuleCount(const qmModuleRegistry& registry);
qmModuleTypeInfo* qmModuleAt(const qmModuleRegistry& registry, size_t index); // discovery order
qmModuleTypeInfo* qmModuleByName(const qmModuleRegistry& registry, const char* typeName);

// The authentication handler for a tag: a module type whose signature equals the tag, else a
// handler registered with qmRegisterBuiltinAuth, else null. Instances are kept for the process.
qmLoadable* qmAuthForTag(const char* tag);
void qmRegisterBuiltinAuth(const char* tag, qmLoadable* handler);
