#include "qmEventProtocol.h"

#include "qmSessionMessages.h"
#include "qmWindowRegistry.h"

qmXClientEVProtocol::qmXClientEVProtocol(uint16_t minor) : minor_(minor) {}

long qmXClientEVProtocol::send(qmSocketHandle socket, const qmRPCMessage& message) {
    std::lock_guard<std::mutex> guard(sendLock_);
    return message.marshalAndSend(socket, buffer_);
}

long qmXClientEVProtocol::sendHello(qmSocketHandle socket, const uint8_t* key, uint8_t keyLength) {
    EventHello hello;
    hello.kind = qmEventConnection;
    hello.key = {keyLength, key};
    return send(socket, hello);
}

long qmXClientEVProtocol::sendDisplayCaps(qmSocketHandle socket, uint32_t capabilities) {
    EventDisplayCaps caps;
    caps.value = ((capabilities & 2) ? 1u : 0u) | ((capabilities & 4) ? 2u : 0u);
    return send(socket, caps);
}

long qmXClientEVProtocol::sendInput(qmSocketHandle socket, const qmInputEvent& input) {
    switch (input.type) {
    case qmInputType::Key: {
        EventKey key;
        key.pressed = input.pressed ? 1 : 0;
        key.symbol = input.symbol;
        key.modifiers = input.modifiers;
        key.virtualKey = uint32_t(input.virtualKey);
        return send(socket, key);
    }
    case qmInputType::Pointer: {
        EventPointer pointer;
        pointer.buttons = input.buttons;
        pointer.x = input.x;
        pointer.y = input.y;
        pointer.xWindow = uint32_t(input.xWindow);
        pointer.modifiers = input.modifiers;
        return send(socket, pointer);
    }
    case qmInputType::Expose: {
        auto id = qmWindowRegistry::instance().idOf(input.window);
        if (!id) return 0;
        EventExpose expose;
        expose.value = *id;
        return send(socket, expose);
    }
    default:
        return long(input.type);
    }
}

long qmXClientEVProtocol::sendCompressor(qmSocketHandle socket, int32_t id) {
    EventSetCompressor m;
    m.value = id;
    return send(socket, m);
}

long qmXClientEVProtocol::sendSpoiling(qmSocketHandle socket, uint32_t mode) {
    EventSetSpoiling m;
    m.value = mode;
    return send(socket, m);
}

bool qmXClientEVProtocol::sendZlib(qmSocketHandle socket, bool on) {
    if (minor_ == 4) return true;
    EventSetZlib m;
    m.value = on ? 1 : 0;
    return send(socket, m) > 0;
}

long qmXClientEVProtocol::sendScreens(qmSocketHandle socket, const std::vector<uint32_t>& screens) {
    EventSetScreens m;
    m.screens = {uint32_t(screens.size()), screens.data()};
    return send(socket, m);
}

long qmXClientEVProtocol::sendExposeAll(qmSocketHandle socket) {
    EventExpose m;
    m.value = -1;
    return send(socket, m);
}

long qmXClientEVProtocol::sendSessionValue(qmSocketHandle socket, uint32_t value) {
    EventSetSessionValue m;
    m.value = value;
    return send(socket, m);
}

long qmXClientEVProtocol::sendModeratedInput(qmSocketHandle socket, uint16_t value) {
    EventSetModeratedInput m;
    m.value = value;
    return send(socket, m);
}

long qmXClientEVProtocol::sendLatency(qmSocketHandle socket, uint32_t value) {
    EventSetLatency m;
    m.value = value;
    return send(socket, m);
}
