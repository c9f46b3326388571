// A command connected past the one catch: the layout check must refuse this file.
void Wire(QAction* Item) { QObject::connect(Item, &QAction::triggered, [] { Run(); }); }
