// Figures for the process library, printed in one run:
//  (a) MiB/s of a round trip through cat: a provider feeds it, a receiver collects and
//      verifies every byte;
//  (b) MiB/s of dd with 1 KiB blocks through a shell pipe, the bound for 1 KiB reads, and a/b;
//  (e) MiB/s of CPython's subprocess.run(["cat"], input=...) on the same amount, timed inside
//      the interpreter, and a/e (a, b and e each the best of three alternating runs);
//  (f) the time of a postmap-like child end to end: it reads the records on its standard
//      input and writes a report of 100 MiB on its standard error, which a receiver collects
//      into a string, as the map update does, beside the time of filling a string of that
//      size in this process, which bounds it from below;
//  (c) the time of one Pipe running /bin/true against posix_spawn and waitpid of the same,
//      alternated;
//  (d) the time of one Pipe running /bin/true that closes inherited descriptors, with
//      descriptor 0 closed (so the control pipe is not where it usually is), under a soft
//      descriptor limit of 1,024 and under the hard limit, alternated.
// Usage: process_bench [MiB] [launches]; (e) needs python3.
#include "process/ProcessPipe.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace tarvo::process;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A pattern whose period (251, a prime) divides no chunk size, so that a lost, repeated or
// reordered chunk shows; kept long enough to copy or compare any chunk in one call.
constexpr std::size_t period = 251;
constexpr std::size_t chunk = std::size_t{64} * 1024;

const std::vector<char>& pattern() {
    static const std::vector<char> bytes = [] {
        std::vector<char> b(chunk + period);
        for (std::size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<char>(i % period);
        return b;
    }();
    return bytes;
}

double catRoundTrip(std::size_t total) {
    std::size_t fed = 0;
    std::size_t received = 0;
    bool intact = true;

    Pipe pipe;
    pipe.addProcess(Parameters<PipeProcessFlags>("cat"));
    pipe.m_stdin = {PIPE_FD, [&](std::vector<char>& buffer) {
                        const std::size_t size = std::min(chunk, total - fed);
                        const char* from = pattern().data() + fed % period;
                        buffer.assign(from, from + size);
                        fed += size;
                        return fed < total;
                    }};
    pipe.m_stdout = {PIPE_FD, [&](const std::vector<char>& data) {
                         const char* expected = pattern().data() + received % period;
                         intact = intact && std::equal(data.begin(), data.end(), expected);
                         received += data.size();
                     }};
    const auto start = Clock::now();
    const int status = pipe.launch();
    const double elapsed = seconds(Clock::now() - start);
    if (status != 0 || received != total || !intact) {
        std::fprintf(stderr, "round trip corrupted: status %d, %zu of %zu bytes\n", status,
                     received, total);
        std::exit(1);
    }
    return static_cast<double>(total) / (1 << 20) / elapsed;
}

double ddThroughShellPipe(std::size_t mib) {
    const std::string command = "dd if=/dev/zero bs=1k count=" + std::to_string(mib * 1024) +
                                " status=none | dd bs=1k of=/dev/null status=none";
    const auto start = Clock::now();
    // The shell's pipe is what is measured. NOLINTNEXTLINE(cert-env33-c)
    if (std::system(command.c_str()) != 0)
        std::exit(1);
    return static_cast<double>(mib) / seconds(Clock::now() - start);
}

// The interpreter measures itself, so that its start and the making of the input are left
// out; it checks every byte that came back.
double pythonCatRoundTrip(std::size_t mib) {
    const std::string command =
        "python3 -c 'import subprocess, sys, time\n"
        "data = bytes(range(251)) * (" +
        std::to_string(mib << 20) +
        " // 251 + 1)\n"
        "data = data[:" +
        std::to_string(mib << 20) +
        "]\n"
        "start = time.monotonic()\n"
        "result = subprocess.run([\"cat\"], input=data, stdout=subprocess.PIPE)\n"
        "elapsed = time.monotonic() - start\n"
        "sys.exit(1) if result.stdout != data else print(" +
        std::to_string(mib) + " / elapsed)'";
    // The interpreter is what is measured. NOLINTNEXTLINE(cert-env33-c)
    FILE* output = ::popen(command.c_str(), "r");
    char line[64] = "";
    const bool read = output && std::fgets(line, sizeof line, output);
    char* end = line;
    const double rate = std::strtod(line, &end);
    if (!output || ::pclose(output) != 0 || !read || end == line) {
        std::fprintf(stderr, "python3 round trip failed\n");
        std::exit(1);
    }
    return rate;
}

// A child that reads what it is fed, as postmap does, and reports at length on its standard
// error; the pipe collects the report into one string.
double postmapLikeReport(std::size_t reportMiB) {
    Pipe pipe;
    Parameters<PipeProcessFlags> child("/bin/sh", "-c",
                                       "cat >/dev/null; head -c " +
                                           std::to_string(reportMiB << 20) + " /dev/zero >&2");
    std::string report;
    child.m_stderr = {PIPE_FD, [&report](const std::vector<char>& data) {
                          report.append(data.begin(), data.end());
                      }};
    pipe.addProcess(child);
    bool fed = false;
    pipe.m_stdin = {PIPE_FD, [&fed](std::vector<char>& buffer) {
                        const std::string records = "postmaster admin@example.com\n";
                        buffer.assign(records.begin(), records.end());
                        fed = true;
                        return false;
                    }};
    const auto start = Clock::now();
    const int status = pipe.launch();
    const double elapsed = seconds(Clock::now() - start);
    if (status != 0 || !fed || report.size() != reportMiB << 20) {
        std::fprintf(stderr, "report lost: status %d, %zu bytes\n", status, report.size());
        std::exit(1);
    }
    return elapsed;
}

double fillString(std::size_t mib) {
    const std::vector<char> chunk(1024, 'x');
    const auto start = Clock::now();
    std::string text;
    for (std::size_t filled = 0; filled < mib << 20; filled += chunk.size())
        text.append(chunk.begin(), chunk.end());
    const double elapsed = seconds(Clock::now() - start);
    if (text.size() != mib << 20)
        std::exit(1);
    return elapsed;
}

double medianMicroseconds(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2] * 1e6;
}

double pipeTrue(bool closeDescriptors = false) {
    const auto start = Clock::now();
    Pipe pipe;
    pipe.m_closeDescriptors = closeDescriptors;
    pipe.addProcess(Parameters<PipeProcessFlags>("/bin/true"));
    if (pipe.launch() != 0)
        std::exit(1);
    return seconds(Clock::now() - start);
}

double spawnTrue() {
    const auto start = Clock::now();
    char arg0[] = "/bin/true";
    char* argv[] = {arg0, nullptr};
    pid_t pid;
    int status = -1;
    if (posix_spawn(&pid, arg0, nullptr, nullptr, argv, environ) != 0 ||
        waitpid(pid, &status, 0) != pid || status != 0)
        std::exit(1);
    return seconds(Clock::now() - start);
}

void setSoftLimit(rlim_t soft) {
    rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = soft;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        std::exit(1);
}

rlim_t hardLimit() {
    rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_max;
}

} // namespace

int main(int argc, char* argv[]) {
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    const int launches = argc > 2 ? static_cast<int>(std::strtol(argv[2], nullptr, 10)) : 500;

    // Alternating runs, best of three each: the machine's other load hits both alike.
    double roundTrip = 0;
    double dd = 0;
    double python = 0;
    for (int run = 0; run < 3; ++run) {
        roundTrip = std::max(roundTrip, catRoundTrip(mib << 20));
        dd = std::max(dd, ddThroughShellPipe(mib));
        python = std::max(python, pythonCatRoundTrip(mib));
    }
    std::printf("(a) round trip through cat, %zu MiB, verified: %8.1f MiB/s\n", mib, roundTrip);
    std::printf("(b) dd bs=1k through a shell pipe:           %8.1f MiB/s\n", dd);
    std::printf("    a/b:                                     %8.2f\n", roundTrip / dd);
    std::printf("(e) CPython subprocess.run([\"cat\"]):         %8.1f MiB/s\n", python);
    std::printf("    a/e:                                     %8.2f\n", roundTrip / python);

    std::vector<double> reports;
    std::vector<double> fills;
    for (int run = 0; run < 3; ++run) {
        reports.push_back(postmapLikeReport(100));
        fills.push_back(fillString(100));
    }
    std::printf("(f) a 100 MiB report from a postmap-like child, median of 3: %.2f s; "
                "filling a string of 100 MiB in 1 KiB appends: %.2f s\n",
                medianMicroseconds(reports) / 1e6, medianMicroseconds(fills) / 1e6);

    std::vector<double> piped;
    std::vector<double> spawned;
    for (int i = 0; i < launches; ++i) {
        piped.push_back(pipeTrue());
        spawned.push_back(spawnTrue());
    }
    const double pipeUs = medianMicroseconds(piped);
    const double spawnUs = medianMicroseconds(spawned);
    std::printf("(c) /bin/true, median of %d: Pipe %.0f us, posix_spawn %.0f us, ratio %.2f\n",
                launches, pipeUs, spawnUs, pipeUs / spawnUs);

    close(0);
    const rlim_t hard = hardLimit();
    std::vector<double> lowLimit;
    std::vector<double> highLimit;
    for (int i = 0; i < launches; ++i) {
        setSoftLimit(1024);
        lowLimit.push_back(pipeTrue(true));
        setSoftLimit(hard);
        highLimit.push_back(pipeTrue(true));
    }
    std::printf("(d) /bin/true closing descriptors, 0 closed, median of %d: soft limit 1024 "
                "%.0f us, soft limit %llu %.0f us\n",
                launches, medianMicroseconds(lowLimit), static_cast<unsigned long long>(hard),
                medianMicroseconds(highLimit));
}
