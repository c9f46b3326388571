/*
 * Runs the start-up choice dialog as a set of widgets over a TQuickStartLogic, which holds the
 * list and the choice and carries the choice out. The first showing fills the list and places the
 * window through FormShow; later showings skip that. Clicks pass the row and the radio state on to
 * the logic, and Button1Click hides the dialog, executes the choice and closes. ShowQuickStart
 * runs one form object again as long as its ShowAgain() flag is set.
 */
#include "app/QuickStartForm.h"

#include "app/Main.h"
#include "platform/gui/Application.h"
#include "platform/gui/QtServices.h"
#include "project/ProjectList.h"
#include "project/RecentProjects.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvik {

TQuickStartForm::TQuickStartForm(TMainForm* Main, QWidget* Parent)
    : QDialog(Parent), FMain(Main), FLogic(RecentProjects()) {
    setWindowTitle("Quick start");
    NewTarvik4Radio = new QRadioButton("Create a new Tarvik project", this);
    OpenProjectRadio = new QRadioButton("Open an existing project:", this);
    OpenProjectRadio->setChecked(true);
    ListBox1 = new QListWidget(this);
    ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Stands in the list only until the first showing, when FormShow clears it and adds the
    // logic's own items.
    ListBox1->addItem(TQuickStartLogic::BrowseItem);
    ClearListBtn = new QPushButton("Clear list", this);
    auto* Buttons = new QDialogButtonBox(this);
    OKButton = Buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    OKButton->setDefault(true);
    Buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    QObject::connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The box's accepted signal is left unconnected, so OK does not close the dialog by itself;
    // Button1Click ends it with done().
    QObject::connect(OKButton, &QPushButton::clicked, this, [this] { Button1Click(); });
    QObject::connect(ClearListBtn, &QPushButton::clicked, this, [this] { ClearListBtnClick(); });
    QObject::connect(ListBox1, &QListWidget::itemClicked, this, [this] { ListBox1Click(); });
    QObject::connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { ListBox1DblClick(); });
    // The two radios exclude each other as siblings, so this one connection covers both: choosing
    // OpenProjectRadio switches this one off and passes false.
    QObject::connect(NewTarvik4Radio, &QRadioButton::toggled, this,
                     [this](bool Checked) { FLogic.SetNewProject(Checked); });

    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(NewTarvik4Radio);
    Layout->addWidget(OpenProjectRadio);
    Layout->addWidget(ListBox1);
    auto* Bottom = new QHBoxLayout;
    Bottom->addWidget(ClearListBtn);
    Bottom->addStretch();
    Bottom->addWidget(Buttons);
    Layout->addLayout(Bottom);
    resize(520, 340);
    TranslateWindow(this);
}

void TQuickStartForm::showEvent(QShowEvent* Event) {
    // Shown again after a failed open, it keeps the user's choice.
    if (!FShown) FormShow();
    FShown = true;
    QDialog::showEvent(Event);
}

void TQuickStartForm::FormShow() {
    FLogic.Load();
    ListBox1->clear();
    const QFontMetrics Metrics(ListBox1->font());
    int Widest = 0;
    for (const std::string& Item : FLogic.Items()) {
        ListBox1->addItem(QStr(Item));
        Widest = std::max(Widest, Metrics.horizontalAdvance(QStr(Item)));
    }
    // Long paths scroll sideways rather than being cut.
    ListBox1->setHorizontalScrollBarPolicy(Widest > ListBox1->viewport()->width() ? Qt::ScrollBarAlwaysOn
                                                                                   : Qt::ScrollBarAsNeeded);
    ListBox1->setCurrentRow(FLogic.ItemIndex());
    // A hidden parent has no useful position, so the dialog is then centred on the screen instead.
    const QWidget* Over = parentWidget() && parentWidget()->isVisible() ? parentWidget() : nullptr;
    const QRect Area = Over ? Over->frameGeometry()
                            : (screen() ? screen()->availableGeometry() : QRect(0, 0, width(), height()));
    move(Area.center() - QPoint(width() / 2, height() / 2));
}

void TQuickStartForm::ListBox1Click() {
    FLogic.ListClick(ListBox1->currentRow());
    OpenProjectRadio->setChecked(true);
}

void TQuickStartForm::ListBox1DblClick() {
    ListBox1Click();
    Button1Click();
}

void TQuickStartForm::Button1Click() {
    // The logic is brought in line with the widgets once more, because moving through the list
    // with the arrow keys changes the current row without an itemClicked signal.
    FLogic.SetNewProject(NewTarvik4Radio->isChecked());
    if (FLogic.Action() != TQuickStartLogic::qaNew) FLogic.ListClick(ListBox1->currentRow());
    // Cleared on each OK, so that a success after an earlier failure ends the loop in
    // ShowQuickStart.
    FShowAgain = false;
    hide();
    try {
        TProject* Project = FLogic.Execute(Projects());
        // As from the File menu: the open counts among the recent projects, and the map shows.
        if (Project && FMain) FMain->ActivateProject(Project);
    } catch (...) {
        FShowAgain = true;
        HandleEventException();
    }
    done(QDialog::Accepted);
}

void TQuickStartForm::ClearListBtnClick() {
    // takeItem gives up ownership of the row, hence the delete. Rows go from the last upwards
    // until only row 0 is left.
    FLogic.ClearList();
    while (ListBox1->count() > 1) delete ListBox1->takeItem(ListBox1->count() - 1);
    ListBox1->setCurrentRow(0);
}

void ShowQuickStart(TMainForm* Main) {
    TQuickStartForm Form(Main, Main);
    do
        Form.exec();
    while (Form.ShowAgain());
}

}  // namespace tarvik
