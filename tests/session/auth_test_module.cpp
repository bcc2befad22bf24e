// An authentication module for the tests, loaded from a library like any other: tag
// "AUTH-TEST", two fixed fields, and a token "name:password" that the reference server checks.
#include "qmAuth.h"

#include <string>

namespace {

class TestContext final : public qmAuthContext {
public:
    explicit TestContext(std::string token) : token_(std::move(token)) {}
    qmErrorCode firstToken(std::vector<uint8_t>& token) override {
        token.assign(token_.begin(), token_.end());
        return NoError;
    }
    qmErrorCode acceptServerToken(const uint8_t*, uint32_t length) override {
        return length ? NeedToTryAgain : NoError;
    }

private:
    std::string token_;
};

class TestAuth final : public qmAuth {
public:
    qmErrorCode fields(qmAuthFieldList& out) override {
        out = {{"User:", std::nullopt, false}, {"Password:", std::nullopt, true}};
        return NoError;
    }
    qmErrorCode contextFields(qmAuthContext*, qmAuthFieldList& out) override { return fields(out); }
    // Without both values there is nothing to send.
    qmErrorCode createContext(const char*, const char* service, const qmAuthFieldList* values,
                              std::unique_ptr<qmAuthContext>& context) override {
        if (!values || values->size() < 2 || std::string(service) != "quarvel") return InvalidArgument;
        context = std::make_unique<TestContext>((*values)[0].value.value_or("") + ":" + (*values)[1].value.value_or(""));
        return NoError;
    }
};

class TestAuthType final : public qmLoadableType {
public:
    qmLoadable* create() const override { return new TestAuth; }
};

} // namespace

extern "C" {
extern QM_EXPORT const char qmAuth_SIGNATURE_qmAuthTest[] = "AUTH-TEST";
QM_EXPORT TestAuthType qmAuthTest_TYPEIMPL;
}
