// The open and save dialogs behind "Add File" and "Select", behind an interface so that tests
// can answer them. Both take the same filter list and the filter last chosen in either of them,
// and write back the one the user chose, so that the choice carries over to the next dialog.
// Window thread only. The filter conversion is tested by tests/app/main_dialog_test.cpp; the
// dialogs themselves are replaced there by a scripted fake.
#pragma once

#include <QString>
#include <QStringList>
#include <string_view>

class QWidget;

namespace quillmere {

// The dialogs' filter list from its text (IDS_FILE_FILTER in common/Texts.h): pairs of description
// and pattern, each ended by '@', the list by one more '@' ("Text file (*.txt)@*.txt@All
// (*.*)@*.*@@"). A description that already ends with its pattern in parentheses is used as it
// stands; otherwise the pattern is added behind it so that Qt can read it.
[[nodiscard]] QStringList fileDialogFilters(std::u16string_view table);

// `path` with the extension of `filter` appended when the filter names one extension ("Text file
// (*.txt)") and the path's file name has none, as desktop save dialogs do; else `path` as it is.
[[nodiscard]] QString withFilterSuffix(const QString& path, const QString& filter);

class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    // Several existing files. Empty when cancelled; `selectedFilter` is then left as it was.
    [[nodiscard]] virtual QStringList openFiles(QWidget* parent, const QStringList& filters,
                                                QString& selectedFilter) = 0;
    // One path to write, with no prompt about an existing file (the Options menu decides between
    // replacing and appending). Empty when cancelled; `selectedFilter` is then left as it was.
    [[nodiscard]] virtual QString saveFile(QWidget* parent, const QStringList& filters,
                                           QString& selectedFilter) = 0;
};

// The system's dialogs (QFileDialog).
class QtFileDialogs : public FileDialogs {
public:
    [[nodiscard]] QStringList openFiles(QWidget* parent, const QStringList& filters,
                                        QString& selectedFilter) override;
    [[nodiscard]] QString saveFile(QWidget* parent, const QStringList& filters,
                                   QString& selectedFilter) override;
};

}  // namespace quillmere
