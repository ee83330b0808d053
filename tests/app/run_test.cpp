// Runs from the Execute menu: the pre-checks, the pane while and after a run, the output bytes of
// Export file and Export file after verify (compared with the jobs run directly on the same inputs
// in the window's order), when the export part reads its settings, a window that stays usable
// during a run, and closing during a run.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QThread>
#include <QWheelEvent>
#include <algorithm>
#include <atomic>
#include <string_view>
#include <sstream>
#include <string>
#include <string_view>

#include "AppTestSupport.h"
#include "app/InputList.h"
#include "app/MainDialog.h"
#include "app/ResultPane.h"
#include "cli/Cli.h"
#include "core/ExportJob.h"
#include "tests/support/StringSink.h"
#include "verify/VerifyJob.h"

namespace quillmere {
namespace {

using testing::asPaneText;
using testing::control;
using testing::readFile;
using testing::ScriptedFileDialogs;
using testing::StringSink;
using testing::writeFile;

// Starts verify and export runs through the window's Execute menu, with real files in a temporary
// folder, and compares the pane and the output file with what the jobs or the command line give
// for the same inputs. A run works on a worker thread, while its pane writes are carried out on
// the test's thread; several tests hook the pane's textChanged signal to act in the middle of a
// run. Others hold a run at a known point with a named pipe. The end of a run is awaited through
// runFinished, so the spy must exist before the command is triggered.
const QByteArray kGood = "Second:10.0.0.0-10.0.0.255\nFirst:192.168.0.0-192.168.0.255\n";
// The Second line is also in kGood, so the two files together hold four entries and one duplicate.
const QByteArray kMore = "First:172.16.0.0-172.16.0.255\nSecond:10.0.0.0-10.0.0.255\n";
const QByteArray kRepairable = "Loose:1.2.3.4--1.2.3.9\nPlain:10.9.0.0-10.9.0.255\n";
const QByteArray kBad = "Fine:10.1.0.0-10.1.0.255\nx:5.6.7.8-1.2.3.4\nx:1.2.3.0/33\n";

class RunTest : public ::testing::Test {
protected:
    // Four input files are written for every test. Tests that name missing.txt rely on its absence
    // here, and the stop test counts these four files in the folder.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        writeFile(path("good.txt"), kGood);
        writeFile(path("more.txt"), kMore);
        writeFile(path("repairable.txt"), kRepairable);
        writeFile(path("bad.txt"), kBad);
    }

    QString path(const char* name) const { return QDir(folder.path()).filePath(name); }

    // Can be called again within a test: the new window is built before the old one is destroyed
    // by the assignment. A failed ASSERT here leaves only this helper, and the test itself goes
    // on.
    void open(const QStringList& inputs) {
        dialog = std::make_unique<MainDialog>(inputs, dialogs);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }

    QString paneText() const {
        return control<QPlainTextEdit>(*dialog, "IDC_RESULT").toPlainText();
    }
    QAction& executeMenu() const { return *control<QMenu>(*dialog, "menuExecute").menuAction(); }

    // Chooses the command from the Execute menu and waits until its worker has ended.
    void runFromMenu(const char* command) {
        // The spy is connected before the trigger, so that even a run that ends at once is
        // counted.
        QSignalSpy finished(dialog.get(), &MainDialog::runFinished);
        ASSERT_TRUE(executeMenu().isEnabled());
        ASSERT_TRUE(control<QAction>(*dialog, command).isEnabled());
        control<QAction>(*dialog, command).trigger();
        ASSERT_TRUE(testing::waitForRunEnd(finished)) << command << " did not end";
        // Exactly one end is expected; a second signal would mean that the command had started two
        // runs.
        EXPECT_EQ(finished.size(), 1);
        EXPECT_TRUE(control<QAction>(*dialog, command).isEnabled())
            << "the command is enabled again after the run";
        EXPECT_FALSE(dialog->isRunning());
    }

    // The verification report and the export's text and output as the jobs give them directly.
    struct Expected {
        std::u16string report;
        // False until the verify job says otherwise. It is true when the files hold no findings,
        // or only repairable ones.
        bool verified = false;
        std::u16string exportText;
        QByteArray output;
    };
    // Runs both jobs on the calling thread, without the window's worker. The export runs even when
    // the verification has failed, so the caller must look at verified first if that matters.
    // outName must differ from the window's output path, or a comparison would read one file
    // twice. For an append, the file must already hold the same old content as the window's
    // output.
    Expected expected(const ExportOptions& options, const QString& filter, const char* outName) {
        Expected result;
        // Taken from the window, not from the test's own list, because the window sorts its rows
        // and the order of the inputs shapes the report.
        const std::vector<std::u16string> inputs = dialog->inputPaths();
        StringSink verifySink;
        result.verified = runVerifyJob(inputs, verifySink);
        result.report = verifySink.text;
        ExportJobInput input;
        input.options = options;
        input.filterText = filter.toStdU16String();
        input.inputPaths = inputs;
        input.outputPath = path(outName).toStdU16String();
        StringSink exportSink;
        (void)runExportJob(input, exportSink);
        result.exportText = exportSink.text;
        result.output = readFile(path(outName));
        return result;
    }

    // Declared before the window, so that the folder and the scripted dialogs are still there
    // while the window is destroyed.
    QTemporaryDir folder;
    ScriptedFileDialogs dialogs;
    std::unique_ptr<MainDialog> dialog;
};

TEST_F(RunTest, PreChecks) {
    struct Case {
        const char* name;
        const char* command;
        bool withRows;
        const char* message;
        const char* output = "";
    };
    const Case cases[] = {
        {"verify, empty list", "IDM_VERIFY", false, "Select Input file"},
        {"export, empty list and output", "IDM_EXPORT", false, "Select Input file"},
        {"verify-export, empty list and output", "IDM_VERIFY_EXPORT", false, "Select Input file"},
        {"export, rows but no output", "IDM_EXPORT", true, "Select Output file"},
        {"verify-export, rows but no output", "IDM_VERIFY_EXPORT", true, "Select Output file"},
        {"export, an output of blanks", "IDM_EXPORT", true, "Select Output file", " \t  "},
        {"verify-export, an output of spaces", "IDM_VERIFY_EXPORT", true, "Select Output file",
         "   "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.withRows ? QStringList{path("good.txt")} : QStringList{});
        QSignalSpy finished(dialog.get(), &MainDialog::runFinished);
        dialog->resultPane().showResult(u"earlier text");
        control<QLineEdit>(*dialog, "IDC_OUTPUT_PATH").setText(QString::fromUtf8(c.output));
        control<QAction>(*dialog, c.command).trigger();
        EXPECT_EQ(paneText(), QString::fromUtf8(c.message));
        EXPECT_TRUE(executeMenu().isEnabled());
        QTest::qWait(0);
        EXPECT_TRUE(finished.isEmpty()) << "no run started";
    }
}

TEST_F(RunTest, VerifyWithoutOutputPathRuns) {
    open({path("good.txt")});
    runFromMenu("IDM_VERIFY");
    // The output path was left empty, and a clean file gives one line followed by an empty line.
    EXPECT_EQ(paneText(), path("good.txt") + QStringLiteral(" : no error\n\n"));
}

TEST_F(RunTest, VerifyShowsTheWholeReport) {
    open({path("good.txt"), path("bad.txt"), path("missing.txt"), path("repairable.txt")});
    // The direct run also exports, so it needs an output name, but only its report and its verdict
    // are used here.
    const Expected want = expected(ExportOptions{}, {}, "unused.txt");
    EXPECT_FALSE(want.verified);
    runFromMenu("IDM_VERIFY");
    EXPECT_EQ(paneText(), asPaneText(want.report));
    // The parts of the report that the window must not lose or reorder.
    const QString text = paneText();
    // indexOf gives -1 for text that is not found. With bad at 0 or more, good after bad and
    // missing after good, the three checks below prove both that the lines exist and that they are
    // in order.
    const qsizetype bad =
        text.indexOf(path("bad.txt") + QStringLiteral(" : following error was found\n"));
    const qsizetype good = text.indexOf(path("good.txt") + QStringLiteral(" : no error\n"));
    const qsizetype missing =
        text.indexOf(path("missing.txt") + QStringLiteral(" : failed to read file\n"));
    EXPECT_GE(bad, 0);
    EXPECT_GT(good, bad) << "rows in ascending path order: bad, good, missing, repairable";
    EXPECT_GT(missing, good);
    // The two findings are searched for as one string, so nothing may stand between them and their
    // line numbers must be those in kBad.
    EXPECT_TRUE(
        text.contains(QStringLiteral("[ Line 2 ] Illegal IP address\n[ Line 3 ] Syntax error\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("[ Line 1 ] Syntax error (auto repair possible)")));
}

TEST_F(RunTest, ExportWritesTheOutput) {
    writeFile(path("single.txt"), "Example range:10.0.0.0-10.0.0.255\n");
    open({path("single.txt")});
    control<QLineEdit>(*dialog, "IDC_OUTPUT_PATH").setText(path("out.txt"));
    const Expected want = expected(ExportOptions{}, {}, "direct.txt");
    runFromMenu("IDM_EXPORT");
    EXPECT_EQ(paneText(), QStringLiteral("[Done] \n\nInput: 1,\n Invalid: 0,\n Output: 1\n"));
    const QByteArray written = readFile(path("out.txt"));
    EXPECT_EQ(written, want.output);
    EXPECT_TRUE(written.startsWith("Example range:10.0.0.0-10.0.0.255")) << written.toStdString();
    // Together with the check of the start, one line feed shows that the single entry was written
    // once and nothing follows it on a line of its own.
    EXPECT_EQ(written.count('\n'), 1);
}

TEST_F(RunTest, ExportMatchesTheJobOnTheSameInputs) {
    // Given in the order more, good, but shown as good, more. The direct job gets the window's
    // order as well.
    open({path("more.txt"), path("good.txt")});
    control<QLineEdit>(*dialog, "IDC_OUTPUT_PATH").setText(path("out.txt"));
    const Expected want = expected(ExportOptions{}, {}, "direct.txt");
    runFromMenu("IDM_EXPORT");
    EXPECT_EQ(paneText(), asPaneText(want.exportText));
    EXPECT_TRUE(
        paneText().startsWith(QStringLiteral("[Done] \n\nInput: 4,\n Invalid: 1,\n Output: 3\n")));
    EXPECT_EQ(readFile(path("out.txt")), want.output);
    // Without this, two empty files would pass the comparison above.
    EXPECT_FALSE(want.output.isEmpty());
}

TEST_F(RunTest, ExportFailureReturnsToIdle) {
    open({path("good.txt"), path("missing.txt")});
    control<QLineEdit>(*dialog, "IDC_OUTPUT_PATH").setText(path("out.txt"));
    runFromMenu("IDM_EXPORT");
    EXPECT_EQ(paneText(), path("missing.txt") + QStringLiteral(" : failed to read file"));
    // good.txt can be read, but one unreadable input stops the whole export, and not even a
    // partial output file is left.
    EXPECT_FALSE(QFile::exists(path("out.txt")));
    // And the next run starts as usual.
    control<QLineEdit>(*dialog, "IDC_OUTPUT_PATH").setText(path("no/such/folder/out.txt"));
    auto& list = control<InputListView>(*dialog, "IDC_INPUT_LIST");
    list.selectRow(1);  // missing.txt
    deleteSelectedRows(list);
    // Only the readable file is left, so the failure that follows can come only from the output
    // path, whose folder does not exist.
    ASSERT_EQ(list.paths(), QStringList{path("good.txt")});
    runFromMenu("IDM_EXPORT");
    EXPECT_EQ(paneText(),
              path("no/such/folder/out.txt") + QStringLiteral(" : failed to write file"));
}

TEST_F(RunTest, ExportAfterVerifyMatchesTheJobs) {
    open({path("more.txt"), path("good.txt"), path("repairable.txt")});
    control<QLineEdit>(*dialog, "IDC_OUTPUT_PATH").setText(path("out.txt"));
    // The direct export writes to direct.txt, so out.txt below can come only from the window's
    // run.
    const Expected want = expected(ExportOptions{}, {}, "direct.txt");
    ASSERT_TRUE(want.verified) << "repairable lines alone do not stop the export";

    // The report grows in the pane while the files are checked, before the export replaces it.
    QStringList seen;
    auto& pane = control<QPlainTextEdit>(*dialog, "IDC_RESULT");
    // Connected before the run, so that the first text, Running..., is caught too. The window is
    // the context object, so the connection ends with it.
    QObject::connect(&pane, &QPlainTextEdit::textChanged, dialog.get(),
                     [&] { seen.append(pane.toPlainText()); });
    runFromMenu("IDM_VERIFY_EXPORT");
    EXPECT_EQ(paneText(), asPaneText(want.exportText)) << "the summary alone at the end";
    EXPECT_EQ(readFile(path("out.txt")), want.output);
    EXPECT_TRUE(seen.contains(QStringLiteral("Running...")));
    EXPECT_TRUE(seen.contains(asPaneText(want.report))) << "the whole report was shown";
    // The report arrives in blocks, each a longer cut of the whole report.
    for (const QString& shown : seen) {
        // An empty snapshot passes as well, since every string starts with the empty one. Text out
        // of order, or a report mixed with the summary, would match none of the three forms.
        EXPECT_TRUE(shown == QStringLiteral("Running...") || shown == paneText() ||
                    asPaneText(want.report).startsWith(shown))
            << shown.toStdString();
    }
}

TEST_F(RunTest, ExportAfterVerifyMatchesTheCommandLine) {
    open({path("repairable.txt"), path("more.txt"), path("good.txt")});
    control<QLineEdit>(*dialog, "IDC_OUTPUT_PATH").setText(path("window.txt"));
    runFromMenu("IDM_VERIFY_EXPORT");

    // quillmere-cli verify-export on the same files in the window's order.
    std::vector<std::string> args = {"verify-export", "-o", path("cli.txt").toStdString(), "--"};
    // The paths follow the -- mark, so that none of them is taken for an option. They come from
    // the window, since its sorted order is not the order given to open.
    for (const std::u16string& input : dialog->inputPaths()) {
        args.push_back(QString::fromStdU16String(input).toStdString());
    }
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(runCli(args, out, err), 0) << err.str();
    // A terminal cannot replace the report, so the command line prints the summary after it.
    const std::string summary = paneText().toStdString();
    ASSERT_TRUE(paneText().startsWith(QStringLiteral("[Done] ")));
    // Cuts the last summary.size() bytes from the output: with 200 bytes printed and a summary of
    // 50, it takes those from 150 on. The min keeps the unsigned subtraction from wrapping round
    // when less was printed than the summary holds, and the comparison then fails plainly.
    EXPECT_EQ(out.str().substr(out.str().size() - std::min(out.str().size(), summary.size())),
              summary)
        << "the same summary";
    EXPECT_EQ(readFile(path("window.txt")), readFile(path("cli.txt"))) << "the same bytes";
    EXPECT_FALSE(readFile(path("window.txt")).isEmpty());
}

TEST_F(RunTest, ExportAfterFailedVerifyWritesNothing) {
    for (const char* input : {"bad.txt", "missing.txt"}) {
        SCOPED_TRACE(input);
        open({path("good.txt"), path(input)});
        // The file exists before the run, so that truncating it, replacing it or appending to it
        // would show.
        writeFile(path("out.txt"), "kept\n");
        control<QLineEdit>(*dialog, "IDC_OUTPUT_PATH").setText(path("out.txt"));
        const std::vector<std::u16string> inputs = dialog->inputPaths();
        StringSink report;
        // Makes sure that the input really fails the verification; otherwise the checks below
        // would say nothing about a failed one.
        ASSERT_FALSE(runVerifyJob(inputs, report));
        runFromMenu("IDM_VERIFY_EXPORT");
        EXPECT_EQ(paneText(), asPaneText(report.text)) << "the report stays";
        EXPECT_EQ(readFile(path("out.txt")), QByteArray("kept\n"));
    }
}

TEST_F(RunTest, ExportReadsItsSettingsWhenItBegins) {
    open({path("more.txt"), path("good.txt")});
    control<QLineEdit>(*dialog, "IDC_OUTPUT_PATH").setText(path("first.txt"));
    // Old content in the second file shows whether the changed append setting was used: a
    // replacing export would lose this line.
    writeFile(path("second.txt"), "Old:1.1.1.1-1.1.1.1\n");

    // Changed while the verification part runs (each pane write is carried out on this thread
    // while the worker waits): the export that follows must use the new settings.
    ExportOptions changed;
    // These values must match the controls set in the handler below. The menu actions are toggles,
    // so one trigger each turns sorting by address and removing duplicates off, and appending on.
    changed.sortByAddress = false;
    changed.removeDuplicates = false;
    changed.appendOutput = true;
    changed.filterAnd = false;
    changed.filterExclude = true;
    const QString filter = QStringLiteral("First");
    bool changedDuringVerify = false;
    auto& pane = control<QPlainTextEdit>(*dialog, "IDC_RESULT");
    // Waits for the first " : no error", which shows that the verification has begun to report.
    // The worker is waiting for this pane write, so the export cannot begin before the handler
    // returns.
    QObject::connect(&pane, &QPlainTextEdit::textChanged, dialog.get(), [&] {
        if (changedDuringVerify || !pane.toPlainText().contains(QStringLiteral(" : no error"))) {
            return;
        }
        // Set before the controls are touched. If the handler ran twice, the toggles would go back
        // to their first state.
        changedDuringVerify = true;
        EXPECT_TRUE(dialog->isRunning());
        control<QAction>(*dialog, "IDM_SORT_ADDRESS").trigger();
        control<QAction>(*dialog, "IDM_REMOVE_DUPLICATES").trigger();
        control<QAction>(*dialog, "IDM_APPEND").trigger();
        control<QRadioButton>(*dialog, "IDC_FILTER_OR").setChecked(true);
        control<QCheckBox>(*dialog, "IDC_FILTER_EXCLUDE").setChecked(true);
        control<QLineEdit>(*dialog, "IDC_FILTER_TEXT").setText(filter);
        control<QLineEdit>(*dialog, "IDC_OUTPUT_PATH").setText(path("second.txt"));
    });
    runFromMenu("IDM_VERIFY_EXPORT");
    // If the handler had not run, the export would have used the old settings and the checks below
    // would test nothing.
    ASSERT_TRUE(changedDuringVerify);
    // The output path at the start of the run was first.txt; its absence shows that the path was
    // read only when the export began.
    EXPECT_FALSE(QFile::exists(path("first.txt")));

    // The same old line as in second.txt, because the direct job appends too and its whole file is
    // compared.
    writeFile(path("direct.txt"), "Old:1.1.1.1-1.1.1.1\n");
    const Expected want = expected(changed, filter, "direct.txt");
    EXPECT_EQ(paneText(), asPaneText(want.exportText));
    EXPECT_EQ(readFile(path("second.txt")), want.output);
    EXPECT_TRUE(want.output.startsWith("Old:1.1.1.1-1.1.1.1\n")) << "appended";
    EXPECT_FALSE(want.output.contains("First:")) << "excluded by the filter";
}

// The window's runs give the command line's bytes on the inputs that once broke them: a line cut
// by the 1,023-byte limit inside its address, a 0.0.0.0-0.0.0.0 entry counted with duplicates kept,
// and an append to a file whose last line has no line end.
TEST_F(RunTest, CutLinesCountsAndAppendAsTheCommandLine) {
    const QByteArray cut = QByteArray(1010, 'C') + ":10.20.30.0/24\n";
    writeFile(path("hostile.txt"), cut + "Good:1.2.3.0-1.2.3.255\nz:0.0.0.0-0.0.0.0\n");
    // Ends without a line feed, so that the append has to add one before its first entry.
    const QByteArray old = "Old entry:9.9.9.0-9.9.9.255";
    writeFile(path("window.txt"), old);
    // Both outputs begin with the same bytes, so the files can be compared whole after the two
    // appends.
    writeFile(path("cli.txt"), old);
    open({path("hostile.txt")});
    control<QLineEdit>(*dialog, "IDC_OUTPUT_PATH").setText(path("window.txt"));
    control<QAction>(*dialog, "IDM_REMOVE_DUPLICATES").trigger();
    control<QAction>(*dialog, "IDM_APPEND").trigger();

    runFromMenu("IDM_VERIFY");
    EXPECT_TRUE(paneText().contains(QStringLiteral("[ Line 1 ] Syntax error\n"))) << "the cut line";
    runFromMenu("IDM_EXPORT");
    EXPECT_EQ(paneText(), QStringLiteral("[Done] \n\nInput: 2,\n Invalid: 1,\n Output: 1\n"));
    // The \r\n after the old text closes its last line; without it the new entry would run on from
    // 9.9.9.255.
    EXPECT_EQ(readFile(path("window.txt")), old + "\r\nGood:1.2.3.0-1.2.3.255\r\n");

    std::ostringstream out;
    std::ostringstream err;
    // The same settings as the two menu actions above: --append for IDM_APPEND and
    // --keep-duplicates for the turned-off IDM_REMOVE_DUPLICATES.
    const std::vector<std::string> args = {"export",
                                           "--append",
                                           "--keep-duplicates",
                                           "-o",
                                           path("cli.txt").toStdString(),
                                           path("hostile.txt").toStdString()};
    EXPECT_EQ(runCli(args, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), paneText().toStdString());
    EXPECT_EQ(readFile(path("window.txt")), readFile(path("cli.txt")));
}

// The window reads a list as the command line does, whatever its first bytes: an 8-bit list
// whose first caption starts with the bytes of a UTF-16 mark, real UTF-16 lists, and a damaged
// gzip file (the window shows the same text; the reason is the command line's own).
TEST_F(RunTest, MarksAndDamagedInputsAsTheCommandLine) {
    const auto utf16 = [](const QByteArray& ascii, bool bigEndian) {
        QByteArray out = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
        for (const char c : ascii) {
            out += bigEndian ? QByteArray(1, '\0') + c : QByteArray(1, c) + '\0';
        }
        return out;
    };
    // gzip -n of "Net:10.0.0.0-10.0.0.255\n" with bit 7 of byte 14 flipped: it still inflates,
    // to Net:90.0.0.0-90.0.0.255, and only its CRC tells.
    QByteArray gzip = QByteArray::fromHex(
        "1f8b0800000000000003f34b2db13234d003435d28c3c8d4940b00981936eb18000000");
    gzip[14] = static_cast<char>(gzip[14] ^ 0x80);
    const struct Case {
        const char* name;
        QByteArray bytes;
        QByteArray output;
    } kCases[] = {
        {"stray-le.txt", "\xFF\xFEtest:1.2.3.4-1.2.3.5\nb:5.6.7.8-5.6.7.9\n",
         "b:5.6.7.8-5.6.7.9\r\n\xFF\xFEtest:1.2.3.4-1.2.3.5\r\n"},
        {"stray-be.txt", "\xFE\xFF\xE9t\xE9:1.2.3.4-1.2.3.50\n",
         "\xFE\xFF\xE9t\xE9:1.2.3.4-1.2.3.50\r\n"},
        {"utf16-le.txt", utf16("a:1.2.3.4-1.2.3.5\nb:5.6.7.8-5.6.7.9\n", false),
         "a:1.2.3.4-1.2.3.5\r\nb:5.6.7.8-5.6.7.9\r\n"},
        {"utf16-be.txt", utf16("a:1.2.3.4-1.2.3.5\nb:5.6.7.8-5.6.7.9\n", true),
         "a:1.2.3.4-1.2.3.5\r\nb:5.6.7.8-5.6.7.9\r\n"},
        {"bad.gz", gzip, "kept\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        writeFile(path(c.name), c.bytes);
        writeFile(path("window.txt"), "kept\n");
        writeFile(path("cli.txt"), "kept\n");
        open({path(c.name)});
        control<QLineEdit>(*dialog, "IDC_OUTPUT_PATH").setText(path("window.txt"));
        runFromMenu("IDM_EXPORT");
        std::ostringstream out;
        std::ostringstream err;
        const std::vector<std::string> args = {"export", "-o", path("cli.txt").toStdString(),
                                               path(c.name).toStdString()};
        (void)runCli(args, out, err);
        std::string pane = paneText().toStdString();
        if (!pane.ends_with('\n')) {
            pane += '\n';  // the command line ends its text with a line break
        }
        EXPECT_EQ(out.str(), pane);
        EXPECT_EQ(readFile(path("window.txt")), c.output);
        EXPECT_EQ(readFile(path("cli.txt")), c.output);
    }
}

TEST_F(RunTest, WindowStaysUsableDuringARun) {
    open({path("good.txt"), path("more.txt")});
    bool checked = false;
    auto& pane = control<QPlainTextEdit>(*dialog, "IDC_RESULT");
    QSignalSpy finished(dialog.get(), &MainDialog::runFinished);
    // The checks run inside a pane write, where the run is certain to be in progress. The flag
    // lets them happen once, so that the file is dropped once and the sort mark is toggled once.
    QObject::connect(&pane, &QPlainTextEdit::textChanged, dialog.get(), [&] {
        if (checked || !pane.toPlainText().contains(QStringLiteral(" : no error"))) {
            return;
        }
        checked = true;
        EXPECT_TRUE(dialog->isRunning());
        for (const char* command : {"IDM_VERIFY", "IDM_EXPORT", "IDM_VERIFY_EXPORT"}) {
            EXPECT_FALSE(control<QAction>(*dialog, command).isEnabled()) << command;
        }
        EXPECT_TRUE(control<QAction>(*dialog, "IDM_STOP").isEnabled()) << "Stop during a run";
        // A disabled QAction ignores trigger, so this call must have no effect; the count of
        // finished runs below confirms it.
        control<QAction>(*dialog, "IDM_VERIFY").trigger();  // cannot start a second run
        EXPECT_TRUE(testing::dropFiles(control<InputListView>(*dialog, "IDC_INPUT_LIST"),
                                       {path("repairable.txt")}));
        control<QAction>(*dialog, "IDM_SORT_CAPTION").trigger();
        control<QLineEdit>(*dialog, "IDC_OUTPUT_PATH").setText(QStringLiteral("typed"));
    });
    control<QAction>(*dialog, "IDM_VERIFY").trigger();
    // Checked before control returns to the event loop: the commands are disabled and the pane is
    // set within the trigger itself, and no report text can have been shown yet.
    EXPECT_FALSE(control<QAction>(*dialog, "IDM_VERIFY").isEnabled());
    EXPECT_EQ(paneText(), QStringLiteral("Running..."));
    ASSERT_TRUE(testing::waitForRunEnd(finished));
    // Lets the end of a second run arrive, if there were one, before the count is checked.
    QTest::qWait(0);
    EXPECT_EQ(finished.size(), 1) << "one run only";
    ASSERT_TRUE(checked);
    // The two rows from the start and the file dropped during the run.
    EXPECT_EQ(control<InputListView>(*dialog, "IDC_INPUT_LIST").rowCount(), 3);
    EXPECT_FALSE(dialog->exportOptions().sortByCaption);
    // The verification read its paths when it began: the dropped file is not in this report.
    EXPECT_FALSE(paneText().contains(path("repairable.txt")));
    EXPECT_TRUE(control<QAction>(*dialog, "IDM_VERIFY").isEnabled());
    EXPECT_FALSE(control<QAction>(*dialog, "IDM_STOP").isEnabled()) << "no Stop when idle";
}

// Many list lines, every one a repairable finding: `bytes` bytes or a little more.
std::string looseLines(std::size_t bytes) {
    // A line is 22 bytes long, so 32 * 1024 gives 1,490 lines or 32,780 bytes. Whole lines are
    // added, so the text does not end inside one; for 0 bytes it is empty.
    std::string text;
    while (text.size() < bytes) {
        text += "Loose:1,2,3,4-1,2,3,9\n";
    }
    return text;
}

TEST_F(RunTest, StopLeavesTheOutputAsItWas) {
    struct Case {
        const char* name;
        const char* command;
        bool append;
        QKeyCombination key;  // Qt::Key_unknown: Execute > Stop
    };
    const Case cases[] = {
        {"export, replacing", "IDM_EXPORT", false, Qt::Key_unknown},
        {"export, appending, stopped by Escape", "IDM_EXPORT", true, Qt::Key_Escape},
        {"export after verify, stopped in the verification by Ctrl+.", "IDM_VERIFY_EXPORT", false,
         Qt::CTRL | Qt::Key_Period},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fifo = path("input.fifo").toStdString();
        ::unlink(fifo.c_str());
        // The run stops while the pipe's first part is in hand, before its second part.
        testing::PipeFeeder feeder(fifo, looseLines(32 * 1024), looseLines(16 * 1024));
        writeFile(path("out.txt"), "kept\r\n");
        open({path("good.txt"), QString::fromStdString(fifo)});
        if (c.append) {
            control<QAction>(*dialog, "IDM_APPEND").trigger();
        }
        control<QLineEdit>(*dialog, "IDC_OUTPUT_PATH").setText(path("out.txt"));
        QSignalSpy finished(dialog.get(), &MainDialog::runFinished);
        control<QAction>(*dialog, c.command).trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return feeder.drained(); }, 60000));
        QAction& stop = control<QAction>(*dialog, "IDM_STOP");
        ASSERT_TRUE(stop.isEnabled());
        if (c.key.key() == Qt::Key_unknown) {
            stop.trigger();
        } else {
            QWidget& list = control<QWidget>(*dialog, "IDC_INPUT_LIST");
            list.setFocus();
            QTest::keyClick(&list, c.key.key(), c.key.keyboardModifiers());
        }
        // Said at once, and until the worker has ended.
        EXPECT_EQ(dialog->windowTitle(),
                  QStringLiteral("Stopping... - ") + testing::versionedTitle());
        EXPECT_TRUE(dialog->isRunning());
        feeder.release();
        ASSERT_TRUE(testing::waitForRunEnd(finished));
        EXPECT_EQ(readFile(path("out.txt")), QByteArray("kept\r\n")) << "not touched";
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 5)
            << "no temporary file stays (bad, good, more, repairable and out)";
        if (std::string_view(c.command) == "IDM_EXPORT") {
            EXPECT_EQ(paneText(), QStringLiteral("[Stopped] the output file was not changed"));
        } else {
            // What the verification found so far, then the line that says it stopped.
            const QString report = paneText();
            EXPECT_TRUE(report.startsWith(path("good.txt") + QStringLiteral(" : no error\n\n") +
                                          QString::fromStdString(fifo) +
                                          QStringLiteral(" : following error was found\n"
                                                         "[ Line 1 ] Syntax error (auto repair "
                                                         "possible)\n")))
                << report.left(300).toStdString();
            EXPECT_TRUE(report.endsWith(QStringLiteral(
                " (auto repair possible)\n[Stopped] the report above is incomplete\n")))
                << report.right(300).toStdString();
        }
        EXPECT_FALSE(stop.isEnabled()) << "Stop is greyed again";
        EXPECT_FALSE(dialog->isRunning());
        EXPECT_EQ(dialog->windowTitle(), testing::versionedTitle());
    }
}

TEST_F(RunTest, ProgressInTheTitleAndABusyCursorOverThePane) {
    // Two regular files of one size with a pipe between them in the list's order: while the pipe
    // waits for its data, exactly the first half of the known bytes has been read.
    const std::string half = looseLines(64 * 1024);
    // Each file holds 2,979 lines or 65,538 bytes. The known total is 131,076 bytes, so the title
    // shows 50 % when a.txt has been read and c.txt has not.
    writeFile(path("a.txt"), QByteArray::fromStdString(half));
    writeFile(path("c.txt"), QByteArray::fromStdString(half));
    const std::string fifo = path("b.fifo").toStdString();
    // A pipe has no size to add to the total. Its one line is correct and its second part is
    // empty, so release only lets it end.
    testing::PipeFeeder feeder(fifo, "x:1.2.3.4-1.2.3.4\n", "");
    open({path("a.txt"), QString::fromStdString(fifo), path("c.txt")});
    QWidget& paneArea = *control<QPlainTextEdit>(*dialog, "IDC_RESULT").viewport();
    // Noted before the run, to be compared with the cursor after it.
    const Qt::CursorShape idleCursor = paneArea.cursor().shape();
    QSignalSpy finished(dialog.get(), &MainDialog::runFinished);
    control<QAction>(*dialog, "IDM_VERIFY").trigger();
    EXPECT_TRUE(dialog->windowTitle().startsWith(QStringLiteral("Running...")));
    EXPECT_EQ(paneArea.cursor().shape(), Qt::BusyCursor);
    const QString halfway = QStringLiteral("Running... 50 % - ") + testing::versionedTitle();
    // The run waits at the pipe, so the halfway title stays until release and the check cannot
    // miss it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->windowTitle() == halfway; }, 60000))
        << dialog->windowTitle().toStdString();
    EXPECT_EQ(paneArea.cursor().shape(), Qt::BusyCursor);
    // The report so far is in the pane during the run, not only at its end.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return paneText().startsWith(path("a.txt") + QStringLiteral(" : following")); },
        60000));
    // Half the bytes are read before the pipe is opened too: the rest is written once the run
    // has taken the pipe's first part, or the run would wait for a writer that has given up.
    EXPECT_TRUE(QTest::qWaitFor([&] { return feeder.drained(); }, 60000));
    feeder.release();
    ASSERT_TRUE(testing::waitForRunEnd(finished));
    EXPECT_EQ(dialog->windowTitle(), testing::versionedTitle());
    EXPECT_EQ(paneArea.cursor().shape(), idleCursor);
    // The files on both sides of the pipe have findings and the pipe has none, so these lines show
    // that the run went on through all three after the wait.
    EXPECT_TRUE(paneText().contains(QString::fromStdString(fifo) + QStringLiteral(" : no error")));
    EXPECT_TRUE(paneText().contains(path("c.txt") + QStringLiteral(" : following error")));
}

TEST_F(RunTest, ClosingDuringARunStopsIt) {
    const std::string fifo = path("input.fifo").toStdString();
    testing::PipeFeeder feeder(fifo, looseLines(32 * 1024), looseLines(16 * 1024));
    writeFile(path("out.txt"), "kept\r\n");
    open({path("good.txt"), QString::fromStdString(fifo)});
    control<QLineEdit>(*dialog, "IDC_OUTPUT_PATH").setText(path("out.txt"));
    // QDialog::finished tells that the window was closed, and runFinished that the worker has
    // ended. The test needs both, since the first comes while the run is still held.
    QSignalSpy ended(dialog.get(), &QDialog::finished);
    QSignalSpy finished(dialog.get(), &MainDialog::runFinished);
    control<QAction>(*dialog, "IDM_EXPORT").trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return feeder.drained(); }, 60000));
    // The pipe has not been released yet, so a close that waited for the worker would hang here.
    EXPECT_TRUE(dialog->close()) << "the close does not wait for the run";
    EXPECT_EQ(ended.size(), 1);
    EXPECT_FALSE(dialog->isVisible());
    feeder.release();
    ASSERT_TRUE(testing::waitForRunEnd(finished));
    // Closing hides the window but does not destroy it, since the fixture still owns it. The pane
    // can therefore be read after the run has ended.
    EXPECT_EQ(paneText(), QStringLiteral("[Stopped] the output file was not changed"));
    EXPECT_EQ(readFile(path("out.txt")), QByteArray("kept\r\n"));
}

TEST_F(RunTest, DestroyingTheWindowDuringARunStopsItsWorker) {
    // A file of many findings, so that the run is somewhere inside when the window goes away:
    // reading the list, checking the file, or handing over the report.
    writeFile(path("loose.txt"), QByteArray::fromStdString(looseLines(4 * 1024 * 1024)));
    int destroyedRunning = 0;
    for (const int delayMs : {0, 1, 5, 20, 50}) {
        SCOPED_TRACE(delayMs);
        open({path("loose.txt"), path("good.txt")});
        control<QAction>(*dialog, "IDM_VERIFY").trigger();
        QTest::qWait(delayMs);
        // The run's thread, a child of the window, unless the run has ended and it is gone.
        QThread* worker = dialog->findChild<QThread*>();
        std::atomic<bool> ended = false;
        if (worker != nullptr) {
            QObject::connect(
                worker, &QThread::finished, worker, [&ended] { ended = true; },
                Qt::DirectConnection);
            ended = ended || worker->isFinished();
        }
        const QPointer<QThread> watched(worker);
        destroyedRunning += dialog->isRunning() ? 1 : 0;
        dialog.reset();  // returns once the worker has ended; it touches the window no more
        if (worker != nullptr) {
            EXPECT_TRUE(ended) << "the worker ended before the window was gone";
            EXPECT_TRUE(watched.isNull()) << "the worker went with the window";
        }
        QTest::qWait(0);
    }
    EXPECT_GT(destroyedRunning, 0) << "no window went away during its run";
}

TEST_F(RunTest, PaneJoinsSplitLineEnds) {
    open({});
    ResultPane& pane = dialog->resultPane();
    pane.clearResult();
    // The first two pieces split one \r\n between them, which must give one line end and not two.
    // The third holds two whole ones, and the last a lone \r, which also counts as a line end.
    for (const std::u16string_view piece : {u"a\r", u"\nb", u"\r\n\r\n", u"c\n", u"d\re"}) {
        pane.appendResult(piece);
    }
    EXPECT_EQ(pane.toPlainText(), QStringLiteral("a\nb\n\nc\nd\ne"));
    // showResult replaces the text, so nothing from the pieces above may stay in front of the
    // summary.
    pane.showResult(u"[Done] \n\nInput: 0,\n Invalid: 0,\n Output: 0\n");
    EXPECT_EQ(pane.toPlainText(),
              QStringLiteral("[Done] \n\nInput: 0,\n Invalid: 0,\n Output: 0\n"));
}

TEST_F(RunTest, PaneScrollsByLinesAndItsThumbFollowsTheLineShown) {
    // A report of 20,000 findings, each line long enough to wrap in the pane, handed over in
    // blocks as a run hands it.
    open({});
    ResultPane& pane = dialog->resultPane();
    pane.clearResult();
    constexpr int kLines = 20000;
    std::u16string block;
    for (int i = 1; i <= kLines; ++i) {
        block += u"[ Line " + QString::number(i).toStdU16String() +
                 u" ] Syntax error (auto repair possible) in a line long enough to wrap\r\n";
        if (block.size() > 60000 || i == kLines) {
            pane.appendResult(block);
            block.clear();
        }
    }
    QApplication::processEvents();
    QScrollBar& bar = *pane.verticalScrollBar();
    // The line of the report at the pane's top, from 1.
    const auto shownLine = [&] {
        const QTextCursor top = pane.cursorForPosition(QPoint(2, 2));
        const QString before = pane.toPlainText().left(top.position());
        return before.count(QLatin1Char('\n')) + 1;
    };
    const auto thumbShare = [&] {
        return static_cast<double>(bar.value()) / (bar.maximum() + bar.pageStep());
    };
    bar.setValue(bar.maximum());
    QApplication::processEvents();
    const int atEnd = shownLine();
    for (const int step : {1, 2, 3}) {
        SCOPED_TRACE(step);
        const int startLine = shownLine();
        // 20 notches up, then as many down: three lines a notch, as the wheel scrolls.
        for (const int direction : {1, -1}) {
            for (int notch = 0; notch < 20; ++notch) {
                QWheelEvent wheel(QPointF(10, 10), pane.viewport()->mapToGlobal(QPointF(10, 10)),
                                  QPoint(), QPoint(0, 120 * direction), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(pane.viewport(), &wheel);
            }
            QApplication::processEvents();
            const double lineShare = static_cast<double>(shownLine() - 1) / kLines;
            EXPECT_NEAR(thumbShare(), lineShare, 0.01) << "the thumb where the line shown is";
        }
        EXPECT_NEAR(shownLine(), startLine, 1) << "down again where it started";
        bar.setValue(bar.maximum() * step / 4);
        QApplication::processEvents();
        EXPECT_NEAR(thumbShare(), static_cast<double>(shownLine() - 1) / kLines, 0.01);
    }
    // Twenty notches up from the end move the top by about as many wrapped lines as 60 lines of
    // text take: never by hundreds.
    bar.setValue(bar.maximum());
    QApplication::processEvents();
    for (int notch = 0; notch < 20; ++notch) {
        QWheelEvent wheel(QPointF(10, 10), pane.viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(pane.viewport(), &wheel);
    }
    QApplication::processEvents();
    EXPECT_LE(atEnd - shownLine(), 60);
    EXPECT_GE(atEnd - shownLine(), 10);
}

TEST_F(RunTest, CopyGivesThePaneTextAsPlainText) {
    // More lines than one document block holds, a no-break space, and a byte that is not UTF-8.
    open({});
    ResultPane& pane = dialog->resultPane();
    pane.clearResult();
    // The lone surrogate U+DCFF stands for the raw byte FF in a file name that is not UTF-8; the
    // pane shows it as the four characters \xFF.
    std::u16string report = u"bad\xDCFF.txt : following error was found\r\n";
    for (int line = 1; line <= 100; ++line) {
        report += u"[ Line " + QString::number(line).toStdU16String() + u" ] Syntax error\r\n";
    }
    report += u"caption\u00A0word\r\n";
    pane.appendResult(report);
    const QString shown = pane.toPlainText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("bad\\xFF.txt : following error was found\n")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("caption word\n")));
    // One heading, 100 findings and the caption line: each \r\n has become one line feed.
    EXPECT_EQ(shown.count(u'\n'), 102);

    pane.selectAll();
    pane.copy();
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    // Plain text is the only format offered, so a program that prefers rich text cannot paste the
    // pane's formatting.
    EXPECT_EQ(copied->formats(), QStringList({QStringLiteral("text/plain")}));
    EXPECT_EQ(copied->text(), shown);

    // A part of it, across the end of a block.
    QTextCursor cursor = pane.textCursor();
    cursor.setPosition(static_cast<int>(shown.indexOf(QStringLiteral("[ Line 31 ]"))));
    cursor.setPosition(static_cast<int>(shown.indexOf(QStringLiteral("[ Line 34 ]"))),
                       QTextCursor::KeepAnchor);
    // textCursor gave a copy, so the selection takes effect in the pane only when the cursor is
    // set back.
    pane.setTextCursor(cursor);
    pane.copy();
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("[ Line 31 ] Syntax error\n[ Line 32 ] Syntax error\n"
                             "[ Line 33 ] Syntax error\n"));
}

}  // namespace
}  // namespace quillmere
