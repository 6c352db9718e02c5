// How a child process is described before it is launched: its argument vector, the
// program file, where its standard streams go, its directory and environment, whether it
// closes inherited descriptors, what runs just before the program, and whom a pipe tells
// when it has ended. Plain value types; launching is ProcessLaunch's, running a chain
// Pipe's.
#pragma once

#include <boost/function.hpp>

#include <cassert>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace tarvo::process {

// A stream setting, where a standard stream of the child goes: a descriptor number (0 or
// more) or one of these.
enum : int {
    UNSET_FD = -1,   // not set; the layers above the launch turn it into INHERIT_FD
    INHERIT_FD = -2, // the child keeps the stream it inherits
    NULL_FD = -3,    // "/dev/null"
    PIPE_FD = -4,    // a new pipe; the parent keeps the other end
    STDOUT_FD = -5,  // standard error only: wherever standard output goes
};

using BeforeRunner = boost::function<void()>;
using DataReceiver = boost::function<void(const std::vector<char>&)>;
// Fills the (emptied) buffer with the next chunk; returns false with the last one. True
// with an empty chunk means nothing yet: the pipe asks again within 1 ms, then, while the
// provider still has nothing, after waits that double up to 100 ms, and from 1 ms again
// once a chunk had data: data that comes soon after goes on at once, and a provider that has
// nothing for long is asked no more than ten times a second.
using DataProvider = boost::function<bool(std::vector<char>&)>;
using ExitHandler = boost::function<void(std::size_t)>;

struct InputChannel {
    int fd = UNSET_FD;
    DataProvider provider;
};

struct OutputChannel {
    int fd = UNSET_FD;
    DataReceiver receiver;
};

struct CommonFlags {
    std::string m_workingDirectory;             // empty: the parent's
    const char* const* m_environment = nullptr; // null: the parent's; not owned
    bool m_closeDescriptors = false;            // close 3 and up in the child
    BeforeRunner m_beforeRunner;
    OutputChannel m_stderr;
    ExitHandler m_onExit;
};

struct PipeFlags : CommonFlags {
    InputChannel m_stdin;   // of the first process
    OutputChannel m_stdout; // of the last process
    // How long launch() may run; when it is over, the children still running are killed
    // and launch() raises TimeoutError. Zero: no limit.
    std::chrono::milliseconds m_timeout{0};
    // A descriptor of the caller's that the run watches: once it is readable, no process
    // starts, the children still running are killed and launch() raises StoppedError.
    // -1: none.
    int m_stopDescriptor = -1;
};

struct PipeProcessFlags : CommonFlags {};

template <typename Flags>
struct Parameters : Flags {
    static constexpr std::size_t maxArgs = 10;

    // The arguments after arg0 end at the first empty one.
    explicit Parameters(const std::string& arg0, const std::string& arg1 = "",
                        const std::string& arg2 = "", const std::string& arg3 = "",
                        const std::string& arg4 = "", const std::string& arg5 = "",
                        const std::string& arg6 = "", const std::string& arg7 = "",
                        const std::string& arg8 = "", const std::string& arg9 = "") {
        assert(!arg0.empty());
        m_args.reserve(maxArgs);
        m_args.push_back(arg0);
        for (const std::string* arg :
             {&arg1, &arg2, &arg3, &arg4, &arg5, &arg6, &arg7, &arg8, &arg9}) {
            if (arg->empty())
                break;
            m_args.push_back(*arg);
        }
    }

    std::string m_executable; // empty: m_args[0] is executed
    std::vector<std::string> m_args;
};

} // namespace tarvo::process
