// What a window's rules say a control shows, and how the toolkit's controls show it.
#pragma once
#include "qmControls.h"

#include <string>
#include <vector>

struct qmComboView {
    std::vector<std::string> items;
    int selection = -1;
    bool enabled = true;
};
struct qmCheckView {
    bool checked = false;
    bool enabled = true;
    bool visible = true;
};

// Shows a combo box's or a check box's state in the toolkit's control (items are rebuilt only
// when they changed).
void qmShowCombo(qmComboBox& combo, const qmComboView& view);
void qmShowCheck(qmButton& box, const qmCheckView& view);
