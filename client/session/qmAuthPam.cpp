#include "qmAuthPam.h"

#include "qmSystem.h"

namespace {

class PamContext final : public qmAuthContext {
public:
    explicit PamContext(std::string serverHost) : serverHost_(std::move(serverHost)) {}

    qmErrorCode firstToken(std::vector<uint8_t>& token) override {
        token = token_;
        return NoError;
    }
    // A token with prompts asks for another round.
    qmErrorCode acceptServerToken(const uint8_t* bytes, uint32_t length) override {
        token_.assign(bytes, bytes + length);
        return length ? NeedToTryAgain : NoError;
    }

    void setToken(std::vector<uint8_t> token) { token_ = std::move(token); }
    const std::vector<uint8_t>& token() const { return token_; }

private:
    std::string serverHost_;
    std::vector<uint8_t> token_;
};

class PamAuth final : public qmAuth {
public:
    qmErrorCode fields(qmAuthFieldList&) override { return qmAuthFieldsNeedContext; }

    qmErrorCode contextFields(qmAuthContext* context, qmAuthFieldList& out) override {
        out.clear();
        if (auto* pam = dynamic_cast<PamContext*>(context))
            out = qmAuthPamUnpack(pam->token().data(), pam->token().size());
        return NoError;
    }

    qmErrorCode createContext(const char* serverHost, const char*, const qmAuthFieldList* values,
                              std::unique_ptr<qmAuthContext>& context) override {
        auto* pam = dynamic_cast<PamContext*>(context.get());
        if (!pam) {
            auto fresh = std::make_unique<PamContext>(serverHost ? serverHost : "");
            pam = fresh.get();
            context = std::move(fresh);
        }
        if (values && !values->empty()) {
            pam->setToken(qmAuthPamPack(*values));
        } else {
            qmAuthField user{qmAuthPamUserPrompt, std::nullopt, false};
            std::string name = qmUserName();
            if (!name.empty()) user.value = name;
            pam->setToken(qmAuthPamPack({user}));
        }
        return NoError;
    }
};

} // namespace

qmAuth* qmAuthPamInstance() {
    static PamAuth instance;
    return &instance;
}
