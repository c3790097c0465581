// The colour conversions the dialog offers: the core's named ones, each as it
// is without options, the classic one first.
#pragma once

#include <optional>

#include "Conversion.h"
#include "winsys/WinTypes.h"

// The conversion of a name of the drop-down list, if it is one.
std::optional<Conversion> FindConversion(const CString& strName);

// What the caption says of a conversion, or nothing for the classic one:
// "bt709 (limited range, triangle filter, left siting)".
CString ConversionCaption(const Conversion& conversion);
