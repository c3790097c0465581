// Building a dialog's window from its template: the font and the dialog
// units, one widget a control, and the list entries of the initialisation
// data.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

#include "App.h"
#include "Dialog.h"

namespace {

// Rounded a x b / c, as dialog-unit arithmetic does it.
int MulDiv(int a, int b, int c)
{
    return (a * b + c / 2) / c;
}

bool IsGroupBox(const DialogItem& item)
{
    return item.kind == ControlKind::Button && (item.style & 0xF) == BS_GROUPBOX;
}

}  // namespace

void CDialogEx::MapDialogRect(CRect* pRect) const
{
    const int cx = m_baseUnits.width(), cy = m_baseUnits.height();
    *pRect = CRect{MulDiv(pRect->left, cx, 4), MulDiv(pRect->top, cy, 8), MulDiv(pRect->right, cx, 4),
                   MulDiv(pRect->bottom, cy, 8)};
}

// The layer's own widget for a control, wired to send its notifications.
QWidget* CDialogEx::CreateLayerWidget(const DialogItem& item)
{
    QDialog& window = *m_pWindow;
    const QString text = ToQString(item.text);
    switch (item.kind) {
        case ControlKind::Button: {
            if (IsGroupBox(item)) return new QGroupBox(text, &window);
            auto* button = new QPushButton(text, &window);
            // Only the template's default button is the default.
            button->setAutoDefault(false);
            button->setDefault(item.style & BS_DEFPUSHBUTTON);
            QObject::connect(button, &QPushButton::clicked, &window,
                             [this, id = item.nId] { SendCommand(id, BN_CLICKED); });
            return button;
        }
        case ControlKind::Static: {
            // The text at the top left, wrapped; or an icon. A client edge is
            // sunken, two pixels on every side.
            auto* label = new QLabel(&window);
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setWordWrap(true);
            if (item.exStyle & WS_EX_CLIENTEDGE) label->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
            if (HICON icon = (item.style & 0xF) == SS_ICON ? LoadIconW(item.nIconId) : nullptr)
                label->setPixmap(icon->icon.pixmap(QSize(32, 32), window.devicePixelRatioF()));
            else
                label->setText(text);
            return label;
        }
        case ControlKind::ComboBox: {
            auto* combo = new QComboBox(&window);
            // A drop-down list is not editable; what is typed stays typed.
            combo->setEditable((item.style & 0x3) == CBS_DROPDOWN);
            if (combo->isEditable()) combo->setCompleter(nullptr);
            combo->setInsertPolicy(QComboBox::NoInsert);
            QObject::connect(combo, &QComboBox::activated, &window,
                             [this, id = item.nId] { SendCommand(id, CBN_SELCHANGE); });
            return combo;
        }
        case ControlKind::Edit: {
            auto* edit = new QLineEdit(&window);
            edit->setReadOnly(item.style & ES_READONLY);
            edit->setFrame(item.style & WS_BORDER);
            return edit;
        }
    }
    return nullptr;
}

void CDialogEx::CreateControls(const DialogTemplate& dialogTemplate)
{
    QDialog& window = *m_pWindow;
    // "MS Shell Dlg" is the desktop's sans-serif face.
    QFont font(dialogTemplate.fontFace == L"MS Shell Dlg" ? QStringLiteral("Sans Serif")
                                                          : ToQString(dialogTemplate.fontFace));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(dialogTemplate.nPointSize);
    window.setFont(font);
    const QFontMetrics metrics = window.fontMetrics();
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The font's whole height, rounded up: a line of text fits eight units.
    const int height = static_cast<int>(std::ceil(QFontMetricsF(window.font()).height()));
    m_baseUnits = QSize((letters / 26 + 1) / 2, height);
    auto toPixels = [this](int x, int y, int cx, int cy) {
        CRect rect{x, y, x + cx, y + cy};
        MapDialogRect(&rect);
        return QRect(rect.left, rect.top, rect.Width(), rect.Height());
    };

    // A sizing border lets the window be sized; any other frame keeps the
    // template's size.
    const QSize clientSize = toPixels(0, 0, dialogTemplate.cx, dialogTemplate.cy).size();
    if (dialogTemplate.style & WS_THICKFRAME)
        window.resize(clientSize);
    else
        window.setFixedSize(clientSize);

    for (const DialogItem& item : dialogTemplate.items) {
        auto control = std::make_unique<Control>();
        QWidget* widget = CreateControlWidget(item, &window);
        if (!widget) widget = CreateLayerWidget(item);
        const bool isStatic = item.kind == ControlKind::Static;
        widget->setFocusPolicy(!isStatic && (item.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::NoFocus);
        // Group boxes and statics let the mouse through to what lies below
        // them, such as the controls a group box frames.
        if (IsGroupBox(item) || isStatic) widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        const QRect rect = toPixels(item.x, item.y, item.cx, item.cy);
        if (item.kind == ControlKind::ComboBox)  // the template's height includes the dropped-down list
            widget->setGeometry(rect.x(), rect.y(), rect.width(), widget->sizeHint().height());
        else if (isStatic && (item.style & 0xF) == SS_ICON)
            widget->setGeometry(QRect(rect.topLeft(), QSize(32, 32)));
        else
            widget->setGeometry(rect);
        control->handle = HWND__{widget, item.nId};
        control->bSorted = item.kind == ControlKind::ComboBox && (item.style & CBS_SORT);
        control->wnd.m_hWnd = &control->handle;
        // Statics, group boxes and read-only edits ask for static colours.
        const bool staticColours =
            isStatic || IsGroupBox(item) || (item.kind == ControlKind::Edit && (item.style & ES_READONLY));
        if (staticColours) RequestColoursBeforePaint(window, widget, &control->wnd);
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
        int index = control->bSorted ? 0 : combo->count();
        while (index < combo->count() && QString::compare(combo->itemText(index), text, Qt::CaseInsensitive) <= 0)
            ++index;
        combo->insertItem(index, text);
    }
}
