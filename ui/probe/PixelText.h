// What a pixel of a pane stands for, in words: its position and values, the
// values before they were stored modulo 256, the block of pixels a chroma
// sample stands for. Plain functions of pictures, without any widget.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <string_view>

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
    int nHorzStep = 1;  // Plane, Reconstruction: picture columns and rows one chroma sample stands for
    int nVertStep = 1;
    QSize fullSize;        // Plane: size of the picture the plane was made from
    QString note;          // Placeholder: why there is no picture
    std::wstring scheme;   // Plane, Reconstruction: the sampling scheme applied
    PanePicture original;  // Plane, Reconstruction: the source picture
};

// A sample or a colour byte before it was stored modulo 256: the matrix
// result truncated toward zero, as the converter computes it.
struct ExactSamples {
    int y, cb, cr;
};
ExactSamples ExactForward(std::uint8_t b, std::uint8_t g, std::uint8_t r);
struct ExactBgr {
    int b, g, r;
};
ExactBgr ExactInverse(std::uint8_t y, std::uint8_t cb, std::uint8_t cr);

// The line that says which part of a picture is in view, or nothing when
// all of it is.
QString InViewText(QRect inView, QSize pictureSize);

// Lines that tell one pixel's position and values; the pixel lies in
// `picture`, the pane's picture.
QStringList DescribePixel(const PanePicture& picture, const PaneMeaning& meaning, QPoint pixel);

// What the "Compressed Image" pane shows after an Apply with these choices,
// for a source picture of `fullSize`.
PaneMeaning ComponentMeaning(std::wstring_view imageType, std::wstring_view scheme, QSize fullSize);
