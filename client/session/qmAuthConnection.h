// The session-manager connection's authentication layer: the version handshake, the module the
// server asks for, and the login exchange.
#pragma once
#include "qmAuth.h"
#include "qmAuthMessages.h"
#include "qmRPCConnection.h"

#include <optional>
#include <string>

class qmAuthConnection : public qmRPCConnection {
public:
    enum : uint32_t { kConnected = 0, kModuleChosen = 1, kLoggedIn = 2 };

    qmAuthConnection(qmSocketHandle socket, uint32_t serverAddressNet);
    ~qmAuthConnection() override;

    // The base behaviour, then back to state 0.
    void onDisconnect() override;
    // Version handshake, then the authentication type: 7 when no module answers to the
    // server's tag.
    qmErrorCode handshake() override;

    // The fields the login window shows, or none.
    virtual std::optional<qmAuthFieldList> authFields();
    // 0 logged in, 17 when the server asks for another round, else the failing code.
    virtual qmErrorCode login(const qmAuthFieldList* values);

    uint32_t authState() const { return authState_; }
    uint32_t serverAddress() const { return serverAddress_; }
    qmAuth* authModule() const { return module_; }
    // The server's text from the credentials exchange (stored, not read elsewhere).
    const std::optional<std::string>& authText() const { return serverText_; }
    uint32_t loginResult(int i) const { return loginResults_[i & 1]; }
    // The second login result: how many pipes the user may ask for.
    uint32_t pipesAllowed() const { return loginResults_[1]; }

protected:
    qmAuthMessageSet authMessages_;

private:
    uint32_t authState_ = kConnected;
    uint32_t serverAddress_;
    std::optional<std::string> serverText_;
    qmAuth* module_ = nullptr; // belongs to the module registry
    std::unique_ptr<qmAuthContext> context_;
    uint32_t loginResults_[2] = {0, 0};
};
