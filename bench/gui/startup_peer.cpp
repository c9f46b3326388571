// The peer of the start-up benchmark: a bare Qt program that shows a maximized main window
// with a menu, a tool bar and a frame of child windows, and ends once it is on the screen.
#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QMdiArea(&window));
    window.menuBar()->addMenu("&File")->addAction("E&xit");
    window.addToolBar("Tools")->addAction("Map");
    window.setWindowState(Qt::WindowMaximized);
    window.show();
    QTimer::singleShot(0, [] { QApplication::exit(0); });
    return app.exec();
}
