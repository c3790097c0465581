// Apply when memory runs out at any of its allocations: the command ends,
// one message says so, and the dialog keeps its pictures and texts.
#include <QComboBox>
#include <QLineEdit>

#include "FailingAllocator.h"
#include "UiFixture.h"

using namespace uitest;

TEST(ApplyOutOfMemory, EndsTheCommandAndKeepsThePicturesAndTexts)
{
    ScratchFolder folder;
    MessageBoxes messages;
    const ApplyOnCallingThread counted;
    folder.WritePicture("fenwo.bmp", MakePicture(64, 48));
    COrtavelDlg dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.ShowWindow(true);
    Settle();
    auto combo = [&](int nId) { return qobject_cast<QComboBox*>(dlg.GetDlgItem(nId)->GetWidget()); };
    auto shown = [&](int nId) { return GrabClient(dlg.GetDlgItem(nId)); };
    auto used = [&] { return qobject_cast<QLineEdit*>(dlg.GetDlgItem(IDC_USED_SAMPLING)->GetWidget())->text(); };
    auto apply = [&](const char* imageType, const char* sampling) {
        combo(IDC_IMAGE_TYPE)->setEditText(imageType);
        combo(IDC_SAMPLING)->setEditText(sampling);
        dlg.SendCommand(IDC_APPLY, BN_CLICKED);
        Settle();
    };
    apply("Y", "4:4:4");
    const QImage compressed = shown(IDC_COMPRESSED), reconstructed = shown(IDC_RECONSTRUCTED);

    // Fail the first, then the second, ... large allocation until the
    // command gets through. Only the buffers of pictures are that large.
    std::size_t nth = 1;
    for (; nth < 50; ++nth) {
        SCOPED_TRACE(nth);
        messages.Clear();
        std::size_t failures = 0;
        {
            failing_allocator::ScopedFailure failure(nth, 2000);
            combo(IDC_IMAGE_TYPE)->setEditText("Cr");
            combo(IDC_SAMPLING)->setEditText("4:2:0");
            dlg.SendCommand(IDC_APPLY, BN_CLICKED);
            failures = failing_allocator::Failures();
        }
        Settle();
        if (failures == 0) break;
        ASSERT_EQ(messages.Texts().size(), 1u);
        EXPECT_NE(messages.Texts()[0].find(L"not enough memory"), CString::npos);
        EXPECT_EQ(used(), "4:4:4");
        EXPECT_EQ(shown(IDC_COMPRESSED), compressed);
        EXPECT_EQ(shown(IDC_RECONSTRUCTED), reconstructed);
    }
    EXPECT_GT(nth, 3u) << "the command allocates several pictures";
    EXPECT_TRUE(messages.Texts().empty());
    EXPECT_EQ(used(), "4:2:0");
    EXPECT_NE(shown(IDC_COMPRESSED), compressed);

    // And the dialog goes on working.
    apply("Y", "4:4:4");
    EXPECT_EQ(shown(IDC_COMPRESSED), compressed);
    EXPECT_EQ(shown(IDC_RECONSTRUCTED), reconstructed);
}
