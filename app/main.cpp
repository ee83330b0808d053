// quillmere: the window program. Every argument after the program's name is an input path; Qt
// is given none of them, so no argument is read as a Qt option. Ends with status 0.
#include <QApplication>
#include <QIcon>
#include <QStringList>
#include <string_view>

#include "app/FileDialogs.h"
#include "app/MainDialog.h"
#include "common/Narrow.h"

int main(int argc, char* argv[]) {
    QStringList paths;
    for (int i = 1; i < argc; ++i) {
        // Byte-exact: a file name that is not valid UTF-8 still names the same file later.
        paths.append(QString::fromStdU16String(quillmere::fromNarrowBytes(argv[i])));
    }
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication application(qtArgc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quillmere/quillmere.png")));
    QApplication::setDesktopFileName(QStringLiteral("quillmere"));

    quillmere::QtFileDialogs fileDialogs;
    quillmere::MainDialog dialog(paths, fileDialogs);
    dialog.exec();
    return 0;
}
