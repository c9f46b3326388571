// A command connected past the one catch: the layout check must refuse this file.
void Wire(QMenu* Menu) { Menu->addAction("Run", [] { Run(); }); }
