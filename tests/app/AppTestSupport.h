// Shared pieces of the window's tests: a scripted stand-in for the file dialogs, lookup of
// controls by objectName, file drops sent as a file manager sends them, small file helpers and the
// pane's view of a job's text. Window (test main) thread only.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>
#include <cstdlib>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "app/FileDialogs.h"
#include "app/MainDialog.h"
#include "common/Version.h"

// Readable failure messages for Qt's strings (found by argument-dependent lookup).
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* out) {
    *out << '{';
    for (qsizetype i = 0; i < texts.size(); ++i) {
        *out << (i == 0 ? "" : ", ") << '"' << texts[i].toStdString() << '"';
    }
    *out << '}';
}

namespace quillmere::testing {

// The window's title: the program's name and its version, as the project's VERSION gives it.
inline QString versionedTitle() {
    return QStringLiteral("Quillmere ver%1 English")
        .arg(QString::fromLatin1(kProjectVersion.data(),
                                 static_cast<qsizetype>(kProjectVersion.size())));
}

// Answers the open and save dialogs from queues; an empty queue answers "cancelled". Records the
// filter each dialog was opened with, and chooses `filterToChoose` when it is set.
class ScriptedFileDialogs : public FileDialogs {
public:
    QStringList openFiles(QWidget* /*parent*/, const QStringList& filters,
                          QString& selectedFilter) override {
        return answer(openAnswers, filters, selectedFilter);
    }

    QString saveFile(QWidget* /*parent*/, const QStringList& filters,
                     QString& selectedFilter) override {
        std::deque<QStringList> single;
        if (!saveAnswers.empty()) {
            single.push_back({saveAnswers.front()});
            saveAnswers.pop_front();
        }
        const QStringList chosen = answer(single, filters, selectedFilter);
        return chosen.isEmpty() ? QString() : chosen.front();
    }

    std::deque<QStringList> openAnswers;
    std::deque<QString> saveAnswers;
    QString filterToChoose;
    std::vector<QString> filtersShown;  // the selected filter at each opening
    QStringList lastFilterList;
    int calls = 0;

private:
    QStringList answer(std::deque<QStringList>& answers, const QStringList& filters,
                       QString& selectedFilter) {
        ++calls;
        lastFilterList = filters;
        filtersShown.push_back(selectedFilter);
        if (answers.empty() || answers.front().isEmpty()) {
            if (!answers.empty()) {
                answers.pop_front();
            }
            return {};
        }
        QStringList chosen = answers.front();
        answers.pop_front();
        if (!filterToChoose.isEmpty()) {
            selectedFilter = filterToChoose;
        }
        return chosen;
    }
};

// The control named `name`; a missing control ends the test program, since every later step
// would only report the same fault again.
template <typename T>
T& control(const QObject& root, const char* name) {
    T* found = root.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) {
        ADD_FAILURE() << "no control " << name;
        std::abort();
    }
    return *found;
}

// Drags `paths` onto `target` and drops them there, as a file manager does: file URLs in the
// mime data, a drag-enter that must be accepted, then the drop. Returns whether the drop was
// accepted.
inline bool dropFiles(QWidget& target, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls.append(QUrl::fromLocalFile(path));
    }
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(4, 4), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::instance()->notify(&target, &enter);
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(QPointF(4, 4), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::instance()->notify(&target, &drop);
    return drop.isAccepted();
}

// Drops the raw text/uri-list `uriList` onto `target`, as a file manager sends the names of files
// whose names are bytes (percent-encoded, not UTF-8). Returns whether the drop was accepted.
inline bool dropUriList(QWidget& target, const QByteArray& uriList) {
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), uriList);
    QDragEnterEvent enter(QPoint(4, 4), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::instance()->notify(&target, &enter);
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(QPointF(4, 4), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::instance()->notify(&target, &drop);
    return drop.isAccepted();
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The file's bytes, or a null array when it cannot be opened.
inline QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

// A job's text as the pane shows it: every line end is one line feed.
inline QString asPaneText(const std::u16string& text) {
    QString out = QString::fromStdU16String(text);
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return out;
}

// Waits until the run's worker thread has ended. The bound only keeps a broken run from hanging
// the test program; it measures nothing.
inline bool waitForRunEnd(QSignalSpy& runFinished) {
    return !runFinished.isEmpty() || runFinished.wait(60000);
}

}  // namespace quillmere::testing
