// How the program asks Qt for its display scale. On X11, Qt's own scaling is
// switched off unless the user asked for a scale, so that one picture pixel
// is one pixel of the screen; the desktop's text scale (Xft.dpi) still sizes
// the fonts, and the dialog's layout grows with them.
#pragma once

// Must run before the application object of Qt exists.
void PreferDevicePixels();
