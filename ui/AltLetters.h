// Alt combinations are commands, never text: the dialog's edit fields insert
// no letter typed with Alt held.
#pragma once

class QWidget;

// Keeps Alt letters out of every combo box and edit field of a window.
void SwallowAltLetters(QWidget& window);
