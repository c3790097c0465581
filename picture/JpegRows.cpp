#include "JpegRows.h"

// jpeglib.h needs the standard types before it.
#include <csetjmp>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

namespace {

// libjpeg's error manager with a way back out, and the row where the data
// first ran out or went wrong.
struct Counting {
    jpeg_error_mgr manager{};
    std::jmp_buf back{};
    std::optional<JDIMENSION> rowsHeld;
};

[[noreturn]] void LeaveOnError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<Counting*>(cinfo->err)->back, 1);
}

// Warnings only, and only those that mean the data is over: the rows given
// out before stay, the rest would be libjpeg's grey.
void NoteEndOfData(j_common_ptr cinfo, int level)
{
    auto* counting = reinterpret_cast<Counting*>(cinfo->err);
    if (level >= 0 || counting->rowsHeld || !cinfo->is_decompressor) return;
    const int code = cinfo->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE)
        counting->rowsHeld = reinterpret_cast<j_decompress_ptr>(cinfo)->output_scanline;
}

}  // namespace

std::optional<std::int64_t> JpegRowsHeld(const std::uint8_t* data, std::size_t size)
{
    jpeg_decompress_struct cinfo{};
    Counting counting;
    cinfo.err = jpeg_std_error(&counting.manager);
    counting.manager.error_exit = LeaveOnError;
    counting.manager.emit_message = NoteEndOfData;
    if (setjmp(counting.back) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return std::nullopt;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || jpeg_has_multiple_scans(&cinfo)) {
        jpeg_destroy_decompress(&cinfo);
        return std::nullopt;
    }
    // Plain and quick: no upsampling that reads the next rows ahead, grey
    // rows where the colours would be.
    cinfo.do_fancy_upsampling = FALSE;
    cinfo.dct_method = JDCT_IFAST;
    if (cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_GRAYSCALE)
        cinfo.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&cinfo);
    // libjpeg's own memory, which goes with the decompressor on either path.
    JSAMPARRAY row =
        (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                   cinfo.output_width * static_cast<JDIMENSION>(cinfo.output_components), 1);
    while (cinfo.output_scanline < cinfo.output_height && !counting.rowsHeld) jpeg_read_scanlines(&cinfo, row, 1);
    const std::int64_t held = counting.rowsHeld.value_or(cinfo.output_height);
    jpeg_destroy_decompress(&cinfo);
    return held;
}
