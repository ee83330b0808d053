// quillmere: the window program. Every argument after the program's name is an input path; Qt
// is given none of them, so no argument is read as a Qt option. Ends with status 0.
#include <QApplication>
#include <QIcon>
#include <QStringList>

#include "app/FileDialogs.h"
#include "app/MainDialog.h"

int main(int argc, char* argv[]) {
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
