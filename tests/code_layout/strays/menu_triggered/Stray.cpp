// A command connected past the one catch: the layout check must refuse this file.
void Wire(QMenu* Menu) { QObject::connect(Menu, &QMenu::triggered, Menu, [](QAction* Item) { Run(Item); }); }
