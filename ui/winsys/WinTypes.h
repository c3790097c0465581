// The handful of window-system types and constants that the dialog code is
// written against, defined on top of Qt. Positions and sizes of windows are
// Qt's logical pixels, the units of the dialog templates too, so the whole
// layout grows with the display scale.
#pragma once

#include <cstdint>
#include <string>

class QWidget;

using UINT = unsigned int;
using BOOL = int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using INT_PTR = std::intptr_t;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// Strings are wide, compared exactly and case-sensitively.
using CString = std::wstring;

// A window of ours: a dialog or one of its controls. The core declares the
// type and only passes handles along; the painter reaches the widget.
struct HWND__ {
    QWidget* pWidget = nullptr;
    int nId = -1;
};
using HWND = HWND__*;

// The brush a colour request gives back. Controls paint with their own
// colours, so no brush is ever made and the handle is always null.
struct HBRUSH__;
using HBRUSH = HBRUSH__*;

// An icon of our resources.
struct HICON__;
using HICON = HICON__*;

struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// Messages that message maps route.
enum : UINT {
    WM_SIZE = 0x0005,
    WM_SHOWWINDOW = 0x0018,
    WM_PAINT = 0x000F,
    WM_COMMAND = 0x0111,
    WM_SYSCOMMAND = 0x0112,
    WM_CTLCOLOR = 0x0019,
};

// The kinds of size change WM_SIZE tells.
enum : UINT {
    SIZE_RESTORED = 0,
    SIZE_MAXIMIZED = 2,
};

// The one kind of colour request that controls make: static colours.
inline constexpr UINT CTLCOLOR_STATIC = 6;

// Control notifications.
enum : UINT {
    BN_CLICKED = 0,
    CBN_SELCHANGE = 1,
};

// Commands.
enum : UINT {
    IDOK = 1,
    IDCANCEL = 2,
    ID_HELP = 0xE146,  // the platform's Help command: F1
    SC_CLOSE = 0xF060,
};

// Window-menu entries.
enum : UINT {
    MF_STRING = 0x0000,
    MF_SEPARATOR = 0x0800,
};
