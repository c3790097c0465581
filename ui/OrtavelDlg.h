// The main dialog: four picture panes, the two choices and the Apply command.
#pragma once

#include "BmpImage.h"
#include "winsys/Dialog.h"

class COrtavelDlg : public CDialogEx {
public:
    COrtavelDlg();
    ~COrtavelDlg() override;

    HICON m_hIcon;
    CBmpImage m_image;          // the source picture
    CString m_strImageType;     // combo box 1004
    CString m_strSampling;      // combo box 1005
    CString m_strUsedSampling;  // read-only edit 1007: the scheme last applied

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    void OnSize(UINT nType, int cx, int cy);
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    void OnShowWindow(BOOL bShow, UINT nStatus);
    void OnBnClickedApply();
    void OnCbnSelchangeSampling();

protected:
    const MessageMap* GetMessageMap() const override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
};
