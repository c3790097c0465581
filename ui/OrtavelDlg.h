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
    HBRUSH OnCtlColor(CWnd* pWnd, UINT nCtlColor);
    void OnShowWindow(BOOL bShow);
    void OnBnClickedApply();
    void OnCbnSelchangeSampling();
    void OnHelp();

protected:
    const MessageMap* GetMessageMap() const override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
};
