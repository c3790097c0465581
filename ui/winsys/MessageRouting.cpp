// Messages through a dialog's message map: the handler an entry names, or
// the window system's default processing.
#include <QDialog>

#include "Dialog.h"

namespace {

// A command's control in the low word of wParam, its notification in the high one.
bool Matches(const MessageMapEntry& entry, const Message& msg)
{
    if (entry.nMsg != msg.nMsg) return false;
    if (msg.nMsg != WM_COMMAND) return true;
    return entry.nId == int(msg.wParam & 0xFFFF) && entry.nCode == UINT((msg.wParam >> 16) & 0xFFFF);
}

}  // namespace

void CDialogEx::SendMessage(Message& msg)
{
    Message* previous = std::exchange(m_pCurrentMessage, &msg);
    const MessageMapEntry* handler = nullptr;
    for (const MessageMap* map = GetMessageMap(); map && !handler; map = map->pBase)
        for (const MessageMapEntry& entry : map->entries)
            if (!handler && Matches(entry, msg)) handler = &entry;
    if (handler)
        handler->handler(*this, msg);
    else
        Default();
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
