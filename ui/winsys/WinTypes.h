// The handful of window-system types and constants that the dialog code is
// written against, defined on top of Qt. Positions and sizes of windows are
// Qt's logical pixels, the units of the dialog templates too, so the whole
// layout grows with the display scale.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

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

// A wide text as Qt's string.
inline QString ToQString(std::wstring_view text)
{
    return QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size()));
}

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
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// Messages that message maps route, and the kinds of size change WM_SIZE tells.
enum : UINT { WM_SIZE = 0x0005, WM_PAINT = 0x000F, WM_SHOWWINDOW = 0x0018, WM_CTLCOLOR = 0x0019 };
enum : UINT { WM_COMMAND = 0x0111, WM_SYSCOMMAND = 0x0112 };
enum : UINT { SIZE_RESTORED = 0, SIZE_MAXIMIZED = 2 };

// The one kind of colour request that controls make: static colours.
inline constexpr UINT CTLCOLOR_STATIC = 6;

// Control notifications; commands (ID_HELP: the platform's Help command, F1);
// window-menu entries.
enum : UINT { BN_CLICKED = 0, CBN_SELCHANGE = 1 };
enum : UINT { IDOK = 1, IDCANCEL = 2, ID_HELP = 0xE146, SC_CLOSE = 0xF060 };
enum : UINT { MF_STRING = 0x0000, MF_UNCHECKED = 0x0000, MF_CHECKED = 0x0008, MF_SEPARATOR = 0x0800 };
