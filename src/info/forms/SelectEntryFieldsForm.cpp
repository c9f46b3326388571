/*
 * Builds the field-picking dialog and moves state between its widgets and FLogic, which holds the
 * tables, the fields and their ticks. FillFields copies the fields of the current table into the
 * list, and TakeChecks copies the ticks back. The list is only a view: a tick reaches Chosen()
 * once TakeChecks has run, on OK or when one of the two links is clicked.
 */
#include "info/forms/SelectEntryFieldsForm.h"

#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "projectdb/TarvikSQLite.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvik {

std::function<bool(QWidget*, TTarvikSQLite&, const std::string&)> TSelectEntryFieldsForm::AddColumnHook;

TSelectEntryFieldsForm::TSelectEntryFieldsForm(TTarvikSQLite& Connection, TAttributeCollection* Attributes,
                                               const std::string& TableName, bool SingleSelect, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FLogic(Connection, Attributes, TableName, SingleSelect) {
    setObjectName("SelectEntryFieldsForm");
    setWindowTitle("Select fields");
    auto* column = new QVBoxLayout(this);
    auto* tableRow = new QHBoxLayout;
    tableRow->addWidget(new QLabel("Table:", this));
    FTablesCombo = new QComboBox(this);
    FTablesCombo->setObjectName("TablesCombo");
    FTablesCombo->setMaxVisibleItems(16);
    // The rows keep the order of FLogic.Tables(), because the handler below passes the bare combo
    // index to SelectTable.
    for (const std::string& t : FLogic.Tables()) FTablesCombo->addItem(QStr(t));
    FTablesCombo->setCurrentIndex(FLogic.TableIndex());
    tableRow->addWidget(FTablesCombo, 1);
    FAddFieldBtn = new QPushButton("+", this);
    FAddFieldBtn->setObjectName("AddFieldBtn");
    FAddFieldBtn->setToolTip(AddColumnHook ? "Add a field" : "Add a field (not available here)");
    // The hook is read once, while the dialog is built; installing it later does not enable the
    // button of an open dialog.
    FAddFieldBtn->setEnabled(static_cast<bool>(AddColumnHook));
    tableRow->addWidget(FAddFieldBtn);
    column->addLayout(tableRow);
    column->addWidget(new QLabel("Fields:", this));
    FFieldsCheckList = new QListWidget(this);
    FFieldsCheckList->setObjectName("FieldsCheckList");
    column->addWidget(FFieldsCheckList, 1);
    auto* links = new QHBoxLayout;
    FAllLabel = new QLabel(QString::fromUtf8("<a href=\"all\">select all \u00bb</a>"), this);
    FNoneLabel = new QLabel(QString::fromUtf8("<a href=\"none\">select none \u00ab</a>"), this);
    links->addWidget(FAllLabel);
    links->addWidget(FNoneLabel);
    links->addStretch(1);
    column->addLayout(links);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    column->addWidget(box);
    // TakeChecks has to come before accept: the caller reads Chosen() from FLogic, which has not
    // yet seen the user's latest ticks.
    QObject::connect(box, &QDialogButtonBox::accepted, this, [this] {
        TakeChecks();
        accept();
    });
    QObject::connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected after the combo is filled, since adding the first item and setting the index can
    // both emit this signal.
    QObject::connect(FTablesCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (FFilling) return;
        FLogic.SelectTable(index);
        FillFields();
    });
    // The href of the clicked link arrives as which: "all" passes true to CheckAll, "none" passes
    // false.
    for (QLabel* l : {FAllLabel, FNoneLabel})
        QObject::connect(l, &QLabel::linkActivated, this, [this](const QString& which) {
            TakeChecks();
            FLogic.CheckAll(which == "all");
            FillFields();
        });
    QObject::connect(FAddFieldBtn, &QPushButton::clicked, this, [this] {
        if (AddColumnHook && AddColumnHook(FAddFieldBtn, FLogic.Connection(), FLogic.TableName())) {
            // Adding a column leaves the combo index as it was, so the combo's handler does not
            // run; the table is selected again and the list refilled here instead.
            FLogic.SelectTable(FLogic.TableIndex());
            FillFields();
        }
    });
    FillFields();
}

// Rebuilds the list so that row i stands for FLogic.Fields()[i]. TakeChecks relies on that match,
// so sorting or filtering the rows would put ticks on the wrong fields.
void TSelectEntryFieldsForm::FillFields() {
    FFilling = true;
    FFieldsCheckList->clear();
    for (const auto& f : FLogic.Fields()) {
        auto* item = new QListWidgetItem(QStr(f.Name), FFieldsCheckList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Setting a state is what makes the box appear; the checkable flag alone draws none.
        item->setCheckState(f.Checked ? Qt::Checked : Qt::Unchecked);
    }
    FAllLabel->setVisible(!FLogic.SingleSelect());
    FNoneLabel->setVisible(!FLogic.SingleSelect());
    FFilling = false;
}

// Copies by position and stops at the shorter of the two: with 5 rows and 4 fields, row 4 is
// ignored.
void TSelectEntryFieldsForm::TakeChecks() {
    auto& fields = FLogic.Fields();
    for (int i = 0; i < FFieldsCheckList->count() && i < static_cast<int>(fields.size()); ++i)
        fields[static_cast<size_t>(i)].Checked = FFieldsCheckList->item(i)->checkState() == Qt::Checked;
}

}  // namespace tarvik
