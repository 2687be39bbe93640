#include "converter/GzipRunner.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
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

int GzipRunner::RunAndWait(const std::vector<std::string>& arguments) const
{
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program_.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return kNotStarted;
    if (posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return kNotStarted;
    }
    // gzip adds the options in its GZIP variable to every run (-N, for one,
    // restores the name stored in the file instead of dropping the suffix),
    // so the program gets the converter's environment without it.
    std::vector<char*> envp;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "GZIP=", 5) != 0)
            envp.push_back(*entry);
    envp.push_back(nullptr);

    pid_t child = 0;
    const int spawned = posix_spawn(&child, program_.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return kNotStarted;

    int status = 0;
    for (;;) {
        const pid_t waited = waitpid(child, &status, 0);
        if (waited == child)
            break;
        if (waited < 0 && errno != EINTR)
            return kNotStarted;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return kNotStarted;
}

} // namespace mrvconv
