// The OK and Cancel row at the bottom right of the property dialogs.
#pragma once

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvik {

// OK (the default button) and Cancel at the bottom right of Into; Cancel rejects Form, OK is
// the caller's to connect (it validates before accepting).
inline void AddOKCancelButtons(QDialog* Form, QVBoxLayout* Into, QPushButton*& OK, QPushButton*& Cancel) {
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    OK = new QPushButton("OK");
    OK->setDefault(true);
    Cancel = new QPushButton("Cancel");
    Buttons->addWidget(OK);
    Buttons->addWidget(Cancel);
    Into->addLayout(Buttons);
    QObject::connect(Cancel, &QPushButton::clicked, Form, &QDialog::reject);
}

}  // namespace tarvik
