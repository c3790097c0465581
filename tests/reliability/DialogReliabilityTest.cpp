// The dialog under stress: Apply with every one of its allocations failing in
// turn, a thousand Applies in a row, and every kind of text typed into both
// combo boxes. The dialog must never crash, never lose what it showed, and
// keep its memory where it was after the first few Applies.
#include <unistd.h>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>
#include <fstream>
#include <new>
#include <string>

#include "AllocationFailure.h"
#include "ApplySteps.h"
#include "ColourTables.h"
#include "FailingAllocator.h"
#include "UiFixture.h"
#include "YCbCrConverter.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORTAVEL_UNDER_ASAN 1
// From the sanitizer's allocator interface (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace uitest;

namespace {
const QColor kPlaceholderGrey(100, 100, 100);

// Resident memory of this process, from /proc/self/statm.
std::size_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Heap bytes in use. Under AddressSanitizer resident memory also holds the
// quarantine of freed blocks (up to 256 MiB), so its own count is the measure.
std::size_t HeapBytesInUse()
{
#ifdef ORTAVEL_UNDER_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return ResidentBytes();
#endif
}

class DialogReliability : public DialogTest {
protected:
    void SetUp() override
    {
        std::ifstream bundled(ORTAVEL_BUNDLED_PICTURE, std::ios::binary);
        std::ofstream(m_folder.Path() / "fenwo.bmp", std::ios::binary) << bundled.rdbuf();
        Open();
        ASSERT_TRUE(m_pDlg->m_image.HasPixels()) << "the bundled picture did not load";
    }

    // Everything a user sees change: both panes, the three texts.
    struct Seen {
        QImage compressed, reconstructed;
        QString imageType, sampling, used;
        bool operator==(const Seen&) const = default;
    };
    Seen Look()
    {
        return {GrabClient(Item(IDC_COMPRESSED)), GrabClient(Item(IDC_RECONSTRUCTED)),
                Combo(IDC_IMAGE_TYPE)->currentText(), Combo(IDC_SAMPLING)->currentText(), UsedSampling()};
    }

    // The pane shows the record at (0, 20), the first stored row at the bottom.
    void ExpectPaneShows(int nId, const CBmpImage& expected)
    {
        const QImage shown = GrabClient(Item(nId));
        const int w = expected.m_infoHeader.biWidth, h = expected.m_infoHeader.biHeight;
        int mismatches = 0;
        for (int y = 0; y < std::min(h, shown.height() - 20); ++y) {
            for (int x = 0; x < std::min(w, shown.width()); ++x) {
                const std::uint8_t* p = expected.m_pPixels.get() + (static_cast<std::size_t>(h - 1 - y) * w + x) * 3;
                if (At(shown, x, 20 + y) != QColor(p[2], p[1], p[0])) ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0) << "pane " << nId;
    }

    void Compute(const CString& imageType, const CString& sampling, CBmpImage& compressed, CBmpImage& reconstructed)
    {
        ComputeExpected(m_pDlg->m_image, imageType, sampling, compressed, reconstructed);
    }
};

// Every allocation that Apply's own code makes, small or large, fails once
// in turn. Each time the command ends with one message that there was not
// enough memory and everything the user sees stays as it was, or the command
// gets through whole; std::bad_alloc never leaves it (in the program it
// would pass into Qt's event loop and end the program). Allocations inside
// Qt are left alone: Qt's widgets are not written to survive them.
TEST_F(DialogReliability, ApplySurvivesEachOfItsAllocationsFailing)
{
    Press("Y", "4:4:4");
    ASSERT_TRUE(m_messages.Texts().empty());
    Type("Cr", "4:2:0");
    const Seen before = Look();
    // The work runs where the failing allocations are counted.
    const ApplyOnCallingThread counted;
    int refused = 0, escaped = 0, nth = 0;
    failing_allocator::ExemptCallersIn("libQt6");
    const std::size_t runs = reliability::ForEachFailingAllocation(
        [&] {
            m_messages.Clear();
            m_pDlg->SendCommand(IDC_APPLY, BN_CLICKED);
            return true;
        },
        [&](bool threw, bool) {
            ++nth;
            Settle();
            if (threw) {
                ++escaped;
                ADD_FAILURE() << "std::bad_alloc left the Apply command when its allocation " << nth << " failed";
                return;
            }
            const Seen after = Look();
            if (m_messages.Texts().empty() && after.used == "4:2:0") return;  // got through regardless
            ++refused;
            ASSERT_EQ(m_messages.Texts().size(), 1u);
            EXPECT_NE(m_messages.Texts()[0].find(L"not enough memory"), CString::npos);
            EXPECT_TRUE(after == before) << "Apply changed what the dialog shows although it failed";
            EXPECT_EQ(m_pDlg->m_strUsedSampling, L"4:4:4");
        });
    failing_allocator::ExemptCallersIn(nullptr);
    std::printf("Apply: %zu allocations failed in turn: %d refused with the message, %d let std::bad_alloc out\n", runs,
                refused, escaped);
    EXPECT_GE(refused, 5);
    Settle();

    // The last run, with nothing failing, applied; and the dialog goes on.
    EXPECT_EQ(UsedSampling(), "4:2:0");
    Press("Cb", "4:1:1");
    CBmpImage compressed, reconstructed;
    Compute(L"Cb", L"4:1:1", compressed, reconstructed);
    ExpectPaneShows(IDC_COMPRESSED, compressed);
    ExpectPaneShows(IDC_RECONSTRUCTED, reconstructed);
    EXPECT_EQ(UsedSampling(), "4:1:1");
}

// A thousand Applies, cycling through the components and the schemes, leave
// the memory where it was after the first few, and the panes right.
TEST_F(DialogReliability, AThousandAppliesKeepMemoryFlatAndThePanesRight)
{
    const QString components[] = {"Y", "Cb", "Cr"};
    constexpr int kApplies = 1000, kWarmUp = 18;
    std::size_t warm = 0, warmResident = 0;
    int last = 0;
    for (int i = 0; i < kApplies; ++i) {
        Press(components[i % 3], QString::fromStdWString(CString(kSamplingSchemes[(i / 3) % 6].name)));
        if (i + 1 == kWarmUp) {
            warm = HeapBytesInUse();
            warmResident = ResidentBytes();
        }
        last = i;
    }
    const std::size_t end = HeapBytesInUse(), endResident = ResidentBytes();
    std::printf("resident memory after %d Applies: %.2f MiB, after %d: %.2f MiB (%+.2f MiB)\n", kWarmUp,
                warmResident / 1048576.0, kApplies, endResident / 1048576.0,
                (static_cast<double>(endResident) - static_cast<double>(warmResident)) / 1048576.0);
#ifdef ORTAVEL_UNDER_ASAN
    std::printf("heap in use after %d Applies: %.2f MiB, after %d: %.2f MiB\n", kWarmUp, warm / 1048576.0, kApplies,
                end / 1048576.0);
#endif
    EXPECT_LT(static_cast<double>(end), static_cast<double>(warm) + 4.0 * 1048576.0)
        << "memory grew by " << (static_cast<double>(end) - static_cast<double>(warm)) / 1048576.0 << " MiB";
    EXPECT_TRUE(m_messages.Texts().empty());

    const CString component = components[last % 3].toStdWString();
    const CString sampling(kSamplingSchemes[(last / 3) % 6].name);
    CBmpImage compressed, reconstructed;
    Compute(component, sampling, compressed, reconstructed);
    ExpectPaneShows(IDC_COMPRESSED, compressed);
    ExpectPaneShows(IDC_RECONSTRUCTED, reconstructed);
    EXPECT_EQ(UsedSampling(), QString::fromStdWString(sampling));
}

// Texts of every kind. In the sampling box anything but the six names, in
// the image type box anything but "Y", "Cb" and "Cr", is refused with a
// message that names it, and nothing changes.
TEST_F(DialogReliability, TypedTextsOfEveryKindNeverCrashAndBehave)
{
    const QString veryLong = QString(100000, QChar('4')) + ":2:0";
    const QString odd[] = {
        "",
        " ",
        "\t",
        veryLong,
        "4:2:0 ",
        " 4:2:0",
        "\t4:2:0",
        "4:2:0\n",
        "4:2:0\r\n",
        " 4:4:4 ",
        "4:2:0\u00a0",
        "４:２:０",
        "4\u22362\u22360",
        "4:2:0\u0301",
        "\u202e0:2:4",
        "4:2:0🙂",
        "🙂",
        "Ÿ",
        "Сb",
        "cb",
        "y",
        " Y",
        "Y ",
        "CR",
        QString(QChar(0)),
        "Cr" + QString(QChar(0)),
        "%s%n%d",
        "\"quoted\"",
        "שלום",
        "日本語",
        QString(QChar(0xD800)),
        QString(300, QChar(0x0301)),
    };

    Press("Cr", "4:2:2");
    const Seen refusedState = Look();
    for (const QString& typed : odd) {
        SCOPED_TRACE("sampling text of " + std::to_string(typed.size()) +
                     " characters: " + typed.left(20).toStdString());
        m_messages.Clear();
        Press("Y", typed);
        ASSERT_EQ(m_messages.Texts().size(), 1u);
        const std::wstring typedText = Combo(IDC_SAMPLING)->currentText().toStdWString();
        const CString& message = m_messages.Texts()[0];
        const bool whole = message.find(L"\"" + typedText + L"\"") != CString::npos;
        const bool byItsStart = message.find(L"\"" + typedText.substr(0, 16)) != CString::npos &&
                                message.find(L"\u2026\"") != CString::npos;
        EXPECT_TRUE(whole || (typedText.size() > 16 && byItsStart)) << "names the text, a long one by its start";
        EXPECT_LT(message.size(), 200u) << "a long text is shortened";
        Type("Cr", "4:2:2");
        EXPECT_TRUE(Look() == refusedState) << "a refused scheme changed what the dialog shows";
    }

    for (const QString& typed : odd) {
        if (typed == "Y" || typed == "Cb" || typed == "Cr") continue;
        SCOPED_TRACE("image type text of " + std::to_string(typed.size()) +
                     " characters: " + typed.left(20).toStdString());
        m_messages.Clear();
        Press(typed, "4:2:0");
        ASSERT_EQ(m_messages.Texts().size(), 1u);
        const CString& message = m_messages.Texts()[0];
        EXPECT_NE(message.find(L"is not an image component"), CString::npos);
        EXPECT_LT(message.size(), 200u) << "a long text is shortened";
        Type("Cr", "4:2:2");
        EXPECT_TRUE(Look() == refusedState) << "a refused component changed what the dialog shows";
    }
}

}  // namespace
