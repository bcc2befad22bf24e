#include "qmEventProtocol.h"

#include "qmSessionMessages.h"
#include "qmWindowRegistry.h"

qmXClientEVProtocol::qmXClientEVProtocol(uint16_t minor) : minor_(minor) {}

long qmXClientEVProtocol::send(qmSocketHandle socket, const qmRPCMessage& message) {
    std::lock_guard<std::mutex> guard(sendLock_);
    return message.marshalAndSend(socket, buffer_);
}

template <class Message, class Value>
long qmXClientEVProtocol::sendValue(qmSocketHandle socket, Value value) {
    Message m;
    m.value = value;
    return send(socket, m);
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
    return sendValue<EventSetCompressor>(socket, id);
}

long qmXClientEVProtocol::sendSpoiling(qmSocketHandle socket, uint32_t mode) {
    return sendValue<EventSetSpoiling>(socket, mode);
}

bool qmXClientEVProtocol::sendZlib(qmSocketHandle socket, bool on) {
    if (minor_ == 4) return true;
    return sendValue<EventSetZlib>(socket, uint16_t(on ? 1 : 0)) > 0;
}

long qmXClientEVProtocol::sendScreens(qmSocketHandle socket, const std::vector<uint32_t>& screens) {
    EventSetScreens m;
    m.screens = {uint32_t(screens.size()), screens.data()};
    return send(socket, m);
}

long qmXClientEVProtocol::sendExposeAll(qmSocketHandle socket) {
    return sendValue<EventExpose>(socket, -1);
}

long qmXClientEVProtocol::sendSessionValue(qmSocketHandle socket, uint32_t value) {
    return sendValue<EventSetSessionValue>(socket, value);
}

long qmXClientEVProtocol::sendModeratedInput(qmSocketHandle socket, uint16_t value) {
    return sendValue<EventSetModeratedInput>(socket, value);
}

long qmXClientEVProtocol::sendLatency(qmSocketHandle socket, uint32_t value) {
    return sendValue<EventSetLatency>(socket, value);
}
