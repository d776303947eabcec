// The yardstick of the program's benchmark: a bare Qt 6 window of the main
// panel's size, with nothing in it. With the argument "text" it shows one line
// of text as well, which shows what drawing any text at all costs (the font
// set-up), for comparison only. An argument WIDTHxHEIGHT gives another size
// (the PQX7 program's main panel is larger than the KV9TM's).
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    bool text = false;
    int width = 560, height = 319;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "text") == 0) text = true;
        std::sscanf(argv[i], "%dx%d", &width, &height);
    }
    QWidget window;
    window.setWindowTitle(text ? "text-window" : "bare-window");
    window.resize(width, height);
    if (text) (new QLabel("KV9TM v 1.0.0", &window))->move(20, 20);
    window.show();
    return app.exec();
}
