#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/Process.h"

int main(int argc, char** argv) {
    // First, so that no file opened later takes the number of a closed standard descriptor.
    const bool stdoutWasClosed = quillmere::reserveStandardDescriptors();
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    quillmere::CliStreams streams;
    streams.errIsTerminal = ::isatty(STDERR_FILENO) == 1;
    streams.outIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    winsize size{};
    if (streams.errIsTerminal && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        streams.errWidth = size.ws_col;
    }
    quillmere::RunControl control;
    // std::cout writes through a buffer that keeps the reason of a failed write; the old buffer
    // is put back before this one goes.
    quillmere::StandardOutputBuffer outBuffer(STDOUT_FILENO, &control);
    struct RestoreBuffer {
        std::streambuf* previous;
        ~RestoreBuffer() { std::cout.rdbuf(previous); }
    } restore{std::cout.rdbuf(&outBuffer)};
    int status = 0;
    int caught = 0;
    {
        const quillmere::StopSignals stopSignals(control);
        status = quillmere::runCli(args, std::cout, std::cerr, &control, streams);
        caught = stopSignals.caught();
    }
    if (caught != 0) {
        // The job has left the output as it was; the process ends as the signal asked.
        std::cout.flush();
        quillmere::endBySignal(caught);
    }
    return quillmere::finishStdout(status, stdoutWasClosed, outBuffer,
                                   quillmere::stdoutFailureStatus(args));
}
