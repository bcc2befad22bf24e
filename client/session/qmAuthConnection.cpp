#include "qmAuthConnection.h"

#include "qmModule.h"

qmAuthConnection::qmAuthConnection(qmSocketHandle socket, uint32_t serverAddressNet)
    : qmRPCConnection(socket), serverAddress_(serverAddressNet) {}

qmAuthConnection::~qmAuthConnection() = default;

void qmAuthConnection::onDisconnect() {
    qmRPCConnection::onDisconnect();
    authState_ = kConnected;
}

qmErrorCode qmAuthConnection::handshake() {
    if (qmErrorCode rc = qmRPCConnection::handshake()) return rc;
    AuthTypeReq request;
    AuthTypeRep reply;
    if (qmErrorCode rc = call(request, &reply)) return rc;
    if (reply.status) return reply.status;
    qmLoadable* found = reply.moduleName ? qmAuthForTag(reply.moduleName) : nullptr;
    auto* module = dynamic_cast<qmAuth*>(found);
    if (!module) return AuthorizationFailed;
    module_ = module;
    authState_ = kModuleChosen;
    return NoError;
}

std::optional<qmAuthFieldList> qmAuthConnection::authFields() {
    if (!module_) return std::nullopt;
    qmAuthFieldList fields;
    qmErrorCode rc = module_->fields(fields);
    if (rc == qmAuthFieldsNeedContext) rc = module_->contextFields(context_.get(), fields);
    if (rc) return std::nullopt;
    return fields;
}

qmErrorCode qmAuthConnection::login(const qmAuthFieldList* values) {
    if (authState_ != kModuleChosen || !module_) return InvalidArgument;

    std::string serverHost;
    if (!qmReverseLookupIPv4(serverAddress_, serverHost)) serverHost = qmFormatIPv4(serverAddress_);

    if (qmErrorCode rc = module_->createContext(serverHost.c_str(), "quarvel", values, context_)) return rc;
    std::vector<uint8_t> token;
    if (qmErrorCode rc = context_->firstToken(token)) return rc;

    AuthTokenReq request({qmRPCBlob{uint32_t(token.size()), token.empty() ? nullptr : token.data()}});
    AuthTokenRep reply;
    if (qmErrorCode rc = call(request, &reply)) return rc;
    if (reply.status != NoError && reply.status != NeedToTryAgain) return reply.status;
    serverText_ = qmCopyText(reply.text);
    token.assign(reply.token.data, reply.token.data + reply.token.length);

    if (reply.status == NeedToTryAgain || !token.empty()) {
        if (qmErrorCode rc = context_->acceptServerToken(token.data(), uint32_t(token.size()))) return rc;
    }

    AuthResultReq resultRequest;
    AuthResultRep result;
    if (qmErrorCode rc = call(resultRequest, &result)) return rc;
    loginResults_[0] = result.firstResult;
    loginResults_[1] = result.pipesAllowed;
    authState_ = kLoggedIn;
    return NoError;
}
