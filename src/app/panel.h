#pragma once
// A plain named panel of the main window, owned by its parent widget. GUI thread.
#include <QFrame>

inline QFrame* MakePanel(QWidget* parent, const char* name) {
    auto* panel = new QFrame(parent);  // owned by its parent widget
    panel->setObjectName(name);
    panel->setFrameShape(QFrame::NoFrame);
    return panel;
}
