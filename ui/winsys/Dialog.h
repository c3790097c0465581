// Dialogs built from templates, with message maps, text exchange, a window
// menu and the modal loop: the part of the window system that the program's
// dialogs are written against.
#pragma once

#include <QPoint>
#include <QSize>
#include <functional>
#include <memory>
#include <vector>

#include "DialogTemplate.h"
#include "Wnd.h"

class QDialog;
class QMenu;
class QWidget;
class CDialogEx;
class DialogWindow;

// One message as it travels through a message map.
struct Message {
    explicit Message(UINT nMessage, WPARAM wParamValue = 0) : nMsg(nMessage), wParam(wParamValue) {}

    UINT nMsg;
    WPARAM wParam = 0;  // WM_COMMAND: id | code << 16; WM_SYSCOMMAND: the command
    LPARAM lParam = 0;
    CWnd* pWnd = nullptr;                 // WM_CTLCOLOR: the control about to paint
    std::function<void()> defaultAction;  // what the window system does without a handler
};

struct MessageMapEntry {
    UINT nMsg;
    int nId;     // WM_COMMAND only
    UINT nCode;  // WM_COMMAND only
    std::function<void(CDialogEx&, Message&)> handler;
};

struct MessageMap {
    const MessageMap* pBase;
    std::vector<MessageMapEntry> entries;
};

// Entries of a message map, one helper a message, each calling a handler of
// the dialog class T with the message's own arguments.
namespace msgmap {

template <class T>
MessageMapEntry SysCommand(void (T::*pfn)(UINT, LPARAM))
{
    return {WM_SYSCOMMAND, -1, 0, [pfn](CDialogEx& dlg, Message& msg) {
                (static_cast<T&>(dlg).*pfn)(static_cast<UINT>(msg.wParam), msg.lParam);
            }};
}

template <class T>
MessageMapEntry Paint(void (T::*pfn)())
{
    return {WM_PAINT, -1, 0, [pfn](CDialogEx& dlg, Message&) { (static_cast<T&>(dlg).*pfn)(); }};
}

template <class T>
MessageMapEntry CtlColor(HBRUSH (T::*pfn)(CWnd*, UINT))
{
    return {WM_CTLCOLOR, -1, 0, [pfn](CDialogEx& dlg, Message& msg) {
                // Controls paint with their own colours whatever brush comes back.
                (static_cast<T&>(dlg).*pfn)(msg.pWnd, static_cast<UINT>(msg.wParam));
            }};
}

template <class T>
MessageMapEntry ShowWindow(void (T::*pfn)(BOOL))
{
    return {WM_SHOWWINDOW, -1, 0,
            [pfn](CDialogEx& dlg, Message& msg) { (static_cast<T&>(dlg).*pfn)(static_cast<BOOL>(msg.wParam)); }};
}

template <class T>
MessageMapEntry Size(void (T::*pfn)(UINT, int, int))
{
    return {WM_SIZE, -1, 0, [pfn](CDialogEx& dlg, Message& msg) {
                const auto size = static_cast<std::uintptr_t>(msg.lParam);
                (static_cast<T&>(dlg).*pfn)(static_cast<UINT>(msg.wParam), int(size & 0xFFFF), int(size >> 16));
            }};
}

template <class T>
MessageMapEntry Command(int nId, UINT nCode, void (T::*pfn)())
{
    return {WM_COMMAND, nId, nCode, [pfn](CDialogEx& dlg, Message&) { (static_cast<T&>(dlg).*pfn)(); }};
}

}  // namespace msgmap

// Direction and target of one text exchange.
class CDataExchange {
public:
    CDialogEx* m_pDlgWnd;
    BOOL m_bSaveAndValidate;  // TRUE: controls to members
};

// A combo box's text, whether picked from the list or typed; back the other
// way, the list entry of exactly that text is selected, or else the text is
// shown in the edit field.
void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value);
// An edit control's text.
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);

// A window menu: entries with command numbers and texts ('&' marks the
// mnemonic), chosen entries going to the dialog as WM_SYSCOMMAND.
class CMenu {
public:
    struct Item {
        UINT nFlags;
        UINT nId;
        CString text;
    };

    BOOL AppendMenuW(UINT nFlags, UINT nIDNewItem = 0, const wchar_t* lpszNewItem = nullptr);
    const std::vector<Item>& Items() const { return m_items; }

private:
    std::vector<Item> m_items;
};

class CDialogEx : public CWnd {
public:
    explicit CDialogEx(UINT nIDTemplate);
    virtual ~CDialogEx();
    CDialogEx(const CDialogEx&) = delete;
    CDialogEx& operator=(const CDialogEx&) = delete;

    // Builds the window from the template and initialises it (OnInitDialog),
    // without showing it. DoModal does this, then runs the modal loop until
    // EndDialog, then destroys the window.
    BOOL Create();
    INT_PTR DoModal();
    void EndDialog(INT_PTR nResult);
    void DestroyWindow();
    void ShowWindow(bool bShow);

    CWnd* GetDlgItem(int nId);
    // The control of the template's nth item, also one without an
    // identifier; null past the last.
    CWnd* GetControl(std::size_t nIndex);
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    CMenu* GetSystemMenu(BOOL bRevert);
    void SetIcon(HICON hIcon, BOOL bBigIcon);

    // Converts a rectangle of the template (dialog units) into pixels of the
    // client area: a quarter of the dialog font's average letter width
    // across, an eighth of its height down.
    void MapDialogRect(CRect* pRect) const;

    // Opens the window menu at a point of the screen (logical coordinates).
    void TrackWindowMenu(QPoint globalPos);
    // The window menu while it is open, or null.
    QMenu* OpenWindowMenu() const;

    QDialog* GetDialogWindow() const;
    UINT GetTemplateId() const { return m_nIDTemplate; }

    // Sends a message through the message map, handled or by default.
    void SendMessage(Message& msg);
    void SendCommand(int nId, UINT nCode);
    void SendSysCommand(UINT nId);

protected:
    virtual const MessageMap* GetMessageMap() const;
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual void OnOK();
    virtual void OnCancel();

    // The window system's own processing of the message being handled.
    void Default();

    // A dialog class may give a control of its template a widget of its own
    // class, as a window class would; null: the layer makes its own.
    virtual QWidget* CreateControlWidget(const DialogItem& item, QWidget* pParent);

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HBRUSH OnCtlColor(CWnd* pWnd, UINT nCtlColor);
    void OnShowWindow(BOOL bShow);
    void OnSize(UINT nType, int cx, int cy);

private:
    friend class DialogWindow;
    struct Control {
        HWND__ handle;
        CWnd wnd;
        bool bSorted = false;  // a combo box of style CBS_SORT
    };

    void CreateControls(const DialogTemplate& dialogTemplate);
    QWidget* CreateLayerWidget(const DialogItem& item);
    void AddListEntries(const DialogTemplate& dialogTemplate);
    Control* FindControl(int nId);

    UINT m_nIDTemplate;
    std::unique_ptr<DialogWindow> m_pWindow;
    HWND__ m_handle;
    std::vector<std::unique_ptr<Control>> m_controls;
    CMenu m_systemMenu;
    Message* m_pCurrentMessage = nullptr;
    QSize m_baseUnits{4, 8};  // of the dialog's font, in pixels
};

// Tests run dialogs without blocking: the hook is called instead of the
// modal loop with the created (not yet shown) dialog and gives its result.
using ModalLoopHook = std::function<INT_PTR(CDialogEx& dialog)>;
ModalLoopHook SetModalLoopHook(ModalLoopHook hook);
