// A loader test module; TEST_TYPE names its main type.
#include "test_module.h"

#define STR2(x) #x
#define STR(x) STR2(x)
#define CAT2(a, b) a##b
#define CAT(a, b) CAT2(a, b)

namespace {
int moduleData = 0;

template <int N> class Instance : public qmTestInstance {
public:
    explicit Instance(const char* name) : name_(name) {}
    const char* typeName() const override { return name_; }
    const void* moduleData() const override { return &::moduleData; }

private:
    const char* name_;
};

template <int N> class Type : public qmLoadableType {
public:
    explicit Type(const char* name) : name_(name) {}
    qmLoadable* create() const override { return new Instance<N>(name_); }

private:
    const char* name_;
};
} // namespace

extern "C" {
extern QM_EXPORT const char CAT(qmCompressor_SIGNATURE_, TEST_TYPE)[] = "[Test]" STR(TEST_TYPE);
QM_EXPORT Type<1> CAT(TEST_TYPE, _TYPEIMPL)(STR(TEST_TYPE));

#ifdef TEST_EXTRA_TYPES
// A type whose signature is empty registers nothing.
extern QM_EXPORT const char qmCompressor_SIGNATURE_qmTestEmpty[] = "";
QM_EXPORT Type<2> qmTestEmpty_TYPEIMPL("qmTestEmpty");
// A type without a type object registers but cannot be created.
extern QM_EXPORT const char qmCompressor_SIGNATURE_qmTestNoImpl[] = "[Test]NoImpl";
// An authentication type: invisible to the codec registry.
extern QM_EXPORT const char qmAuth_SIGNATURE_qmTestAuthType[] = "AUTH-LOADERTEST";
QM_EXPORT Type<3> qmTestAuthType_TYPEIMPL("qmTestAuthType");
#endif
}
