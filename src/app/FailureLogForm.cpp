#include "app/FailureLogForm.h"

#include "app/Main.h"
#include "platform/gui/QtServices.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextOption>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvik {

namespace {
QPointer<TFailureLogForm>& FailureLog() {
    static QPointer<TFailureLogForm> form;
    return form;
}
}  // namespace

TFailureLogForm::TFailureLogForm(QWidget* Parent) : QWidget(Parent, Qt::Tool) {
    setObjectName(QStringLiteral("FailureLogForm"));
    setWindowTitle(QStringLiteral("Errors"));
    // Shown, never activated: the user's click or typing goes on where it was.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowModality(Qt::NonModal);
    resize(460, 200);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Lines = new QPlainTextEdit(this);
    Lines->setReadOnly(true);
    Lines->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Lines->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->addWidget(Lines, 1);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(8, 6, 8, 6);
    row->addStretch(1);
    OkButton = new QPushButton(QStringLiteral("OK"), this);
    row->addWidget(OkButton);
    layout->addLayout(row);
    connect(OkButton, &QPushButton::clicked, this, &QWidget::hide);
}

void TFailureLogForm::PlaceBesideMainWindow() {
    // At the main window's lower right corner, over its status bar rather than over the map's
    // middle where the user works, and on the screen.
    QRect area;
    if (QWidget* main = MainForm())
        area = main->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (!area.isValid()) return;
    QPoint at(area.right() - frameGeometry().width() - 16, area.bottom() - frameGeometry().height() - 40);
    if (QScreen* screen = QGuiApplication::screenAt(area.center())) {
        const QRect s = screen->availableGeometry();
        at.setX(std::max(s.left(), std::min(at.x(), s.right() - frameGeometry().width())));
        at.setY(std::max(s.top(), std::min(at.y(), s.bottom() - frameGeometry().height())));
    }
    move(at);
}

void TFailureLogForm::Add(const std::string& Text) {
    if (!isVisible()) {
        // A log the user closed is done with: the window opens again with the new failure.
        Lines->clear();
        PlaceBesideMainWindow();
        Lines->appendPlainText(QStr(Text));
        show();
        return;
    }
    Lines->appendPlainText(QStr(Text));
}

TFailureLogForm* FailureLogForm() { return FailureLog(); }

void ShowFailureInLog(const std::string& Text) {
    if (!FailureLog()) FailureLog() = new TFailureLogForm(MainForm());
    FailureLog()->Add(Text);
}

}  // namespace tarvik
