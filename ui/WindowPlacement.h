// A window's place on its screen: the whole frame inside the screen's
// available area (without panels and docks), as large as the window wants
// where that fits, else as large as the area allows.
#pragma once

#include <QSize>

class QWidget;

// Sizes and moves a top-level window that is being shown.
void FitOnScreen(QWidget& window);

// The size a window takes in the room an area leaves for it: the size it
// wants where that fits, else as much as the room holds, never below its
// least.
QSize FittedSize(QSize wanted, QSize least, QSize room);
