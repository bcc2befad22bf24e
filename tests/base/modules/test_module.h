// The instance class of the loader's test modules.
#pragma once
#include "qmLoadable.h"

class qmTestInstance : public qmLoadable {
public:
    // Which type made the instance, and an address inside the module's own data.
    virtual const char* typeName() const = 0;
    virtual const void* moduleData() const = 0;
};
