// How the dialog asks the user for a picture file: a standard file dialog,
// replaceable so that tests can answer in its place.
#pragma once

#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>

class QWidget;

// Gives the chosen file, or an empty path when the user cancelled. `folder`
// is where the dialog starts, `filters` its file-type choices, the first
// one selected.
using PictureChooser =
    std::function<std::filesystem::path(QWidget* pParent, const QString& folder, const QStringList& filters)>;
// Installs a chooser and gives back the one it replaces; an empty one
// restores the file dialog.
PictureChooser SetPictureChooser(PictureChooser chooser);

// The title of the file dialog.
inline const QString kOpenPictureTitle = QStringLiteral("Open Picture");

// The three ways to open a picture, in the program's messages.
inline constexpr const wchar_t* kHowToOpenPicture =
    L"To open a picture, name it on the command line (ortavel PICTURE), drop its file onto this window, or press "
    L"Ctrl+O (Open Picture in the window menu).";
