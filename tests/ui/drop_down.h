// Picking from a toolkit's drop-down list on a private Xvfb with xdotool, as a person does: what
// is meant for the list's menu is sent once the menu shows, not after a guessed pause.
#pragma once
#include "qmX11.h"
#include "wait_until.h"
#include "xvfb.h"

#include <memory>
#include <string>

// Runs the xdotool commands `open` (a click on the list), waits until its menu shows, runs `pick`
// and waits until the menu has gone. A menu is one more unframed window on the screen than
// before: a session's overlay windows are unframed too. Empty when all went well, else what did
// not. Safe on any thread: it keeps to connections of its own.
inline std::string pickFromDropDown(const XvfbServer& x, const std::string& open,
                                    const std::string& pick) {
    std::unique_ptr<qmX11TestInput> input = qmX11TestInput::open(x.display());
    if (!input) return "no connection to the X server";
    const int before = input->shownPopups();
    if (x.run("xdotool " + open) != 0) return "xdotool " + open + " failed";
    if (!waitUntil([&] { return input->shownPopups() > before; }, 10000))
        return "the list's menu did not open";
    if (x.run("xdotool " + pick) != 0) return "xdotool " + pick + " failed";
    if (!waitUntil([&] { return input->shownPopups() == before; }, 10000))
        return "the menu stays open";
    return "";
}
