// The connection to the session manager: set-up (handshake, authentication module, protocol,
// server information), login, and the session-manager notices as queued events.
#pragma once
#include "qmAuthConnection.h"
#include "qmXClientServerProtocol.h"

#include <memory>
#include <string>
#include <vector>

constexpr uint16_t qmDefaultServerPort = 7051;

class qmClientServerConnection : public qmAuthConnection {
public:
    // Over a connected socket, which the connection owns and closes. Registers the built-in
    // "AUTH-PAM" module and works out this machine's host name.
    qmClientServerConnection(qmSocketHandle socket, uint32_t serverAddressNet);
    ~qmClientServerConnection() override;

    // The whole set-up: handshake and module choice, the protocol for the agreed version (16
    // when there is none), the server information. 0 or the failing step's code.
    qmErrorCode handshake() override;
    // Notices of the session-manager protocol become events; a notice whose body cannot be read
    // breaks the connection (Warning "error when reading event (id=0x%0x)", 3).
    qmErrorCode createEvent(uint32_t id, std::unique_ptr<qmRPCEvent>& event) override;

    qmXClientServerProtocol* protocol() const { return protocol_.get(); }
    // 0 until the set-up is done, then 1 (idle).
    uint32_t sessionState() const { return sessionState_; }
    const char* clientHostName() const { return clientHostName_; }

    bool serverFlagA() const { return flagA_; }
    bool collaborationAllowed() const { return collaboration_; }
    uint32_t serverValueC() const { return valueC_; }
    const std::string& serverText() const { return serverInfoText_; }
    const std::vector<std::string>& serverNames() const { return serverNames_; }

    qmLock& connectionLock() { return connectionLock_; }

    // The client host name rule: a name without a '.' gets '.' and the domain appended (the
    // domain cut to fit the 256-byte field); a null domain leaves the name ending with the '.'.
    static void qualifyHostName(const char* hostName, const char* domain, char out[256]);

private:
    std::unique_ptr<qmXClientServerProtocol> protocol_;
    uint32_t sessionState_ = 0;
    bool flagA_ = false;
    bool collaboration_ = false;
    uint32_t valueC_ = 0;
    std::string serverInfoText_;
    std::vector<std::string> serverNames_;
    qmLock connectionLock_;
    char clientHostName_[256] = {};
};

// Connects to the session manager at the address (network order) on port 7051 or
// QM_SERVER_PORT, optionally through the QM_TUNNEL_SCRIPT tunnel, and runs the set-up. 0 and
// the connection, or a socket error number, or the set-up's code (no connection then).
qmErrorCode connectToServer(uint32_t serverAddressNet, std::unique_ptr<qmClientServerConnection>& connection);
