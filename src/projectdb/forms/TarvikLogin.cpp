/*
 * Asks for a user and password in a modal dialog and plugs that dialog and the waiting window into
 * the project database code. InstallProjectDbWindows registers two callbacks, so it has to run
 * before a connection needs either window. The login callback runs the form once: showing it fills
 * the user list, the Login button passes the entry to Logic, and the form closes as accepted only
 * when Logic agrees.
 */
#include "projectdb/forms/TarvikLogin.h"

#include "platform/os/UIServices.h"
#include "platform/rtl/InstalledHooks.h"
#include "projectdb/ProjectDbServices.h"
#include "projectdb/TarvikSQLite.h"
#include "projectdb/forms/DbBusy.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tarvik {

TTarvikLoginForm::TTarvikLoginForm(TTarvikSQLite& connection, QWidget* parent) : QDialog(parent), Logic(connection) {
    setWindowTitle(QStringLiteral("Login"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    resize(353, 156);
    Label1 = new QLabel(QStringLiteral("Database connection requires a user name and password."), this);
    UserCombo = new QComboBox(this);
    // Not editable, so the name can only be one of those FormShow adds.
    UserCombo->setEditable(false);
    PasswordEdit = new QLineEdit(this);
    PasswordEdit->setEchoMode(QLineEdit::Password);
    Button1 = new QPushButton(QStringLiteral("Login"), this);
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("User:"), this), 1, 0);
    grid->addWidget(UserCombo, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Password:"), this), 2, 0);
    grid->addWidget(PasswordEdit, 2, 1, 1, 2);
    grid->addWidget(Button1, 3, 1);
    grid->addWidget(Button2, 3, 2);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { reject(); });
}

void TTarvikLoginForm::showEvent(QShowEvent* event) {
    // Qt may send show events more than once, for instance on restoring a minimised window, so
    // FormShow must bear repeating.
    QDialog::showEvent(event);
    FormShow();
}

void TTarvikLoginForm::FormShow() {
    Logic.FormShow();
    // Without this a second show would list the names twice.
    UserCombo->clear();
    for (int i = 0; i < Logic.Users.Count(); ++i) UserCombo->addItem(QString::fromStdString(Logic.Users[i]));
    // ItemIndex counts in the order of Logic.Users, so the items must be added first and in that
    // order.
    UserCombo->setCurrentIndex(Logic.ItemIndex);
    if (Logic.PasswordFocused)
        PasswordEdit->setFocus();
    else
        UserCombo->setFocus();
}

void TTarvikLoginForm::Button1Click() {
    const std::string password = PasswordEdit->text().toStdString();
    // Cleared after the copy is taken, so a refused attempt leaves an empty field for the next
    // one.
    PasswordEdit->clear();
    if (Logic.Login(UserCombo->currentText().toStdString(), password))
        accept();
    else
        ShowMessage(Logic.Message);
}

void InstallProjectDbWindows() {
    NoteInstalled(__func__);
    SetProjectLoginHandler([](TTarvikSQLite& connection) {
        // Centred on the window in front (the main window), as a child dialog is.
        TTarvikLoginForm form(connection, QApplication::activeWindow());
        // Cancelling or closing the dialog yields false.
        return form.exec() == QDialog::Accepted;
    });
    // The window gets no parent, so the returned unique_ptr is its only owner.
    SetDbBusyWindowFactory([]() -> std::unique_ptr<IDbBusyWindow> { return std::make_unique<TDbBusyForm>(); });
}

}  // namespace tarvik
