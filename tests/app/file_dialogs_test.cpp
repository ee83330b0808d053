// The system's file dialogs as the window uses them: the filter list and the filter carried over,
// several files from the open dialog, "All (*.*)" showing every file, and no overwrite prompt in
// the save dialog. Each dialog is answered from a timer while its modal loop runs.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

#include "AppTestSupport.h"
#include "app/FileDialogs.h"
#include "common/Texts.h"

namespace quillmere {
namespace {

using testing::writeFile;

// Runs `answer` on the file dialog as soon as it is open. A message box (an overwrite prompt) is
// a failure and is closed by a second timer, since the first is busy while a prompt would run.
void answerNextDialog(std::function<void(QFileDialog&)> answer) {
    auto* poll = new QTimer(QApplication::instance());
    auto* guard = new QTimer(QApplication::instance());
    auto pending = std::make_shared<std::function<void(QFileDialog&)>>(std::move(answer));
    QObject::connect(poll, &QTimer::timeout, poll, [poll, guard, pending] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        const auto once = std::move(*pending);
        poll->stop();
        once(*dialog);
        poll->deleteLater();
        guard->deleteLater();
    });
    QObject::connect(guard, &QTimer::timeout, guard, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ADD_FAILURE() << "unexpected prompt: " << box->text().toStdString();
            box->reject();
        }
    });
    poll->start(10);
    guard->start(10);
}

void chooseFilter(QFileDialog& dialog, const QString& filter) {
    // As the user picks it from the file type box.
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    const int index = types->findText(filter);
    ASSERT_GE(index, 0);
    types->setCurrentIndex(index);
    emit types->activated(index);
    emit types->textActivated(filter);
}

class FileDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        writeFile(path("a.txt"), "a:1.1.1.1-1.1.1.1\n");
        writeFile(path("b.txt"), "b:1.1.1.2-1.1.1.2\n");
        writeFile(path("blocklist"), "c:1.1.1.3-1.1.1.3\n");
    }
    QString path(const char* name) const { return QDir(folder.path()).filePath(name); }

    QTemporaryDir folder;
    QtFileDialogs dialogs;
    const QStringList filters = fileDialogFilters(text(IDS_FILE_FILTER));
};

TEST_F(FileDialogsTest, OpenTakesSeveralFilesAndGivesBackTheFilter) {
    QString selected = filters.front();
    answerNextDialog([this](QFileDialog& dialog) {
        EXPECT_EQ(dialog.nameFilters(), filters);
        EXPECT_EQ(dialog.selectedNameFilter(), filters.front());
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFiles);
        dialog.setDirectory(folder.path());
        chooseFilter(dialog, QStringLiteral("All (*.*)"));
        const auto* model = dialog.findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->nameFilters(), QStringList{QStringLiteral("*")})
            << "every file, also one without a dot";
        dialog.selectFile(QStringLiteral("\"a.txt\" \"blocklist\""));
        // As the Open or Save button does (accept() is protected).
        QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection);
    });
    const QStringList chosen = dialogs.openFiles(nullptr, filters, selected);
    EXPECT_EQ(chosen, QStringList({path("a.txt"), path("blocklist")}));
    EXPECT_EQ(selected, QStringLiteral("All (*.*)"));
}

TEST_F(FileDialogsTest, CancelLeavesTheFilter) {
    QString selected = QStringLiteral("All (*.*)");
    answerNextDialog([](QFileDialog& dialog) {
        EXPECT_EQ(dialog.selectedNameFilter(), QStringLiteral("All (*.*)"));
        chooseFilter(dialog, QStringLiteral("Text file (*.txt)"));
        dialog.reject();
    });
    EXPECT_TRUE(dialogs.openFiles(nullptr, filters, selected).isEmpty());
    EXPECT_EQ(selected, QStringLiteral("All (*.*)"));
}

TEST_F(FileDialogsTest, SaveAsksNothingAboutAnExistingFile) {
    QString selected = filters.front();
    answerNextDialog([this](QFileDialog& dialog) {
        EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
        EXPECT_TRUE(dialog.defaultSuffix().isEmpty());
        dialog.setDirectory(folder.path());
        dialog.selectFile(path("a.txt"));
        // As the Open or Save button does (accept() is protected).
        QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection);
    });
    EXPECT_EQ(dialogs.saveFile(nullptr, filters, selected), path("a.txt"));
    EXPECT_EQ(selected, filters.front());
}

}  // namespace
}  // namespace quillmere
