// A command connected past the one catch: the layout check must refuse this file.
void Wire(QToolButton* Button) { QObject::connect(Button, &QToolButton::clicked, Button, [] { Run(); }); }
