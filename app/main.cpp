// quillmere: the window program. Every argument after the program's name is an input path; Qt
// is given none of them, so no argument is read as a Qt option. Ends with status 0. The one
// exception is a lone --help or --version (app/StartOptions.h).
#include <QApplication>
#include <QIcon>
#include <QStringList>
#include <iostream>

#include "app/FileDialogs.h"
#include "app/MainDialog.h"
#include "app/StartOptions.h"

int main(int argc, char* argv[]) {
    if (const auto status = quillmere::runStartOption(argc, argv, std::cout)) {
        return *status;
    }
    const QStringList paths = quillmere::commandLinePaths(argc, argv);
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication application(qtArgc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quillmere/quillmere.png")));
    QApplication::setDesktopFileName(QStringLiteral("quillmere"));

    quillmere::QtFileDialogs fileDialogs;
    quillmere::MainDialog dialog(paths, fileDialogs);
    dialog.exec();
    return 0;
}
