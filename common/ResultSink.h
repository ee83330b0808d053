// The result pane as the jobs see it. The verification job empties it once and then appends;
// the export job replaces its whole text once. Each call may come from a worker thread and is
// complete when it returns, so texts arrive in call order. The window implements it on its pane,
// the command line on stdout (and a read failure's reason on stderr), the tests on a string.
#pragma once

#include <string_view>

#include "common/ReadError.h"

namespace quillmere {

class ResultSink {
public:
    virtual ~ResultSink() = default;

    // Empties the pane.
    virtual void clearResult() = 0;
    // Adds `text` after the pane's current end.
    virtual void appendResult(std::u16string_view text) = 0;
    // Replaces the pane's whole text with `text`.
    virtual void showResult(std::u16string_view text) = 0;
    // Called after the text that says the input `path` could not be read: why. For a front end
    // that says more than the pane (the command line, on standard error); the pane's text is
    // the same either way, so a sink may ignore it.
    virtual void readFailed(std::u16string_view path, const ReadError& error) {
        (void)path;
        (void)error;
    }
};

}  // namespace quillmere
