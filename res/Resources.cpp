// The program's resources: the two dialog templates with the list entries of
// the main dialog, the string table, the icon group and the version record.
// All texts are US English.
#include <array>

#include "DialogTemplate.h"
#include "Resource.h"
#include "Version.h"

namespace {

using enum ControlKind;

// Every control of both dialogs builds on these two bits. Without WS_VISIBLE a control would be
// created but stay hidden.
constexpr std::uint32_t kChild = WS_CHILD | WS_VISIBLE;
constexpr std::uint32_t kGroupBox = kChild | BS_GROUPBOX;
// SS_LEFT is zero, so it is named only in the remark and adds no bit here.
constexpr std::uint32_t kText = kChild | WS_GROUP;  // SS_LEFT
// CBS_SORT puts the entries in text order: Y, Cb, Cr from kMainInitData are listed as Cb, Cr, Y. A
// position in the list is therefore not a position in that array.
constexpr std::uint32_t kComboBox = kChild | CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP;

// The templates read as tables: one control a line.
// clang-format off
constexpr std::array kAboutItems{
    DialogItem{Static, -1, L"", 14, 14, 21, 20, kChild | SS_ICON, 0, IDR_MAINFRAME},
    DialogItem{Static, -1, L"Ortavel, Version " ORTAVEL_VERSION_WIDE, 42, 14, 114, 8, kChild | SS_NOPREFIX | WS_GROUP},
    DialogItem{Static, -1, L"What chroma subsampling does.", 42, 26, 114, 8, kChild | WS_GROUP},
    DialogItem{Button, IDOK, L"OK", 113, 41, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
};

// Sizes are in dialog units. The OK button ends at 113 + 50 = 163 and 41 + 14 = 55, which leaves a
// margin of 7 to the right and at the bottom of the 170 by 62 box. The closing empty braces mean
// that no list needs entries.
constexpr DialogTemplate kAboutBox{
    IDD_ABOUTBOX, L"About Ortavel", 0, 0, 170, 62, L"MS Shell Dlg", 8,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS, 0, kAboutItems, {},
};

// The height of a combo box includes its dropped list, so the conversion box (175 + 60 = 235)
// reaches past the Apply button at 190 only while it is open. That box has no CBS_SORT and no
// entries in kMainInitData: whatever is added to it later keeps the order of adding.
constexpr std::array kMainItems{
    DialogItem{Button, -1, L"Compression", 7, 7, 560, 231, kGroupBox | WS_GROUP, WS_EX_DLGMODALFRAME},
    DialogItem{Button, -1, L"Re-Construction", 6, 243, 561, 224, kGroupBox, WS_EX_DLGMODALFRAME},
    DialogItem{Static, IDC_ORIGINAL_TOP, L"Original Image", 32, 28, 200, 200, kText, WS_EX_CLIENTEDGE},
    DialogItem{Static, IDC_COMPRESSED, L"Compressed Image", 250, 28, 200, 200, kText, WS_EX_CLIENTEDGE},
    DialogItem{Static, IDC_ORIGINAL_BOTTOM, L"Original Image", 32, 262, 200, 200, kText, WS_EX_CLIENTEDGE},
    DialogItem{Static, IDC_RECONSTRUCTED, L"Re-Constructed Image", 251, 262, 200, 200, kText, WS_EX_CLIENTEDGE},
    DialogItem{ComboBox, IDC_IMAGE_TYPE, L"", 480, 104, 78, 39, kComboBox},
    DialogItem{ComboBox, IDC_SAMPLING, L"", 480, 149, 76, 42, kComboBox},
    DialogItem{ComboBox, IDC_CONVERSION, L"", 480, 175, 78, 60, kChild | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
    DialogItem{Button, IDC_APPLY, L"Apply", 480, 190, 71, 17, kChild | WS_TABSTOP},
    DialogItem{Button, -1, L"", 466, 76, 96, 138, kGroupBox},
    DialogItem{Static, -1, L"Image Type", 482, 92, 45, 8, kText},
    DialogItem{Static, -1, L"Croma Sampling", 481, 137, 59, 11, kText},
    DialogItem{Button, -1, L"", 463, 349, 96, 53, kGroupBox},
    DialogItem{Static, -1, L"Croma Sampling", 479, 358, 59, 11, kText},
    DialogItem{Edit, IDC_USED_SAMPLING, L"", 479, 375, 68, 12,
               kChild | ES_READONLY | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
    DialogItem{Static, -1, L"Conversion", 481, 166, 59, 8, kText},
};

// Added in this order; the sorted lists show them in their own order.
constexpr std::array kMainInitData{
    DialogInitEntry{IDC_IMAGE_TYPE, L"Y"},     DialogInitEntry{IDC_IMAGE_TYPE, L"Cb"},
    DialogInitEntry{IDC_IMAGE_TYPE, L"Cr"},    DialogInitEntry{IDC_SAMPLING, L"4:4:4"},
    DialogInitEntry{IDC_SAMPLING, L"4:4:0"},   DialogInitEntry{IDC_SAMPLING, L"4:2:2"},
    DialogInitEntry{IDC_SAMPLING, L"4:2:0"},   DialogInitEntry{IDC_SAMPLING, L"4:1:1"},
    DialogInitEntry{IDC_SAMPLING, L"4:1:0"},
};

constexpr DialogTemplate kMainDialog{
    IDD_MAIN_DIALOG, L"Ortavel", 0, 0, 577, 482, L"MS Shell Dlg", 8,
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX | DS_SETFONT | DS_FIXEDSYS,
    WS_EX_APPWINDOW, kMainItems, kMainInitData,
};

// clang-format on

constexpr std::array<std::string_view, 5> kIconFiles{
    ":/icons/ortavel-16.png", ":/icons/ortavel-24.png",  ":/icons/ortavel-32.png",
    ":/icons/ortavel-48.png", ":/icons/ortavel-256.png",
};
// The icon item of the about box names the same identifier, so the two must change together.
constexpr IconGroup kMainIcon{IDR_MAINFRAME, kIconFiles};

// The empty wide literal in front of ORTAVEL_PROGRAM_NAME joins with it into one wide literal,
// which works only while the macro is a plain string literal. The values follow the field order of
// VersionInfo.
constexpr VersionInfo kVersion{ORTAVEL_VERSION_WIDE, ORTAVEL_VERSION_WIDE, L"Ortavel", L"" ORTAVEL_PROGRAM_NAME,
                               L"" ORTAVEL_PROGRAM_NAME};

}  // namespace

// Gives a pointer to a constant that lives as long as the program, or null for an unknown
// identifier. The caller must not free it.
const DialogTemplate* FindDialogTemplate(UINT nId)
{
    // The list holds addresses, so no template is copied. A new dialog is found only once it is
    // added here.
    for (const DialogTemplate* dialog : {&kAboutBox, &kMainDialog})
        if (dialog->nId == nId) return dialog;
    return nullptr;
}

// Null for every identifier but that of the main icon.
const IconGroup* FindIconGroup(UINT nId)
{
    return nId == kMainIcon.nId ? &kMainIcon : nullptr;
}

// An unknown identifier gives an empty string, so a caller cannot tell it from a text that is
// empty.
CString LoadResourceString(UINT nId)
{
    // The ampersand makes the A the access key of the menu entry.
    if (nId == IDS_ABOUTBOX) return L"&About Ortavel...";
    return {};
}

const VersionInfo& ProgramVersion()
{
    return kVersion;
}
