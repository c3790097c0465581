/*
 * Walks the chunks of a PNG held in memory to judge whether it is sound, ends early or is damaged,
 * and rebuilds one cut short inside its image data as a complete file. CheckPng inflates the image
 * data as it goes, to count its bytes against what the header calls for. CompletePng runs that
 * check first and goes on only when the file ends early: it collects the data chunks, inflates
 * them once to count whole rows and again to recompress those rows, then adds filler rows and an
 * end chunk. Both paths share one header check, which the row arithmetic relies on.
 */
#include "PngCheck.h"

#include <zlib.h>

#include <algorithm>
#include <array>

namespace {

// Chunk types as Be32 reads them, the first letter in the top byte, so that a type is compared as
// one integer.
constexpr std::uint32_t kHeader = 0x49484452;   // "IHDR"
constexpr std::uint32_t kPalette = 0x504C5445;  // "PLTE"
constexpr std::uint32_t kData = 0x49444154;     // "IDAT"
constexpr std::uint32_t kEnd = 0x49454E44;      // "IEND"
// libpng's default limits, which Qt's reader keeps.
constexpr std::uint32_t kMaxSide = 1000000;
// The format's largest chunk length, 2^31 - 1. Refusing more also keeps the later casts of a
// length to 32 bits free of loss.
constexpr std::uint64_t kMaxChunk = 0x7FFFFFFF;

// Reads four bytes without a bounds check; the callers make sure they are there.
std::uint32_t Be32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

PngCheck Damaged(std::string what)
{
    return {PngCheck::Damaged, std::move(what)};
}

struct Header {
    std::uint32_t width = 0, height = 0;
    std::uint32_t depth = 0, colour = 0;
    bool interlaced = false;
};

// The bits of one pixel, or 0 for a combination libpng refuses.
std::uint32_t PixelBits(std::uint32_t depth, std::uint32_t colour)
{
    switch (colour) {
        case 0:  // grey
            return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 ? depth : 0;
        case 3:  // palette
            return depth == 1 || depth == 2 || depth == 4 || depth == 8 ? depth : 0;
        case 2:  // RGB
            return depth == 8 || depth == 16 ? 3 * depth : 0;
        case 4:  // grey and alpha
            return depth == 8 || depth == 16 ? 2 * depth : 0;
        case 6:  // RGBA
            return depth == 8 || depth == 16 ? 4 * depth : 0;
        default:
            return 0;
    }
}

// Fills `h` and gives the reason for a refusal, or an empty string when the header will do. The
// length test comes first because the fields are read up to byte 12.
std::string CheckHeader(const std::uint8_t* data, std::uint32_t length, Header& h)
{
    if (length != 13) return "its header chunk has " + std::to_string(length) + " bytes, not 13";
    h.width = Be32(data);
    h.height = Be32(data + 4);
    h.depth = data[8];
    h.colour = data[9];
    h.interlaced = data[12] == 1;
    // With zero sizes refused, a row is at least two bytes long and the bytes needed are never 0,
    // so CompletePng can divide by its stride.
    if (h.width == 0 || h.height == 0) return "its header gives a size of 0";
    if (h.width > kMaxSide || h.height > kMaxSide)
        return "its " + std::to_string(h.width) + " x " + std::to_string(h.height) +
               " pixels are more than the PNG decoder takes (" + std::to_string(kMaxSide) + " a side)";
    if (PixelBits(h.depth, h.colour) == 0) return "its header gives an unknown pixel layout";
    if (data[10] != 0 || data[11] != 0 || data[12] > 1)
        return "its header gives an unknown compression, filter or interlace";
    return {};
}

// The bytes the inflated data must hold: each row of each pass with its
// filter byte.
std::uint64_t RawBytes(const Header& h)
{
    const std::uint64_t bits = PixelBits(h.depth, h.colour);
    const auto rows = [&](std::uint64_t width, std::uint64_t height) {
        // Pixels are packed and each row is rounded up to whole bytes: 10 pixels of 1 bit take 1 +
        // (10 + 7) / 8 = 3 bytes. A pass without columns has no rows at all, so not even filter
        // bytes are counted for it.
        return width == 0 ? 0 : height * (1 + (width * bits + 7) / 8);
    };
    if (!h.interlaced) return rows(h.width, h.height);
    // Adam7: the passes start at these columns and rows and step by these.
    constexpr std::array<std::uint32_t, 7> x0{0, 4, 0, 2, 0, 1, 0}, dx{8, 8, 4, 4, 2, 2, 1};
    constexpr std::array<std::uint32_t, 7> y0{0, 0, 4, 0, 2, 0, 1}, dy{8, 8, 8, 4, 4, 2, 2};
    std::uint64_t total = 0;
    for (std::size_t p = 0; p < 7; ++p) {
        // Rounds up the columns left from the pass's start. At a width of 5 the second pass has (5
        // - 4 + 8 - 1) / 8 = 1 column; at 4 it has none, and the comparison keeps the unsigned
        // subtraction from wrapping.
        const std::uint64_t w = h.width > x0[p] ? (h.width - x0[p] + dx[p] - 1) / dx[p] : 0;
        const std::uint64_t n = h.height > y0[p] ? (h.height - y0[p] + dy[p] - 1) / dy[p] : 0;
        total += rows(w, n);
    }
    return total;
}

// Inflates the compressed data of the IDAT chunks, which follow one another,
// and counts what it gives, up to what the rows need (as libpng reads no
// further): a small file that would inflate to far more costs no time.
class Inflater {
public:
    Inflater() { m_ready = inflateInit(&m_stream) == Z_OK; }
    ~Inflater()
    {
        if (m_ready) inflateEnd(&m_stream);
    }
    // A copy would share the zlib state that the destructor frees.
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // False once the data is found damaged.
    bool Feed(const std::uint8_t* data, std::uint32_t length, std::uint64_t needed)
    {
        if (!m_ready) return false;
        m_stream.next_in = const_cast<Bytef*>(data);
        m_stream.avail_in = length;
        // The stream carries over from one call to the next, since a chunk may end anywhere in the
        // compressed data. Once `needed` is reached the rest of the input is left unread, so the
        // count can pass `needed` by less than one scratch buffer.
        while (m_stream.avail_in > 0 && !m_ended && m_out < needed) {
            m_stream.next_out = m_scratch.data();
            m_stream.avail_out = static_cast<uInt>(m_scratch.size());
            const int status = inflate(&m_stream, Z_NO_FLUSH);
            m_out += m_scratch.size() - m_stream.avail_out;
            if (status == Z_STREAM_END)
                m_ended = true;
            else if (status != Z_OK)
                return false;
        }
        return true;
    }
    std::uint64_t Out() const { return m_out; }

private:
    z_stream m_stream{};
    bool m_ready = false;
    bool m_ended = false;
    std::uint64_t m_out = 0;
    std::array<Bytef, 1 << 16> m_scratch{};
};

}  // namespace

// Expects the whole file, from its signature on; the eight signature bytes are skipped, not
// compared. The first problem met decides the result, and anything after the end chunk is not
// looked at.
PngCheck CheckPng(const std::uint8_t* data, std::size_t size)
{
    Header header;
    bool haveHeader = false, havePalette = false, haveData = false, dataEnded = false;
    Inflater inflater;
    for (std::uint64_t at = 8;;) {
        // Length, type and checksum take 12 bytes even in an empty chunk. Running out here or in a
        // body means the file was cut; because this test passed, the subtraction of 12 below
        // cannot wrap.
        if (size < at || size - at < 12) return {PngCheck::EndsEarly, {}};
        const std::uint64_t length = Be32(data + at);
        const std::uint32_t type = Be32(data + at + 4);
        if (length > kMaxChunk) return Damaged("a chunk claims " + std::to_string(length) + " bytes");
        if (size - at - 12 < length) return {PngCheck::EndsEarly, {}};
        const std::uint8_t* body = data + at + 8;
        // The checksum covers type and body but not the length. It is compared before the body is
        // interpreted, so a corrupt chunk is reported as such and not by some odd value in it.
        if (crc32(crc32(0, data + at + 4, 4), body, static_cast<uInt>(length)) != Be32(body + length))
            return Damaged("a chunk fails its checksum");
        // Bit 5 of the type's first letter, its lower case, marks a chunk that a decoder may skip:
        // "IDAT" begins with 0x49 and is critical, "tEXt" with 0x74 and is not.
        const bool critical = (type >> 24 & 0x20) == 0;
        if (!haveHeader && type != kHeader) return Damaged("it does not begin with its header chunk");
        if (type == kHeader) {
            if (haveHeader) return Damaged("it has two header chunks");
            if (std::string why = CheckHeader(body, static_cast<std::uint32_t>(length), header); !why.empty())
                return Damaged(why);
            haveHeader = true;
        } else if (type == kPalette) {
            if (length % 3 != 0 || length == 0 || length > 3 * 256) return Damaged("its palette is malformed");
            havePalette = true;
        } else if (type == kData) {
            if (dataEnded) return Damaged("its image data is split by other chunks");
            if (header.colour == 3 && !havePalette) return Damaged("its palette is missing");
            if (!inflater.Feed(body, static_cast<std::uint32_t>(length), RawBytes(header)))
                return Damaged("its image data is damaged");
            haveData = true;
        } else if (type == kEnd) {
            if (!haveData) return Damaged("it has no image data");
            // The end chunk is there, so the file was not cut: too few rows count as damage here,
            // not as an early end.
            if (inflater.Out() < RawBytes(header)) return Damaged("its image data is short of its rows");
            return {};
        } else if (critical) {
            return Damaged("it has a critical chunk of an unknown kind");
        }
        // Even a skippable chunk ends the run of data chunks; a data chunk after it is refused
        // above.
        if (haveData && type != kData) dataEnded = true;
        at += 12 + length;
    }
}

namespace {

// The data chunks of a file that ends inside its image data, the last one
// as far as the file goes.
struct DataChunks {
    Header header;
    std::size_t firstAt = 0;  // where the first data chunk starts
    // Pointers into the caller's bytes, valid only as long as those are.
    std::vector<std::pair<const std::uint8_t*, std::size_t>> bodies;
};

// Nothing when there is no usable header, no data chunk or an end chunk already, and for
// interlaced pictures, whose passes spread the rows so that a cut does not leave the top ones
// whole.
std::optional<DataChunks> FindDataChunks(const std::uint8_t* data, std::size_t size)
{
    DataChunks found;
    bool haveHeader = false;
    for (std::uint64_t at = 8; size > at && size - at >= 8;) {
        const std::uint64_t length = Be32(data + at);
        const std::uint32_t type = Be32(data + at + 4);
        const std::uint8_t* body = data + at + 8;
        const std::uint64_t held = std::min<std::uint64_t>(length, size - at - 8);
        if (type == kHeader) {
            // CheckHeader reads 13 bytes whatever the file holds, so a cut header must be caught
            // before the call.
            if (held < 13 || !CheckHeader(body, static_cast<std::uint32_t>(length), found.header).empty())
                return std::nullopt;
            haveHeader = true;
        } else if (type == kData) {
            if (found.bodies.empty()) found.firstAt = at;
            found.bodies.emplace_back(body, held);
        } else if (type == kEnd) {
            return std::nullopt;
        } else if (!found.bodies.empty()) {
            break;  // the image data is over
        }
        // A body that is whole but lacks its checksum is still used. The first comparison guards
        // the second against wrapping.
        if (held < length || size - at - 8 - length < 4) break;  // the file ends in this chunk
        at += 12 + length;
    }
    if (!haveHeader || found.bodies.empty() || found.header.interlaced) return std::nullopt;
    return found;
}

// Inflates the bodies of the data chunks, handing what comes out to `take`
// until it gives false, the data ends or is found damaged.
template <class Take>
void InflateData(const DataChunks& chunks, Take take)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return;
    std::vector<Bytef> scratch(1 << 16);
    bool going = true;
    for (const auto& [body, length] : chunks.bodies) {
        stream.next_in = const_cast<Bytef*>(body);
        stream.avail_in = static_cast<uInt>(length);
        while (going && stream.avail_in > 0) {
            stream.next_out = scratch.data();
            stream.avail_out = static_cast<uInt>(scratch.size());
            const int status = inflate(&stream, Z_NO_FLUSH);
            // `take` is called before the status is looked at, so that the last bytes, which come
            // with the end of the stream or an error, are handed over too.
            going = take(scratch.data(), scratch.size() - stream.avail_out) && status == Z_OK;
        }
    }
    inflateEnd(&stream);
}

// Compresses rows into data chunks of a file being made.
class DataWriter {
public:
    // Keeps a reference: the file must outlive the writer and already hold what goes before the
    // image data.
    explicit DataWriter(std::vector<std::uint8_t>& file) : m_file(file)
    {
        m_ready = deflateInit(&m_stream, Z_BEST_SPEED) == Z_OK;
    }
    ~DataWriter()
    {
        if (m_ready) deflateEnd(&m_stream);
    }
    DataWriter(const DataWriter&) = delete;
    DataWriter& operator=(const DataWriter&) = delete;

    // Each filled buffer becomes a chunk of its own, of up to 1 MiB. The loop runs on while the
    // output buffer comes back full, as deflate may then hold more; when it returns with room
    // left, it has taken all the input. Most short writes yield nothing yet.
    bool Write(const Bytef* bytes, std::size_t length, int flush = Z_NO_FLUSH)
    {
        if (!m_ready) return false;
        m_stream.next_in = const_cast<Bytef*>(bytes);
        m_stream.avail_in = static_cast<uInt>(length);
        int status = Z_OK;
        do {
            m_stream.next_out = m_chunk.data();
            m_stream.avail_out = static_cast<uInt>(m_chunk.size());
            status = deflate(&m_stream, flush);
            if (status == Z_STREAM_ERROR) return false;
            AppendChunk(kData, m_chunk.data(), m_chunk.size() - m_stream.avail_out);
        } while (m_stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
        return true;
    }
    bool Finish() { return Write(nullptr, 0, Z_FINISH); }

    void AppendChunk(std::uint32_t type, const std::uint8_t* body, std::size_t length)
    {
        // Deflate often gives no output for a row, which would otherwise leave an empty data chunk
        // each time.
        if (length == 0 && type == kData) return;
        const auto be32 = [this](std::uint32_t value) {
            for (int shift = 24; shift >= 0; shift -= 8) m_file.push_back(static_cast<std::uint8_t>(value >> shift));
        };
        be32(static_cast<std::uint32_t>(length));
        // The checksum starts at the type, after the length field, and runs over what was just
        // appended.
        const std::size_t typeAt = m_file.size();
        be32(type);
        m_file.insert(m_file.end(), body, body + length);
        be32(static_cast<std::uint32_t>(crc32(0, m_file.data() + typeAt, static_cast<uInt>(m_file.size() - typeAt))));
    }

private:
    std::vector<std::uint8_t>& m_file;
    z_stream m_stream{};
    bool m_ready = false;
    std::vector<Bytef> m_chunk = std::vector<Bytef>(1 << 20);
};

// A row that stands for one the file lacks: filter byte 0, then black, and
// opaque where the pixels have an alpha channel, so that the rows held alone
// tell whether the picture has transparent pixels.
std::vector<Bytef> MissingRow(const Header& h, std::uint64_t stride)
{
    std::vector<Bytef> row(stride, 0);
    const std::size_t sampleBytes = h.depth / 8;  // alpha comes with 8 or 16 bits only
    const std::size_t channels = h.colour == 6 ? 4 : h.colour == 4 ? 2 : 0;
    if (channels == 0) return row;
    // Starts at the first pixel's alpha, after the filter byte and the colour samples, and steps a
    // pixel at a time. RGBA of 8 bits sets bytes 4, 8, 12 and so on; of 16 bits, bytes 7 and 8,
    // then 15 and 16.
    for (std::size_t at = 1 + (channels - 1) * sampleBytes; at < stride; at += channels * sampleBytes)
        std::fill_n(row.begin() + static_cast<std::ptrdiff_t>(at), sampleBytes, Bytef{0xFF});
    return row;
}

}  // namespace

// Gives nothing for a sound or damaged file, or when the data chunks cannot be used or zlib fails.
std::optional<CompletedPng> CompletePng(const std::uint8_t* data, std::size_t size)
{
    if (CheckPng(data, size).kind != PngCheck::EndsEarly) return std::nullopt;
    const std::optional<DataChunks> chunks = FindDataChunks(data, size);
    if (!chunks) return std::nullopt;
    const Header& h = chunks->header;
    const std::uint64_t stride = 1 + (std::uint64_t{h.width} * PixelBits(h.depth, h.colour) + 7) / 8;
    const std::uint64_t all = stride * h.height;
    std::uint64_t inflated = 0;
    InflateData(*chunks, [&](const Bytef*, std::size_t length) {
        inflated += length;
        return inflated < all;
    });

    CompletedPng completed;
    completed.rows = h.height;
    // Only whole rows count. An RGB picture of 10 pixels a row at 8 bits has a stride of 31; 100
    // bytes inflated hold 3 rows, and the 7 bytes over are dropped.
    completed.heldRows = static_cast<std::int64_t>(std::min(inflated, all) / stride);
    std::vector<std::uint8_t>& file = completed.bytes;
    // Everything before the first data chunk, such as header and palette, is kept byte for byte.
    file.assign(data, data + chunks->firstAt);
    DataWriter writer(file);
    // The rows held, as they are; then rows of zeros with filter byte 0.
    std::uint64_t left = static_cast<std::uint64_t>(completed.heldRows) * stride;
    bool written = true;
    // Held rows keep their own filter bytes. That works because a filter refers back only to its
    // own row and the one above, and those are unchanged.
    InflateData(*chunks, [&](const Bytef* bytes, std::size_t length) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(length, left));
        written = written && writer.Write(bytes, take);
        left -= take;
        return written && left > 0;
    });
    const std::vector<Bytef> row = MissingRow(h, stride);
    for (std::int64_t missing = completed.rows - completed.heldRows; written && missing > 0; --missing)
        written = writer.Write(row.data(), row.size());
    // `left` stays above 0 when the second pass gives less than the first counted. Finish must
    // come before the end chunk, as it writes out what deflate still holds.
    if (!written || left > 0 || !writer.Finish()) return std::nullopt;
    writer.AppendChunk(kEnd, nullptr, 0);
    return completed;
}
