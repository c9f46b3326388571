// The pages the design window docks beside its tree to work on the selected object: a feature
// class, a component class, an action class, a linked table or a linked SQL query. Each is a
// page control whose pages host the forms made once with it (class content grid, table content
// editor, structure view, SQL preview and columns, data-entry settings).
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QListView;
class QTabWidget;

namespace tarvik {

class TClassContentForm;
class TListView;
class TMapTable;
class TProject;
class TQtListModel;
class TSQLClass;
class TSQLColumnsForm;
class TSQLConnection;
class TSQLPreviewForm;
class TSQLTable;
class TSQLTableContentForm;
class TTableStructureForm;
class TTarvikClass;

// The data-entry settings page of a class. The page itself belongs to the field-capture
// windows; they install a factory. Without one the page says so and does nothing.
class TDataEntryPage {
public:
    virtual ~TDataEntryPage() = default;
    virtual QWidget* Widget() = 0;
    virtual void SetTarvikClass(TProject* Project, TTarvikClass* AClass) = 0;
};
using TDataEntryPageFactory = std::function<std::unique_ptr<TDataEntryPage>(QWidget* Parent)>;
void SetDataEntryPageFactory(TDataEntryPageFactory Factory);

class TDesignSnapinForm : public QWidget {
public:
    explicit TDesignSnapinForm(const QString& Caption, QWidget* Parent = nullptr);
    TProject* Project = nullptr;
    QTabWidget* Pages() const { return FPages; }
    // Lets go of every object of the project shown (rows, structure, list items) while they
    // still live: the project is closing. The page shows nothing afterwards.
    virtual void ReleaseObjects();
    // The caption of the page on show.
    QString ActivePage() const;

protected:
    QWidget* AddPage(QWidget* Form, const QString& Caption, const char* Name);
    QTabWidget* FPages;
};

class TFeatureClassSnapinForm : public TDesignSnapinForm {
public:
    explicit TFeatureClassSnapinForm(QWidget* Parent = nullptr);
    ~TFeatureClassSnapinForm() override;

    TTarvikClass* TarvikClass = nullptr;
    TClassContentForm* FeaturesForm = nullptr;
    TTableStructureForm* StructureForm = nullptr;
    QWidget* DataEntryForm = nullptr;
    QWidget *FeaturesSheet = nullptr, *AttributesSheet = nullptr, *DataEntrySheet = nullptr,
            *SubclassesSheet = nullptr;

    // Null hides the snap-in and leaves its pages as they were.
    void SetTarvikClass(TTarvikClass* PC);
    void ReleaseObjects() override;
    // The list of the "Subclasses" page: the caller registers it as the design list.
    TListView& DesignList() const { return *FList; }
    QListView* DesignListView() const { return FListView; }
    TQtListModel* DesignListModel() const { return FListModel; }

private:
    std::unique_ptr<TListView> FList;
    TQtListModel* FListModel = nullptr;
    QListView* FListView = nullptr;
};

// The component class and action class snap-ins differ in their first page's caption and in
// the page each remembers for the next class.
class TComponentClassSnapinForm : public TDesignSnapinForm {
public:
    explicit TComponentClassSnapinForm(QWidget* Parent = nullptr);
    ~TComponentClassSnapinForm() override;

    TSQLClass* ComponentClass = nullptr;
    TClassContentForm* ComponentsForm = nullptr;
    TTableStructureForm* StructureForm = nullptr;
    QWidget *ComponentsSheet = nullptr, *AttributesSheet = nullptr, *DataEntrySheet = nullptr;

    void SetComponentClass(TSQLClass* CC);
    TDataEntryPage* DataEntryForm() const { return FDataEntry.get(); }
    void ReleaseObjects() override;

protected:
    TComponentClassSnapinForm(const QString& Caption, const QString& FirstPage, int& PageMemory, QWidget* Parent);
    // The database's own class of the same id, below its root component (or action) class.
    virtual TTarvikClass* DatabaseClass(TSQLClass* CC) const;

private:
    void Build(const QString& FirstPage);
    std::unique_ptr<TDataEntryPage> FDataEntry;
    int& FPageMemory;
};

class TActionClassSnapinForm : public TComponentClassSnapinForm {
public:
    explicit TActionClassSnapinForm(QWidget* Parent = nullptr);

protected:
    TTarvikClass* DatabaseClass(TSQLClass* CC) const override;
};

class TTableSnapinForm : public TDesignSnapinForm {
public:
    explicit TTableSnapinForm(QWidget* Parent = nullptr);
    TSQLTableContentForm* ContentForm = nullptr;
    TTableStructureForm* StructureForm = nullptr;
    // MapTable is the linked table showing ATable's rows (null for none): its key commands
    // join the content grid's menu.
    void SetTable(TSQLTable* ATable, const std::string& AFilter, TMapTable* MapTable = nullptr);
    void ReleaseObjects() override;
};

class TSQLSnapinForm : public TDesignSnapinForm {
public:
    explicit TSQLSnapinForm(QWidget* Parent = nullptr);
    TSQLPreviewForm* ContentForm = nullptr;
    TSQLColumnsForm* StructureForm = nullptr;
    void SetSQL(TSQLConnection* AConnection, const std::string& SQL, TMapTable* MapTable);
    void ReleaseObjects() override;
};

// The remembered pages of the class snap-ins, for the rest of the run (0 at start).
int& ComponentSnapinPage();
int& ActionSnapinPage();

}  // namespace tarvik
