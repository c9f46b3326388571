// Taking connections apart runs nothing: the layout check lets this file pass.
void Unwire(QAction* Item, QToolButton* Button) {
    QObject::disconnect(Item, &QAction::triggered, nullptr, nullptr);
    QObject::disconnect(Button, &QToolButton::clicked, nullptr, nullptr);
}
