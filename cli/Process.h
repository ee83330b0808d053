// What the command line's process does around runCli: the stop on SIGINT, SIGTERM and SIGHUP, the
// standard descriptors, and the final check that stdout took everything.
//
// Stop signals. While a StopSignals exists, SIGINT, SIGTERM and SIGHUP set `stopRequested` of
// its RunControl and are remembered; the handlers are installed without SA_RESTART, so that a
// read, a write or a wait blocked in the kernel returns EINTR and the job sees the stop at once.
// The handler needs one piece of process-wide state: the RunControl of the running command (an
// atomic pointer, set by the one StopSignals that may exist at a time), the thread that made it
// (the jobs' thread: a signal that a worker thread takes is passed on to it, so that its blocked
// call is interrupted), and the first signal caught. Only the jobs' thread is interrupted: a read
// that a worker of the parallel reader waits in ends when its pipe delivers or closes. A signal
// can land after the jobs' thread last looked at the stop request and before it entered a call
// that waits (to open a pipe, say): so from the first stop signal on, a thread of the
// StopSignals' own sends the signal to the jobs' thread again every 10 ms until the run is over
// (the handler wakes it with a semaphore, which a handler may post). After the
// run the caller ends the process by that signal with `endBySignal`, as Unix tools do, so that a
// shell sees how the command ended. A signal that was ignored when the process started (nohup, a
// background job without job control) stays ignored.
//
// Standard descriptors. A descriptor 0, 1 or 2 that is closed at start is opened on /dev/null
// first, so that no file the run opens takes its number (an output file on descriptor 1 would
// get the report's bytes); a closed stdout is still an error at the end.
//
// stdout. std::cout writes through a StandardOutputBuffer, which keeps the reason of the first
// write that failed. `finishStdout` flushes std::cout and closes descriptor 1; if a write or the
// close failed, or stdout was closed at start, it prints "quillmere-cli: write error: REASON" on
// stderr and gives at least 1 (2 for the commands whose 1 is an answer), as coreutils do, also
// after --help and --version. A broken pipe on stdout still ends the process by SIGPIPE, as for
// any filter; a write blocked on a pipe that a stop signal interrupts ends as a failure.
//
// Standard input as a stream. std::cin resumes a read that a signal interrupts; a
// StandardInputBuffer ends it, as the end of the input, when its RunControl asks to stop, so that
// a command reading a silent standard input as a stream (lookup's addresses) stops at a signal.
// Tested by tests/robustness/process_test.cpp and tests/robustness/stop_test.cpp.
#pragma once

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <streambuf>

#include "common/RunControl.h"

namespace quillmere {

class StopSignals {
public:
    explicit StopSignals(RunControl& control);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The first stop signal caught since construction, or 0.
    [[nodiscard]] int caught() const;

private:
    struct sigaction m_previous[3];
    pthread_t m_kicker{};
    bool m_kicking = false;  // the thread was started
};

class StandardInputBuffer final : public std::streambuf {
public:
    // Reads descriptor `fd`; `control` may be null (then it is std::cin's reading, unbuffered by
    // stdio) and must outlive the buffer.
    StandardInputBuffer(int fd, const RunControl* control) : m_fd(fd), m_control(control) {}

protected:
    int_type underflow() override;
    std::streamsize xsgetn(char_type* out, std::streamsize count) override;

private:
    // Up to `size` bytes: their number, 0 at the end, at a failure and at a stop.
    std::size_t readSome(char* out, std::size_t size);

    int m_fd;
    const RunControl* m_control;
    char m_buffer[64 * 1024];
};

class StandardOutputBuffer final : public std::streambuf {
public:
    // Writes descriptor `fd`; `control` may be null and must outlive the buffer.
    StandardOutputBuffer(int fd, const RunControl* control);

    // The errno of the first write that failed, or 0.
    [[nodiscard]] int error() const { return m_error; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char_type* data, std::streamsize count) override;
    int sync() override;

private:
    // Writes all bytes; false (for good, keeping the first reason) when a write fails.
    bool writeAll(const char* data, std::size_t size);
    bool flushBuffer();

    int m_fd;
    const RunControl* m_control;
    int m_error = 0;
    char m_buffer[BUFSIZ];  // as much as std::cout buffers by itself
};

// Ends the process by `signal` with its default action (the handlers are put back first).
[[noreturn]] void endBySignal(int signal);

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed. True when stdout was
// closed.
[[nodiscard]] bool reserveStandardDescriptors();

// The exit status after the final check of stdout: `status`, or when stdout failed (the message
// then went to stderr) the larger of `status` and `failureStatus`. `stdoutWasClosed` is what
// reserveStandardDescriptors returned; `buffer` is std::cout's.
[[nodiscard]] int finishStdout(int status, bool stdoutWasClosed,
                               const StandardOutputBuffer& buffer, int failureStatus);

}  // namespace quillmere
