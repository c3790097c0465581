// Opening a picture when memory runs out at any of its allocations: one
// message says so, and the dialog keeps its picture, its panes and caption.
#include <QDialog>

#include "FailingAllocator.h"
#include "Picture.h"
#include "UiFixture.h"

using namespace uitest;

TEST(OpenOutOfMemory, KeepsThePictureThePanesAndTheCaption)
{
    ScratchFolder folder;
    MessageBoxes messages;
    const ApplyOnCallingThread counted;
    folder.WritePicture("fenwo.bmp", MakeColourfulPicture(64, 48));
    const Picture other = MakeColourfulPicture(50, 40);
    const std::filesystem::path file = folder.Path() / "other.png";
    ASSERT_TRUE(ToQImage(other.bgr.data(), other.width, other.height).save(QString::fromStdString(file.string())));
    COrtavelDlg dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.ShowWindow(true);
    Settle();
    // After an Apply, opening applies again: its allocations count too.
    qobject_cast<QComboBox*>(dlg.GetDlgItem(IDC_IMAGE_TYPE)->GetWidget())->setEditText("Cb");
    dlg.SendCommand(IDC_APPLY, BN_CLICKED);
    Settle();
    auto panes = [&] {
        std::vector<QImage> shown;
        for (int nId : {IDC_ORIGINAL_TOP, IDC_COMPRESSED, IDC_ORIGINAL_BOTTOM, IDC_RECONSTRUCTED})
            shown.push_back(GrabClient(dlg.GetDlgItem(nId)));
        return shown;
    };
    const auto before = panes();

    // Fail the first, then the second, ... large allocation until the
    // picture opens. Only the buffers of pictures are that large.
    std::size_t nth = 1;
    for (; nth < 60; ++nth) {
        SCOPED_TRACE(nth);
        messages.Clear();
        std::size_t failures = 0;
        bool opened = false;
        {
            failing_allocator::ScopedFailure failure(nth, 2000);
            opened = dlg.OpenPicture(file);
            failures = failing_allocator::Failures();
        }
        Settle();
        if (failures == 0) {
            EXPECT_TRUE(opened);
            break;
        }
        EXPECT_FALSE(opened);
        ASSERT_EQ(messages.Texts().size(), 1u);
        EXPECT_NE(messages.Texts()[0].find(L"not enough memory"), CString::npos);
        EXPECT_TRUE(panes() == before);
        EXPECT_EQ(dlg.GetDialogWindow()->windowTitle(), "Ortavel");
        EXPECT_EQ(dlg.m_image.m_infoHeader.biWidth, 64);
    }
    EXPECT_GT(nth, 3u) << "reading and applying allocate several pictures";
    EXPECT_TRUE(messages.Texts().empty());
    EXPECT_EQ(dlg.GetDialogWindow()->windowTitle(), "other.png - Ortavel");
    EXPECT_TRUE(panes() != before);
}
