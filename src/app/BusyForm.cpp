#include "app/BusyForm.h"

#include "app/Main.h"
#include "platform/gui/Application.h"
#include "platform/gui/QtServices.h"
#include "platform/rtl/InstalledHooks.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextCursor>
#include <QTextOption>
#include <QVBoxLayout>

namespace tarvik {

TBusyForm::TBusyForm() : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("BusyForm"));
    setWindowTitle(QStringLiteral("Working..."));
    // Modal to the toolkit too: the idle work of the main window (deferred commits, index
    // syncs) must not run between the lines of a task that holds a transaction open.
    setWindowModality(Qt::ApplicationModal);
    resize(460, 260);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ChatterBox = new QPlainTextEdit(this);
    ChatterBox->setReadOnly(true);
    // Long messages (an error with its file and cause) wrap at the window's width, so each is
    // read from its start; a line too long for one row would otherwise be shown scrolled to its
    // end, starting mid-word.
    ChatterBox->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    ChatterBox->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    ChatterBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ChatterBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(ChatterBox, 1);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setRange(0, 100);
    ProgressBar->hide();
    layout->addWidget(ProgressBar);
    Panel1 = new QWidget(this);
    auto* row = new QHBoxLayout(Panel1);
    row->setContentsMargins(8, 6, 8, 6);
    CloseDoneCheck = new QCheckBox(QStringLiteral("Close when finished"), Panel1);
    CloseDoneCheck->setChecked(true);
    row->addWidget(CloseDoneCheck);
    row->addStretch(1);
    AbortBtn = new QPushButton(QStringLiteral("Abort"), Panel1);
    row->addWidget(AbortBtn);
    layout->addWidget(Panel1);
    connect(AbortBtn, &QPushButton::clicked, this, [this] { AbortBtnClick(); });
}

TBusyForm::~TBusyForm() { SetHourglass(false); }

void TBusyForm::AbortBtnClick() {
    if (AbortBtn->text() == QLatin1String("Abort")) {
        // The work stops at its next poll of the flag; the window stays to show how far it got.
        BusyHandler().Abort();
    } else {
        done(QDialog::Accepted);
    }
}

void TBusyForm::reject() { AbortBtnClick(); }

void TBusyForm::showEvent(QShowEvent* event) {
    // FormShow: the hourglass is for the time before the window is up.
    SetHourglass(false);
    QDialog::showEvent(event);
}

void TBusyForm::ClearLines() { ChatterBox->clear(); }

void TBusyForm::AppendLine(const std::string& text) { ChatterBox->appendPlainText(QString::fromStdString(text)); }

void TBusyForm::ReplaceLastLine(const std::string& text) {
    QTextCursor cursor(ChatterBox->document()->lastBlock());
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(QString::fromStdString(text));
}

void TBusyForm::SetCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

void TBusyForm::SetButtonCaption(const std::string& caption) { AbortBtn->setText(QString::fromStdString(caption)); }

void TBusyForm::SetCloseDoneVisible(bool visible) { CloseDoneCheck->setVisible(visible); }

bool TBusyForm::CloseDoneChecked() const { return CloseDoneCheck->isChecked(); }

void TBusyForm::SetCloseDoneChecked(bool checked) { CloseDoneCheck->setChecked(checked); }

void TBusyForm::SetProgressVisible(bool visible) { ProgressBar->setVisible(visible); }

void TBusyForm::SetProgressPosition(int position) { ProgressBar->setValue(position); }

void TBusyForm::SetHourglass(bool on) {
    if (on == FHourglass || !qApp) return;
    FHourglass = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

bool TBusyForm::IsShown() const { return isVisible(); }

void TBusyForm::CentreOnMainWindow() {
    QWidget* main = FActiveWindow ? FActiveWindow.data() : QApplication::activeWindow();
    if (!main) main = MainForm();
    QRect area;
    if (main && main != this)
        area = main->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // Centred on the window, but never partly off the screen it opens on.
    if (area.isValid()) PlaceFormCentredOn(this, area.center().x(), area.center().y());
}

void TBusyForm::ShowWindow() {
    CentreOnMainWindow();
    show();
    raise();
}

void TBusyForm::HideWindow() { hide(); }

void TBusyForm::ShowModalReport() { exec(); }

void TBusyForm::BeginBusy() {
    FActiveWindow = QApplication::activeWindow();
    FActiveForm = QApplication::focusWidget();
    FWindowList = TApplication::Initialize()->DisableTaskWindows(this);
}

void TBusyForm::EndBusy() {
    TApplication::Initialize()->EnableTaskWindows(FWindowList);
    FWindowList.clear();
    if (FActiveWindow) FActiveWindow->activateWindow();
    if (FActiveForm && FActiveForm->isVisible()) FActiveForm->setFocus();
}

void InstallBusyGUI() {
    NoteInstalled(__func__);
    // The window is made with the first task and kept for the program's run; the handler is
    // never destroyed, as the window must not go after the windowing system has at the end.
    static TBusyGUI& handler = *new TBusyGUI([] { return std::make_unique<TBusyForm>(); });
    SetBusyHandler(&handler);
}

}  // namespace tarvik
