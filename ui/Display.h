// How the program meets the display, before Qt's application object exists.
#pragma once

// On X11, Qt's own display scaling is switched off unless the user asked for
// a scale, so that one picture pixel is one pixel of the screen; the
// desktop's text scale (Xft.dpi) still sizes the fonts, and the dialog's
// layout grows with them.
void PreferDevicePixels();

// Without a display Qt would end the program by aborting, after several
// lines of its own; instead one line on standard error says what is
// missing, and the program ends with status 1. Until DisplayOpened, Qt's
// messages about its platform are held back for that line.
void ExitQuietlyWithoutDisplay(const char* programName);
void DisplayOpened();
