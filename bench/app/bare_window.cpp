// The yardstick of the program's benchmark: a bare Qt 6 window of the main
// panel's size, with nothing in it. With the argument "text" it shows one line
// of text as well, which shows what drawing any text at all costs (the font
// set-up), for comparison only.
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstring>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const bool text = argc > 1 && std::strcmp(argv[1], "text") == 0;
    QWidget window;
    window.setWindowTitle(text ? "text-window" : "bare-window");
    window.resize(560, 319);
    if (text) (new QLabel("KV9TM v 1.0.0", &window))->move(20, 20);
    window.show();
    return app.exec();
}
