// The result pane as the jobs see it. The verification job empties it once and then appends;
// the export job replaces its whole text once. Each call may come from a worker thread and is
// complete when it returns, so texts arrive in call order. The window implements it on its pane,
// the command line on stdout, the tests on a string.
#pragma once

#include <string_view>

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
};

}  // namespace quillmere
