// Reading the picture a command works on: a bitmap the core's reader accepts
// goes through it, exactly as in the dialog; anything else Qt can decode is
// turned into the same packed BGR layout, bottom row first.
#pragma once

#include <string>

#include "BmpImage.h"
#include "Result.h"

// Fills `picture` from the file, or gives why it cannot (the text to show the
// user) and leaves `picture` as it was.
Result<void> LoadInputPicture(const std::string& path, CBmpImage& picture);
