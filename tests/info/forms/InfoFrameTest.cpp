// The information panel's widget on the test project of the panel's tests: the tree and record
// view it shows for a selection, an edit posted through its buttons, the landscape layout, and
// the shown records printed into a PDF read back with poppler's pdftotext.
#include "info/forms/InfoFrame.h"

#include "info/InfoPanelProject.h"
#include "info/forms/MultiFields.h"
#include "platform/gui/QtPrinter.h"

#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tarvik {
namespace {

using InfoFrameTest = TInfoPanelProjectTest;

TEST_F(InfoFrameTest, ShowsTheSelectionAndPostsAnEditThroughItsButtons) {
    for (const char* label : {"P1", "P2", "P3"}) FMap->Selections().Add(FPipes, FIds.at(label));
    TInfoFrame frame;
    frame.resize(300, 500);
    frame.show();
    frame.SetMap(FMap.get());
    frame.Panel().RunNext();  // the rebuild the frame's timer would run
    frame.Panel().RunNext();  // and the showing of the chosen node
    ASSERT_EQ(frame.TableTree()->topLevelItemCount(), 1);
    EXPECT_EQ(frame.TableTree()->topLevelItem(0)->text(0).toStdString(), "Pipes [3]");
    EXPECT_EQ(frame.EntityCombo()->count(), 4);
    EXPECT_EQ(frame.EntityCombo()->currentText().toStdString(), AllRecordsText);
    EXPECT_EQ(frame.EntityLabel()->text().toStdString(), "FeatureId:");
    EXPECT_EQ(frame.RowNumLabel()->text().toStdString(), "  3 Features");

    auto* diameter = frame.RecordView()->findChild<TMultiEdit*>("Value_Diameter");
    ASSERT_NE(diameter, nullptr);
    EXPECT_EQ(diameter->Text(), "100");
    auto* material = frame.RecordView()->findChild<TMultiEdit*>("Value_Material");
    ASSERT_NE(material, nullptr);
    EXPECT_TRUE(material->MultipleValues());
    EXPECT_FALSE(frame.PostButton()->isEnabled());
    diameter->setFocus();
    diameter->selectAll();
    diameter->insert("125");
    EXPECT_TRUE(frame.PostButton()->isEnabled());
    FUI.AnswerMessage(mrYes);  // "Write the changes to 3 records?"
    frame.PostButton()->click();
    EXPECT_EQ(FUI.Prompts().back().Text, "Write the changes to 3 records?");
    EXPECT_EQ(Sql("SELECT group_concat(Diameter) FROM f_pipes;"), "125,125,125,100\n");

    frame.SetLayout(TInfoLayout::ilLandscape);
    EXPECT_EQ(frame.Layout(), TInfoLayout::ilLandscape);
}

TEST_F(InfoFrameTest, PrintWritesTheShownRecords) {
    if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) {
        if (std::getenv("CI")) FAIL() << "pdftotext (poppler-utils) is not installed";
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    }
    TInfoPanel& panel = Show({"P1", "P3"});
    const std::string file = FFolder + "/records.pdf";
    TQtPrinter printer(file, 300);
    panel.PrintRecords(printer);
    QProcess p;
    p.start("pdftotext", {"-layout", QString::fromStdString(file), "-"});
    ASSERT_TRUE(p.waitForFinished(20000));
    const std::string text = p.readAllStandardOutput().toStdString();
    for (const std::string& expected : {"FeatureId " + Id("P1"), "FeatureId " + Id("P3"), std::string("steel-P1"),
                                        std::string("steel-P3"), std::string("Diameter")})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    EXPECT_EQ(text.find("steel-P2"), std::string::npos) << "a record that is not shown was printed";
}

}  // namespace
}  // namespace tarvik
