// Messages through a dialog's message map: the handler an entry names, or
// the window system's default processing.
#include <QDialog>

#include "Dialog.h"

namespace {

UINT LowWord(WPARAM value)
{
    return static_cast<UINT>(value & 0xFFFF);
}

UINT HighWord(WPARAM value)
{
    return static_cast<UINT>((value >> 16) & 0xFFFF);
}

bool Matches(const MessageMapEntry& entry, const Message& msg)
{
    if (entry.nMsg != msg.nMsg) return false;
    if (msg.nMsg != WM_COMMAND) return true;
    return entry.nId == static_cast<int>(LowWord(msg.wParam)) && entry.nCode == HighWord(msg.wParam);
}

}  // namespace

const MessageMap* CDialogEx::GetMessageMap() const
{
    static const MessageMap map{nullptr, {}};
    return &map;
}

void CDialogEx::SendMessage(Message& msg)
{
    Message* previous = std::exchange(m_pCurrentMessage, &msg);
    bool handled = false;
    for (const MessageMap* map = GetMessageMap(); map && !handled; map = map->pBase) {
        for (const MessageMapEntry& entry : map->entries) {
            if (!Matches(entry, msg)) continue;
            entry.handler(*this, msg);
            handled = true;
            break;
        }
    }
    if (!handled) Default();
    m_pCurrentMessage = previous;
}

void CDialogEx::SendCommand(int nId, UINT nCode)
{
    Message msg(WM_COMMAND, (static_cast<WPARAM>(nCode) << 16) | (static_cast<WPARAM>(nId) & 0xFFFF));
    msg.defaultAction = [this, nId, nCode] {
        if (nCode == BN_CLICKED && nId == static_cast<int>(IDOK)) OnOK();
        if (nCode == BN_CLICKED && nId == static_cast<int>(IDCANCEL)) OnCancel();
    };
    SendMessage(msg);
}

void CDialogEx::SendSysCommand(UINT nId)
{
    Message msg(WM_SYSCOMMAND, nId);
    msg.defaultAction = [this, nId] {
        if ((nId & 0xFFF0) == SC_CLOSE && GetDialogWindow()) GetDialogWindow()->close();
    };
    SendMessage(msg);
}

void CDialogEx::Default()
{
    if (m_pCurrentMessage && m_pCurrentMessage->defaultAction) m_pCurrentMessage->defaultAction();
}

void CDialogEx::OnSysCommand(UINT, LPARAM)
{
    Default();
}

void CDialogEx::OnPaint()
{
    Default();
}

HBRUSH CDialogEx::OnCtlColor(CWnd*, UINT)
{
    Default();
    return nullptr;
}

void CDialogEx::OnShowWindow(BOOL)
{
    Default();
}

void CDialogEx::OnSize(UINT, int, int)
{
    Default();
}
