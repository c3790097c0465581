// The conversion choice: the drop-down list above Apply and the same list in
// the window menu, its entry for the chosen conversion checked.
#include "Conversions.h"

#include <QComboBox>

#include "ConversionNames.h"
#include "OrtavelDlg.h"
#include "Resource.h"
#include "Text.h"
#include "compare/CompareWindow.h"

std::optional<Conversion> FindConversion(const CString& strName)
{
    for (const NamedConversion& named : ConversionNames())
        if (WidenUtf8(std::string(named.name)) == strName) return named.conversion;
    return std::nullopt;
}

CString ConversionCaption(const Conversion& conversion)
{
    return conversion.IsClassic() ? CString() : WidenUtf8(DescribeConversion(conversion));
}

// The list's entries in the core's order, and one window-menu entry each.
void COrtavelDlg::AddConversions()
{
    CWnd* pList = GetDlgItem(IDC_CONVERSION);
    auto* list = pList ? qobject_cast<QComboBox*>(pList->GetWidget()) : nullptr;
    CMenu* pMenu = GetSystemMenu(FALSE);
    UINT nCommand = IDM_CONVERSION;
    if (pMenu) pMenu->AppendMenuW(MF_SEPARATOR);
    for (const NamedConversion& named : ConversionNames()) {
        const CString name = WidenUtf8(std::string(named.name));
        if (list) list->addItem(ToQString(name));
        if (pMenu) pMenu->AppendMenuW(MF_STRING, nCommand, (L"Conversion: " + name).c_str());
        nCommand += 0x10;
    }
    CDataExchange dx{this, FALSE};
    DDX_CBString(&dx, IDC_CONVERSION, m_strConversion);
    ShowConversionInMenu();
}

// From the window menu: the drop-down list shows the conversion, which the
// next Apply takes, as a pick in the list itself would.
void COrtavelDlg::PickConversion(std::size_t nIndex)
{
    const auto names = ConversionNames();
    if (nIndex >= names.size()) return;
    m_strConversion = WidenUtf8(std::string(names[nIndex].name));
    CDataExchange dx{this, FALSE};
    DDX_CBString(&dx, IDC_CONVERSION, m_strConversion);
    ShowConversionInMenu();
}

void COrtavelDlg::OnCbnSelchangeConversion()
{
    CDataExchange dx{this, TRUE};
    DDX_CBString(&dx, IDC_CONVERSION, m_strConversion);
    ShowConversionInMenu();
}

// The list's choice shows in the window menu, and the Compare All Schemes
// window measures under it.
void COrtavelDlg::ShowConversionInMenu()
{
    if (CompareWindow* compare = CompareWindow::Find(*this))
        if (const std::optional<Conversion> conversion = FindConversion(m_strConversion))
            compare->SetConversion(*conversion);
    CMenu* pMenu = GetSystemMenu(FALSE);
    if (!pMenu) return;
    UINT nCommand = IDM_CONVERSION;
    for (const NamedConversion& named : ConversionNames()) {
        const bool chosen = WidenUtf8(std::string(named.name)) == m_strConversion;
        pMenu->CheckMenuItem(nCommand, chosen ? MF_CHECKED : MF_UNCHECKED);
        nCommand += 0x10;
    }
}
