// Shared pieces of the window's tests: a scripted stand-in for the file dialogs, lookup of
// controls by objectName, file drops sent as a file manager sends them, small file helpers and the
// pane's view of a job's text. Window (test main) thread only.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <ostream>
#include <string>
#include <thread>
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

// A named pipe as an input file that is read in two parts: `first` is written as soon as a reader
// opens the pipe; `drained()` says when the reader has taken all of it; `release()` writes
// `second` and ends the file. So a test can act at a known point inside a run: after the reader
// has the first part and before it can have the second. Its thread writes with SIGPIPE blocked,
// as a reader that stopped closes its end. The destructor releases the pipe if the test did not.
class PipeFeeder {
public:
    PipeFeeder(const std::string& path, std::string first, std::string second)
        : m_first(std::move(first)), m_second(std::move(second)) {
        if (::mkfifo(path.c_str(), 0600) != 0) {
            ADD_FAILURE() << "mkfifo " << path;
            return;
        }
        m_thread = std::thread([this, path] { feed(path); });
    }
    ~PipeFeeder() {
        release();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    PipeFeeder(const PipeFeeder&) = delete;
    PipeFeeder& operator=(const PipeFeeder&) = delete;

    [[nodiscard]] bool drained() const { return m_drained; }
    void release() { m_released = true; }

private:
    void feed(const std::string& path) {
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        // Opening for writing waits for a reader; a test that never reads releases it.
        int fd = -1;
        while (fd < 0 && !m_released) {
            fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        if (fd < 0) {
            return;
        }
        ::fcntl(fd, F_SETFL, 0);  // blocking writes from here on
        writeAll(fd, m_first);
        int unread = 1;
        while (unread > 0 && !m_released) {
            if (::ioctl(fd, FIONREAD, &unread) != 0) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        m_drained = true;
        while (!m_released) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        writeAll(fd, m_second);
        ::close(fd);
    }
    static void writeAll(int fd, const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                return;  // the reader has gone
            }
            done += static_cast<std::size_t>(n);
        }
    }

    std::string m_first;
    std::string m_second;
    std::atomic<bool> m_drained{false};
    std::atomic<bool> m_released{false};
    std::thread m_thread;
};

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
