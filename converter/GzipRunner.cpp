#include "converter/GzipRunner.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace mrvconv {

namespace {

constexpr const char* kProgramName = "gzip";

bool isExecutableFile(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

} // namespace

std::string GzipRunner::ownFolder()
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return {};
    std::string path(buffer, static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string GzipRunner::locate(const std::string& ownFolder, const char* searchPath)
{
    if (!ownFolder.empty()) {
        const std::string beside = ownFolder + (ownFolder.back() == '/' ? "" : "/") + kProgramName;
        if (isExecutableFile(beside))
            return beside;
    }
    if (searchPath == nullptr)
        return {};
    const std::string path(searchPath);
    std::size_t begin = 0;
    while (begin <= path.size()) {
        std::size_t end = path.find(':', begin);
        if (end == std::string::npos)
            end = path.size();
        // An empty entry or a relative one would depend on the working folder;
        // only absolute folders are searched.
        const std::string folder = path.substr(begin, end - begin);
        if (!folder.empty() && folder[0] == '/') {
            const std::string candidate = folder + (folder.back() == '/' ? "" : "/") + kProgramName;
            if (isExecutableFile(candidate))
                return candidate;
        }
        begin = end + 1;
    }
    return {};
}

int GzipRunner::RunAndWait(const std::vector<std::string>& arguments, const std::string& outputFolder) const
{
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program_.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // gzip adds the options in its GZIP variable to every run (-N, for one,
    // restores the name stored in the file instead of dropping the suffix),
    // so the program gets the converter's environment without it.
    std::vector<char*> envp;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "GZIP=", 5) != 0)
            envp.push_back(*entry);
    envp.push_back(nullptr);

    // Started by fork and exec rather than posix_spawn, which cannot set a
    // resource limit for the child alone. Between the two the child only
    // makes calls that are safe after a fork, on what is prepared here; a
    // failed exec reports its errno through a pipe that closes on exec.
    struct rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    rlim_t wanted = static_cast<rlim_t>(outputLimit_);
    // No more than the output's file system has free: a file that unpacks
    // without end must not fill the disk even for a moment.
    struct statvfs space {};
    if (!outputFolder.empty() && statvfs(outputFolder.c_str(), &space) == 0) {
        const unsigned long long free = static_cast<unsigned long long>(space.f_bavail) * space.f_frsize;
        if (free < wanted)
            wanted = static_cast<rlim_t>(free);
    }
    if (limit.rlim_max == RLIM_INFINITY || wanted < limit.rlim_max)
        limit.rlim_max = wanted;
    limit.rlim_cur = limit.rlim_max;
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0)
        return kNotStarted;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        close(input);
        return kNotStarted;
    }
    const pid_t child = fork();
    if (child == 0) {
        // A write past the limit then fails with EFBIG, and the program with
        // it, instead of a signal that would dump core into the working
        // folder.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, nullptr);
        const bool ready = setrlimit(RLIMIT_FSIZE, &limit) == 0 &&
                           (input == STDIN_FILENO ? fcntl(input, F_SETFD, 0) == 0
                                                  : dup2(input, STDIN_FILENO) == STDIN_FILENO);
        if (ready)
            execve(program_.c_str(), argv.data(), envp.data());
        const int error = errno;
        [[maybe_unused]] const ssize_t told = write(report[1], &error, sizeof error);
        _exit(127);
    }
    close(input);
    close(report[1]);
    bool started = child > 0;
    if (started) {
        int error = 0;
        ssize_t got;
        do
            got = read(report[0], &error, sizeof error);
        while (got < 0 && errno == EINTR);
        started = got == 0;
    }
    close(report[0]);
    if (child < 0)
        return kNotStarted;

    int status = 0;
    for (;;) {
        const pid_t waited = waitpid(child, &status, 0);
        if (waited == child)
            break;
        if (waited < 0 && errno != EINTR)
            return kNotStarted;
    }
    if (!started)
        return kNotStarted;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return kNotStarted;
}

} // namespace mrvconv
