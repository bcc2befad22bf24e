#include "qmClientServerConnection.h"

#include "qmAuthPam.h"
#include "qmMessage.h"
#include "qmModule.h"
#include "qmProcess.h"
#include "qmRegistry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

void qmClientServerConnection::qualifyHostName(const char* hostName, const char* domain, char out[256]) {
    std::snprintf(out, 256, "%s", hostName);
    if (std::strchr(out, '.')) return;
    size_t n = std::strlen(out);
    if (n >= 255) return;
    out[n++] = '.';
    out[n] = '\0';
    if (domain) std::snprintf(out + n, 256 - n, "%s", domain); // cut to the field, always terminated
}

qmClientServerConnection::qmClientServerConnection(qmSocketHandle socket, uint32_t serverAddressNet)
    : qmAuthConnection(socket, serverAddressNet) {
    qmRegisterBuiltinAuth(qmAuthPamTag, qmAuthPamInstance());

    char name[256] = {};
    if (!qmGetHostName(name, sizeof name)) {
        qmMessage(qmWarning, "Could not get this client's host name");
        return;
    }
    if (std::strchr(name, '.')) {
        std::memcpy(clientHostName_, name, sizeof name);
        return;
    }
    char domain[257] = {};
    bool haveDomain = qmGetDomainName(domain, 256) == 0;
    if (!haveDomain) qmMessage(qmWarning, "Could not get this client's domain name");
    qualifyHostName(name, haveDomain ? domain : nullptr, clientHostName_);
}

qmClientServerConnection::~qmClientServerConnection() {
    // Events hold no reference to the protocol; drop it before the socket goes.
    protocol_.reset();
    qmSocketShutdown(socket(), qmShutdownBoth);
    qmSocketClose(socket());
    setSocket(qmInvalidSocket);
}

qmErrorCode qmClientServerConnection::handshake() {
    if (qmErrorCode rc = qmAuthConnection::handshake()) return rc;
    protocol_ = qmXClientServerProtocol::create(this);
    if (!protocol_) return ProtocolVersionNotSupported;
    if (qmErrorCode rc = protocol_->getServerInfo(0, &flagA_, &collaboration_, &valueC_, &serverInfoText_,
                                                  &serverNames_)) {
        qmMessage(qmWarning, "Could not get server info");
        return rc;
    }
    sessionState_ = 1;
    return NoError;
}

qmErrorCode qmClientServerConnection::createEvent(uint32_t id, std::unique_ptr<qmRPCEvent>& event) {
    event.reset();
    if (!protocol_ || !protocol_->isKnownId(id)) return qmRPCConnection::createEvent(id, event);
    std::unique_ptr<qmXQuarvelEvent> decoded = protocol_->readEvent(id);
    if (!decoded) {
        qmMessage(qmWarning, "error when reading event (id=0x%0x)", id);
        onDisconnect();
        return ConnectionClosed;
    }
    event = std::move(decoded);
    return NoError;
}

namespace {

// The port file name from a printf-style pattern holding one "%d" for the process id ("%%" for
// a percent sign). A pattern with any other conversion is not used as a format.
bool portFileName(const char* pattern, int pid, std::string& out) {
    out.clear();
    bool used = false;
    for (const char* p = pattern; *p; ++p) {
        if (*p != '%') {
            out += *p;
        } else if (p[1] == '%') {
            out += '%';
            ++p;
        } else if (p[1] == 'd' && !used) {
            out += std::to_string(pid);
            used = true;
            ++p;
        } else {
            return false;
        }
    }
    return true;
}

// Runs the tunnel command; the local port it wrote, or 0 to keep the direct connection.
uint16_t openTunnel(const char* script, uint32_t serverAddressNet, uint16_t port) {
    const char* pattern = std::getenv("QM_TUNNEL_PORT_FILE");
    std::string file;
    if (!pattern || !portFileName(pattern, qmProcessId(), file)) {
        if (pattern) qmMessage(qmWarning, "QM_TUNNEL_PORT_FILE \"%s\" is not a file name pattern, using /tmp/qmport.%%d", pattern);
        portFileName("/tmp/qmport.%d", qmProcessId(), file);
    }
    std::string command = std::string(script) + " " + qmFormatIPv4(serverAddressNet) + " " + std::to_string(port) +
                          " " + file;
    if (qmRunShellCommand(command.c_str()) != 0) return 0;
    FILE* f = std::fopen(file.c_str(), "r");
    if (!f) return 0;
    unsigned short local = 0;
    if (std::fscanf(f, "%hu\n", &local) != 1) local = 0;
    std::fclose(f);
    return local;
}

} // namespace

qmErrorCode connectToServer(uint32_t serverAddressNet, std::unique_ptr<qmClientServerConnection>& connection) {
    connection.reset();
    qmSocketHandle socket = qmSocketCreateStream(qmSocketProtocolNumber("tcp"));
    if (socket == qmInvalidSocket) return (qmSocketLastError() & 0x0FFFFFFFu) | 0x10000000u;

    uint16_t port = qmDefaultServerPort;
    if (const char* text = std::getenv("QM_SERVER_PORT")) {
        port = uint16_t(std::atoi(text));
        qmMessage(qmNotice, "QM_SERVER_PORT is set, using server port %d\n", port);
    }
    uint32_t target = serverAddressNet;
    uint16_t targetPort = port;
    if (const char* script = std::getenv("QM_TUNNEL_SCRIPT")) {
        if (uint16_t local = openTunnel(script, serverAddressNet, port)) {
            qmParseIPv4("127.0.0.1", &target);
            targetPort = local;
            qmMessage(qmNotice, "QM_TUNNEL_SCRIPT was set to %s, the resulting local port is %hu", script, local);
        }
    }

    if (!qmSocketConnect(socket, target, targetPort)) {
        qmErrorCode error = qmSocketLastError();
        qmSocketClose(socket);
        return error;
    }

    auto made = std::make_unique<qmClientServerConnection>(socket, serverAddressNet);
    if (qmErrorCode rc = made->handshake()) return rc; // deleting it closes the socket
    connection = std::move(made);
    return NoError;
}
