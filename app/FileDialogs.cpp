/*
 * Turns the '@' table into Qt filter strings and runs modal file dialogs with them. Both dialog
 * methods only set the mode and hand over to one helper, which preselects the caller's filter,
 * blocks until the user answers, and writes the filter back only on acceptance. Appending an
 * extension is a separate step that neither method performs.
 */
#include "app/FileDialogs.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QRegularExpression>

namespace quillmere {
namespace {

// "*.*" names every file where the filter list comes from, but on this system it would pass only
// names with a dot. The dialog keeps showing the filter's own text, and this puts the meaning
// back into the file view of Qt's own dialog (a platform dialog keeps its own reading).
void applyEveryFilePattern(QFileDialog& dialog, const QString& filter) {
    // The model is there only when Qt builds its own file view, so null is a normal case.
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (model != nullptr && filter.endsWith(QStringLiteral("(*.*)"))) {
        model->setNameFilters({QStringLiteral("*")});
    }
}

QStringList runDialog(QFileDialog& dialog, const QStringList& filters, QString& selectedFilter) {
    dialog.setNameFilters(filters);
    // A value that is not in the list, such as an empty one, leaves the dialog's default filter
    // selected.
    if (filters.contains(selectedFilter)) {
        dialog.selectNameFilter(selectedFilter);
    }
    // The signal connected below reports later choices only, so the filter in force at the start
    // needs its own call.
    applyEveryFilePattern(dialog, dialog.selectedNameFilter());
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString& filter) { applyEveryFilePattern(dialog, filter); });
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    selectedFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles();
}

}  // namespace

QStringList fileDialogFilters(std::u16string_view table) {
    QStringList parts;
    QString part;
    for (const char16_t c : table) {
        if (c == u'@') {
            // Two '@' in a row end the list. Text not closed by an '@' never reaches `parts`.
            if (part.isEmpty()) {
                break;
            }
            parts.append(part);
            part.clear();
        } else {
            part.append(QChar(c));
        }
    }
    QStringList filters;
    // Steps by pairs; a last description without a pattern is left out.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        QString pattern = parts[i + 1];
        // Qt separates patterns by spaces: "Lists@*.dat;*.txt@@" gives "Lists (*.dat *.txt)".
        pattern.replace(u';', u' ');
        const QString shown = QStringLiteral("(") + pattern + QStringLiteral(")");
        filters.append(description.endsWith(shown) ? description
                                                   : description + QStringLiteral(" ") + shown);
    }
    return filters;
}

QString withFilterSuffix(const QString& path, const QString& filter) {
    // Matches a single plain extension at the end: "(*.txt)" captures "txt", while "(*.*)" and
    // "(*.dat *.txt)" do not match and add nothing.
    static const QRegularExpression onePattern(QStringLiteral("\\(\\*\\.(\\w+)\\)$"));
    const QRegularExpressionMatch match = onePattern.match(filter);
    // Only the part behind the last slash counts, so "/a.b/out" still gets its extension, while
    // ".hidden" and "out." stay as they are.
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    if (!match.hasMatch() || name.isEmpty() || name.contains(u'.')) {
        return path;
    }
    return path + u'.' + match.captured(1);
}

QStringList QtFileDialogs::openFiles(QWidget* parent, const QStringList& filters,
                                     QString& selectedFilter) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    return runDialog(dialog, filters, selectedFilter);
}

QString QtFileDialogs::saveFile(QWidget* parent, const QStringList& filters,
                                QString& selectedFilter) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QStringList chosen = runDialog(dialog, filters, selectedFilter);
    return chosen.isEmpty() ? QString() : chosen.front();
}

}  // namespace quillmere
