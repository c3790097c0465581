// The conversion choice: the drop-down list above Apply and the same list in
// the window menu, what Apply shows under each conversion, the caption that
// names it, a newly opened picture under it, and the tooltips' values.
#include <QComboBox>
#include <QLabel>
#include <cstring>

#include "ColourTables.h"
#include "ConversionNames.h"
#include "ConversionProbe.h"
#include "Conversions.h"
#include "Text.h"
#include "UiFixture.h"
#include "probe/PixelProbe.h"

using namespace uitest;

namespace {

const char* const kNames[] = {"classic", "jpeg", "jpeg-smooth", "bt601", "bt709", "bt2020"};

// Whether a pane holds exactly the bytes of a record.
bool Holds(const PicturePane& pane, const CBmpImage& expected)
{
    const PanePicture& picture = pane.Picture();
    const int w = expected.m_infoHeader.biWidth, h = expected.m_infoHeader.biHeight;
    return picture.Width() == w && picture.Height() == h &&
           std::memcmp(picture.Pixels(), expected.m_pPixels.get(), 3 * static_cast<std::size_t>(w) * h) == 0;
}

}  // namespace

// A 43 x 31 picture: odd sizes, so that the conversions that round their
// planes up keep a last, partial block.
class ChoosingAConversion : public DialogTest {
protected:
    void SetUp() override { OpenWith(MakeColourfulPicture(43, 31)); }

    QComboBox* List() { return Combo(IDC_CONVERSION); }
    void Choose(const QString& name) { ChooseConversion(name); }
    // The window menu's conversion entries and whether each is checked.
    std::vector<std::pair<QString, bool>> MenuEntries()
    {
        std::vector<std::pair<QString, bool>> entries;
        for (const CMenu::Item& item : m_pDlg->GetSystemMenu(FALSE)->Items())
            if (item.nId >= IDM_CONVERSION && item.nId < IDM_CONVERSION + 0x100)
                entries.emplace_back(QString::fromStdWString(item.text), (item.nFlags & MF_CHECKED) != 0);
        return entries;
    }
    // The entry of the window menu checked, or none.
    QString Checked()
    {
        QString checked;
        for (const auto& [text, bChecked] : MenuEntries())
            if (bChecked) checked += text;
        return checked;
    }
};

TEST_F(ChoosingAConversion, TheListAndTheMenuOfferTheCoresConversionsClassicFirstAndChosen)
{
    QStringList listed;
    for (int i = 0; i < List()->count(); ++i) listed << List()->itemText(i);
    QStringList names;
    for (const char* name : kNames) names << name;
    EXPECT_EQ(listed, names);
    EXPECT_FALSE(List()->isEditable()) << "a list to choose from, nothing to type";
    EXPECT_EQ(List()->currentText(), "classic");
    ASSERT_EQ(MenuEntries().size(), std::size(kNames));
    for (std::size_t i = 0; i < std::size(kNames); ++i)
        EXPECT_EQ(MenuEntries()[i].first, QString("Conversion: ") + kNames[i]);
    EXPECT_EQ(Checked(), "Conversion: classic");
    // Its label stands above it, as the other lists' labels do.
    QLabel* label = nullptr;
    for (QLabel* text : m_pDlg->GetDialogWindow()->findChildren<QLabel*>())
        if (text->text() == "Conversion") label = text;
    ASSERT_NE(label, nullptr);
    EXPECT_LE(label->geometry().bottom(), List()->geometry().top());
    EXPECT_LE(Widget(IDC_SAMPLING)->geometry().bottom(), label->geometry().top());
    EXPECT_LE(List()->geometry().bottom(), Widget(IDC_APPLY)->geometry().top());
}

// A choice in either place shows in both; the menu's entry also takes
// effect at the next Apply, as the list's does.
TEST_F(ChoosingAConversion, TheListAndTheMenuFollowEachOther)
{
    Choose("bt709");
    EXPECT_EQ(Checked(), "Conversion: bt709");
    m_pDlg->SendSysCommand(IDM_CONVERSION + 0x10 * 1);  // jpeg
    EXPECT_EQ(List()->currentText(), "jpeg");
    EXPECT_EQ(Checked(), "Conversion: jpeg");
    Press("Cr", "4:2:0");
    CBmpImage source, compressed, reconstructed;
    Fill(source, m_picture);
    ComputeExpected(source, L"Cr", L"4:2:0", compressed, reconstructed, *FindConversion(L"jpeg"));
    EXPECT_TRUE(Holds(*Pane(IDC_COMPRESSED), compressed));
    EXPECT_TRUE(Holds(*Pane(IDC_RECONSTRUCTED), reconstructed));
}

// Every conversion, component and scheme: the panes hold the core's bytes
// for that choice, and the caption names the conversion but the classic one.
TEST_F(ChoosingAConversion, EveryConversionComponentAndSchemeShowsWhatTheCoreComputes)
{
    CBmpImage source;
    Fill(source, m_picture);
    for (const NamedConversion& named : ConversionNames()) {
        const QString name = QString::fromUtf8(named.name.data(), static_cast<qsizetype>(named.name.size()));
        Choose(name);
        for (const CString imageType : {L"Y", L"Cb", L"Cr"})
            for (const SamplingScheme& scheme : kSamplingSchemes) {
                const CString sampling(scheme.name);
                SCOPED_TRACE(name.toStdString() + " " +
                             QString::fromStdWString(imageType + L" " + sampling).toStdString());
                Press(QString::fromStdWString(imageType), QString::fromStdWString(sampling));
                CBmpImage compressed, reconstructed;
                ComputeExpected(source, imageType, sampling, compressed, reconstructed, named.conversion);
                EXPECT_TRUE(Holds(*Pane(IDC_COMPRESSED), compressed));
                EXPECT_TRUE(Holds(*Pane(IDC_RECONSTRUCTED), reconstructed));
                EXPECT_EQ(UsedSampling(), QString::fromStdWString(sampling));
            }
        const QString caption = m_pDlg->GetDialogWindow()->windowTitle();
        if (named.conversion.IsClassic()) {
            EXPECT_EQ(caption, "Ortavel");
        } else {
            EXPECT_EQ(caption, QString::fromStdString(DescribeConversion(named.conversion)) + " - Ortavel");
        }
    }
    EXPECT_TRUE(m_messages.Texts().empty());
    // Under the classic conversion the planes keep only whole blocks; under
    // the others a last, partial block has its sample.
    Choose("classic");
    Press("Cb", "4:2:0");
    EXPECT_EQ(Pane(IDC_COMPRESSED)->Picture().Size(), QSize(21, 15));
    Choose("jpeg");
    Press("Cb", "4:2:0");
    EXPECT_EQ(Pane(IDC_COMPRESSED)->Picture().Size(), QSize(22, 16));
}

// The caption names what the panes show: a conversion chosen but not yet
// applied changes nothing in it.
TEST_F(ChoosingAConversion, TheCaptionNamesTheConversionApplied)
{
    QDialog* window = m_pDlg->GetDialogWindow();
    Choose("bt2020");
    EXPECT_EQ(window->windowTitle(), "Ortavel");
    Press("Y", "4:2:2");
    EXPECT_EQ(window->windowTitle(), "bt2020 (limited range, triangle filter, left siting) - Ortavel");
    const std::filesystem::path second = m_folder.Path() / "second.bmp";
    m_folder.WritePicture("second.bmp", MakeColourfulPicture(9, 7));
    ASSERT_TRUE(m_pDlg->OpenPicture(second));
    EXPECT_EQ(window->windowTitle(), "second.bmp - bt2020 (limited range, triangle filter, left siting) - Ortavel");
    Choose("classic");
    Press("Y", "4:2:2");
    EXPECT_EQ(window->windowTitle(), "second.bmp - Ortavel");
}

// A newly opened picture is shown under the conversion of the last Apply,
// even when another one has been chosen since; the list shows it again.
TEST_F(ChoosingAConversion, ANewPictureIsAppliedUnderTheConversionLastApplied)
{
    Choose("jpeg-smooth");
    Press("Cr", "4:1:0");
    Choose("bt601");  // chosen, not applied
    const Picture next = MakeColourfulPicture(29, 19);
    m_folder.WritePicture("next.bmp", next);
    ASSERT_TRUE(m_pDlg->OpenPicture(m_folder.Path() / "next.bmp"));
    CBmpImage source, compressed, reconstructed;
    Fill(source, next);
    ComputeExpected(source, L"Cr", L"4:1:0", compressed, reconstructed, *FindConversion(L"jpeg-smooth"));
    EXPECT_TRUE(Holds(*Pane(IDC_COMPRESSED), compressed));
    EXPECT_TRUE(Holds(*Pane(IDC_RECONSTRUCTED), reconstructed));
    EXPECT_EQ(List()->currentText(), "jpeg-smooth");
    EXPECT_EQ(Checked(), "Conversion: jpeg-smooth");
    EXPECT_TRUE(m_messages.Texts().empty());
}

// With no conversion chosen in the list (only a program can leave it so),
// Apply is refused with a message naming the choices; nothing changes.
TEST_F(ChoosingAConversion, ApplyWithoutAKnownConversionIsRefused)
{
    Press("Y", "4:4:4");
    const int changes = Pane(IDC_RECONSTRUCTED)->PictureChanges();
    List()->setCurrentIndex(-1);
    Type("Cr", "4:2:0");
    QTest::mouseClick(Widget(IDC_APPLY), Qt::LeftButton);
    Settle();
    ASSERT_EQ(m_messages.Texts().size(), 1u);
    EXPECT_EQ(m_messages.Texts()[0],
              L"\"\" is not a colour conversion. Choose one of classic, jpeg, jpeg-smooth, bt601, bt709 or bt2020.");
    EXPECT_EQ(Pane(IDC_RECONSTRUCTED)->PictureChanges(), changes);
    EXPECT_EQ(UsedSampling(), "4:4:4");
}

// Tooltips tell the chosen conversion's values, the bytes the panes hold,
// and mark those that were clamped ("R 255, clamped from 271") where the
// classic conversion marks wrapped ones.
TEST_F(ChoosingAConversion, TooltipsMarkTheValuesThatWereClamped)
{
    Choose("bt709");
    Press("Cr", "4:2:0");
    PixelProbe* probe = PixelProbe::Find(*m_pDlg);
    ASSERT_NE(probe, nullptr);
    const PanePicture& original = Pane(IDC_ORIGINAL_TOP)->Picture();
    const PanePicture& rebuilt = Pane(IDC_RECONSTRUCTED)->Picture();
    const SamplingScheme scheme = *FindSamplingScheme(L"4:2:0");
    const Conversion bt709 = *FindConversion(L"bt709");
    int clamped = 0;
    for (int y = 0; y < original.Height(); ++y)
        for (int x = 0; x < original.Width(); ++x) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
            const PixelValues values = ProbePixel(bt709, scheme, original.Pixels(), original.Width(), original.Height(),
                                                  x, original.Height() - 1 - y);
            const std::uint8_t* shown = rebuilt.At({x, y});
            ASSERT_EQ(QColor(values.r.stored, values.g.stored, values.b.stored), QColor(shown[2], shown[1], shown[0]));
            for (const auto& [channel, value] :
                 {std::pair("R", values.r), std::pair("G", values.g), std::pair("B", values.b)}) {
                if (value.fit != ValueFit::Clamped || ++clamped > 8) continue;
                EXPECT_TRUE(value.exact < 0 || value.exact > 255);
                EXPECT_EQ(value.stored, value.exact < 0 ? 0 : 255);
                const QString tip = probe->ToolTipAt(WindowPosOf(*Pane(IDC_RECONSTRUCTED), {x, y}));
                EXPECT_TRUE(
                    tip.contains(QString("%1 %2, clamped from %3").arg(channel).arg(value.stored).arg(value.exact)))
                    << tip.toStdString();
                EXPECT_FALSE(tip.contains("wrapped"));
            }
        }
    EXPECT_GT(clamped, 0) << "some rebuilt values lay outside 0..255";
}
