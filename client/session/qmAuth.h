// The authentication module interface (module kind "qmAuth"). The server names the module it
// wants by a tag; qmAuthForTag finds it among the modules loaded from libraries and the
// built-in ones. The client only moves the bytes a module produces and accepts.
#pragma once
#include "qmAuthField.h"
#include "qmErrorCode.h"
#include "qmLoadable.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A field query's answer meaning: the fields depend on the login in progress; ask the
// context's field query instead.
constexpr qmErrorCode qmAuthFieldsNeedContext = 44546;

// The state of one login, made by the module and owned by the connection.
class qmAuthContext {
public:
    virtual ~qmAuthContext() = default;
    // The bytes to send first: 0, or an error code that ends the login.
    virtual qmErrorCode firstToken(std::vector<uint8_t>& token) = 0;
    // Takes the server's token (possibly empty): 0, or an error code (17 asks for another round).
    virtual qmErrorCode acceptServerToken(const uint8_t* bytes, uint32_t length) = 0;
};

// The type's typeinfo is visible so that the client can recognise instances made by modules.
class QM_EXPORT qmAuth : public qmLoadable {
public:
    // The credential fields to ask the user for, or qmAuthFieldsNeedContext.
    virtual qmErrorCode fields(qmAuthFieldList& out) = 0;
    // The fields for the login in progress (context may be null before the first login).
    virtual qmErrorCode contextFields(qmAuthContext* context, qmAuthFieldList& out) = 0;
    // Makes the login's context when `context` is empty, or updates it, from the server's host
    // name, the service name and the user's field values (null or empty: the module's
    // defaults). 0, or an error code that login returns unchanged.
    virtual qmErrorCode createContext(const char* serverHost, const char* service, const qmAuthFieldList* values,
                                      std::unique_ptr<qmAuthContext>& context) = 0;
};
