#include "app/ResultPane.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <algorithm>
#include <array>

namespace quillmere {

ResultPane::ResultPane(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setUndoRedoEnabled(false);
    setAcceptDrops(false);
}

QMimeData* ResultPane::createMimeDataFromSelection() const {
    QString text = textCursor().selectedText();
    // As QTextDocument::toPlainText gives a selection: the separators of blocks and lines, and
    // the marks of frames, become line feeds, a no-break space a space.
    for (QChar& c : text) {
        switch (c.unicode()) {
            case QChar::ParagraphSeparator:
            case QChar::LineSeparator:
            case 0xFDD0:
            case 0xFDD1:
                c = QChar(u'\n');
                break;
            case QChar::Nbsp:
                c = QChar(u' ');
                break;
            default:
                break;
        }
    }
    auto* copied = new QMimeData;
    copied->setText(text);
    return copied;
}

void ResultPane::clearResult() {
    m_endsWithCarriageReturn = false;
    m_linesInBlock = 0;
    clear();
}

void ResultPane::appendResult(std::u16string_view text) {
    const QString piece = toPaneText(text);
    const int firstChanged = std::max(0, document()->blockCount() - 1);
    moveCursor(QTextCursor::End);
    insertPlainText(piece);
    layOutFrom(firstChanged);
    ensureCursorVisible();
}

void ResultPane::showResult(std::u16string_view text) {
    m_endsWithCarriageReturn = false;
    m_linesInBlock = 0;
    setPlainText(toPaneText(text));
    layOutFrom(0);
}

void ResultPane::layOutFrom(int blockNumber) {
    // The pane lays out only the blocks it shows and counts every other block as one line: with
    // many lines per block the scroll bar's range and the wheel's steps would then follow a count
    // that changes as the user scrolls. Laying every block out costs tens of microseconds a line;
    // a block that is not laid out yet gets the count of lines that wrapping its text at the
    // pane's width gives, measured with the widths of its characters, which comes within a line
    // or so of the layout's own.
    const qreal room = viewport()->width() - 2 * document()->documentMargin() - cursorWidth();
    if (room <= 0) {
        return;
    }
    const QFontMetricsF metrics(font());
    std::array<qreal, 128> ascii{};
    for (char16_t c = 0; c < ascii.size(); ++c) {
        ascii[c] = metrics.horizontalAdvance(QChar(c));
    }
    const qreal otherWidth = metrics.averageCharWidth();
    const auto lineCountOf = [&](const QString& text) {
        int lines = 1;
        qreal line = 0;
        qreal word = 0;
        // A word that does not fit behind the line's text starts a new line; one wider than the
        // pane is broken anywhere.
        const auto placeWord = [&] {
            if (line > 0 && line + word > room) {
                ++lines;
                line = 0;
            }
            while (word > room) {
                ++lines;
                word -= room;
            }
            line += word;
            word = 0;
        };
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u == QChar::LineSeparator) {
                placeWord();
                ++lines;
                line = 0;
            } else if (u == u' ') {
                placeWord();
                line += ascii[u' '];
            } else {
                word += u < ascii.size() ? ascii[u] : otherWidth;
            }
        }
        placeWord();
        return lines;
    };
    for (QTextBlock block = document()->findBlockByNumber(blockNumber); block.isValid();
         block = block.next()) {
        if (block.layout() == nullptr || block.layout()->lineCount() == 0) {
            block.setLineCount(lineCountOf(block.text()));
        }
    }
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    emit layout->documentSizeChanged(layout->documentSize());
}

void ResultPane::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    // A new width wraps the lines anew, and the pane has taken every block back to one line.
    layOutFrom(0);
}

QString ResultPane::toPaneText(std::u16string_view text) {
    QString out;
    out.reserve(static_cast<qsizetype>(text.size()));
    for (const char16_t c : text) {
        if (c == u'\n' && m_endsWithCarriageReturn) {
            m_endsWithCarriageReturn = false;
            continue;
        }
        m_endsWithCarriageReturn = (c == u'\r');
        if (c == u'\r' || c == u'\n') {
            // A document block per line costs far more than its text; a block holds up to
            // kLinesPerBlock lines, the others end with a line separator, which the pane's
            // text and every copy give as a line feed.
            if (++m_linesInBlock < kLinesPerBlock) {
                out.append(QChar(QChar::LineSeparator));
            } else {
                out.append(QChar(u'\n'));
                m_linesInBlock = 0;
            }
            continue;
        }
        const bool afterHigh = !out.isEmpty() && out.back().isHighSurrogate();
        if (c >= 0xDC80 && c <= 0xDCFF && !afterHigh) {
            // A byte of a path that is not UTF-8, as the file list shows it.
            static constexpr char kHex[] = "0123456789ABCDEF";
            const unsigned byte = c - 0xDC00u;
            out.append(QStringLiteral("\\x"));
            out.append(QChar(kHex[byte >> 4]));
            out.append(QChar(kHex[byte & 0xF]));
            continue;
        }
        out.append(QChar(c));
    }
    return out;
}

}  // namespace quillmere
