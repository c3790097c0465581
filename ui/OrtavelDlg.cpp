#include "OrtavelDlg.h"

#include <QDialog>
#include <algorithm>
#include <new>
#include <vector>

#include <QLabel>

#include "AboutDlg.h"
#include "AltLetters.h"
#include "App.h"
#include "ApplySteps.h"
#include "ColourTables.h"
#include "FreedMemory.h"
#include "PaneSnapshot.h"
#include "Resource.h"
#include "WindowPlacement.h"
#include "YCbCrConverter.h"
#include "pane/PicturePane.h"
#include "probe/PixelProbe.h"
#include "winsys/WideText.h"

namespace {

// A typed text quoted in a message: long ones keep their start and an
// ellipsis, so that the message stays a few lines long.
CString Quoted(const CString& strText)
{
    constexpr std::size_t kMaxLength = 24;
    if (strText.size() <= kMaxLength) return L"\"" + strText + L"\"";
    return L"\"" + strText.substr(0, kMaxLength - 1) + L"\u2026\"";
}

// The schemes in the order of the sorted drop-down list.
CString UnknownSchemeMessage(const CString& strScheme)
{
    std::vector<std::wstring_view> sorted;
    for (const SamplingScheme& scheme : kSamplingSchemes) sorted.push_back(scheme.name);
    std::ranges::sort(sorted);
    CString names;
    for (std::wstring_view name : sorted) {
        if (!names.empty()) names += L", ";
        names += name;
    }
    return Quoted(strScheme) + L" is not a chroma sampling scheme. Choose one of " + names + L".";
}

}  // namespace

COrtavelDlg::COrtavelDlg()
    : CDialogEx(IDD_MAIN_DIALOG),
      m_hIcon(LoadIconW(IDR_MAINFRAME)),
      m_strImageType(L"Y"),
      m_strSampling(L"4:4:4"),
      m_strUsedSampling(m_strSampling)
{
}

COrtavelDlg::~COrtavelDlg() = default;

void COrtavelDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialogEx::DoDataExchange(pDX);
    DDX_CBString(pDX, IDC_IMAGE_TYPE, m_strImageType);
    DDX_CBString(pDX, IDC_SAMPLING, m_strSampling);
    DDX_Text(pDX, IDC_USED_SAMPLING, m_strUsedSampling);
}

const MessageMap* COrtavelDlg::GetMessageMap() const
{
    static const MessageMap map{CDialogEx::GetMessageMap(),
                                {
                                    msgmap::SysCommand(&COrtavelDlg::OnSysCommand),
                                    msgmap::Paint(&COrtavelDlg::OnPaint),
                                    msgmap::CtlColor(&COrtavelDlg::OnCtlColor),
                                    msgmap::ShowWindow(&COrtavelDlg::OnShowWindow),
                                    msgmap::Size(&COrtavelDlg::OnSize),
                                    msgmap::Command(IDC_APPLY, BN_CLICKED, &COrtavelDlg::OnBnClickedApply),
                                    msgmap::Command(IDC_SAMPLING, CBN_SELCHANGE, &COrtavelDlg::OnCbnSelchangeSampling),
                                    msgmap::Command(ID_HELP, 0, &COrtavelDlg::OnHelp),
                                }};
    return &map;
}

// The four panes are picture panes.
QWidget* COrtavelDlg::CreateControlWidget(const DialogItem& item, QWidget* pParent)
{
    for (int nId : {IDC_ORIGINAL_TOP, IDC_COMPRESSED, IDC_ORIGINAL_BOTTOM, IDC_RECONSTRUCTED})
        if (item.nId == nId) return new PicturePane(pParent, ToQString(item.text));
    return nullptr;
}

BOOL COrtavelDlg::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    m_pStatusLine = new QLabel(GetDialogWindow());
    BuildLayout();
    SwallowAltLetters(*GetDialogWindow());

    // The program's own entries go at the end of the window menu: opening a
    // picture, then About.
    if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
        pSysMenu->AppendMenuW(MF_SEPARATOR);
        pSysMenu->AppendMenuW(MF_STRING, IDM_OPENPICTURE, L"&Open Picture...");
        const CString strAboutMenu = LoadStringW(IDS_ABOUTBOX);
        if (!strAboutMenu.empty()) pSysMenu->AppendMenuW(MF_STRING, IDM_ABOUTBOX, strAboutMenu.c_str());
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    // "fenwo.bmp", or the picture named on the command line. A failure has
    // been told; the dialog opens all the same and shows the placeholder.
    LoadStartPicture();

    // Tooltips and zoom windows on the panes' pixels; elsewhere the
    // background tells how to reach the window menu.
    PixelProbe::Attach(*this);
    GetDialogWindow()->setToolTip(QStringLiteral("Right-click for the menu"));
    NoteSourcePicture(*this, m_image.HasPixels());
    // Dropped picture files and Ctrl+O.
    AddOpenPictureCommands();
    return TRUE;
}

void COrtavelDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else if ((nID & 0xFFF0) == IDM_OPENPICTURE) {
        OnOpenPicture();
    } else {
        CDialogEx::OnSysCommand(nID, lParam);
    }
}

// X11 draws minimised windows itself: the default painting is all there is.
void COrtavelDlg::OnPaint()
{
    CDialogEx::OnPaint();
}

// Every time a static control is about to paint, the source picture goes
// into both "Original Image" panes. Drawing the same picture again schedules
// no repaint, so this never feeds itself.
HBRUSH COrtavelDlg::OnCtlColor(CWnd* pWnd, UINT nCtlColor)
{
    HBRUSH hbr = CDialogEx::OnCtlColor(pWnd, nCtlColor);
    if (nCtlColor == CTLCOLOR_STATIC) ShowSourcePicture();
    return hbr;
}

// The source picture into both "Original Image" panes, at the size of 1002.
void COrtavelDlg::ShowSourcePicture()
{
    CWnd* pBottom = GetDlgItem(IDC_ORIGINAL_BOTTOM);
    CWnd* pTop = GetDlgItem(IDC_ORIGINAL_TOP);
    if (!pBottom || !pTop) return;
    CRect rect;
    pBottom->GetWindowRect(&rect);
    m_image.Draw(pBottom->m_hWnd, rect.Width(), rect.Height());
    m_image.Draw(pTop->m_hWnd, rect.Width(), rect.Height());
}

// The panes, at their rectangles for the window's size, go on top of the
// other controls: 1002, 1000, 1001, then 1003 the topmost. On the first
// show the window also fits itself into the screen.
void COrtavelDlg::OnShowWindow(BOOL bShow)
{
    CDialogEx::OnShowWindow(bShow);
    if (bShow && !m_bPlacedOnScreen) {
        m_bPlacedOnScreen = true;
        if (QDialog* window = GetDialogWindow()) FitOnScreen(*window);
    }
    PlaceControls();
    for (int nId : {IDC_ORIGINAL_BOTTOM, IDC_ORIGINAL_TOP, IDC_COMPRESSED, IDC_RECONSTRUCTED})
        if (CWnd* pPane = GetDlgItem(nId); pPane && pPane->GetWidget()) pPane->GetWidget()->raise();
}

// A window of another size gives the difference to the panes.
void COrtavelDlg::OnSize(UINT nType, int cx, int cy)
{
    CDialogEx::OnSize(nType, cx, cy);
    PlaceControls();
}

// Converts the source picture, shows the chosen component in pane 1001 and
// the picture rebuilt from the subsampled chroma in pane 1003, and records
// the scheme used. Every buffer of the command ends with it. When memory
// runs out anywhere on the way, the panes and the read-only box get back
// what they showed and one message says why.
void COrtavelDlg::OnBnClickedApply()
{
    CWnd* pCompressed = GetDlgItem(IDC_COMPRESSED);
    CWnd* pReconstructed = GetDlgItem(IDC_RECONSTRUCTED);
    CWnd* pOriginal = GetDlgItem(IDC_ORIGINAL_TOP);
    if (!pCompressed || !pReconstructed || !pOriginal) return;
    const PaneSnapshot compressedBefore(pCompressed), reconstructedBefore(pReconstructed);
    CString strUsed;  // the new text of the read-only box, then the old one
    bool bUsedChanged = false;
    try {
        UpdateData(TRUE);
        // A typed scheme that the converter does not know changes nothing.
        if (!FindSamplingScheme(m_strSampling)) {
            AfxMessageBox(UnknownSchemeMessage(m_strSampling));
            return;
        }
        if (!m_image.HasPixels()) return;
        // Made now, kept last: keeping it cannot fail once the panes changed.
        AppliedChoice applied{m_strImageType, m_strSampling};

        CYCbCrConverter converter;
        CBmpImage compressed;
        CBmpImage reconstructed;

        CRect rect;
        pOriginal->GetWindowRect(&rect);
        const std::int32_t W = m_image.m_infoHeader.biWidth;
        const std::int32_t H = m_image.m_infoHeader.biHeight;
        // The grey placeholder first, Rw - 3 wide and as high as the source.
        compressed.Draw(pCompressed->m_hWnd, rect.Width(), H + 3);

        converter.Convert(m_image.m_pPixels.get(), W, H, m_strSampling);
        // "Y", "Cb" or "Cr"; any other text leaves the placeholder.
        ShowComponent(converter, m_strImageType, compressed);
        ShowReconstruction(converter, reconstructed);

        reconstructed.Draw(pReconstructed->m_hWnd, rect.Width(), rect.Height());
        compressed.Draw(pCompressed->m_hWnd, rect.Width(), rect.Height());

        strUsed = m_strSampling;
        m_strUsedSampling.swap(strUsed);
        bUsedChanged = true;
        UpdateData(FALSE);
        NoteAppliedPictures(*this, m_strImageType, m_strSampling);
        // Last: an Apply that did not get through leaves it as it was.
        m_lastApplied = std::move(applied);
    } catch (const std::bad_alloc&) {
        compressedBefore.Restore();
        reconstructedBefore.Restore();
        if (bUsedChanged) {
            m_strUsedSampling.swap(strUsed);
            UpdateData(FALSE);
        }
        AfxMessageBox(L"There is not enough memory to apply the chroma sampling. The pictures are unchanged.");
    }
    // The command's buffers are free again; the next press may want them.
    ReturnFreedMemoryAfter(kKeepFreedMemoryFor);
}

// Picking a scheme changes nothing until the next Apply.
void COrtavelDlg::OnCbnSelchangeSampling() {}

// F1: the About box, as its window-menu entry.
void COrtavelDlg::OnHelp()
{
    OnSysCommand(IDM_ABOUTBOX, 0);
}

// Enter, wherever the focus is: the dialog has no OK button, and ending the
// program on Enter would lose the user's window.
void COrtavelDlg::OnOK()
{
    SendCommand(IDC_APPLY, BN_CLICKED);
}
