/*
 * Fills a set of hooks with functions that create, load and show the database windows' viewers,
 * then registers the set in one call. Callers see plain QWidget pointers, so a viewer made by one
 * hook has to be handed back to the load hook of the same kind.
 */
#include "dbmanager/forms/ImportContentViewers.h"

#include "data/DBFCursor.h"
#include "dbmanager/forms/ContentViewerForms.h"
#include "dbmanager/forms/SQLPreviewForms.h"
#include "formats/forms/ImportFormParts.h"
#include "platform/gui/QtServices.h"
#include "platform/rtl/InstalledHooks.h"

#include <QCheckBox>
#include <QLineEdit>

#include <string>
#include <utility>

namespace tarvik {

void InstallImportContentViewers() {
    NoteInstalled(__func__);
    TContentViewerHooks hooks;
    // Docked: the viewers are windows of their own otherwise.
    hooks.NewCursorViewer = [](QWidget* Parent) -> QWidget* {
        auto* viewer = new TViewCursorForm(Parent);
        viewer->setWindowFlags(Qt::Widget);
        return viewer;
    };
    hooks.LoadCursor = [](QWidget* Viewer, TDataCursor* Cursor, int Limit) {
        // The cast is unchecked: Viewer must come from NewCursorViewer, as the DBF loader's must
        // come from NewDbfViewer.
        static_cast<TViewCursorForm*>(Viewer)->LoadContent(Cursor, Limit, true);
    };
    hooks.NewDbfViewer = [](QWidget* Parent) -> QWidget* {
        auto* viewer = new TTableContentForm(Parent);
        viewer->setWindowFlags(Qt::Widget);
        return viewer;
    };
    hooks.LoadDbf = [](QWidget* Viewer, TDbfCursor* Dbf) { static_cast<TTableContentForm*>(Viewer)->LoadTableContent(Dbf); };
    hooks.ViewDbf = [](TDbfCursor* Dbf) { ViewDbfContent(Dbf); };
    hooks.ShowSQL = [](const std::string& Caption, TSQLConnection* Connection, const std::string& Sql) {
        ShowSQLPreview(Caption, Connection, Sql);
    };
    hooks.ShapefileSearch = [](QWidget* Parent, std::string& Root, std::string& Pattern, bool& Always) {
        TShapefileSearchForm form(Parent);
        form.RootEdit->setText(QStr(Root));
        form.PatternEdit->setText(QStr(Pattern));
        form.AlwaysCheck->setChecked(Always);
        // The three references are both input and output; on cancel they keep the caller's values,
        // since they are written only after this test.
        if (form.exec() != QDialog::Accepted) return false;
        Root = StdStr(form.RootEdit->text());
        Pattern = StdStr(form.PatternEdit->text());
        Always = form.AlwaysCheck->isChecked();
        return true;
    };
    // Registration comes last because the set is moved from here and must be complete by then.
    SetContentViewerHooks(std::move(hooks));
}

}  // namespace tarvik
