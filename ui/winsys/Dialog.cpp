// A dialog's life: creating its window from the template, the modal loop,
// its controls and its window menu.
#include "Dialog.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>

namespace {

ModalLoopHook g_modalLoopHook;

}  // namespace

ModalLoopHook SetModalLoopHook(ModalLoopHook hook)
{
    return std::exchange(g_modalLoopHook, std::move(hook));
}

CDialogEx::CDialogEx(UINT nIDTemplate) : m_nIDTemplate(nIDTemplate) {}

CDialogEx::~CDialogEx()
{
    DestroyWindow();
}

BOOL CDialogEx::Create()
{
    if (m_pWindow) return TRUE;
    const DialogTemplate* dialogTemplate = FindDialogTemplate(m_nIDTemplate);
    if (!dialogTemplate) return FALSE;

    // Without a parent of its own a dialog is modal over the active window.
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent) parent = QApplication::activeWindow();
    m_pWindow = MakeWindow(parent);
    m_handle = HWND__{m_pWindow.get(), -1};
    m_hWnd = &m_handle;

    const std::uint32_t style = dialogTemplate->style;
    Qt::WindowFlags flags = (dialogTemplate->exStyle & WS_EX_APPWINDOW) ? Qt::Window : Qt::Dialog;
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
    m_pWindow->setWindowFlags(flags);
    m_pWindow->setWindowTitle(ToQString(dialogTemplate->caption));
    m_pWindow->setSizeGripEnabled(false);

    CreateControls(*dialogTemplate);
    m_systemMenu = CMenu();
    m_systemMenu.AppendMenuW(MF_STRING, SC_CLOSE, L"&Close");

    if (OnInitDialog()) {
        // TRUE: the focus goes to the first control that takes it from Tab.
        for (const auto& control : m_controls) {
            if (control->handle.pWidget->focusPolicy() & Qt::TabFocus) {
                control->handle.pWidget->setFocus();
                break;
            }
        }
    }
    return TRUE;
}

BOOL CDialogEx::OnInitDialog()
{
    if (const DialogTemplate* dialogTemplate = FindDialogTemplate(m_nIDTemplate)) AddListEntries(*dialogTemplate);
    UpdateData(FALSE);
    return TRUE;
}

INT_PTR CDialogEx::DoModal()
{
    if (!Create()) return -1;
    INT_PTR result = 0;
    if (g_modalLoopHook)
        result = g_modalLoopHook(*this);
    else
        result = m_pWindow->exec();
    DestroyWindow();
    return result;
}

void CDialogEx::EndDialog(INT_PTR nResult)
{
    if (m_pWindow) m_pWindow->done(static_cast<int>(nResult));
}

void CDialogEx::DestroyWindow()
{
    m_pWindow.reset();
    m_controls.clear();
    m_hWnd = nullptr;
}

void CDialogEx::ShowWindow(bool bShow)
{
    if (m_pWindow) m_pWindow->setVisible(bShow);
}

void CDialogEx::SetIcon(HICON hIcon, BOOL /*bBigIcon: Qt picks the size itself*/)
{
    if (m_pWindow && hIcon) m_pWindow->setWindowIcon(hIcon->icon);
}

void CDialogEx::TrackWindowMenu(QPoint globalPos)
{
    if (!m_pWindow) return;
    if (m_pOpenMenu) m_pOpenMenu->close();
    auto* menu = new QMenu(m_pWindow.get());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const CMenu::Item& item : m_systemMenu.Items()) {
        if (item.nFlags & MF_SEPARATOR) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(ToQString(item.text));
        action->setCheckable(item.nFlags & MF_CHECKED);
        action->setChecked(item.nFlags & MF_CHECKED);
        // The command runs after the menu has closed, as a message of its own.
        QObject::connect(action, &QAction::triggered, m_pWindow.get(), [this, id = item.nId] {
            QMetaObject::invokeMethod(
                m_pWindow.get(), [this, id] { SendSysCommand(id); }, Qt::QueuedConnection);
        });
    }
    m_pOpenMenu = menu;
    menu->popup(globalPos);
}

QMenu* CDialogEx::OpenWindowMenu() const
{
    return m_pWindow ? m_pOpenMenu.data() : nullptr;
}
