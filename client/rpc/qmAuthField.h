// A credential field: what the login window shows and the user answers, and what the
// authentication tokens carry.
#pragma once
#include <optional>
#include <string>
#include <vector>

// One credential field the login window shows: a label, a value (absent when there is none)
// and a flag the window receives with it (1: a secret, typed without echo).
struct qmAuthField {
    std::string label;
    std::optional<std::string> value;
    bool flag = false;
};
using qmAuthFieldList = std::vector<qmAuthField>;
