/*
 * Runs two modal dialogs, an editor for one database connection and the list of stored
 * connections, each a set of widgets over its own FModel. In the editor, changes go into the model
 * as they are made, and ShowModel writes the model back to the widgets with FShowing set, so that
 * its own writes do not return as edits. After OK the caller disconnects the model's database and
 * assigns it to the connection it was given. The list opens the editor itself for Add and goes
 * through EditConnectionDlg of the database for Edit.
 */
#include "dbmanager/forms/ConnectionForms.h"

#include "dialogs/DatabaseHooks.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvik {

namespace {

// A labelled row of the editor as its own panel, so that whole rows hide.
QWidget* NewEditorPanel(QVBoxLayout* Into, QFormLayout*& Rows) {
    auto* panel = new QWidget;
    // Rows is handed back by reference, so the rows added after a call land in the newest panel.
    Rows = new QFormLayout(panel);
    Rows->setContentsMargins(0, 0, 0, 0);
    Into->addWidget(panel);
    return panel;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// the editor

TDbConnectionPropertiesForm::TDbConnectionPropertiesForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Connection properties");
    auto* layout = new QVBoxLayout(this);
    QFormLayout* rows = nullptr;

    // The returned panel is not kept, since ShowModel never hides the driver row.
    NewEditorPanel(layout, rows);
    ProtocolCombo = new QComboBox;
    ProtocolCombo->setObjectName("ProtocolCombo");
    for (const TEngineChoice& choice : ConnectionEngineChoices()) ProtocolCombo->addItem(QStr(choice.Caption));
    rows->addRow("Database driver:", ProtocolCombo);

    HostPanel = NewEditorPanel(layout, rows);
    HostNameEdit = new QLineEdit;
    HostNameEdit->setObjectName("HostNameEdit");
    HostNameEdit->installEventFilter(this);
    PortEdit = new QLineEdit;
    PortEdit->setObjectName("PortEdit");
    rows->addRow("Server:", HostNameEdit);
    rows->addRow("Port:", PortEdit);

    LoginPanel = NewEditorPanel(layout, rows);
    UsernameEdit = new QLineEdit;
    UsernameEdit->setObjectName("UsernameEdit");
    PasswordEdit = new QLineEdit;
    PasswordEdit->setObjectName("PasswordEdit");
    PasswordEdit->setEchoMode(QLineEdit::Password);
    LoginPromptCheck = new QCheckBox("Prompt for user name and password");
    rows->addRow("User name:", UsernameEdit);
    rows->addRow("Password:", PasswordEdit);
    rows->addRow(QString(), LoginPromptCheck);

    DatabasePanel = NewEditorPanel(layout, rows);
    DatabaseLabel = new QLabel("Database:");
    DatabaseCombo = new QComboBox;
    DatabaseCombo->setObjectName("DatabaseCombo");
    DatabaseCombo->setEditable(true);
    rows->addRow(DatabaseLabel, DatabaseCombo);

    ConnectionStringPanel = NewEditorPanel(layout, rows);
    ConnectionEdit = new QPlainTextEdit;
    ConnectionEdit->setObjectName("ConnectionEdit");
    ConnectionEdit->setMaximumHeight(80);
    // No data-link dialog exists here to compose the string: the button stays hidden.
    BuildButton = new QPushButton("Build...");
    BuildButton->setVisible(false);
    rows->addRow("Connection string:", ConnectionEdit);

    FilePanel = NewEditorPanel(layout, rows);
    auto* fileRow = new QHBoxLayout;
    FileEdit = new QLineEdit;
    FileEdit->setObjectName("FileEdit");
    BrowseButton = new QPushButton("...");
    BrowseButton->setFixedWidth(30);
    fileRow->addWidget(FileEdit);
    fileRow->addWidget(BrowseButton);
    rows->addRow("Database file:", fileRow);

    ShowTablesPanel = NewEditorPanel(layout, rows);
    ShowTablesCheck = new QCheckBox("Show all tables of this connection in the database manager");
    ShowTablesCheck->setChecked(true);
    rows->addRow(ShowTablesCheck);

    layout->addStretch();
    auto* buttons = new QHBoxLayout;
    TestButton = new QPushButton("Test");
    OKButton = new QPushButton("OK");
    OKButton->setDefault(true);
    CancelButton = new QPushButton("Cancel");
    buttons->addWidget(TestButton);
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);

    // Another engine can change which panels apply and what they hold, so the whole model is shown
    // again. The guard keeps ShowModel's own setCurrentIndex from choosing an engine.
    connect(ProtocolCombo, &QComboBox::currentIndexChanged, this, [this](int Index) {
        if (FShowing) return;
        FModel.ChooseEngine(Index);
        ShowModel();
    });
    // textEdited comes from typing only, so the handlers on it need no check of FShowing. toggled,
    // textChanged, editTextChanged and currentIndexChanged also fire when the code sets a value,
    // and their handlers do check it.
    connect(HostNameEdit, &QLineEdit::textEdited, this, [this](const QString& Text) {
        FModel.EnterHost();
        FModel.SetHost(StdStr(Text));
        HostNameEdit->setStyleSheet(QString());
    });
    connect(PortEdit, &QLineEdit::textEdited, this, [this](const QString& Text) { FModel.SetPort(StdStr(Text)); });
    connect(UsernameEdit, &QLineEdit::textEdited, this, [this](const QString& Text) { FModel.SetUserName(StdStr(Text)); });
    connect(PasswordEdit, &QLineEdit::textEdited, this, [this](const QString& Text) { FModel.SetPassword(StdStr(Text)); });
    connect(LoginPromptCheck, &QCheckBox::toggled, this, [this](bool On) {
        if (!FShowing) FModel.SetLoginPrompt(On);
    });
    connect(DatabaseCombo, &QComboBox::editTextChanged, this, [this](const QString& Text) {
        if (!FShowing) FModel.SetDatabase(StdStr(Text));
    });
    connect(FileEdit, &QLineEdit::textEdited, this, [this](const QString& Text) { FModel.SetFilePath(StdStr(Text)); });
    connect(ConnectionEdit, &QPlainTextEdit::textChanged, this, [this] {
        if (!FShowing) FModel.SetConnectionString(StdStr(ConnectionEdit->toPlainText()));
    });
    connect(ShowTablesCheck, &QCheckBox::toggled, this, [this](bool On) {
        if (!FShowing) FModel.SetShowTables(On);
    });
    connect(BrowseButton, &QPushButton::clicked, this, [this] { Browse(); });
    connect(TestButton, &QPushButton::clicked, this, [this] { Test(); });
    connect(OKButton, &QPushButton::clicked, this, [this] { Accept(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // The database drop-down lists the server's databases when it opens.
    DatabaseCombo->installEventFilter(this);
    // Must stay last, because ShowModel writes to the controls created above. A caller gives the
    // real database with a later SetDb.
    SetDb(nullptr);
}

void TDbConnectionPropertiesForm::SetDb(TMapDatabase* Db) {
    FModel.SetDb(Db);
    ShowModel();
}

void TDbConnectionPropertiesForm::ShowModel() {
    // Held until the widgets are filled. Without it, setting the driver would start ChooseEngine
    // and a nested ShowModel, and half-shown values would be written back into the model.
    FShowing = true;
    ProtocolCombo->setCurrentIndex(FModel.EngineIndex);
    HostNameEdit->setText(QStr(FModel.HostText));
    HostNameEdit->setStyleSheet(FModel.HostHintShown ? "color: grey" : QString());
    PortEdit->setText(QStr(FModel.PortText));
    UsernameEdit->setText(QStr(FModel.UserName));
    PasswordEdit->setText(QStr(FModel.Password));
    LoginPromptCheck->setChecked(FModel.LoginPrompt);
    FileEdit->setText(QStr(FModel.FilePath));
    DatabaseCombo->setEditText(QStr(FModel.Database));
    ConnectionEdit->setPlainText(QStr(FModel.ConnectionString));
    ShowTablesCheck->setChecked(FModel.ShowTables);
    DatabaseLabel->setText(QStr(FModel.DatabaseLabel));
    HostPanel->setVisible(FModel.HostPanel);
    LoginPanel->setVisible(FModel.LoginPanel);
    DatabasePanel->setVisible(FModel.DatabasePanel);
    ConnectionStringPanel->setVisible(FModel.ConnectionStringPanel);
    FilePanel->setVisible(FModel.FilePanel);
    // The field of this row is a layout holding the edit and the button, and no member keeps its
    // label. It is found through that layout: the field item of row 0, then the label belonging to
    // it.
    if (auto* rows = qobject_cast<QFormLayout*>(FilePanel->layout()))
        if (auto* label = qobject_cast<QLabel*>(rows->labelForField(rows->itemAt(0, QFormLayout::FieldRole)->layout())))
            label->setText(FModel.BrowsesFolder() ? "Database folder:" : "Database file:");
    FShowing = false;
    // Comes after the panels are shown or hidden, so the dialog takes the size of those left.
    adjustSize();
}

// Does its work before the watched control handles the event and then passes the event on. The
// host hint is real text in the edit, so it is removed as soon as the focus arrives and the user
// types into an empty field.
bool TDbConnectionPropertiesForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == HostNameEdit && Event->type() == QEvent::FocusIn && FModel.HostHintShown) {
        FModel.EnterHost();
        HostNameEdit->clear();
        HostNameEdit->setStyleSheet(QString());
    } else if (Watched == DatabaseCombo && Event->type() == QEvent::MouseButtonPress) {
        // Clearing the combo also empties its edit, so the text is kept here and put back after
        // the list is filled. FShowing keeps these changes from reaching the model as a new
        // database name.
        const QString text = DatabaseCombo->currentText();
        FShowing = true;
        DatabaseCombo->clear();
        // An error from the server is shown and goes no further, so the lines below still restore
        // the text and reset FShowing.
        try {
            for (const std::string& name : FModel.ServerDatabases()) DatabaseCombo->addItem(QStr(name));
        } catch (const Exception& e) {
            UIServices().MessageDlg(e.Message(), mtError, mbOK);
        }
        DatabaseCombo->setEditText(text);
        FShowing = false;
    }
    return QDialog::eventFilter(Watched, Event);
}

void TDbConnectionPropertiesForm::Browse() {
    if (FModel.BrowsesFolder()) {
        std::string folder = FModel.BrowseStart();
        if (!UIServices().SelectDirectory("Select DBF database folder", folder)) return;
        // The stored folder ends in a slash: "/data/maps" becomes "/data/maps/", and a path that
        // already has one is left alone. An empty path stays empty.
        if (!folder.empty() && folder.back() != '/') folder += '/';
        FModel.SetFilePath(folder);
    } else {
        TFileDialogParams params;
        params.InitialDir = FModel.BrowseStart();
        params.Filter = FModel.BrowseFilter();
        if (FModel.Db().DatabaseEngine() == TDatabaseEngine::deAccess) params.DefaultExt = "mdb";
        if (!UIServices().OpenDialog(params)) return;
        FModel.SetFilePath(params.FileName);
    }
    FModel.Show();
    // The edit is filled from the model and not from the chosen path, so it shows what the model
    // made of it. setText does not emit textEdited, so nothing is written back.
    FileEdit->setText(QStr(FModel.FilePath));
}

// The model reports a failure as text, and an empty text means success. The wait cursor is taken
// off before the message opens, or it would stay over the box while the user reads it.
void TDbConnectionPropertiesForm::Test() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::string error = FModel.Test();
    QApplication::restoreOverrideCursor();
    if (error.empty())
        UIServices().MessageDlg("Success!", mtInformation, mbOK);
    else
        UIServices().MessageDlg(error, mtError, mbOK);
}

void TDbConnectionPropertiesForm::Accept() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::string error = FModel.Accept();
    QApplication::restoreOverrideCursor();
    // The settings are stored even when the server cannot be reached now.
    if (!error.empty()) UIServices().MessageDlg(error, mtError, mbOK);
    // Closes as accepted after an error too, so the caller takes over the settings in both cases.
    accept();
}

// Copy is assigned only after OK; on Cancel the function returns false before touching it.
bool EditConnectionProperties(TMapDatabase& Copy, const TRect& Rect) {
    TDbConnectionPropertiesForm form(QApplication::activeWindow());
    // Set before SetDb, so the model already knows the project when it takes the database.
    form.Model().Project = Copy.Project();
    form.SetDb(&Copy);
    form.adjustSize();
    // Right edge at the rectangle's right edge, top at its bottom, kept on the screen.
    if (Rect.Width() > 0 || Rect.Height() > 0) {
        QScreen* screen = QApplication::screenAt(QPoint(Rect.Left, Rect.Bottom));
        const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
        // With the rectangle's right edge at 900 a form 400 wide starts at 500; with the edge at
        // 300 it would start at -100 and is held at 0.
        int left = std::max(0, Rect.Right - form.width());
        // With the area's bottom at 1039 and a form 600 high, the top is at most 1039 - 32 - 600 =
        // 407, even if the rectangle ends lower. The max below lets a form too high for the screen
        // start at the top of the area.
        int top = std::min(Rect.Bottom, area.bottom() - 32 - form.height());
        form.move(left, std::max(area.top(), top));
    }
    if (form.exec() != QDialog::Accepted) return false;
    // Listing databases or testing may have left the editor's database connected, so it is
    // disconnected before its settings are copied.
    form.Model().Db().Disconnect();
    Copy.Assign(&form.Model().Db());
    return true;
}

// ---------------------------------------------------------------------------------------------
// the list

TDatabaseConnectForm::TDatabaseConnectForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Database connections");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Stored connections:"));
    auto* middle = new QHBoxLayout;
    List = new QListWidget;
    List->setObjectName("List");
    middle->addWidget(List, 1);
    auto* side = new QVBoxLayout;
    AddButton = new QPushButton("Add...");
    EditButton = new QPushButton("Edit...");
    DeleteButton = new QPushButton("Delete");
    for (QPushButton* b : {AddButton, EditButton, DeleteButton}) side->addWidget(b);
    side->addStretch();
    middle->addLayout(side);
    layout->addLayout(middle, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    ConnectButton = new QPushButton("Connect");
    ConnectButton->setDefault(true);
    CancelButton = new QPushButton("Cancel");
    buttons->addWidget(ConnectButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);
    resize(520, 320);

    connect(List, &QListWidget::currentRowChanged, this, [this](int Row) {
        FModel.Selected = Row;
        // Choosing another row ends the hold, which until then keeps Connect disabled whatever the
        // model allows.
        HoldConnect = false;
        UpdateButtons();
    });
    connect(List, &QListWidget::itemDoubleClicked, this, [this] { ConnectSelected(); });
    connect(AddButton, &QPushButton::clicked, this, [this] { Add(); });
    connect(EditButton, &QPushButton::clicked, this, [this] { Edit(); });
    connect(DeleteButton, &QPushButton::clicked, this, [this] { Delete(); });
    connect(ConnectButton, &QPushButton::clicked, this, [this] { ConnectSelected(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// The list is filled on showing and not in the constructor, because the callers set the project,
// the database and MainInvoked on the model only after construction.
void TDatabaseConnectForm::showEvent(QShowEvent* Event) {
    FillList();
    QDialog::showEvent(Event);
}

void TDatabaseConnectForm::FillList() {
    FModel.Fill();
    const int selected = FModel.Selected;
    // Clearing and refilling would emit currentRowChanged, which would overwrite FModel.Selected
    // and end HoldConnect. As the signals are blocked, the selection is put back and the buttons
    // are updated by hand. Row n of the list stands for Entries[n], which the other methods rely
    // on.
    List->blockSignals(true);
    List->clear();
    for (const auto& entry : FModel.Entries) List->addItem(QStr(entry.first));
    List->setCurrentRow(selected);
    List->blockSignals(false);
    FModel.Selected = selected;
    UpdateButtons();
}

void TDatabaseConnectForm::UpdateButtons() {
    DeleteButton->setEnabled(FModel.CanDelete());
    EditButton->setEnabled(FModel.CanEdit());
    ConnectButton->setEnabled(FModel.CanConnect() && !HoldConnect);
    AddButton->setEnabled(FModel.CanAdd());
}

void TDatabaseConnectForm::Add() {
    // The return value tells the model whether the user kept the new connection. The editor's
    // values reach Copy only on OK.
    const bool added = FModel.Add([this](TMapDatabase& Copy) {
        TDbConnectionPropertiesForm editor(this);
        editor.Model().Project = FModel.Project;
        editor.SetDb(&Copy);
        PlaceFormBelowControl(&editor, AddButton);
        if (editor.exec() != QDialog::Accepted) return false;
        editor.Model().Db().Disconnect();
        Copy.Assign(&editor.Model().Db());
        return true;
    });
    if (!added) return;
    // The new entry is the last one in Entries, so appending it keeps rows and entries in step
    // without a refill.
    List->addItem(QStr(FModel.Entries.back().first));
    List->setCurrentRow(FModel.Selected);
    UpdateButtons();
}

void TDatabaseConnectForm::Edit() {
    const QPoint topLeft = EditButton->mapToGlobal(QPoint(0, 0));
    // The editor is placed by screen coordinates: an 80 by 24 button at 500, 300 gives a rectangle
    // reaching to 580, 324.
    const TRect rect{topLeft.x(), topLeft.y(), topLeft.x() + EditButton->width(), topLeft.y() + EditButton->height()};
    FModel.Edit([&rect](TMapDatabase& Db) { Db.EditConnectionDlg(rect); });
    // Editing may have changed the caption, so the row is renamed in place and stays selected.
    // CanEdit guards the index, as Selected can be -1 when no row is chosen.
    if (FModel.CanEdit()) List->item(FModel.Selected)->setText(QStr(FModel.Entries[static_cast<size_t>(FModel.Selected)].first));
}

void TDatabaseConnectForm::Delete() {
    if (!FModel.CanDelete()) return;
    const std::string question = FModel.DeleteQuestion();
    // An empty question means that this connection is deleted without asking.
    if (!question.empty() && UIServices().MessageDlg(question, mtConfirmation, mbYesNo) != mrYes) return;
    FModel.Delete();
    // The entries behind the deleted one move up, so the list is refilled and takes the selection
    // the model chooses.
    FillList();
}

void TDatabaseConnectForm::ConnectSelected() {
    // Checked again because a double-click gets here without the button, even while HoldConnect
    // disables it.
    if (!FModel.CanConnect()) return;
    // Success closes the dialog. After a failure it stays open, and with MainInvoked set the
    // editor opens at once so that the settings can be corrected.
    if (FModel.Connect())
        accept();
    else if (FModel.MainInvoked)
        Edit();
}

// Gives back the model's Database when the dialog was accepted, which happens only after a
// successful Connect, and null when it was closed otherwise.
TMapDatabase* DatabaseConnectionsDlg(TProject* Project, TMapDatabase* Database, bool MainInvoked) {
    TDatabaseConnectForm form(QApplication::activeWindow());
    form.Model().Project = Project;
    form.Model().Database = Database;
    form.Model().MainInvoked = MainInvoked;
    if (MainInvoked) {
        form.CancelButton->setText("Close");
        // Return then starts Add and not Connect.
        form.ConnectButton->setDefault(false);
        form.AddButton->setDefault(true);
    }
    // Must be set before exec: showing the form fills the list and updates the buttons, and that
    // is when the hold first takes effect.
    form.HoldConnect = MainInvoked;
    return form.exec() == QDialog::Accepted ? form.Model().Database : nullptr;
}

}  // namespace tarvik
