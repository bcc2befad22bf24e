// The built-in "AUTH-PAM" authentication: a prompt relay. The server sends prompts, the login
// window shows them, the answers go back, until the server's token comes back empty. The
// token's layout is in qmAuthPamToken.h.
#pragma once
#include "qmAuth.h"
#include "qmAuthPamToken.h"

// The process's one built-in instance.
qmAuth* qmAuthPamInstance();
