// Dialog templates and the other resources of a program, as plain data: the
// program's res/ folder defines them, the dialog base builds windows from them.
#pragma once

#include <span>
#include <string_view>

#include "WinTypes.h"

// Window and control styles that the templates use, by family. (The bit of
// WS_MAXIMIZEBOX on a window is WS_TABSTOP on a control.)
enum : std::uint32_t { WS_POPUP = 0x80000000, WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000, WS_CAPTION = 0x00C00000 };
enum : std::uint32_t { WS_BORDER = 0x00800000, WS_SYSMENU = 0x00080000, WS_THICKFRAME = 0x00040000 };
enum : std::uint32_t { WS_MAXIMIZEBOX = 0x00010000, WS_TABSTOP = 0x00010000 };
enum : std::uint32_t { WS_VSCROLL = 0x00200000, WS_GROUP = 0x00020000 };
enum : std::uint32_t { DS_MODALFRAME = 0x00000080, DS_SETFONT = 0x00000040, DS_FIXEDSYS = 0x00000008 };
enum : std::uint32_t { WS_EX_DLGMODALFRAME = 0x00000001, WS_EX_CLIENTEDGE = 0x00000200, WS_EX_APPWINDOW = 0x00040000 };
enum : std::uint32_t { BS_DEFPUSHBUTTON = 0x00000001, BS_GROUPBOX = 0x00000007 };
enum : std::uint32_t { SS_ICON = 0x00000003, SS_NOPREFIX = 0x00000080 };
enum : std::uint32_t { CBS_DROPDOWN = 0x00000002, CBS_DROPDOWNLIST = 0x00000003, CBS_SORT = 0x00000100 };
enum : std::uint32_t { ES_AUTOHSCROLL = 0x00000080, ES_READONLY = 0x00000800 };

enum class ControlKind { Button, Static, ComboBox, Edit };

// One control of a template; position and size in dialog units.
struct DialogItem {
    ControlKind kind;
    int nId;  // -1: none
    std::wstring_view text;
    int x, y, cx, cy;
    std::uint32_t style;
    std::uint32_t exStyle = 0;
    UINT nIconId = 0;  // SS_ICON: the icon group shown
};

// A list entry that the template's initialisation data adds to a combo box.
struct DialogInitEntry {
    int nId;
    std::wstring_view text;
};

struct DialogTemplate {
    UINT nId;
    std::wstring_view caption;
    int x, y, cx, cy;
    std::wstring_view fontFace;
    int nPointSize;
    std::uint32_t style;
    std::uint32_t exStyle;
    std::span<const DialogItem> items;
    std::span<const DialogInitEntry> initData;
};

// The icon group: one picture file per size, looked up in Qt's resources.
struct IconGroup {
    UINT nId;
    std::span<const std::string_view> files;
};

// Defined by the program's resources.
const DialogTemplate* FindDialogTemplate(UINT nId);
const IconGroup* FindIconGroup(UINT nId);
// The string of the string table; empty when there is none.
CString LoadResourceString(UINT nId);
