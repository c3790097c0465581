// What a pixel of a pane stands for, in words: its position and values, the
// values before they were made to fit a byte (wrapped by the classic
// conversion, clamped by the others), the block of pixels a chroma sample
// stands for. Plain functions of pictures, without any widget; the values
// are the core's own, worked out from the source picture.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <string_view>

#include "ColourTables.h"
#include "Conversion.h"
#include "pane/PanePicture.h"

// What a pane's picture stands for, so that its pixels can be told in words.
struct PaneMeaning {
    enum class Kind {
        Nothing,         // nothing to explain
        Picture,         // a B, G, R picture: the source
        Reconstruction,  // a rebuilt B, G, R picture, compared with `original`
        Plane,           // one component as grey samples
        Placeholder,     // a grey placeholder: there is no picture
    };
    Kind kind = Kind::Nothing;
    QString component;  // Plane: "Y", "Cb" or "Cr"
    int nHorzStep = 1;  // Plane: picture columns and rows one sample stands for
    int nVertStep = 1;
    QString note;             // Placeholder: why there is no picture
    SamplingScheme scheme{};  // Plane, Reconstruction: the scheme applied
    Conversion conversion{};  // Plane, Reconstruction: the conversion applied
    PanePicture original;     // Plane, Reconstruction: the source picture
};

// The line that says which part of a picture is in view, or nothing when
// all of it is.
QString InViewText(QRect inView, QSize pictureSize);

// Lines that tell one pixel's position and values; the pixel lies in
// `picture`, the pane's picture.
QStringList DescribePixel(const PanePicture& picture, const PaneMeaning& meaning, QPoint pixel);

// What the "Compressed Image" pane shows after an Apply with these choices
// of a source picture: the Y plane at full size, or a subsampled chroma plane.
PaneMeaning ComponentMeaning(std::wstring_view imageType, const SamplingScheme& scheme, const Conversion& conversion,
                             const PanePicture& original);
// What the "Re-Constructed Image" pane shows after that Apply.
PaneMeaning ReconstructionMeaning(const SamplingScheme& scheme, const Conversion& conversion,
                                  const PanePicture& original);
