// The base of every event a connection queues.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

class qmRPCEvent {
public:
    enum : uint16_t { kDisconnect = 1 }; // other kinds belong to the protocol that makes them

    explicit qmRPCEvent(uint16_t kind) : kind_(kind) {}
    virtual ~qmRPCEvent() = default;
    uint16_t kind() const { return kind_; }

private:
    uint16_t kind_;
};

// A private copy of a received text; absent stays absent.
inline std::optional<std::string> qmCopyText(const char* text) {
    return text ? std::optional<std::string>(text) : std::nullopt;
}
