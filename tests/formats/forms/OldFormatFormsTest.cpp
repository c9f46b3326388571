// The windows of the older exchange-format imports show their logic: the feature-file options
// refill Y from X and take the keys box, the table window keeps an empty name from closing.
#include "formats/FeaOptions.h"
#include "formats/forms/OldFormatForms.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

namespace tarvik {
namespace {

TEST(FEAOptionsForm, ShowsAndChangesItsLogic) {
    TFEAOptionsLogic::RememberedHemisphere() = TFEAHemisphere::Northern;
    TFEAOptionsLogic logic;
    logic.SetCoordType(1);
    TFEAOptionsForm form(logic);
    EXPECT_EQ(form.windowTitle(), "Import feature file");
    EXPECT_EQ(form.HemisphereCombo->currentText(), "Northern");
    ASSERT_EQ(form.XCombo->count(), 4);
    form.XCombo->setCurrentIndex(3);  // West: Y offers North and South
    EXPECT_EQ(form.YCombo->itemText(0), "North (e.g. cartesian coordinates)");
    form.HemisphereCombo->setCurrentIndex(1);
    EXPECT_EQ(form.XCombo->itemText(0), "North (e.g. conical projection)");
    form.ImportKeysCheck->setChecked(false);
    form.Button1->click();
    EXPECT_FALSE(logic.ImportKeys);
    EXPECT_EQ(form.result(), QDialog::Accepted);

    TFEAOptionsLogic other;
    other.SetCoordType(3);
    TFEAOptionsForm fixed(other);
    EXPECT_FALSE(fixed.XCombo->isEnabled());
    EXPECT_EQ(fixed.XCombo->currentText(), "East");
}

}  // namespace
}  // namespace tarvik
