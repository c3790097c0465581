/*
 * Runs one file through the resolve, stage and commit steps of OutputFiles. Bitmaps are encoded in
 * memory before that, so a picture that cannot be encoded leaves the target untouched.
 */
#include "SaveFile.h"

#include "BmpWriter.h"
#include "OutputFiles.h"

Result<void> SaveFileAtomically(const std::filesystem::path& file, std::vector<std::uint8_t> bytes)
{
    const Result<OutputTarget> target = ResolveOutput(file.string());
    if (!target) return Failure(target.error());
    OutputFiles output;
    // Returning early destroys `output` uncommitted, which removes whatever was staged.
    if (Result<void> staged = output.Stage(*target, std::move(bytes)); !staged) return staged;
    return output.Commit();
}

Result<void> SaveBmp24(const std::filesystem::path& file, const std::uint8_t* pixels, std::int32_t width,
                       std::int32_t height)
{
    Result<std::vector<std::uint8_t>> bytes = EncodeBmp24(pixels, width, height);
    if (!bytes) return Failure("cannot write " + file.string() + ": " + bytes.error());
    return SaveFileAtomically(file, std::move(*bytes));
}
