// The Apply command: reads the two choices, refuses what cannot be applied
// with a message, and runs the conversion on the worker's thread; when it is
// done the panes show the chosen component and the rebuilt picture, and the
// read-only box the scheme used.
#include <QDialog>
#include <algorithm>
#include <functional>
#include <new>
#include <optional>
#include <vector>

#include "App.h"
#include "ApplyJob.h"
#include "ColourTables.h"
#include "ConversionNames.h"
#include "Conversions.h"
#include "FreedMemory.h"
#include "MemoryBudget.h"
#include "OpenPicture.h"
#include "OrtavelDlg.h"
#include "Resource.h"
#include "Text.h"
#include "pane/PicturePane.h"
#include "probe/PixelProbe.h"
#include "probe/ViewStatus.h"

namespace {

// A typed text quoted in a message: long ones keep their start and an
// ellipsis, so that the message stays a few lines long.
CString Quoted(const CString& strText)
{
    constexpr std::size_t kMaxLength = 24;
    if (strText.size() <= kMaxLength) return L"\"" + strText + L"\"";
    return L"\"" + strText.substr(0, kMaxLength - 1) + L"\u2026\"";
}

// Names in the order of a sorted drop-down list, joined with commas.
CString SortedList(std::vector<std::wstring_view> names)
{
    std::ranges::sort(names);
    CString list;
    for (std::wstring_view name : names) {
        if (!list.empty()) list += L", ";
        list += name;
    }
    return list;
}

CString UnknownSchemeMessage(const CString& strScheme)
{
    std::vector<std::wstring_view> names;
    for (const SamplingScheme& scheme : kSamplingSchemes) names.push_back(scheme.name);
    return Quoted(strScheme) + L" is not a chroma sampling scheme. Choose one of " + SortedList(names) + L".";
}

CString UnknownComponentMessage(const CString& strImageType)
{
    return Quoted(strImageType) + L" is not an image component. Choose one of " +
           SortedList({kComponentY, kComponentCb, kComponentCr}) + L".";
}

bool IsComponent(std::wstring_view imageType)
{
    return imageType == kComponentY || imageType == kComponentCb || imageType == kComponentCr;
}

// Why an Apply on a picture of this size cannot have its memory, if it
// cannot: asked before anything is allocated, of what the process may take
// beside what the heap keeps from the last Apply.
std::optional<CString> MemoryRefusal(std::int32_t nWidth, std::int32_t nHeight)
{
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(std::max(nWidth, 0)) * static_cast<std::uint64_t>(std::max(nHeight, 0));
    const Result<void> fits =
        CheckMemory(SaturatingProduct(pixels, kApplyBytesPerPixel), SaturatingSum(AvailableMemory(), KeptFreedBytes()));
    if (fits) return std::nullopt;
    return L"There is not enough memory to apply the chroma sampling to this picture of " + std::to_wstring(nWidth) +
           L" x " + std::to_wstring(nHeight) + L" pixels: it " + WidenUtf8(fits.error()) +
           L". The pictures are unchanged.";
}

const wchar_t* const kNoMemory =
    L"There is not enough memory to apply the chroma sampling. The pictures are unchanged.";

}  // namespace

// Converts the source picture, shows the chosen component in pane 1001 and
// the picture rebuilt from the subsampled chroma in pane 1003, and records
// the scheme used. The conversion runs on the worker's thread; meanwhile
// pane 1001 shows the grey placeholder, and a later press replaces a press
// whose work has not ended. When memory runs out, the panes and the
// read-only box keep what they showed and one message says why.
void COrtavelDlg::OnBnClickedApply()
{
    CWnd* pCompressed = GetDlgItem(IDC_COMPRESSED);
    PicturePane* pSource = PaneOf(GetDlgItem(IDC_ORIGINAL_TOP));
    if (!pCompressed || !pSource) return;
    try {
        UpdateData(TRUE);
        if (const std::optional<CString> refusal = RefusalOfPress()) {
            AfxMessageBox(*refusal);
            return;
        }
        // The work reads the picture that the source panes show.
        ShowSourcePicture();
        ApplyRequest request{pSource->Picture(), m_strImageType, m_strSampling, *FindConversion(m_strConversion)};
        if (!m_compressedBefore) m_compressedBefore.emplace(pCompressed);
        // The grey placeholder first, as wide as the pane and as high as the source.
        CBmpImage placeholder;
        CRect rect;
        pCompressed->GetWindowRect(&rect);
        placeholder.Draw(pCompressed->m_hWnd, rect.Width(), m_image.m_infoHeader.biHeight + 3);
        StartApply(std::move(request), m_strConversion);
    } catch (const std::bad_alloc&) {
        EndApply();
        ShowNoMemory();
    }
}

// Why the choices cannot be applied, if they cannot: a typed text that the
// converter does not know, no picture, or too little memory for it.
std::optional<CString> COrtavelDlg::RefusalOfPress() const
{
    if (!IsComponent(m_strImageType)) return UnknownComponentMessage(m_strImageType);
    if (!FindSamplingScheme(m_strSampling)) return UnknownSchemeMessage(m_strSampling);
    if (!FindConversion(m_strConversion))
        return Quoted(m_strConversion) + L" is not a colour conversion. Choose one of " +
               WidenUtf8(ConversionNameList()) + L".";
    if (!HasPicture()) return CString(L"There is no picture to apply the chroma sampling to.\n") + kHowToOpenPicture;
    return MemoryRefusal(m_image.m_infoHeader.biWidth, m_image.m_infoHeader.biHeight);
}

// The one message of an Apply that could not have its memory. Even its text
// may fail to be had: then the user learns it from the unchanged panes.
void COrtavelDlg::ShowNoMemory()
{
    try {
        AfxMessageBox(kNoMemory);
    } catch (const std::bad_alloc&) {
    }
}

bool COrtavelDlg::ApplyRunning() const
{
    return m_applyWorker.Busy();
}

// The picture read, or the grey placeholder that stands in for none.
bool COrtavelDlg::HasPicture() const
{
    const PixelProbe* probe = PixelProbe::Find(*this);
    const PaneMeaning* source = probe ? probe->Meaning(IDC_ORIGINAL_TOP) : nullptr;
    return m_image.HasPixels() && !(source && source->kind == PaneMeaning::Kind::Placeholder);
}

// The work goes to the worker; a request still running is of no use now.
// What may fail comes first.
void COrtavelDlg::StartApply(ApplyRequest request, const CString& strConversion)
{
    auto result = std::make_shared<ApplyResult>();
    AppliedChoice choice{request.imageType, request.scheme, strConversion};
    std::shared_ptr<std::atomic<bool>> cancel = request.pCancelled;
    std::function<void()> work = [request = std::move(request), result] {
        *result = RunApply(request, WorkerThread::Bands());
    };
    std::function<void()> finished = [this, generation = m_nApplyGeneration + 1, choice, result] {
        if (generation == m_nApplyGeneration) FinishApply(choice, *result);
    };
    const QString working =
        QStringLiteral("Applying %1 %2").arg(ToQString(choice.imageType), ToQString(choice.sampling));
    m_pressed = choice;
    CancelApply();
    m_pRunningApply = std::move(cancel);
    m_applyWorker.Start(std::move(work), std::move(finished));
    if (ViewStatus* status = ViewStatus::Find(*this); status && m_applyWorker.Busy())
        status->SetWork(ViewStatus::Work::Apply, working);
}

// Whatever runs is of no use any more: a newer press, another picture, the
// dialog closing.
void COrtavelDlg::CancelApply()
{
    ++m_nApplyGeneration;
    if (m_pRunningApply) m_pRunningApply->store(true);
    m_pRunningApply.reset();
}

// On the interface's thread, once the work of the last press has ended.
void COrtavelDlg::FinishApply(const AppliedChoice& choice, const ApplyResult& result)
{
    m_pRunningApply.reset();
    m_pressed.reset();
    if (ViewStatus* status = ViewStatus::Find(*this)) status->SetWork(ViewStatus::Work::Apply, {});
    if (result.bOutOfMemory || result.bCancelled || !ShowApplied(choice, result)) {
        EndApply();
        if (!result.bCancelled) ShowNoMemory();
        return;
    }
    m_compressedBefore.reset();
    // The command's buffers are free again; the next press may want them.
    ReturnFreedMemoryAfter(KeepFreedMemoryFor());
}

// An Apply that does not get through: pane 1001 shows again what it showed
// before the press.
void COrtavelDlg::EndApply()
{
    if (ViewStatus* status = ViewStatus::Find(*this)) status->SetWork(ViewStatus::Work::Apply, {});
    if (m_compressedBefore) m_compressedBefore->Restore();
    m_compressedBefore.reset();
    m_pressed.reset();
    ReturnFreedMemoryAfter(KeepFreedMemoryFor());
}

// The results into panes 1001 and 1003 and the scheme into the read-only
// box. What may fail comes first, so that a failure changes nothing.
bool COrtavelDlg::ShowApplied(const AppliedChoice& choice, const ApplyResult& result)
{
    PicturePane* pCompressed = PaneOf(GetDlgItem(IDC_COMPRESSED));
    PicturePane* pReconstructed = PaneOf(GetDlgItem(IDC_RECONSTRUCTED));
    if (!pCompressed || !pReconstructed) return false;
    try {
        AppliedChoice applied = choice;
        CString strUsed = choice.sampling;
        const SamplingScheme scheme = *FindSamplingScheme(applied.sampling);
        const Conversion conversion = *FindConversion(applied.conversion);
        const QString caption = CaptionFor(&applied.conversion);
        pReconstructed->ShowPicture(result.reconstructed, pReconstructed->Region());
        pCompressed->ShowPicture(result.compressed, pCompressed->Region());
        m_strUsedSampling.swap(strUsed);
        // Only the read-only box: the combo boxes keep what may have been
        // typed meanwhile.
        CDataExchange dx{this, FALSE};
        DDX_Text(&dx, IDC_USED_SAMPLING, m_strUsedSampling);
        NoteAppliedPictures(*this, applied.imageType, scheme, conversion);
        m_lastApplied = std::move(applied);
        if (QDialog* window = GetDialogWindow()) window->setWindowTitle(caption);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// For a newly opened picture, the choice of the press whose work runs, or
// else of the last Apply, again at once, on the calling thread: the picture
// opens only if it gets through. The combo boxes show the choice again, as
// the result panes do. True also when there was nothing to apply.
bool COrtavelDlg::ApplyAgain()
{
    PicturePane* pSource = PaneOf(GetDlgItem(IDC_ORIGINAL_TOP));
    const std::optional<AppliedChoice> again = m_pressed ? m_pressed : m_lastApplied;
    CancelApply();
    m_pressed.reset();
    if (!again || !pSource) {
        EndApply();  // a press's placeholder goes
        return true;
    }
    const AppliedChoice choice = *again;
    if (const std::optional<CString> refusal =
            MemoryRefusal(m_image.m_infoHeader.biWidth, m_image.m_infoHeader.biHeight)) {
        EndApply();
        AfxMessageBox(*refusal);
        return false;
    }
    const ApplyResult result =
        RunApply({pSource->Picture(), choice.imageType, choice.sampling, *FindConversion(choice.conversion)},
                 WorkerThread::Bands());
    if (result.bOutOfMemory || !ShowApplied(choice, result)) {
        EndApply();
        ShowNoMemory();
        return false;
    }
    m_compressedBefore.reset();
    m_strImageType = choice.imageType;
    m_strSampling = choice.sampling;
    m_strConversion = choice.conversion;
    UpdateData(FALSE);
    ShowConversionInMenu();
    ReturnFreedMemoryAfter(KeepFreedMemoryFor());
    return true;
}
