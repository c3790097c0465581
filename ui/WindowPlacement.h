// A window's place on its screen: the whole frame inside the screen's
// available area (without panels and docks), as large as the window wants
// where that fits, else as large as the area allows.
#pragma once

class QWidget;

// Sizes and moves a top-level window that is being shown.
void FitOnScreen(QWidget& window);
