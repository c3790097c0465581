/*
 * Takes a pane's picture from a suggested name to a file on disk. SuggestedPaneName makes the
 * name, ChooseSaveName has the user settle it, PaneFileFor checks or completes its extension, and
 * SavePanePicture encodes and writes; a caller goes through them in this order and stops at an
 * empty path or a failure. One table of formats feeds both the dialog's filters and the extension
 * check, so the two agree. What stays between calls is the installed chooser.
 */
#include "SavePane.h"

#include <QFileDialog>
#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

#include "ConversionNames.h"
#include "Picture.h"
#include "SaveFile.h"

namespace {

struct SaveFormat {
    const char* extension;  // without the dot, lower case
    const char* filter;     // the file dialog's choice
};
// The first entry is the dialog's initial choice. An entry added here is offered and accepted at
// once, so EncodePicture has to know its extension.
constexpr SaveFormat kSaveFormats[] = {
    {"png", "PNG picture (*.png)"},
    {"bmp", "Bitmap (*.bmp)"},
};

SaveNameChooser& CurrentChooser()
{
    static SaveNameChooser chooser;
    return chooser;
}

QStringList Filters()
{
    QStringList filters;
    for (const SaveFormat& format : kSaveFormats) filters << QString::fromLatin1(format.filter);
    return filters;
}

// The file dialog; a name typed without an extension gets that of the
// file type chosen in it.
std::filesystem::path ChooseWithFileDialog(QWidget* pParent, const QString& suggested, const QStringList& filters)
{
    QString selected;
    // With "Bitmap (*.bmp)" selected, "view" becomes "view.bmp", while "view.png" keeps its own
    // extension.
    QString file =
        QFileDialog::getSaveFileName(pParent, kSavePaneTitle, suggested, filters.join(QStringLiteral(";;")), &selected);
    if (file.isEmpty()) return {};
    for (const SaveFormat& format : kSaveFormats)
        if (selected == QString::fromLatin1(format.filter) && QFileInfo(file).suffix().isEmpty())
            file += QLatin1Char('.') + QString::fromLatin1(format.extension);
    return std::filesystem::path(file.toStdU16String());
}

std::string Lower(std::string text)
{
    // tolower is undefined for negative values, which a plain char can hold, hence the unsigned
    // parameter.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "4:2:0" as "420".
std::string SchemeDigits(const SamplingScheme& scheme)
{
    // Scheme names must stay plain ASCII, as each character is cut down to a char.
    std::string digits;
    for (const wchar_t c : scheme.name)
        if (c != L':') digits += static_cast<char>(c);
    return digits;
}

// "-jpeg" for a conversion other than the classic one.
std::string ConversionPart(const Conversion& conversion)
{
    if (conversion.IsClassic()) return {};
    const std::optional<ConversionWords> words = WordsOf(conversion);
    return words ? "-" + std::string(words->name) : std::string();
}

}  // namespace

SaveNameChooser SetSaveNameChooser(SaveNameChooser chooser)
{
    return std::exchange(CurrentChooser(), std::move(chooser));
}

std::filesystem::path ChooseSaveName(QWidget* pParent, const QString& suggested)
{
    const SaveNameChooser& chooser = CurrentChooser();
    return chooser ? chooser(pParent, suggested, Filters()) : ChooseWithFileDialog(pParent, suggested, Filters());
}

std::filesystem::path SuggestedPaneName(const std::filesystem::path& picture, const PaneMeaning& meaning)
{
    std::string name = picture.stem().string();
    if (name.empty()) name = "picture";
    switch (meaning.kind) {
        case PaneMeaning::Kind::Plane:
            name += "-" + Lower(meaning.component.toStdString());
            // The Y plane is the same under every scheme.
            if (meaning.component != QStringLiteral("Y")) name += "-" + SchemeDigits(meaning.scheme);
            name += ConversionPart(meaning.conversion);
            break;
        case PaneMeaning::Kind::Reconstruction:
            name += "-rebuilt-" + SchemeDigits(meaning.scheme) + ConversionPart(meaning.conversion);
            break;
        case PaneMeaning::Kind::Nothing:
        case PaneMeaning::Kind::Picture:
        case PaneMeaning::Kind::Placeholder:
            break;
    }
    // The ending is appended, not set with replace_extension, which would turn the stem "trip.2"
    // into "trip.png".
    return picture.parent_path() / (name + ".png");
}

Result<std::filesystem::path> PaneFileFor(const std::filesystem::path& chosen)
{
    const std::string extension = Lower(chosen.extension().string());
    // A cancelled choice has to be ruled out before: an empty path has no extension and would come
    // back as ".png". A bare final dot counts as an extension and is refused.
    if (extension.empty()) return std::filesystem::path(chosen).concat(".png");
    for (const SaveFormat& format : kSaveFormats)
        if (extension == std::string(".") + format.extension) return chosen;
    return Failure("\"" + chosen.filename().string() +
                   "\" names neither a PNG nor a BMP file; end the name in .png or .bmp.");
}

Result<void> SavePanePicture(const PanePicture& picture, const std::filesystem::path& file)
{
    // The whole file is built in memory first, so a failed encoding touches nothing on disk.
    Result<std::vector<std::uint8_t>> bytes =
        EncodePicture(picture.Pixels(), picture.Width(), picture.Height(), file.extension().string());
    if (!bytes) return Failure("cannot write " + file.string() + ": " + bytes.error());
    return SaveFileAtomically(file, std::move(*bytes));
}
