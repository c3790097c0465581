// The program's message boxes: a text and an OK button over the active
// window, the text wrapped at a readable width, the box wide enough for its
// title.
#pragma once

#include "winsys/WinTypes.h"

// Shows one and gives IDOK once it is closed.
int ShowFittedMessageBox(const CString& text);

// Makes AfxMessageBox show the program's boxes.
void UseFittedMessageBoxes();

// Routes the messages of the imaging core to AfxMessageBox.
void ReportThroughMessageBoxes();
