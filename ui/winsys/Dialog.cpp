#include "Dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QShortcut>
#include <QToolTip>
#include <QWindow>
#include <algorithm>

#include "App.h"

namespace {

ModalLoopHook& CurrentModalLoopHook()
{
    static ModalLoopHook hook;
    return hook;
}

// Rounded a x b / c, as dialog-unit arithmetic does it.
int MulDiv(int a, int b, int c)
{
    return (a * b + c / 2) / c;
}

QString ToQString(std::wstring_view text)
{
    return QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size()));
}

UINT LowWord(WPARAM value)
{
    return static_cast<UINT>(value & 0xFFFF);
}

UINT HighWord(WPARAM value)
{
    return static_cast<UINT>((value >> 16) & 0xFFFF);
}

}  // namespace

struct CDialogEx::Control {
    HWND__ handle;
    CWnd wnd;
    bool bSorted = false;  // a combo box of style CBS_SORT
};

// The Qt window of a dialog: turns Qt's events into the dialog's messages,
// with Qt's own handling as their default processing.
class DialogWindow : public QDialog {
public:
    DialogWindow(CDialogEx& owner, QWidget* pParent) : QDialog(pParent), m_owner(owner)
    {
        // The window menu from the keyboard, wherever the focus is.
        for (const QKeySequence& keys : {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu),
                                         QKeySequence(Qt::ALT | Qt::Key_Space)}) {
            auto* shortcut = new QShortcut(keys, this);
            QObject::connect(shortcut, &QShortcut::activated, this,
                             [this] { m_owner.TrackWindowMenu(mapToGlobal(QPoint(0, 0))); });
        }
        // F1 is the platform's Help command.
        auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
        QObject::connect(help, &QShortcut::activated, this, [this] { m_owner.SendCommand(ID_HELP, 0); });
    }
    ~DialogWindow() override { m_owner.m_controls.clear(); }

    // Every paint of a control that asks for static colours is preceded by
    // a colour request.
    void RequestColoursBeforePaint(QWidget* pWidget, CWnd* pWnd)
    {
        m_colourRequests.insert(pWidget, pWnd);
        pWidget->installEventFilter(this);
    }

    // Alt combinations are commands, never text: an edit field does not
    // insert their letters.
    void SwallowAltLetters(QWidget* pWidget)
    {
        m_altSwallowers.insert(pWidget);
        pWidget->installEventFilter(this);
    }

    void accept() override { m_owner.SendCommand(IDOK, BN_CLICKED); }
    void reject() override { m_owner.SendCommand(IDCANCEL, BN_CLICKED); }

    QPointer<QMenu> m_pOpenMenu;

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Paint) {
            const auto found = m_colourRequests.constFind(pObject);
            if (found != m_colourRequests.constEnd()) RequestColours(*found);
        }
        if (pEvent->type() == QEvent::KeyPress && m_altSwallowers.contains(pObject)) {
            const auto* key = static_cast<QKeyEvent*>(pEvent);
            if ((key->modifiers() & Qt::AltModifier) && !key->text().isEmpty() && key->text().front().isPrint())
                return true;
        }
        return QDialog::eventFilter(pObject, pEvent);
    }

    bool event(QEvent* pEvent) override
    {
        // The window's own tooltip belongs to its background: over a control
        // that has none of its own, nothing shows.
        if (pEvent->type() == QEvent::ToolTip && childAt(static_cast<QHelpEvent*>(pEvent)->pos())) {
            QToolTip::hideText();
            return true;
        }
        return QDialog::event(pEvent);
    }

    void showEvent(QShowEvent* pEvent) override
    {
        Send(Message(WM_SHOWWINDOW, static_cast<WPARAM>(TRUE)), [&] {
            QDialog::showEvent(pEvent);
            if (!pEvent->spontaneous()) PlaceInsideScreen();
        });
    }
    void hideEvent(QHideEvent* pEvent) override
    {
        Send(Message(WM_SHOWWINDOW, static_cast<WPARAM>(FALSE)), [&] { QDialog::hideEvent(pEvent); });
    }

    void paintEvent(QPaintEvent* pEvent) override
    {
        Send(Message(WM_PAINT), [&] { QDialog::paintEvent(pEvent); });
    }

    void contextMenuEvent(QContextMenuEvent* pEvent) override
    {
        const QPoint at = pEvent->reason() == QContextMenuEvent::Mouse ? pEvent->globalPos() : mapToGlobal(QPoint());
        m_owner.TrackWindowMenu(at);
        pEvent->accept();
    }

    void keyPressEvent(QKeyEvent* pEvent) override
    {
        // Qt presses the default button on Enter and cancels on Escape. A
        // dialog without a default button gets the OK command.
        const bool enter = pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter;
        if (enter && (pEvent->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !HasDefaultButton()) {
            m_owner.SendCommand(IDOK, BN_CLICKED);
            return;
        }
        QDialog::keyPressEvent(pEvent);
    }

private:
    void RequestColours(CWnd* pWnd)
    {
        Message msg(WM_CTLCOLOR, CTLCOLOR_STATIC);
        msg.pWnd = pWnd;
        m_owner.SendMessage(msg);
    }

    bool HasDefaultButton() const
    {
        const auto buttons = findChildren<QPushButton*>();
        return std::ranges::any_of(buttons, [](const QPushButton* button) { return button->isDefault(); });
    }

    // Keeps the whole frame inside the screen's available area; a window
    // larger than the area starts at its top-left corner, title bar first.
    void PlaceInsideScreen()
    {
        if (!isWindow() || !screen()) return;
        const QRect area = screen()->availableGeometry();
        const QRect frame = frameGeometry();
        auto inside = [](int at, int length, int areaStart, int areaLength) {
            return length >= areaLength ? areaStart : std::clamp(at, areaStart, areaStart + areaLength - length);
        };
        const QPoint at(inside(frame.x(), frame.width(), area.x(), area.width()),
                        inside(frame.y(), frame.height(), area.y(), area.height()));
        // Before the window manager has framed the window its margins are not
        // known: the position is asked for as the frame's, so that the title
        // bar lands there and not above it.
        if (QWindow* handle = windowHandle())
            handle->setFramePosition(at);
        else
            move(at);
    }

    // Sends a message for a Qt event to the dialog; its default processing is
    // Qt's own handling of that event.
    template <class Default>
    void Send(Message msg, Default qtDefault)
    {
        msg.defaultAction = [&] { qtDefault(); };
        m_owner.SendMessage(msg);
    }

    CDialogEx& m_owner;
    QHash<QObject*, CWnd*> m_colourRequests;
    QSet<QObject*> m_altSwallowers;
};

ModalLoopHook SetModalLoopHook(ModalLoopHook hook)
{
    return std::exchange(CurrentModalLoopHook(), std::move(hook));
}

BOOL CMenu::AppendMenuW(UINT nFlags, UINT nIDNewItem, const wchar_t* lpszNewItem)
{
    m_items.push_back(Item{nFlags, nIDNewItem, lpszNewItem ? CString(lpszNewItem) : CString()});
    return TRUE;
}

CDialogEx::CDialogEx(UINT nIDTemplate) : m_nIDTemplate(nIDTemplate) {}

CDialogEx::~CDialogEx()
{
    DestroyWindow();
}

const MessageMap* CDialogEx::GetMessageMap() const
{
    static const MessageMap map{nullptr, {}};
    return &map;
}

BOOL CDialogEx::Create()
{
    if (m_pWindow) return TRUE;
    const DialogTemplate* dialogTemplate = FindDialogTemplate(m_nIDTemplate);
    if (!dialogTemplate) return FALSE;

    // Without a parent of its own a dialog is modal over the active window.
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent) parent = QApplication::activeWindow();
    m_pWindow = std::make_unique<DialogWindow>(*this, parent);
    m_handle = HWND__{m_pWindow.get(), -1};
    m_hWnd = &m_handle;

    const std::uint32_t style = dialogTemplate->style;
    Qt::WindowFlags flags = (dialogTemplate->exStyle & WS_EX_APPWINDOW) ? Qt::Window : Qt::Dialog;
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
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

void CDialogEx::CreateControls(const DialogTemplate& dialogTemplate)
{
    DialogWindow& window = *m_pWindow;
    // "MS Shell Dlg" is the desktop's sans-serif face.
    QFont font(dialogTemplate.fontFace == L"MS Shell Dlg" ? QStringLiteral("Sans Serif")
                                                          : ToQString(dialogTemplate.fontFace));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(dialogTemplate.nPointSize);
    window.setFont(font);

    // Dialog units: a quarter of the average width of the 52 letters and an
    // eighth of the font's height.
    const QFontMetrics metrics = window.fontMetrics();
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int baseX = (letters / 26 + 1) / 2;
    const int baseY = metrics.height();
    auto toPixels = [&](int x, int y, int cx, int cy) {
        return QRect(MulDiv(x, baseX, 4), MulDiv(y, baseY, 8), MulDiv(cx, baseX, 4), MulDiv(cy, baseY, 8));
    };

    // A sizing border may enlarge the window, never shrink it below the
    // template's size.
    const QSize clientSize = toPixels(0, 0, dialogTemplate.cx, dialogTemplate.cy).size();
    if (dialogTemplate.style & WS_THICKFRAME) {
        window.setMinimumSize(clientSize);
        window.resize(clientSize);
    } else {
        window.setFixedSize(clientSize);
    }

    for (const DialogItem& item : dialogTemplate.items) {
        const QString text = ToQString(item.text);
        const QRect rect = toPixels(item.x, item.y, item.cx, item.cy);
        const Qt::FocusPolicy focus = (item.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::NoFocus;
        auto control = std::make_unique<Control>();
        CWnd* pWnd = &control->wnd;
        QWidget* widget = nullptr;
        bool staticColours = true;

        switch (item.kind) {
            case ControlKind::Button:
                if ((item.style & 0xF) == BS_GROUPBOX) {
                    widget = new QGroupBox(text, &window);  // group boxes ask for static colours
                } else {
                    auto* button = new QPushButton(text, &window);
                    // Only the template's default button is the default.
                    button->setAutoDefault(false);
                    button->setDefault(item.style & BS_DEFPUSHBUTTON);
                    QObject::connect(button, &QPushButton::clicked, &window,
                                     [this, id = item.nId] { SendCommand(id, BN_CLICKED); });
                    widget = button;
                    staticColours = false;
                }
                break;
            case ControlKind::Static: {
                auto* label = new CStaticWnd(&window, text, item.exStyle & WS_EX_CLIENTEDGE);
                if ((item.style & 0xF) == SS_ICON) label->SetIcon(LoadIconW(item.nIconId));
                widget = label;
                break;
            }
            case ControlKind::ComboBox: {
                auto* combo = new QComboBox(&window);
                combo->setEditable(item.style & CBS_DROPDOWN);
                // What is typed stays typed: no completion, no new list entries.
                combo->setCompleter(nullptr);
                combo->setInsertPolicy(QComboBox::NoInsert);
                QObject::connect(combo, &QComboBox::activated, &window,
                                 [this, id = item.nId] { SendCommand(id, CBN_SELCHANGE); });
                window.SwallowAltLetters(combo);
                if (QLineEdit* edit = combo->lineEdit()) window.SwallowAltLetters(edit);
                widget = combo;
                staticColours = false;
                break;
            }
            case ControlKind::Edit: {
                auto* edit = new QLineEdit(&window);
                edit->setReadOnly(item.style & ES_READONLY);
                edit->setFrame(item.style & WS_BORDER);
                widget = edit;
                // Read-only edits ask for static colours.
                staticColours = item.style & ES_READONLY;
                break;
            }
        }

        widget->setFocusPolicy(item.kind == ControlKind::Static ? Qt::NoFocus : focus);
        // Group boxes and statics let the mouse through to what lies below
        // them, such as the controls a group box frames.
        const bool groupBox = item.kind == ControlKind::Button && (item.style & 0xF) == BS_GROUPBOX;
        if (groupBox || item.kind == ControlKind::Static) widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (item.kind == ControlKind::ComboBox) {
            // The template's height includes the dropped-down list.
            widget->setGeometry(rect.x(), rect.y(), rect.width(), widget->sizeHint().height());
        } else if (item.kind == ControlKind::Static && (item.style & 0xF) == SS_ICON) {
            widget->setGeometry(QRect(rect.topLeft(), widget->sizeHint()));
        } else {
            widget->setGeometry(rect);
        }
        control->handle = HWND__{widget, item.nId};
        control->bSorted = item.kind == ControlKind::ComboBox && (item.style & CBS_SORT);
        control->wnd.m_hWnd = &control->handle;
        if (staticColours) window.RequestColoursBeforePaint(widget, pWnd);
        m_controls.push_back(std::move(control));
    }
}

void CDialogEx::AddListEntries(const DialogTemplate& dialogTemplate)
{
    for (const DialogInitEntry& entry : dialogTemplate.initData) {
        Control* control = FindControl(entry.nId);
        auto* combo = control ? qobject_cast<QComboBox*>(control->handle.pWidget) : nullptr;
        if (!combo) continue;
        const QString text = ToQString(entry.text);
        // A sorted list takes each entry at its place, ignoring case; any
        // other list keeps the order of adding.
        int index = combo->count();
        for (int i = 0; control->bSorted && i < combo->count(); ++i) {
            if (QString::compare(text, combo->itemText(i), Qt::CaseInsensitive) < 0) {
                index = i;
                break;
            }
        }
        combo->insertItem(index, text);
    }
}

CDialogEx::Control* CDialogEx::FindControl(int nId)
{
    for (const auto& control : m_controls)
        if (control->handle.nId == nId && nId != -1) return control.get();
    return nullptr;
}

BOOL CDialogEx::OnInitDialog()
{
    if (const DialogTemplate* dialogTemplate = FindDialogTemplate(m_nIDTemplate)) AddListEntries(*dialogTemplate);
    UpdateData(FALSE);
    return TRUE;
}

void CDialogEx::DoDataExchange(CDataExchange*) {}

void CDialogEx::OnOK()
{
    if (UpdateData(TRUE)) EndDialog(IDOK);
}

void CDialogEx::OnCancel()
{
    EndDialog(IDCANCEL);
}

INT_PTR CDialogEx::DoModal()
{
    if (!Create()) return -1;
    INT_PTR result = 0;
    if (const ModalLoopHook& hook = CurrentModalLoopHook())
        result = hook(*this);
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

CWnd* CDialogEx::GetDlgItem(int nId)
{
    Control* control = FindControl(nId);
    return control ? &control->wnd : nullptr;
}

BOOL CDialogEx::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx{this, bSaveAndValidate};
    DoDataExchange(&dx);
    return TRUE;
}

CMenu* CDialogEx::GetSystemMenu(BOOL /*bRevert*/)
{
    return m_pWindow ? &m_systemMenu : nullptr;
}

void CDialogEx::SetIcon(HICON hIcon, BOOL /*bBigIcon: Qt picks the size itself*/)
{
    if (m_pWindow && hIcon) m_pWindow->setWindowIcon(hIcon->icon);
}

void CDialogEx::TrackWindowMenu(QPoint globalPos)
{
    if (!m_pWindow) return;
    if (m_pWindow->m_pOpenMenu) m_pWindow->m_pOpenMenu->close();
    auto* menu = new QMenu(m_pWindow.get());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const CMenu::Item& item : m_systemMenu.Items()) {
        if (item.nFlags & MF_SEPARATOR) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromStdWString(item.text));
        // The command runs after the menu has closed, as a message of its own.
        QObject::connect(action, &QAction::triggered, m_pWindow.get(), [this, id = item.nId] {
            QMetaObject::invokeMethod(
                m_pWindow.get(), [this, id] { SendSysCommand(id); }, Qt::QueuedConnection);
        });
    }
    m_pWindow->m_pOpenMenu = menu;
    menu->popup(globalPos);
}

QMenu* CDialogEx::OpenWindowMenu() const
{
    return m_pWindow ? m_pWindow->m_pOpenMenu.data() : nullptr;
}

QDialog* CDialogEx::GetDialogWindow() const
{
    return m_pWindow.get();
}

void CDialogEx::SendMessage(Message& msg)
{
    Message* previous = std::exchange(m_pCurrentMessage, &msg);
    bool handled = false;
    for (const MessageMap* map = GetMessageMap(); map && !handled; map = map->pBase) {
        for (const MessageMapEntry& entry : map->entries) {
            const bool command = msg.nMsg == WM_COMMAND;
            if (entry.nMsg != msg.nMsg) continue;
            if (command && (entry.nId != static_cast<int>(LowWord(msg.wParam)) || entry.nCode != HighWord(msg.wParam)))
                continue;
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
        if ((nId & 0xFFF0) == SC_CLOSE && m_pWindow) m_pWindow->close();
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

void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value)
{
    CWnd* pWnd = pDX->m_pDlgWnd->GetDlgItem(nIDC);
    auto* combo = pWnd ? qobject_cast<QComboBox*>(pWnd->GetWidget()) : nullptr;
    if (!combo) return;
    if (pDX->m_bSaveAndValidate) {
        value = combo->currentText().toStdWString();
        return;
    }
    const QString text = QString::fromStdWString(value);
    const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) combo->setCurrentIndex(index);
    if (combo->isEditable()) combo->setEditText(text);
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value)
{
    CWnd* pWnd = pDX->m_pDlgWnd->GetDlgItem(nIDC);
    auto* edit = pWnd ? qobject_cast<QLineEdit*>(pWnd->GetWidget()) : nullptr;
    if (!edit) return;
    if (pDX->m_bSaveAndValidate)
        value = edit->text().toStdWString();
    else
        edit->setText(QString::fromStdWString(value));
}
