// The login window of a project database that has active users, and the installation of the
// project database's windows (login and waiting) into the program.
#pragma once

#include "projectdb/ProjectDbWindows.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tarvik {

class TTarvikLoginForm : public QDialog {
public:
    explicit TTarvikLoginForm(TTarvikSQLite& connection, QWidget* parent = nullptr);

    TTarvikLoginLogic Logic;
    QLabel* Label1;
    QComboBox* UserCombo;
    QLineEdit* PasswordEdit;
    QPushButton* Button1;
    QPushButton* Button2;

    void FormShow();
    void Button1Click();

protected:
    void showEvent(QShowEvent* event) override;
};

// Makes the login window the connection's login and the waiting window the busy window of
// every project database.
void InstallProjectDbWindows();

}  // namespace tarvik
