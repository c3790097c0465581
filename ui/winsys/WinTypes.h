// The handful of window-system types and constants that the dialog code is
// written against, defined on top of Qt. Pixel values are device pixels
// throughout: a picture pixel is one pixel of the screen at any display scale.
#pragma once

#include <cstdint>
#include <string>

class QWidget;

using UINT = unsigned int;
using BOOL = int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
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

// A brush handed back from a colour request; null means "the control's own".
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
    WM_SHOWWINDOW = 0x0018,
    WM_SIZE = 0x0005,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_COMMAND = 0x0111,
    WM_SYSCOMMAND = 0x0112,
    WM_CTLCOLOR = 0x0019,
};

// Kinds of colour request, by the kind of control about to paint.
enum : UINT {
    CTLCOLOR_EDIT = 1,
    CTLCOLOR_LISTBOX = 2,
    CTLCOLOR_BTN = 3,
    CTLCOLOR_DLG = 4,
    CTLCOLOR_STATIC = 6,
};

// Status codes of WM_SHOWWINDOW: 0 for an explicit show or hide.
enum : UINT {
    SW_PARENTCLOSING = 1,
    SW_PARENTOPENING = 3,
};

// Kinds of WM_SIZE.
enum : UINT {
    SIZE_RESTORED = 0,
    SIZE_MINIMIZED = 1,
    SIZE_MAXIMIZED = 2,
};

// Control notifications.
enum : UINT {
    BN_CLICKED = 0,
    CBN_SELCHANGE = 1,
};

// Commands.
enum : UINT {
    IDOK = 1,
    IDCANCEL = 2,
    SC_CLOSE = 0xF060,
};

// Window-menu entries.
enum : UINT {
    MF_STRING = 0x0000,
    MF_SEPARATOR = 0x0800,
};

// Message boxes.
enum : UINT {
    MB_OK = 0x0000,
    MB_ICONEXCLAMATION = 0x0030,
};
