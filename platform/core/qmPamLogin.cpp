#include "qmPamLogin.h"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>

namespace {

struct Answers {
    const std::string* user;
    const std::string* password;
};

// Hidden prompts get the password, shown ones the user name; messages need no answer.
int converse(int count, const pam_message** messages, pam_response** responses, void* data) {
    if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
    const auto* answers = static_cast<const Answers*>(data);
    // The modules free the answers with free().
    auto* replies = static_cast<pam_response*>(std::calloc(size_t(count), sizeof(pam_response)));
    if (!replies) return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const char* text = nullptr;
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF)
            text = answers->password->c_str();
        else if (messages[i]->msg_style == PAM_PROMPT_ECHO_ON)
            text = answers->user->c_str();
        if (text) replies[i].resp = strdup(text);
    }
    *responses = replies;
    return PAM_SUCCESS;
}

} // namespace

bool qmPamLogin(const std::string& service, const std::string& user, const std::string& password,
                const std::string& configDir) {
    Answers answers{&user, &password};
    const pam_conv conversation{converse, &answers};
    pam_handle_t* handle = nullptr;
    int rc = configDir.empty() ? pam_start(service.c_str(), user.c_str(), &conversation, &handle)
                               : pam_start_confdir(service.c_str(), user.c_str(), &conversation,
                                                   configDir.c_str(), &handle);
    if (rc != PAM_SUCCESS) return false;
    rc = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    if (rc == PAM_SUCCESS) rc = pam_acct_mgmt(handle, PAM_SILENT);
    pam_end(handle, rc);
    return rc == PAM_SUCCESS;
}
