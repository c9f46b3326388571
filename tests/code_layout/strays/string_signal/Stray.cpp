// A command connected past the one catch: the layout check must refuse this file.
void Wire(QAction* Item, QObject* Receiver) { QObject::connect(Item, SIGNAL(triggered()), Receiver, SLOT(run())); }
