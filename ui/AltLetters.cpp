/*
 * Shares one event filter among a window's combo boxes and line edits to drop printable key
 * presses made with Alt.
 */
#include "AltLetters.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

class AltLetterFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override
    {
        if (pEvent->type() != QEvent::KeyPress) return QObject::eventFilter(pObject, pEvent);
        const auto* key = static_cast<QKeyEvent*>(pEvent);
        // True stops the event before the field sees it; Alt+Left has empty text and passes.
        return (key->modifiers() & Qt::AltModifier) && !key->text().isEmpty() && key->text().front().isPrint();
    }
};

}  // namespace

void SwallowAltLetters(QWidget& window)
{
    auto* filter = new AltLetterFilter(&window);
    // Finds only children that already exist, so call this once the fields are created.
    for (QComboBox* combo : window.findChildren<QComboBox*>()) combo->installEventFilter(filter);
    for (QLineEdit* edit : window.findChildren<QLineEdit*>()) edit->installEventFilter(filter);
}
