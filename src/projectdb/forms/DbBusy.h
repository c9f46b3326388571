// The waiting window shown while another program holds the write lock of a project database.
// While the connection waits inside a database call, the window lets through only painting,
// closing and its Cancel button, so that no other code of the program runs meanwhile.
#pragma once

#include "projectdb/ProjectDbServices.h"
#include "projectdb/ProjectDbWindows.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;

namespace tarvik {

class TDbBusyForm : public QDialog, public IDbBusyWindow {
public:
    explicit TDbBusyForm(QWidget* parent = nullptr);

    TDbBusyLogic Logic;
    QLabel* Label1;
    QPushButton* Button1;
    QTimer* IdleTimer1;

    // ---- IDbBusyWindow ----
    void SetDbPath(const std::string& path) override { Logic.DbPath = path; }
    void SetElapsedTime(int value) override;
    bool UserCancelled() const override { return Logic.UserCancelled; }

    void IdleTimer1Timer();
    void Button1Click();

private:
    // Shows the logic's state.
    void Present();
    // Runs the pending events once, dropping all but painting, closing and the Cancel button's.
    void ProcessFilteredEvents();
};

}  // namespace tarvik
