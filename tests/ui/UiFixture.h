// Helpers for the dialog tests: a scratch folder that becomes the current
// directory (where the program looks for "fenwo.bmp"), recorders for message
// boxes and modal dialogs, test pictures, and grabs of what a pane shows.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "App.h"
#include "ApplySteps.h"
#include "BmpFixture.h"
#include "Dialog.h"
#include "MessageBoxes.h"
#include "OrtavelDlg.h"
#include "Resource.h"
#include "SaveFile.h"
#include "Wnd.h"
#include "YCbCrConverter.h"
#include "pane/PicturePane.h"

namespace uitest {

// A packed BGR picture whose pixels all differ: blue = x, green = y (first
// stored row 0), red = a seed.
struct Picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> bgr;

    QColor Stored(int x, int row) const
    {
        const std::size_t i = (static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + x) * 3;
        return QColor(bgr[i + 2], bgr[i + 1], bgr[i]);
    }
    // As seen on screen: the first stored row is the bottom one.
    QColor Seen(int x, int y) const { return Stored(x, height - 1 - y); }
};

inline Picture MakePicture(std::int32_t width, std::int32_t height, std::uint8_t seed = 77)
{
    Picture picture{width, height, {}};
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) {
            picture.bgr.push_back(static_cast<std::uint8_t>(x * 5 + row));
            picture.bgr.push_back(static_cast<std::uint8_t>(row * 3 + x / 64));
            picture.bgr.push_back(static_cast<std::uint8_t>(seed + x / 32 + row / 32));
        }
    }
    return picture;
}

// Colours that vary in every channel from pixel to pixel, so each scheme
// loses something different.
inline Picture MakeColourfulPicture(std::int32_t width, std::int32_t height)
{
    Picture picture{width, height, {}};
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) {
            picture.bgr.push_back(static_cast<std::uint8_t>(x * 37 + row * 11));
            picture.bgr.push_back(static_cast<std::uint8_t>((x * 13) ^ (row * 29)));
            picture.bgr.push_back(static_cast<std::uint8_t>(x * row * 7 + 50));
        }
    }
    return picture;
}

// What the core makes of a source picture for these choices; an image type
// it does not know leaves `compressed` as it was.
inline void ComputeExpected(const CBmpImage& source, const CString& imageType, const CString& sampling,
                            CBmpImage& compressed, CBmpImage& reconstructed,
                            const Conversion& conversion = kClassicConversion)
{
    CYCbCrConverter converter;
    ASSERT_TRUE(converter.Convert(source.m_pPixels.get(), source.m_infoHeader.biWidth, source.m_infoHeader.biHeight,
                                  sampling, conversion));
    ShowComponent(converter, imageType, compressed);
    ShowReconstruction(converter, reconstructed);
}

// Runs the test inside a fresh scratch folder and restores the old one.
class ScratchFolder {
public:
    ScratchFolder() : m_previous(std::filesystem::current_path()) { std::filesystem::current_path(m_dir.Path()); }
    ~ScratchFolder() { std::filesystem::current_path(m_previous); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    void WritePicture(const std::string& name, const Picture& picture) const
    {
        const Result<void> saved = SaveBmp24(m_dir.Path() / name, picture.bgr.data(), picture.width, picture.height);
        ASSERT_TRUE(saved) << saved.error();
    }
    const std::filesystem::path& Path() const { return m_dir.Path(); }

private:
    fixture::TempDir m_dir;
    std::filesystem::path m_previous;
};

// Message boxes are recorded, not shown, while it lives; the core's messages
// go through them as in the program.
class MessageBoxes {
public:
    MessageBoxes()
        : m_previous(SetMessageBoxHandler([this](const CString& text) {
              m_texts.push_back(text);
              return static_cast<int>(IDOK);
          }))
    {
        ReportThroughMessageBoxes();
    }
    ~MessageBoxes()
    {
        SetMessageBoxHandler(std::move(m_previous));
        SetReportHandler({});
    }
    MessageBoxes(const MessageBoxes&) = delete;
    MessageBoxes& operator=(const MessageBoxes&) = delete;

    const std::vector<CString>& Texts() const { return m_texts; }
    void Clear() { m_texts.clear(); }

private:
    std::vector<CString> m_texts;
    MessageBoxHandler m_previous;
};

// A message's first line, without the line break.
inline CString FirstLine(const CString& text)
{
    return text.substr(0, text.find(L'\n'));
}

// Modal dialogs are recorded instead of run while it lives. The recorder may
// look at the created dialog before it "closes" with IDOK.
class ModalDialogs {
public:
    using Inspector = std::function<void(CDialogEx&)>;
    explicit ModalDialogs(Inspector inspect = {})
        : m_inspect(std::move(inspect)), m_previous(SetModalLoopHook([this](CDialogEx& dialog) {
              m_templates.push_back(dialog.GetTemplateId());
              if (m_inspect) m_inspect(dialog);
              return INT_PTR{IDOK};
          }))
    {
    }
    ~ModalDialogs() { SetModalLoopHook(std::move(m_previous)); }
    ModalDialogs(const ModalDialogs&) = delete;
    ModalDialogs& operator=(const ModalDialogs&) = delete;

    const std::vector<UINT>& Templates() const { return m_templates; }

private:
    std::vector<UINT> m_templates;
    Inspector m_inspect;
    ModalLoopHook m_previous;
};

// Lets queued events and repaints happen.
inline void Settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
    }
}

// While it lives, the work of an Apply runs on the calling thread, where a
// failing allocator counts its allocations.
class ApplyOnCallingThread {
public:
    ApplyOnCallingThread() { WorkerThread::SetWorkOnCallingThread(true); }
    ~ApplyOnCallingThread() { WorkerThread::SetWorkOnCallingThread(false); }
    ApplyOnCallingThread(const ApplyOnCallingThread&) = delete;
    ApplyOnCallingThread& operator=(const ApplyOnCallingThread&) = delete;
};

// Waits until the work of the dialog's Apply has ended and its result shows.
inline bool WaitForApply(const COrtavelDlg& dlg)
{
    const bool ended = QTest::qWaitFor([&] { return !dlg.ApplyRunning(); }, 20000);
    Settle();
    return ended;
}

// What the client area of a control shows, in device pixels.
inline QImage GrabClient(CWnd* pWnd)
{
    QWidget* widget = pWnd->GetWidget();
    return widget->grab(widget->contentsRect()).toImage().convertToFormat(QImage::Format_RGB32);
}

// Where a pane shows its picture in a grab of its client area (GrabClient).
inline PicturePane::Placement ClientPlacement(const PicturePane& pane)
{
    const QPoint client = pane.contentsRect().topLeft();
    const qreal dpr = pane.devicePixelRatioF();
    return pane.PlacementOn(QTransform::fromTranslate(-client.x(), -client.y()) * QTransform::fromScale(dpr, dpr));
}

// The middle of a picture pixel that a pane shows, in the logical
// coordinates of its window, with the fractions a pointer has there.
inline QPointF WindowPosOf(const PicturePane& pane, QPoint pixel)
{
    const PicturePane::Placement at = pane.WindowPlacement();
    const QPointF device =
        QPointF(at.start + (pixel - at.view.offset) * at.view.scale) + QPointF(at.view.scale, at.view.scale) / 2.0;
    return device / pane.window()->devicePixelRatioF();
}

// Pointer events as a mouse over a device pixel gives them: at the logical
// position of that pixel, with its fraction.
inline void SendMouse(QWidget* window, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, window->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(window, &event);
}

inline void DoubleClickAt(QWidget* window, QPointF at)
{
    SendMouse(window, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    SendMouse(window, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    SendMouse(window, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    SendMouse(window, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

// The pointer moved to a point and resting there: the move, then the
// tooltip request that Qt makes, which carries the position rounded.
inline void HoverAt(QWidget* window, QPointF at)
{
    SendMouse(window, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    const QPoint rounded = at.toPoint();
    QHelpEvent help(QEvent::ToolTip, rounded, window->mapToGlobal(rounded));
    QApplication::sendEvent(window, &help);
}

// A record holding its own copy of the picture.
inline void Fill(CBmpImage& image, const Picture& picture)
{
    image.SetPixels(picture.bgr.data(), &picture.width, &picture.height);
}

// The placeholder's colour: every byte 100.
inline const QColor kGrey(kPlaceholderGrey, kPlaceholderGrey, kPlaceholderGrey);

inline QColor At(const QImage& image, int x, int y)
{
    return QColor(image.pixel(x, y));
}

// The main dialog on the offscreen platform, created and shown, with a
// picture (or none) as "fenwo.bmp" in the current folder.
class DialogTest : public ::testing::Test {
protected:
    // `startPicture`: as if named on the command line.
    void Open(const std::filesystem::path& startPicture = {})
    {
        m_pDlg = std::make_unique<COrtavelDlg>();
        m_pDlg->m_startPicture = startPicture;
        ASSERT_TRUE(m_pDlg->Create());
        m_pDlg->ShowWindow(true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pDlg->GetDialogWindow()));
        Settle();
    }
    // Opens the dialog in a folder whose "fenwo.bmp" holds `picture`.
    void OpenWith(Picture picture)
    {
        m_picture = std::move(picture);
        m_folder.WritePicture("fenwo.bmp", m_picture);
        Open();
    }
    void TearDown() override { m_pDlg.reset(); }

    CWnd* Item(int nId) { return m_pDlg->GetDlgItem(nId); }
    QWidget* Widget(int nId) { return Item(nId)->GetWidget(); }
    QComboBox* Combo(int nId) { return qobject_cast<QComboBox*>(Widget(nId)); }
    PicturePane* Pane(int nId) { return PaneOf(Item(nId)); }
    QString UsedSampling() { return qobject_cast<QLineEdit*>(Widget(IDC_USED_SAMPLING))->text(); }

    // Types both choices as a user would, without pressing anything.
    void Type(const QString& imageType, const QString& sampling)
    {
        Combo(IDC_IMAGE_TYPE)->setEditText(imageType);
        Combo(IDC_SAMPLING)->setEditText(sampling);
    }
    // Chooses a conversion in its drop-down list, as a click on its entry does.
    void ChooseConversion(const QString& name)
    {
        QComboBox* list = Combo(IDC_CONVERSION);
        const int index = list->findText(name);
        ASSERT_GE(index, 0) << name.toStdString();
        list->setCurrentIndex(index);
        Q_EMIT list->activated(index);
    }
    // Types both choices, clicks "Apply" and waits for what it shows.
    void Press(const QString& imageType, const QString& sampling)
    {
        Type(imageType, sampling);
        QTest::mouseClick(Widget(IDC_APPLY), Qt::LeftButton);
        ASSERT_TRUE(WaitForApply(*m_pDlg));
    }

    ScratchFolder m_folder;
    MessageBoxes m_messages;
    Picture m_picture;  // what "fenwo.bmp" holds, after OpenWith
    std::unique_ptr<COrtavelDlg> m_pDlg;
};

}  // namespace uitest
