// Text exchange between controls and the string members of a dialog.
#include <QComboBox>
#include <QLineEdit>

#include "Dialog.h"

void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value)
{
    CWnd* pWnd = pDX->m_pDlgWnd->GetDlgItem(nIDC);
    auto* combo = pWnd ? qobject_cast<QComboBox*>(pWnd->GetWidget()) : nullptr;
    if (!combo) return;
    if (pDX->m_bSaveAndValidate) {
        value = combo->currentText().toStdWString();
        return;
    }
    const QString text = ToQString(value);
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
        edit->setText(ToQString(value));
}
