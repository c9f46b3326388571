// A command connected past the one catch: the layout check must refuse this file.
void Wire(QAction* Item) {
    const auto chosen = &QAction::triggered;
    QObject::connect(Item, chosen, [] { Run(); });
}
