#include "cli/Process.h"

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>

namespace quillmere {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The handler's process-wide state (see the header): the RunControl of the running command, and
// the first stop signal caught.
std::atomic<RunControl*> g_stopControl{nullptr};
volatile std::sig_atomic_t g_caughtSignal = 0;
// The thread that runs the jobs: a signal that lands on another thread (a worker of the parallel
// steps) is passed on to it, so that its blocked call returns EINTR.
pthread_t g_jobThread;
// Posted by the handler at each stop signal, and by ~StopSignals at the end: wakes the thread
// that sends the signal to the jobs' thread again.
sem_t g_kick;
std::atomic<bool> g_kickerEnds{false};

static_assert(std::atomic<RunControl*>::is_always_lock_free, "the signal handler reads it");

extern "C" void onStopSignal(int signal) {
    if (g_caughtSignal == 0) {
        g_caughtSignal = signal;
    }
    if (RunControl* control = g_stopControl.load(std::memory_order_relaxed)) {
        control->stopRequested.store(true, std::memory_order_relaxed);
        if (pthread_equal(pthread_self(), g_jobThread) == 0) {
            pthread_kill(g_jobThread, signal);
        }
        sem_post(&g_kick);
    }
}

// Waits for the first stop signal, then sends it to the jobs' thread every 10 ms, so that a call
// that began to wait just after the thread looked at the stop request is interrupted too.
extern "C" void* kickJobThread(void*) {
    while (sem_wait(&g_kick) != 0 && errno == EINTR) {
    }
    while (!g_kickerEnds.load()) {
        pthread_kill(g_jobThread, g_caughtSignal);
        timespec until {};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += 10'000'000;
        if (until.tv_nsec >= 1'000'000'000) {
            until.tv_nsec -= 1'000'000'000;
            ++until.tv_sec;
        }
        while (sem_timedwait(&g_kick, &until) != 0 && errno == EINTR) {
        }
    }
    return nullptr;
}

}  // namespace

StopSignals::StopSignals(RunControl& control) : m_previous{} {
    g_caughtSignal = 0;
    g_jobThread = pthread_self();
    g_kickerEnds.store(false);
    sem_init(&g_kick, 0, 0);
    // A small stack; a stop signal that lands there is passed on like any other. Where no
    // thread can be had (a limit), the run goes on without the repeated signal.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    m_kicking = pthread_create(&m_kicker, &attributes, kickJobThread, nullptr) == 0;
    pthread_attr_destroy(&attributes);
    g_stopControl.store(&control);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : kStopSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    // No SA_RESTART: a blocked call returns EINTR, and the job looks at the stop request.
    action.sa_flags = 0;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        if (::sigaction(kStopSignals[i], nullptr, &m_previous[i]) == 0 &&
            m_previous[i].sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(kStopSignals[i], &action, nullptr);
    }
}

StopSignals::~StopSignals() {
    // The repeated signal ends before the handlers are put back.
    if (m_kicking) {
        g_kickerEnds.store(true);
        sem_post(&g_kick);
        pthread_join(m_kicker, nullptr);
    }
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        ::sigaction(kStopSignals[i], &m_previous[i], nullptr);
    }
    g_stopControl.store(nullptr);
    sem_destroy(&g_kick);
}

int StopSignals::caught() const { return g_caughtSignal; }

std::size_t StandardInputBuffer::readSome(char* out, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(m_fd, out, size);
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR || stopRequested(m_control)) {
            return 0;
        }
    }
}

StandardInputBuffer::int_type StandardInputBuffer::underflow() {
    if (gptr() == egptr()) {
        const std::size_t n = readSome(m_buffer, sizeof m_buffer);
        setg(m_buffer, m_buffer, m_buffer + n);
        if (n == 0) {
            return traits_type::eof();
        }
    }
    return traits_type::to_int_type(*gptr());
}

// A large read goes straight into the caller's bytes once the buffered ones are taken.
std::streamsize StandardInputBuffer::xsgetn(char_type* out, std::streamsize count) {
    std::streamsize done = std::min<std::streamsize>(count, egptr() - gptr());
    std::copy_n(gptr(), done, out);
    gbump(static_cast<int>(done));
    while (done < count) {
        const std::size_t n = readSome(out + done, static_cast<std::size_t>(count - done));
        if (n == 0) {
            break;
        }
        done += static_cast<std::streamsize>(n);
    }
    return done;
}

void endBySignal(int signal) {
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    // Not reached for a signal whose default action ends the process.
    ::_exit(128 + signal);
}

bool reserveStandardDescriptors() {
    bool stdoutClosed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        stdoutClosed = stdoutClosed || fd == STDOUT_FILENO;
        // The lowest free descriptor is this one: the lower ones are open by now.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::close(opened);
        }
    }
    return stdoutClosed;
}

StandardOutputBuffer::StandardOutputBuffer(int fd, const RunControl* control)
    : m_fd(fd), m_control(control) {
    setp(m_buffer, m_buffer + sizeof m_buffer);
}

bool StandardOutputBuffer::writeAll(const char* data, std::size_t size) {
    while (size > 0 && m_error == 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (n == 0) {
            m_error = EIO;
        } else if (errno != EINTR || stopRequested(m_control)) {
            m_error = errno;
        }
    }
    return m_error == 0;
}

bool StandardOutputBuffer::flushBuffer() {
    const bool written = writeAll(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(m_buffer, m_buffer + sizeof m_buffer);
    return written;
}

StandardOutputBuffer::int_type StandardOutputBuffer::overflow(int_type c) {
    if (!flushBuffer()) {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

// What does not fit in the buffer is written at once, after the buffered bytes.
std::streamsize StandardOutputBuffer::xsputn(const char_type* data, std::streamsize count) {
    if (count <= epptr() - pptr()) {
        std::copy_n(data, count, pptr());
        pbump(static_cast<int>(count));
        return count;
    }
    if (!flushBuffer() || !writeAll(data, static_cast<std::size_t>(count))) {
        return 0;
    }
    return count;
}

int StandardOutputBuffer::sync() { return flushBuffer() ? 0 : -1; }

int finishStdout(int status, bool stdoutWasClosed, const StandardOutputBuffer& buffer,
                 int failureStatus) {
    bool failed = !std::cout || stdoutWasClosed;
    if (std::cout && !std::cout.flush()) {
        failed = true;
    }
    int reason = stdoutWasClosed ? EBADF : buffer.error();
    // The close may report what the writes did not (a file system that writes back late).
    if (::close(STDOUT_FILENO) != 0 && errno != EINTR && !failed) {
        failed = true;
        reason = errno;
    }
    if (!failed) {
        return status;
    }
    std::cerr << "quillmere-cli: write error";
    if (reason != 0) {
        std::cerr << ": " << std::strerror(reason);
    }
    std::cerr << "\n";
    std::cerr.flush();
    return std::max(status, failureStatus);
}

}  // namespace quillmere
