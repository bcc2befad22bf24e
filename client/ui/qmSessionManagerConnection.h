// The main window's way to the session manager: the process's one connection in its slot,
// looked up under the session-manager lock at every call.
#pragma once
#include "qmMainFlow.h"

class qmSessionManagerConnection final : public qmMainServer {
  public:
    bool resolve(const std::string& host, uint32_t* addressNet) override;
    qmErrorCode connect(uint32_t addressNet) override;
    void disconnect() override;
    bool connected() override;
    bool collaboration() override;
    uint32_t pipesAllowed() override;
    qmErrorCode startSession(uint32_t pipes, bool sharing, uint32_t via, const char* name,
                             const std::vector<uint32_t>& screens) override;
    qmErrorCode startGroupSession(const std::string& group, uint32_t via, const char* name,
                                  const std::vector<uint32_t>& screens) override;
    qmErrorCode joinSession(uint32_t via, const std::string& name) override;
    void stopSession(const char* name) override;
    void dropSession(const std::string& name) override;
};
