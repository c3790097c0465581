#include "InputPicture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "Report.h"
#include "Text.h"

namespace {

// Pictures whose packed pixels pass this are refused by the core reader too.
constexpr std::int64_t kMaxPixelBytes = std::numeric_limits<std::int32_t>::max();

// Collects what the core reports while it lives, so that a message is shown
// only when no other reader could take the file.
class CollectedMessages {
public:
    CollectedMessages() : m_previous(SetReportHandler([this](const std::wstring& m) { m_messages.push_back(m); })) {}
    ~CollectedMessages() { SetReportHandler(std::move(m_previous)); }
    CollectedMessages(const CollectedMessages&) = delete;
    CollectedMessages& operator=(const CollectedMessages&) = delete;

    std::string Text() const
    {
        std::string text;
        for (const std::wstring& m : m_messages) text += (text.empty() ? "" : "\n") + NarrowToUtf8(m);
        return text;
    }

private:
    std::vector<std::wstring> m_messages;
    ReportHandler m_previous;
};

struct QtDecoding {
    bool recognised = false;  // some reader of Qt's knows the bytes
    std::string problem;      // why they could not be used; empty on success
};

// Decodes the file's bytes with Qt's readers.
QtDecoding DecodeWithQt(const std::string& path, CBmpImage& picture)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return {true, "cannot read \"" + path + "\": " + std::strerror(errno)};

    QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);  // the format is told by the content
    if (!reader.canRead()) return {};
    const QSize size = reader.size();
    if (size.isValid() && std::int64_t{size.width()} * size.height() * 3 > kMaxPixelBytes)
        return {true, "cannot read \"" + path + "\": its picture of " + std::to_string(size.width()) + " x " +
                          std::to_string(size.height()) + " pixels is too large (more than 2147483647 bytes)."};
    // The reader's own cap (256 MB) is below what the core takes; the size
    // was checked above.
    reader.setAllocationLimit(0);
    const QImage decoded = reader.read();
    if (decoded.isNull()) return {};
    const std::int64_t pixelBytes = std::int64_t{decoded.width()} * decoded.height() * 3;
    if (pixelBytes > kMaxPixelBytes) return {true, "cannot read \"" + path + "\": its picture is too large."};

    // Alpha is dropped: the colour channels are kept as stored.
    const QImage rgb = decoded.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull()) throw std::bad_alloc();
    const std::int32_t width = rgb.width();
    const std::int32_t height = rgb.height();
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(pixelBytes));
    for (std::int32_t y = 0; y < height; ++y) {
        const uchar* source = rgb.constScanLine(height - 1 - y);  // bottom row first
        std::uint8_t* target = bgr.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
        for (std::int32_t x = 0; x < width; ++x) {
            target[x * 3 + 0] = source[x * 3 + 2];
            target[x * 3 + 1] = source[x * 3 + 1];
            target[x * 3 + 2] = source[x * 3 + 0];
        }
    }
    picture.SetPixels(bgr.data(), &width, &height);
    return {true, {}};
}

}  // namespace

std::string LoadInputPicture(const std::string& path, CBmpImage& picture)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return "cannot read \"" + path + "\": it is a folder.";
    char signature[2] = {};
    {
        std::ifstream probe(path, std::ios::binary);
        if (!probe) return "cannot open \"" + path + "\": " + std::strerror(errno);
        probe.read(signature, 2);
    }
    const bool looksLikeBitmap = signature[0] == 'B' && signature[1] == 'M';

    CollectedMessages coreMessages;
    if (looksLikeBitmap && picture.Load(path)) return {};

    CBmpImage decoded;
    const QtDecoding qt = DecodeWithQt(path, decoded);
    if (qt.recognised && qt.problem.empty()) {
        picture.swap(decoded);
        return {};
    }
    if (qt.recognised) return qt.problem;
    if (looksLikeBitmap) return coreMessages.Text();
    return "cannot read \"" + path + "\": it is not a picture that ortavel-cli can read.";
}
