/*
 * Builds the tabbed panels that show a selected class, table or query, and moves objects in and
 * out of them. A constructor makes the inner forms once and wraps them in tabs through AddPage; a
 * setter later loads the selected object into those forms, and ReleaseObjects empties them and
 * drops the pointers. Two things outlive the panels: the installed data-entry factory, read while
 * a component or action panel is built and so needed before then, and one remembered tab index for
 * each of those two kinds, which the panels share by reference.
 */
#include "dbmanager/forms/DesignSnapins.h"

#include "core/DesignTree.h"
#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "dbmanager/forms/ClassContentForm.h"
#include "dbmanager/forms/SQLPreviewForms.h"
#include "dbmanager/forms/TableContentForm.h"
#include "dbmanager/forms/TableStructureForms.h"
#include "dialogs/forms/LookupForms.h"
#include "platform/gui/DesignModels.h"
#include "platform/gui/QtServices.h"
#include "platform/rtl/DesignViews.h"
#include "platform/rtl/InstalledHooks.h"
#include "project/ProjectList.h"
#include "projectdb/MapSelectionHooks.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

#include <QLabel>
#include <QListView>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tarvik {

namespace {

// A function-local static is constructed on first use, so installing the factory does not depend
// on the initialization order of other files. It starts empty, and Build tests for that.
TDataEntryPageFactory& SnapinDataEntryFactory() {
    static TDataEntryPageFactory factory;
    return factory;
}

// The page shown where the data-entry settings are not installed.
class TMissingDataEntryPage : public TDataEntryPage {
public:
    // Parent owns the label through Qt, so FLabel is a plain pointer and nothing here deletes it.
    explicit TMissingDataEntryPage(QWidget* Parent) : FLabel(new QLabel(Parent)) {
        FLabel->setText("The data-entry settings of a class are not available here.");
        FLabel->setAlignment(Qt::AlignCenter);
    }
    QWidget* Widget() override { return FLabel; }
    void SetTarvikClass(TProject*, TTarvikClass*) override {}

private:
    QLabel* FLabel;
};

// Looks the attribute table up by name in the class's own connection. A null class or one without
// a connection still leads to a LoadTableStructure call, with null, which is also how
// ReleaseObjects makes the structure page let go of its table.
void SnapinStructureOf(TTableStructureForm* Form, TSQLClass* AClass) {
    TSQLTable* table = nullptr;
    if (AClass && AClass->Connection) table = AClass->Connection->Tables().GetByName(AClass->AttributeTable);
    RunReportingErrors([&] { Form->LoadTableStructure(table); });
}

// Rows are located on the map through the main window's map selection.
void SnapinGiveMapHandlers(TClassContentForm* Form) {
    Form->OnBeginMap = MapBegin;
    Form->OnSelectMap = MapSelect;
    Form->OnEndMap = MapEnd;
}

}  // namespace

// Affects panels built afterwards. A component or action panel that already exists keeps the page
// it made, because Build reads the factory once.
void SetDataEntryPageFactory(TDataEntryPageFactory Factory) {
    NoteInstalled(__func__);
    SnapinDataEntryFactory() = std::move(Factory);
}

// Handed out by reference because the panel both reads and writes it: FPageMemory is bound to this
// variable, so a second component panel opens on the tab last used in the first.
int& ComponentSnapinPage() {
    static int page = 0;
    return page;
}

// Kept apart from the component index, so moving to tab 1 on an action class leaves the component
// panels where they were.
int& ActionSnapinPage() {
    static int page = 0;
    return page;
}

// ---- base ----

TDesignSnapinForm::TDesignSnapinForm(const QString& Caption, QWidget* Parent) : QWidget(Parent) {
    setWindowTitle(Caption);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FPages = new QTabWidget(this);
    layout->addWidget(FPages);
}

QString TDesignSnapinForm::ActivePage() const { return FPages->tabText(FPages->currentIndex()); }

// Wraps Form in a plain page without margins. Adding it to the layout makes the page its parent,
// so Qt deletes it with the panel. A null Form gives an empty page that already has a layout,
// which Build relies on to insert the data-entry widget later.
QWidget* TDesignSnapinForm::AddPage(QWidget* Form, const QString& Caption, const char* Name) {
    auto* page = new QWidget;
    page->setObjectName(Name);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    if (Form) {
        layout->addWidget(Form);
        Form->show();
    }
    FPages->addTab(page, Caption);
    return page;
}

// The overrides call this first and then clear what they hold themselves; the base knows no object
// but Project.
void TDesignSnapinForm::ReleaseObjects() { Project = nullptr; }

// ---- feature class ----

TFeatureClassSnapinForm::TFeatureClassSnapinForm(QWidget* Parent)
    : TDesignSnapinForm("Feature class snapin", Parent), FList(std::make_unique<TListView>()) {
    setObjectName("FeatureClassSnapin");
    FeaturesForm = new TClassContentForm;
    StructureForm = new TTableStructureForm;
    SnapinGiveMapHandlers(FeaturesForm);
    FeaturesSheet = AddPage(FeaturesForm, "Features", "FeaturesSheet");
    AttributesSheet = AddPage(StructureForm, "Attributes", "AttributesSheet");
    // The data-entry settings belong to component and action classes only.
    DataEntrySheet = AddPage(nullptr, "Data entry", "DataEntrySheet");
    // Hiding the tab rather than leaving it out keeps its place: it stays at index 2 and
    // "Subclasses" at index 3.
    FPages->setTabVisible(FPages->indexOf(DataEntrySheet), false);
    FListView = new QListView;
    FListView->setObjectName("DesignListView");
    FListView->setViewMode(QListView::IconMode);
    FListView->setResizeMode(QListView::Adjust);
    FListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FListView->setContextMenuPolicy(Qt::CustomContextMenu);
    // The model works on *FList but is a child of the view, so left to Qt it would be deleted
    // after FList is gone. The destructor takes it down by hand for that reason.
    FListModel = new TQtListModel(*FList, FListView);
    FListView->setModel(FListModel);
    SubclassesSheet = AddPage(FListView, "Subclasses", "SubclassesSheet");
    FPages->setCurrentWidget(FeaturesSheet);
}

// The order matters. The registered design list is reset first if it is this one, so no global
// pointer to a dead list remains. Then the view lets go of the model, and the model is deleted
// while the list it refers to still exists. Child widgets are deleted later, by the QWidget
// destructor, after FList has been destroyed.
TFeatureClassSnapinForm::~TFeatureClassSnapinForm() {
    if (tarvik::DesignListView() == FList.get()) Projects().SetDesignListView(nullptr);
    FListView->setModel(nullptr);
    delete FListModel;
    FList->Clear();
}

void TFeatureClassSnapinForm::ReleaseObjects() {
    TDesignSnapinForm::ReleaseObjects();
    // The items' objects forget them now; later they would be gone.
    FList->Clear();
    FeaturesForm->CloseContent();
    StructureForm->LoadTableStructure(nullptr);
    TarvikClass = nullptr;
}

// A null class returns before TarvikClass is assigned, so the pointer still names the class shown
// before; ReleaseObjects is what resets it.
void TFeatureClassSnapinForm::SetTarvikClass(TTarvikClass* PC) {
    if (!PC) {
        hide();
        return;
    }
    show();
    TarvikClass = PC;
    FeaturesForm->LoadContent(PC);
    SnapinStructureOf(StructureForm, PC);
}

// ---- component and action classes ----

TComponentClassSnapinForm::TComponentClassSnapinForm(QWidget* Parent)
    : TComponentClassSnapinForm("Component class snapin", "Components", ComponentSnapinPage(), Parent) {
    setObjectName("ComponentClassSnapin");
}

// Shared by the component and action panels. Their differences come in as arguments because a
// virtual call made during base construction would not reach the derived class. PageMemory is kept
// as a reference and must outlive the panel, which the static variables passed by both callers do.
TComponentClassSnapinForm::TComponentClassSnapinForm(const QString& Caption, const QString& FirstPage,
                                                     int& PageMemory, QWidget* Parent)
    : TDesignSnapinForm(Caption, Parent), FPageMemory(PageMemory) {
    Build(FirstPage);
}

TComponentClassSnapinForm::~TComponentClassSnapinForm() = default;

void TComponentClassSnapinForm::Build(const QString& FirstPage) {
    ComponentsForm = new TClassContentForm;
    StructureForm = new TTableStructureForm;
    SnapinGiveMapHandlers(ComponentsForm);
    ComponentsSheet = AddPage(ComponentsForm, FirstPage, "ComponentsSheet");
    AttributesSheet = AddPage(StructureForm, "Attributes", "AttributesSheet");
    DataEntrySheet = AddPage(nullptr, "Data entry", "DataEntrySheet");
    auto& factory = SnapinDataEntryFactory();
    // An absent factory and a factory that returns null both end in the placeholder page, so
    // FDataEntry is set from here on and the other methods use it without a check.
    FDataEntry = factory ? factory(DataEntrySheet) : nullptr;
    if (!FDataEntry) FDataEntry = std::make_unique<TMissingDataEntryPage>(DataEntrySheet);
    DataEntrySheet->layout()->addWidget(FDataEntry->Widget());
    // Connected after the tabs are added, since the first tab added becomes current and signals
    // index 0, which would overwrite a remembered 2. The test drops the -1 that Qt sends when no
    // tab is left.
    connect(FPages, &QTabWidget::currentChanged, this, [this](int Index) {
        if (Index >= 0) FPageMemory = Index;
    });
}

// Gives null when the connection is not a TTarvikSQLite or has no root component class. The root
// is compared separately before its subclasses are searched: with a root of id 10, a class of id
// 10 yields the root itself, and id 12 is looked for below it.
TTarvikClass* TComponentClassSnapinForm::DatabaseClass(TSQLClass* CC) const {
    auto* db = dynamic_cast<TTarvikSQLite*>(CC->Connection);
    if (!db || !db->RootComponentClass) return nullptr;
    if (db->RootComponentClass->ClassId == CC->ClassId) return db->RootComponentClass;
    return dynamic_cast<TTarvikClass*>(db->RootComponentClass->FindSubClass(CC->ClassId));
}

void TComponentClassSnapinForm::SetComponentClass(TSQLClass* CC) {
    ComponentClass = CC;
    // The index may have been stored by another panel of the same kind, so it is checked against
    // this panel's tabs before use.
    const int page = FPageMemory;
    if (page >= 0 && page < FPages->count()) FPages->setCurrentIndex(page);
    ComponentsForm->LoadContent(CC);
    SnapinStructureOf(StructureForm, CC);
    // The steps below read CC->Connection, so a null class ends here, after the content and
    // structure forms have been given null.
    if (!CC) return;
    TProject* project = Projects().GetByConnection(CC->Connection);
    Project = project;
    RunReportingErrors([&] { FDataEntry->SetTarvikClass(project, DatabaseClass(CC)); });
}

// The data-entry page is told to forget its project and class as well, since it received both in
// SetComponentClass.
void TComponentClassSnapinForm::ReleaseObjects() {
    TDesignSnapinForm::ReleaseObjects();
    ComponentsForm->CloseContent();
    StructureForm->LoadTableStructure(nullptr);
    FDataEntry->SetTarvikClass(nullptr, nullptr);
    ComponentClass = nullptr;
}

TActionClassSnapinForm::TActionClassSnapinForm(QWidget* Parent)
    : TComponentClassSnapinForm("Action class snapin", "Actions", ActionSnapinPage(), Parent) {
    setObjectName("ActionClassSnapin");
}

// The same search as in the base, started from the root action class, so an id found only among
// the component classes gives null here.
TTarvikClass* TActionClassSnapinForm::DatabaseClass(TSQLClass* CC) const {
    auto* db = dynamic_cast<TTarvikSQLite*>(CC->Connection);
    if (!db || !db->RootActionClass) return nullptr;
    if (db->RootActionClass->ClassId == CC->ClassId) return db->RootActionClass;
    return dynamic_cast<TTarvikClass*>(db->RootActionClass->FindSubClass(CC->ClassId));
}

// ---- linked table and SQL ----

TTableSnapinForm::TTableSnapinForm(QWidget* Parent) : TDesignSnapinForm("Detail table snapin", Parent) {
    setObjectName("TableSnapin");
    ContentForm = new TSQLTableContentForm;
    StructureForm = new TTableStructureForm;
    // Set one by one because SnapinGiveMapHandlers takes a TClassContentForm and this grid is
    // another type.
    ContentForm->OnBeginMap = MapBegin;
    ContentForm->OnSelectMap = MapSelect;
    ContentForm->OnEndMap = MapEnd;
    AddPage(ContentForm, "Content", "ContentSheet");
    AddPage(StructureForm, "Structure", "StructureSheet");
    FPages->setCurrentIndex(0);
}

// MapTable is assigned before the load, so the content form already has the new linked table while
// it loads the rows.
void TTableSnapinForm::SetTable(TSQLTable* ATable, const std::string& AFilter, TMapTable* MapTable) {
    ContentForm->MapTable = MapTable;
    ContentForm->LoadTableContent(ATable, AFilter);
    RunReportingErrors([&] { StructureForm->LoadTableStructure(ATable); });
}

void TTableSnapinForm::ReleaseObjects() {
    TDesignSnapinForm::ReleaseObjects();
    ContentForm->MapTable = nullptr;
    ContentForm->CloseTableContent();
    StructureForm->LoadTableStructure(nullptr);
}

TSQLSnapinForm::TSQLSnapinForm(QWidget* Parent) : TDesignSnapinForm("SQL snapin", Parent) {
    setObjectName("SQLSnapin");
    ContentForm = new TSQLPreviewForm;
    StructureForm = new TSQLColumnsForm;
    AddPage(ContentForm, "Content", "ContentSheet");
    AddPage(StructureForm, "Structure", "StructureSheet");
    FPages->setCurrentIndex(0);
}

void TSQLSnapinForm::ReleaseObjects() {
    TDesignSnapinForm::ReleaseObjects();
    // A null connection with empty SQL stands for "nothing to show". The structure form follows
    // because SetSQL gave it a pointer to this form's results.
    ContentForm->LoadResults(nullptr, std::string(), true);
    StructureForm->SetResult(nullptr, nullptr);
}

// The query runs first because the structure form is pointed at the results it leaves in
// ContentForm. Both steps share one error guard, so if loading throws, SetResult is skipped.
void TSQLSnapinForm::SetSQL(TSQLConnection* AConnection, const std::string& SQL, TMapTable* MapTable) {
    RunReportingErrors([&] {
        ContentForm->LoadResults(AConnection, SQL, false);
        StructureForm->SetResult(MapTable, &ContentForm->Results());
    });
}

}  // namespace tarvik
