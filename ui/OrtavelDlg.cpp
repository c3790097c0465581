#include "OrtavelDlg.h"

#include <QDialog>

#include <QLabel>

#include "AboutDlg.h"
#include "AltLetters.h"
#include "App.h"
#include "Conversions.h"
#include "PaneCommands.h"
#include "Resource.h"
#include "WindowMenuKeys.h"
#include "WindowPlacement.h"
#include "compare/CompareWindow.h"
#include "pane/PicturePane.h"
#include "probe/PixelProbe.h"
#include "probe/ViewStatus.h"

COrtavelDlg::COrtavelDlg()
    : CDialogEx(IDD_MAIN_DIALOG),
      m_hIcon(LoadIconW(IDR_MAINFRAME)),
      m_strImageType(L"Y"),
      m_strSampling(L"4:4:4"),
      m_strUsedSampling(m_strSampling),
      m_strConversion(L"classic")
{
}

// A running Apply is of no use now; the worker waits for it as it goes.
COrtavelDlg::~COrtavelDlg()
{
    CancelApply();
}

void COrtavelDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialogEx::DoDataExchange(pDX);
    DDX_CBString(pDX, IDC_IMAGE_TYPE, m_strImageType);
    DDX_CBString(pDX, IDC_SAMPLING, m_strSampling);
    DDX_Text(pDX, IDC_USED_SAMPLING, m_strUsedSampling);
    DDX_CBString(pDX, IDC_CONVERSION, m_strConversion);
}

const MessageMap* COrtavelDlg::GetMessageMap() const
{
    static const MessageMap map{
        CDialogEx::GetMessageMap(),
        {
            msgmap::On(WM_SYSCOMMAND, &COrtavelDlg::OnSysCommand),
            msgmap::On(WM_PAINT, &COrtavelDlg::OnPaint),
            msgmap::On(WM_CTLCOLOR, &COrtavelDlg::OnCtlColor),
            msgmap::On(WM_SHOWWINDOW, &COrtavelDlg::OnShowWindow),
            msgmap::On(WM_SIZE, &COrtavelDlg::OnSize),
            msgmap::On(WM_COMMAND, &COrtavelDlg::OnBnClickedApply, IDC_APPLY, BN_CLICKED),
            msgmap::On(WM_COMMAND, &COrtavelDlg::OnCbnSelchangeSampling, IDC_SAMPLING, CBN_SELCHANGE),
            msgmap::On(WM_COMMAND, &COrtavelDlg::OnCbnSelchangeConversion, IDC_CONVERSION, CBN_SELCHANGE),
            msgmap::On(WM_COMMAND, &COrtavelDlg::OnHelp, ID_HELP, 0),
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
    OfferWindowMenu(*this);

    // The program's own entries go at the end of the window menu: the
    // conversions, opening a picture, comparing the schemes, then About.
    AddConversions();
    if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
        pSysMenu->AppendMenuW(MF_SEPARATOR);
        pSysMenu->AppendMenuW(MF_STRING, IDM_OPENPICTURE, L"&Open Picture...");
        pSysMenu->AppendMenuW(MF_STRING, IDM_COMPARE, L"Compare All &Schemes...");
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
    ViewStatus::Attach(*this, *m_pStatusLine);
    // Save Pane As... and Ctrl+C on the panes.
    PaneCommands::Attach(*this);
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
    } else if ((nID & 0xFFF0) == IDM_COMPARE) {
        OnCompareSchemes();
    } else if ((nID & 0xFFF0) >= IDM_CONVERSION && (nID & 0xFFF0) < IDM_CONVERSION + 0x100) {
        PickConversion(((nID & 0xFFF0) - IDM_CONVERSION) / 0x10);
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

// The source picture into both "Original Image" panes, 1002 first, each at
// its own size: the two rows of panes need not be equally high.
void COrtavelDlg::ShowSourcePicture()
{
    for (int nId : {IDC_ORIGINAL_BOTTOM, IDC_ORIGINAL_TOP}) {
        CWnd* pPane = GetDlgItem(nId);
        if (!pPane) continue;
        CRect rect;
        pPane->GetWindowRect(&rect);
        m_image.Draw(pPane->m_hWnd, rect.Width(), rect.Height());
    }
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

// Picking a scheme changes nothing until the next Apply.
void COrtavelDlg::OnCbnSelchangeSampling() {}

// The Compare All Schemes window on the source picture, under the
// conversion chosen, the scheme in its combo box selected (4:2:0 when it
// names none).
void COrtavelDlg::OnCompareSchemes()
{
    const SamplingScheme scheme = FindSamplingScheme(m_strSampling).value_or(*FindSamplingScheme(kScheme420));
    CompareWindow::Open(*this, FindConversion(m_strConversion).value_or(kClassicConversion), scheme);
}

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
