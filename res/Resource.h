// Identifiers of the program's resources, commands and controls, and its
// version record.
#pragma once

inline constexpr unsigned IDD_ABOUTBOX = 100;
inline constexpr unsigned IDS_ABOUTBOX = 101;
inline constexpr unsigned IDD_MAIN_DIALOG = 102;
inline constexpr unsigned IDR_MAINFRAME = 128;
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;
inline constexpr unsigned IDM_OPENPICTURE = 0x0040;
inline constexpr unsigned IDM_COMPARE = 0x0050;
// The conversions of the window menu, one command a conversion from here on,
// 16 apart (the low four bits of a system command are the window system's).
inline constexpr unsigned IDM_CONVERSION = 0x0100;

inline constexpr int IDC_ORIGINAL_TOP = 1000;
inline constexpr int IDC_COMPRESSED = 1001;
inline constexpr int IDC_ORIGINAL_BOTTOM = 1002;
inline constexpr int IDC_RECONSTRUCTED = 1003;
inline constexpr int IDC_IMAGE_TYPE = 1004;
inline constexpr int IDC_SAMPLING = 1005;
inline constexpr int IDC_APPLY = 1006;
inline constexpr int IDC_USED_SAMPLING = 1007;
inline constexpr int IDC_CONVERSION = 1008;

#include <string_view>

// The version record.
struct VersionInfo {
    std::wstring_view fileVersion;
    std::wstring_view productVersion;
    std::wstring_view fileDescription;
    std::wstring_view internalName;
    std::wstring_view originalFileName;
};
const VersionInfo& ProgramVersion();
