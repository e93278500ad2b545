// tarnel: the Qt program.

#include "app/Log.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    tarnel::SetDebugRun(argc > 1 && tarnel::IsDebugArgument(argv[1]));
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("Tarnel 2");
    window.show();
    return app.exec();
}
