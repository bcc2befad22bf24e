#include "qmControlViews.h"

void qmShowCombo(qmComboBox& combo, const qmComboView& view) {
    if (combo.items() != view.items) {
        combo.clear();
        for (const std::string& item : view.items)
            combo.addItem(item.c_str());
    }
    combo.select(view.selection);
    combo.enable(view.enabled);
}

void qmShowCheck(qmButton& box, const qmCheckView& view) {
    box.setChecked(view.checked);
    box.enable(view.enabled);
    box.setVisible(view.visible);
}
