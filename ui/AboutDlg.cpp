/*
 * Ties the About box to its dialog template and adds no data exchange of its own.
 */
#include "AboutDlg.h"

#include "Resource.h"

CAboutDlg::CAboutDlg() : CDialogEx(IDD_ABOUTBOX) {}

void CAboutDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialogEx::DoDataExchange(pDX);
}
