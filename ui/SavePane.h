// Saving what a pane shows: its whole picture at its own size (a subsampled
// plane at the plane's), byte for byte, as PNG or BMP by the file name's
// extension, written through the same safe output as the command line's, so
// that a failure never leaves a partial file behind.
#pragma once

#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>

#include "Result.h"
#include "pane/PanePicture.h"
#include "probe/PixelText.h"

class QWidget;

// Gives the chosen file, or an empty path when the user cancelled.
// `suggested` is the file the dialog starts with, `filters` its file-type
// choices, the first one selected.
using SaveNameChooser =
    std::function<std::filesystem::path(QWidget* pParent, const QString& suggested, const QStringList& filters)>;
// Installs a chooser and gives back the one it replaces; an empty one
// restores the file dialog.
SaveNameChooser SetSaveNameChooser(SaveNameChooser chooser);
// Asks through the installed chooser, or the file dialog.
std::filesystem::path ChooseSaveName(QWidget* pParent, const QString& suggested);

// The title of the file dialog.
inline const QString kSavePaneTitle = QStringLiteral("Save Pane As");

// The name a pane's picture is offered under, from the source picture's
// file and what the pane stands for: "fenwo.png" for the source,
// "fenwo-cr-420.png" for a Cr plane at 4:2:0, "fenwo-rebuilt-420-jpeg.png"
// for a reconstruction under the jpeg conversion.
std::filesystem::path SuggestedPaneName(const std::filesystem::path& picture, const PaneMeaning& meaning);

// The file to write for a chosen name: as it is with ".png" or ".bmp" (any
// case), with ".png" added when it has no extension; any other extension is
// refused, with a message that says what to use.
Result<std::filesystem::path> PaneFileFor(const std::filesystem::path& chosen);

// Encodes the picture in the format of the file's extension and writes it
// whole, or says why it could not. Throws std::bad_alloc when memory runs
// out.
Result<void> SavePanePicture(const PanePicture& picture, const std::filesystem::path& file);
