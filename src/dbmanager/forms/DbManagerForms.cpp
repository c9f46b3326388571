/*
 * Connects the database manager's dialogs to the hooks and factories through which other code
 * opens them, so that code need not know the form classes. Its one function has to run before
 * anything relies on those hooks.
 */
#include "dbmanager/forms/DbManagerForms.h"

#include "data/SQLTables.h"
#include "dbmanager/CSVFormat.h"
#include "dbmanager/ConnectionDialogs.h"
#include "dbmanager/forms/ConnectionForms.h"
#include "dbmanager/forms/ExportDbForm.h"
#include "dbmanager/forms/ManageScriptsForm.h"
#include "dbmanager/forms/PromptParametersForm.h"
#include "dbmanager/forms/SQLHelperForms.h"
#include "dbmanager/forms/SQLBuilderForm.h"
#include "dbmanager/forms/SQLPreviewForms.h"
#include "dbmanager/forms/TableStructureForms.h"
#include "dialogs/DatabaseHooks.h"
#include "dialogs/forms/SQLFormHooks.h"
#include "features/GeoFeature.h"
#include "features/MapTableParams.h"
#include "platform/rtl/InstalledHooks.h"

#include <memory>
#include <string>

namespace tarvik {

void InstallDbManagerForms() {
    NoteInstalled(__func__);
    RegisterServerDrivers();
    // Starts from the hooks already set and replaces two of them; starting from an empty structure
    // would drop the rest.
    TDatabaseFormHooks hooks = DatabaseFormHooks();
    hooks.DatabaseConnections = [](TProject* Project, TMapDatabase* Selected) {
        return DatabaseConnectionsDlg(Project, Selected, false);
    };
    // An empty name tells the caller that no table was created, whether the connection was null or
    // the dialog returned none.
    hooks.CreateTable = [](TSQLConnection* Connection) {
        TSQLTable* table = Connection ? CreateTableDlg(*Connection) : nullptr;
        return table ? table->TableName : std::string();
    };
    SetDatabaseFormHooks(std::move(hooks));
    SetDbConnectionEditor(EditConnectionProperties);
    // Each factory returns a unique_ptr, so the caller owns the form and sees only its interface.
    TSQLFormFactories factories;
    factories.NewSQLPreview = [](QWidget* Parent) -> std::unique_ptr<ISQLPreview> {
        return std::make_unique<TSQLPreviewForm>(Parent);
    };
    factories.NewSQLBuilder = [](QWidget* Parent) -> std::unique_ptr<ISQLBuilder> {
        return std::make_unique<TSQLBuilderForm>(Parent);
    };
    factories.NewTablePreview = [](QWidget* Parent) -> std::unique_ptr<ITablePreview> {
        return std::make_unique<TMapTablePreviewForm>(Parent);
    };
    SetSQLFormFactories(std::move(factories));
    SetParamPrompt(PromptParameterValues);
    InstallSQLDialogForms();
    ReadCSVFormatSettings();
    InstallScriptResultWindow();
    SetDbExportDialogHandler([](TGeoFeature& Feature) { return ExportFeaturesDbDlg(&Feature); });
}

}  // namespace tarvik
