#include "qmRefSession.h"

#include "qmRefSessionShared.h"

qmRefSession::qmRefSession(std::string name, uint32_t id, bool collaborative,
                           qmRefSessionOptions options)
    : qmServerSession(std::move(name), id, collaborative, "qmrefserver", options.verbose,
                      options.record),
      options_(std::move(options)) {}

// The connections run this class's code: they end before its members go.
qmRefSession::~qmRefSession() { stop(); }

std::unique_ptr<qmServerMember> qmRefSession::newMember() {
    return std::make_unique<Member>();
}

void qmRefSession::serve(qmServerConnection kind, qmServerMember& member, qmSocketHandle socket) {
    if (options_.hostile == "silent-session") {
        // Accepted and heard, never answered: the client's opening exchanges wait in vain.
        std::unique_lock<std::mutex> guard(lock_);
        wake_.wait(guard, [&] { return stopping_.load(); });
        return;
    }
    auto& m = static_cast<Member&>(member);
    switch (kind) {
    case qmServerConnection::Event:
        serveEvent(m, socket);
        break;
    case qmServerConnection::Ui:
        serveUi(m, socket);
        break;
    case qmServerConnection::Gl:
        serveGl(m, socket);
        break;
    }
}
