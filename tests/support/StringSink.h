// A ResultSink on a string, for the tests that run a job without a window or a terminal: `text`
// is what a pane would show, `calls` every call in order ("<clear>", "<show>", or the appended
// text). Single-threaded, as the jobs call their sink on the caller's thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/ResultSink.h"

namespace quillmere::testing {

class StringSink : public ResultSink {
public:
    void clearResult() override {
        calls.emplace_back(u"<clear>");
        text.clear();
    }
    void appendResult(std::u16string_view more) override {
        calls.emplace_back(more);
        text += more;
    }
    void showResult(std::u16string_view all) override {
        calls.emplace_back(u"<show>");
        text = all;
    }

    std::vector<std::u16string> calls;
    std::u16string text;
};

}  // namespace quillmere::testing
