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

#include "OutputFormats.h"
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

    // The core words its refusals for the dialog ("Cannot show ..."); the
    // tool says "cannot read", as in its other messages.
    std::string Text() const
    {
        static constexpr std::string_view kDialogWording = "Cannot show ";
        std::string text;
        for (const std::wstring& m : m_messages) {
            std::string line = NarrowToUtf8(m);
            if (line.starts_with(kDialogWording)) line.replace(0, kDialogWording.size(), "cannot read ");
            text += (text.empty() ? "" : "\n") + line;
        }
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

    const std::vector<std::uint8_t> bgr = QImageToBgr(decoded);
    if (bgr.empty()) throw std::bad_alloc();
    const std::int32_t width = decoded.width();
    const std::int32_t height = decoded.height();
    picture.SetPixels(bgr.data(), &width, &height);
    return {true, {}};
}

}  // namespace

Result<void> LoadInputPicture(const std::string& path, CBmpImage& picture)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return Failure("cannot read \"" + path + "\": it is a folder.");
    char signature[2] = {};
    {
        std::ifstream probe(path, std::ios::binary);
        if (!probe) return Failure("cannot open \"" + path + "\": " + std::strerror(errno));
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
    if (qt.recognised) return Failure(qt.problem);
    if (looksLikeBitmap) return Failure(coreMessages.Text());
    return Failure("cannot read \"" + path + "\": it is not a picture that ortavel-cli can read.");
}
