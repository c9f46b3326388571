#include "app/PromptForm.h"

#include "platform/gui/QtServices.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPushButton>

#include <algorithm>

namespace tarvik {

TPromptForm::TPromptForm(QWidget* Owner)
    : QDialog(Owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName("PromptForm");
    setWindowTitle(QStr("Prompt"));
    setModal(false);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    // The cancel button: out of sight, it only carries Esc.
    FButton1 = new QPushButton(this);
    FButton1->setObjectName("Button1");
    FButton1->setGeometry(0, 0, 1, 1);
    FButton1->setAutoDefault(false);
    QObject::connect(FButton1, &QPushButton::clicked, this, [this]() { close(); });
}

int TPromptForm::ClientWidthFor(const QString& Prompt) const {
    return QFontMetrics(font()).horizontalAdvance(Prompt) + 80;
}

void TPromptForm::FlashCaption() {
    ++FFlashes;
    QApplication::alert(this, 100);
}

void TPromptForm::reject() {
    if (FDestroying) return;
    FDestroying = true;
    QDialog::reject();
    if (OnClosed) OnClosed();
    deleteLater();
}

TPromptPlace PromptPlace(int PanelScreenLeft, int PanelScreenTop, int PanelWidth, int StripWidth) {
    return TPromptPlace{std::max(0, PanelScreenLeft + PanelWidth / 2 - StripWidth / 2), PanelScreenTop};
}

}  // namespace tarvik
