// The result pane IDC_RESULT: a read-only, word-wrapping text pane whose text is the only report
// of a run. Its three operations are the ResultSink's, carried out on the window thread (the
// worker reaches them through PaneSink, app/BackgroundRun.h). A CR LF pair, a lone LF and a lone
// CR each end a line, also when CR and LF arrive in two appends. A byte of a path that is not
// UTF-8 (U+DC80 + byte) is shown as "\xFF", as the file list shows it. A copy or a drag of the
// selection carries plain text only, as toPlainText gives it. Every block counts the lines its
// text wraps into from the moment it arrives, so that the scroll bar's thumb and the wheel's
// steps follow the lines shown in both directions. Window thread only.
// Tested by tests/app/run_test.cpp.
#pragma once

#include <QPlainTextEdit>
#include <string_view>

namespace quillmere {

class ResultPane : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit ResultPane(QWidget* parent = nullptr);

    // Empties the pane.
    void clearResult();
    // Adds `text` at the end, moves the caret there and scrolls it into view.
    void appendResult(std::u16string_view text);
    // Replaces the whole text.
    void showResult(std::u16string_view text);

protected:
    // Plain text alone: the rich-text and office forms of a copy cost seconds on a report of a
    // million lines, and the pane holds no formatting for them to keep.
    [[nodiscard]] QMimeData* createMimeDataFromSelection() const override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Gives the blocks from `blockNumber` to the end that are not laid out yet the number of lines
    // their text wraps into at the pane's width, so that the scroll bar counts them nearly as
    // they are shown.
    void layOutFrom(int blockNumber);

    // `text` with its line ends as the pane's; an LF right after a CR that ended the previous
    // piece is dropped, so a CR LF split over two appends gives one line end.
    [[nodiscard]] QString toPaneText(std::u16string_view text);

    // Lines that end in a line separator per document block: appending costs a fraction of a
    // block per line, and laying out a block stays cheap.
    static constexpr int kLinesPerBlock = 32;

    bool m_endsWithCarriageReturn = false;
    int m_linesInBlock = 0;
};

}  // namespace quillmere
