// Dialogs built from templates, with message maps, text exchange, a window
// menu and the modal loop: the part of the window system that the program's
// dialogs are written against.
#pragma once

#include <QPoint>
#include <QPointer>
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

// Entries of a message map: On(message, handler) or On(WM_COMMAND, handler,
// control, notification), calling a handler of the dialog class T with the
// arguments its message carries. Controls paint with their own colours,
// whatever brush an OnCtlColor gives back.
namespace msgmap {

// The handler's arguments from the message, by the handler's signature.
template <class T>
struct Arguments {
    static void Call(T& dlg, void (T::*pfn)(), Message&) { (dlg.*pfn)(); }
    static void Call(T& dlg, void (T::*pfn)(UINT, LPARAM), Message& msg) { (dlg.*pfn)(UINT(msg.wParam), msg.lParam); }
    static void Call(T& dlg, HBRUSH (T::*pfn)(CWnd*, UINT), Message& msg) { (dlg.*pfn)(msg.pWnd, UINT(msg.wParam)); }
    static void Call(T& dlg, void (T::*pfn)(BOOL), Message& msg) { (dlg.*pfn)(BOOL(msg.wParam)); }
    // WM_SIZE: the new width in the low word of lParam, the height in the high one.
    static void Call(T& dlg, void (T::*pfn)(UINT, int, int), Message& msg)
    {
        (dlg.*pfn)(UINT(msg.wParam), int(msg.lParam & 0xFFFF), int((msg.lParam >> 16) & 0xFFFF));
    }
};

template <class T, class Handler>
MessageMapEntry On(UINT nMsg, Handler T::*pfn, int nId = -1, UINT nCode = 0)
{
    return {nMsg, nId, nCode,
            [pfn](CDialogEx& dlg, Message& msg) { Arguments<T>::Call(static_cast<T&>(dlg), pfn, msg); }};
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

    BOOL AppendMenuW(UINT nFlags, UINT nIDNewItem = 0, const wchar_t* lpszNewItem = nullptr)
    {
        m_items.push_back(Item{nFlags, nIDNewItem, lpszNewItem ? CString(lpszNewItem) : CString()});
        return TRUE;
    }
    // Checks or unchecks the entry of a command (MF_CHECKED, MF_UNCHECKED).
    void CheckMenuItem(UINT nId, UINT nCheck)
    {
        for (Item& item : m_items)
            if (item.nId == nId) item.nFlags = (item.nFlags & ~UINT{MF_CHECKED}) | (nCheck & MF_CHECKED);
    }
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

    CWnd* GetDlgItem(int nId)
    {
        Control* control = FindControl(nId);
        return control ? &control->wnd : nullptr;
    }
    // The control of the template's nth item, also one without an
    // identifier; null past the last.
    CWnd* GetControl(std::size_t nIndex) { return nIndex < m_controls.size() ? &m_controls[nIndex]->wnd : nullptr; }
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE)
    {
        CDataExchange dx{this, bSaveAndValidate};
        DoDataExchange(&dx);
        return TRUE;
    }
    CMenu* GetSystemMenu(BOOL /*bRevert*/) { return m_pWindow ? &m_systemMenu : nullptr; }
    void SetIcon(HICON hIcon, BOOL bBigIcon);

    // Converts a rectangle of the template (dialog units) into pixels of the
    // client area: a quarter of the dialog font's average letter width
    // across, an eighth of its height down.
    void MapDialogRect(CRect* pRect) const;

    // Opens the window menu at a point of the screen (logical coordinates).
    void TrackWindowMenu(QPoint globalPos);
    // The window menu while it is open, or null.
    QMenu* OpenWindowMenu() const;

    QDialog* GetDialogWindow() const { return m_pWindow.get(); }
    UINT GetTemplateId() const { return m_nIDTemplate; }

    // Sends a message through the message map, handled or by default.
    void SendMessage(Message& msg);
    void SendCommand(int nId, UINT nCode);
    void SendSysCommand(UINT nId);

protected:
    virtual const MessageMap* GetMessageMap() const
    {
        static const MessageMap map{nullptr, {}};
        return &map;
    }
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange*) {}
    virtual void OnOK()
    {
        if (UpdateData(TRUE)) EndDialog(IDOK);
    }
    virtual void OnCancel() { EndDialog(IDCANCEL); }

    // The window system's own processing of the message being handled.
    void Default()
    {
        if (m_pCurrentMessage && m_pCurrentMessage->defaultAction) m_pCurrentMessage->defaultAction();
    }

    // A dialog class may give a control of its template a widget of its own
    // class, as a window class would; null: the layer makes its own.
    virtual QWidget* CreateControlWidget(const DialogItem&, QWidget* /*pParent*/) { return nullptr; }

    // The handlers of the base: default processing.
    void OnSysCommand(UINT, LPARAM) { Default(); }
    void OnPaint() { Default(); }
    HBRUSH OnCtlColor(CWnd*, UINT)
    {
        Default();
        return nullptr;
    }
    void OnShowWindow(BOOL) { Default(); }
    void OnSize(UINT, int, int) { Default(); }

private:
    friend class DialogWindow;
    // The event window (DialogWindow.cpp), and the colour request it sends
    // before each paint of a control.
    std::unique_ptr<QDialog> MakeWindow(QWidget* pParent);
    static void RequestColoursBeforePaint(QDialog& window, QWidget* pWidget, CWnd* pWnd);

    struct Control {
        HWND__ handle;
        CWnd wnd;
        bool bSorted = false;  // a combo box of style CBS_SORT
    };

    void CreateControls(const DialogTemplate& dialogTemplate);
    QWidget* CreateLayerWidget(const DialogItem& item);
    void AddListEntries(const DialogTemplate& dialogTemplate);
    Control* FindControl(int nId)
    {
        for (const auto& control : m_controls)
            if (control->handle.nId == nId && nId != -1) return control.get();
        return nullptr;
    }

    UINT m_nIDTemplate;
    std::unique_ptr<QDialog> m_pWindow;  // a DialogWindow (DialogWindow.cpp)
    QPointer<QMenu> m_pOpenMenu;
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
