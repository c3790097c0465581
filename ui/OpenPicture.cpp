// Opening pictures: the one read at start-up, the file dialog of the window
// menu and Ctrl+O, and picture files dropped onto the dialog.
#include "OpenPicture.h"

#include <QDialog>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QShortcut>
#include <QUrl>
#include <cctype>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "App.h"
#include "ApplyJob.h"
#include "Conversions.h"
#include "DialogTemplate.h"
#include "OrtavelDlg.h"
#include "PaneSnapshot.h"
#include "Picture.h"
#include "Report.h"
#include "Resource.h"
#include "Text.h"
#include "probe/ViewStatus.h"

namespace {

constexpr const char* kDefaultPicture = "fenwo.bmp";

std::filesystem::path ChooseWithFileDialog(QWidget* pParent, const QString& folder, const QStringList& filters)
{
    QFileDialog dialog(pParent, kOpenPictureTitle, folder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(filters);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return std::filesystem::path(QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString());
}

PictureChooser& CurrentChooser()
{
    static PictureChooser chooser;
    return chooser;
}

std::filesystem::path Absolute(const std::filesystem::path& file)
{
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    return ec ? file : absolute;
}

QString DisplayName(const std::filesystem::path& file)
{
    return QFile::decodeName(QByteArray::fromStdString(file.string()));
}

// A sentence of its own: a capital first letter and a full stop.
CString Sentence(std::string text)
{
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (!text.empty() && text.back() != '.') text += '.';
    return WidenUtf8(text);
}

// Keeps the core's report instead of passing it on, while it lives.
class CollectedReport {
public:
    explicit CollectedReport(std::optional<std::wstring>& report)
        : m_previous(SetReportHandler([&report](const std::wstring& message) { report = message; }))
    {
    }
    ~CollectedReport() { SetReportHandler(std::move(m_previous)); }
    CollectedReport(const CollectedReport&) = delete;
    CollectedReport& operator=(const CollectedReport&) = delete;

private:
    ReportHandler m_previous;
};

// What is missing at the start, in plain words, then what the user can do.
CString DefaultPictureMessage(const std::wstring& report, const std::filesystem::path& file, const std::string& cause)
{
    const CString why =
        cause.empty() ? report : L"\"" + WidenUtf8(file.string()) + L"\" cannot be read: " + WidenUtf8(cause);
    return L"There is no picture to show. " + why + (why.ends_with(L'.') ? L"" : L".") + L"\n" + kHowToOpenPicture;
}

// Why a picture cannot be opened, and what the dialog shows instead.
CString CannotOpenMessage(const std::string& why, bool bKeepsPicture)
{
    return Sentence(why) + L"\n" + (bKeepsPicture ? CString(L"The picture shown stays as it is.") : kHowToOpenPicture);
}

// What reading changed to fit the picture into 8-bit RGB, or what it lacks.
CString NotesMessage(const std::filesystem::path& file, const std::vector<std::string>& notes)
{
    CString text = L"Opened \"" + WidenUtf8(file.string()) + L"\":";
    for (const std::string& note : notes) text += L"\n\u2022 " + Sentence(note);
    return text;
}

// The local file of a drag, if it carries any: the first one.
std::optional<std::filesystem::path> DraggedFile(const QMimeData* pData)
{
    if (!pData || !pData->hasUrls()) return std::nullopt;
    for (const QUrl& url : pData->urls())
        if (url.isLocalFile()) return std::filesystem::path(QFile::encodeName(url.toLocalFile()).toStdString());
    return std::nullopt;
}

// Takes drops of picture files anywhere in the dialog, the edit fields
// included, which would otherwise insert the file's name as text. The file
// opens after the drop has ended, so that the drag's source is never kept
// waiting by a message. The file is told when the drag enters: over X11 the
// data of the drop itself can come back without it (its request carries the
// drop's time, which some sources do not serve).
class PictureDrops : public QObject {
public:
    PictureDrops(COrtavelDlg& dlg, QWidget* pWindow) : QObject(pWindow), m_dlg(dlg)
    {
        pWindow->setAcceptDrops(true);
        pWindow->installEventFilter(this);
        for (QLineEdit* edit : pWindow->findChildren<QLineEdit*>()) edit->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override
    {
        switch (pEvent->type()) {
            case QEvent::DragEnter:
                m_entered = DraggedFile(static_cast<QDragEnterEvent*>(pEvent)->mimeData());
                [[fallthrough]];
            case QEvent::DragMove: {
                if (!m_entered) break;
                static_cast<QDragMoveEvent*>(pEvent)->acceptProposedAction();
                return true;
            }
            case QEvent::DragLeave:
                m_entered.reset();
                break;
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(pEvent);
                std::optional<std::filesystem::path> file = DraggedFile(drop->mimeData());
                if (!file) file = std::exchange(m_entered, std::nullopt);
                if (!file) break;
                drop->acceptProposedAction();
                QMetaObject::invokeMethod(
                    this, [this, file = *file] { m_dlg.StartOpenPicture(file); }, Qt::QueuedConnection);
                return true;
            }
            default:
                break;
        }
        return QObject::eventFilter(pObject, pEvent);
    }

private:
    COrtavelDlg& m_dlg;
    std::optional<std::filesystem::path> m_entered;  // the file of the drag over the dialog
};

}  // namespace

PictureChooser SetPictureChooser(PictureChooser chooser)
{
    return std::exchange(CurrentChooser(), std::move(chooser));
}

void COrtavelDlg::LoadStartPicture()
{
    if (m_startPicture.empty()) {
        LoadDefaultPicture();
    } else {
        m_picturePath = Absolute(m_startPicture);
        OpenPicture(m_picturePath);
    }
}

// "fenwo.bmp" through the core's reader, whose message keeps its own words.
// The reader says why only through its message, so the cause for the second
// line is asked of it again, without a report, once the load has failed.
void COrtavelDlg::LoadDefaultPicture()
{
    m_picturePath = Absolute(kDefaultPicture);
    std::optional<std::wstring> report;
    {
        const CollectedReport collecting(report);
        if (m_image.Load(kDefaultPicture)) return;
    }
    if (!report) return;
    CBmpImage again;
    const auto read = again.Read(kDefaultPicture);
    ReportMessage(DefaultPictureMessage(*report, m_picturePath, read ? std::string() : read.error().cause));
}

void COrtavelDlg::AddOpenPictureCommands()
{
    QDialog* window = GetDialogWindow();
    if (!window) return;
    new PictureDrops(*this, window);
    auto* shortcut = new QShortcut(QKeySequence::Open, window);
    QObject::connect(shortcut, &QShortcut::activated, window, [this] { OnOpenPicture(); });
}

void COrtavelDlg::OnOpenPicture()
{
    const PictureChooser& chooser = CurrentChooser();
    const QString folder =
        DisplayName(m_picturePath.empty() ? std::filesystem::current_path() : m_picturePath.parent_path());
    const QStringList filters{FileDialogFilter(), QStringLiteral("All files (*)")};
    const std::filesystem::path file = chooser ? chooser(GetDialogWindow(), folder, filters)
                                               : ChooseWithFileDialog(GetDialogWindow(), folder, filters);
    if (!file.empty()) StartOpenPicture(file);
}

// What a picture needs for each of its pixels once it is read: the source
// panes' copy (3 bytes) and one Apply. A picture the dialog could not apply
// is refused with the figures before it is read.
constexpr std::uint64_t kShownBytesPerPixel = 3 + kApplyBytesPerPixel;

// Reads the file first and changes nothing until it has been read; then the
// source panes and, after an Apply, the two result panes show the new
// picture. When memory runs out on the way, everything gets back what it
// showed.
bool COrtavelDlg::OpenPicture(const std::filesystem::path& file)
{
    ++m_nOpenGeneration;  // a reading that runs is of no use now
    if (ViewStatus* status = ViewStatus::Find(*this)) status->SetWork(ViewStatus::Work::Open, {});
    const std::filesystem::path path = Absolute(file);
    return ShowOpenedPicture(path, ReadPicture(path, CutShort::FillBlack, kShownBytesPerPixel));
}

// A large picture takes a while to decode: the dialog goes on meanwhile, and
// the status line says what is being opened. What may fail comes first.
void COrtavelDlg::StartOpenPicture(const std::filesystem::path& file)
{
    const std::filesystem::path path = Absolute(file);
    const QString working = QStringLiteral("Opening ") + DisplayName(path.filename());
    auto read = std::make_shared<std::optional<Result<PictureFile>>>();
    std::function<void()> work = [path, read] {
        try {
            read->emplace(ReadPicture(path, CutShort::FillBlack, kShownBytesPerPixel));
        } catch (const std::bad_alloc&) {
            read->reset();
        }
    };
    std::function<void()> finished = [this, path, read, generation = m_nOpenGeneration + 1] {
        if (generation != m_nOpenGeneration) return;
        if (ViewStatus* status = ViewStatus::Find(*this)) status->SetWork(ViewStatus::Work::Open, {});
        if (*read)
            ShowOpenedPicture(path, std::move(**read));
        else
            AfxMessageBox(
                CannotOpenMessage("there is not enough memory to read \"" + path.string() + "\"", m_image.HasPixels()));
    };
    ++m_nOpenGeneration;
    m_openWorker.Start(std::move(work), std::move(finished));
    if (ViewStatus* status = ViewStatus::Find(*this); status && m_openWorker.Busy())
        status->SetWork(ViewStatus::Work::Open, working);
}

// The picture read, or why not; nothing changes until it has been read.
bool COrtavelDlg::ShowOpenedPicture(const std::filesystem::path& path, Result<PictureFile> read)
{
    if (!read) {
        AfxMessageBox(CannotOpenMessage(read.error(), m_image.HasPixels()));
        return false;
    }
    const PaneSnapshot top(GetDlgItem(IDC_ORIGINAL_TOP)), bottom(GetDlgItem(IDC_ORIGINAL_BOTTOM));
    auto putBack = [&] {
        m_image.swap(read->image);
        top.Restore();
        bottom.Restore();
    };
    m_image.swap(read->image);  // read->image holds the previous picture from here on
    try {
        ShowSourcePicture();
    } catch (const std::bad_alloc&) {
        putBack();
        AfxMessageBox(CannotOpenMessage("there is not enough memory to show \"" + path.string() + "\"", true));
        return false;
    }
    // A failed Apply has said so and put its panes back.
    if (!ApplyAgain()) {
        putBack();
        return false;
    }
    m_picturePath = path;
    m_bPictureNamed = true;
    ShowPictureName();
    if (!read->notes.empty()) AfxMessageBox(NotesMessage(path, read->notes));
    return true;
}

// "NAME - Ortavel": the template's caption after the file name of a picture
// that was opened, and after a conversion other than the classic one, when
// the panes show it: "photo.png - jpeg - Ortavel".
QString COrtavelDlg::CaptionFor(const CString* pConversion) const
{
    const DialogTemplate* dialogTemplate = FindDialogTemplate(GetTemplateId());
    QString caption = dialogTemplate ? ToQString(dialogTemplate->caption) : QString();
    if (const auto conversion = pConversion ? FindConversion(*pConversion) : std::nullopt)
        if (const CString named = ConversionCaption(*conversion); !named.empty())
            caption = ToQString(named) + QStringLiteral(" - ") + caption;
    if (m_bPictureNamed) caption = DisplayName(m_picturePath.filename()) + QStringLiteral(" - ") + caption;
    return caption;
}

void COrtavelDlg::ShowPictureName()
{
    if (QDialog* window = GetDialogWindow())
        window->setWindowTitle(CaptionFor(m_lastApplied ? &m_lastApplied->conversion : nullptr));
}
