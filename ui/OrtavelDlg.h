// The main dialog: four picture panes, the two choices and the Apply command.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "BmpImage.h"
#include "MainLayout.h"
#include "PaneSnapshot.h"
#include "Picture.h"
#include "WorkerThread.h"
#include "winsys/Dialog.h"

class QLabel;
struct ApplyRequest;
struct ApplyResult;

class COrtavelDlg : public CDialogEx {
public:
    COrtavelDlg();
    ~COrtavelDlg() override;

    HICON m_hIcon;
    CBmpImage m_image;          // the source picture
    CString m_strImageType;     // combo box 1004
    CString m_strSampling;      // combo box 1005
    CString m_strUsedSampling;  // read-only edit 1007: the scheme last applied
    CString m_strConversion;    // drop-down list 1008: the colour conversion, by name

    // Read in place of "fenwo.bmp" when set before the dialog is created.
    std::filesystem::path m_startPicture;

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HBRUSH OnCtlColor(CWnd* pWnd, UINT nCtlColor);
    void OnShowWindow(BOOL bShow);
    void OnSize(UINT nType, int cx, int cy);
    void OnBnClickedApply();
    void OnCbnSelchangeSampling();
    void OnCbnSelchangeConversion();
    void OnHelp();

    // Whether the work of an Apply has yet to end (ApplyCommand.cpp).
    bool ApplyRunning() const;

    // Opening pictures after start-up (OpenPicture.cpp). OpenPicture reads
    // the file in place of the source picture, or leaves everything as it
    // was and says why; true when the picture was opened. StartOpenPicture,
    // for a drop or the file dialog, reads on a thread of its own and then
    // does the same, unless another picture was opened meanwhile;
    // OpenRunning tells whether that reading has yet to end.
    bool OpenPicture(const std::filesystem::path& file);
    void StartOpenPicture(const std::filesystem::path& file);
    bool OpenRunning() const { return m_openWorker.Busy(); }
    void OnOpenPicture();  // the file dialog, from the window menu or Ctrl+O
    void OnCompareSchemes();
    // The file the source picture came from (or was to come from), absolute.
    const std::filesystem::path& PicturePath() const { return m_picturePath; }

protected:
    const MessageMap* GetMessageMap() const override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    QWidget* CreateControlWidget(const DialogItem& item, QWidget* pParent) override;

private:
    // The choices of an Apply.
    struct AppliedChoice {
        CString imageType;
        CString sampling;
        CString conversion;
    };

    // The layout (MainDialogLayout.cpp).
    void BuildLayout();
    void PlaceControls();

    // The Apply command (ApplyCommand.cpp).
    bool HasPicture() const;
    std::optional<CString> RefusalOfPress() const;
    static void ShowNoMemory();
    void StartApply(ApplyRequest request, const CString& strConversion);
    void CancelApply();
    void FinishApply(const AppliedChoice& choice, const ApplyResult& result);
    void EndApply();
    bool ShowApplied(const AppliedChoice& choice, const ApplyResult& result);
    bool ApplyAgain();

    // The conversion choice (Conversions.cpp): the drop-down list and the
    // window menu's entries.
    void AddConversions();
    void PickConversion(std::size_t nIndex);
    void ShowConversionInMenu();

    void LoadStartPicture();
    void LoadDefaultPicture();
    void AddOpenPictureCommands();
    bool ShowOpenedPicture(const std::filesystem::path& path, Result<PictureFile> read);
    void ShowSourcePicture();
    QString CaptionFor(const CString* pConversion) const;
    void ShowPictureName();

    std::filesystem::path m_picturePath;
    bool m_bPictureNamed = false;                // the caption names the picture: it was opened, not found as fenwo.bmp
    std::optional<AppliedChoice> m_lastApplied;  // of the last Apply that went through
    std::optional<AppliedChoice> m_pressed;      // of the press whose work runs
    std::optional<PaneSnapshot> m_compressedBefore;      // pane 1001 before a press put its placeholder there
    std::shared_ptr<std::atomic<bool>> m_pRunningApply;  // cancels the work that runs
    std::uint64_t m_nApplyGeneration = 0;                // counts presses and what makes them of no use
    std::optional<MainLayout> m_layout;
    QLabel* m_pStatusLine = nullptr;  // below the groups: where the view is
    bool m_bPlacedOnScreen = false;
    std::uint64_t m_nOpenGeneration = 0;  // counts the openings, of which only the last shows
    // Last, so that they go first: a running reading or Apply ends before
    // the rest.
    WorkerThread m_openWorker;
    WorkerThread m_applyWorker;
};
