// Checks that must run apart from the test process: as another user (root, as CI runs
// the tests, is bound neither by file modes nor by a read-only directory), or with
// privileges the test itself must keep. The body runs in a child process and reports
// what it saw as "key = value" lines; the test compares them.
#pragma once
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace lw::test {

using Report = std::map<std::string, std::string>;

// The user who plays an ordinary user: nobody, with the groups the database gives it.
struct PlainUser {
    uid_t uid;
    gid_t gid;
    std::string name;
    std::string home;
    std::string groups;  // sorted and blank-separated, "65534"
};

inline std::string sorted_ids(std::vector<gid_t> ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::string text;
    for (gid_t id : ids) text += (text.empty() ? "" : " ") + std::to_string(id);
    return text;
}

inline std::optional<PlainUser> plain_user() {
    const passwd* entry = getpwnam("nobody");
    if (!entry || entry->pw_uid == 0) return std::nullopt;
    PlainUser user{entry->pw_uid, entry->pw_gid, entry->pw_name, entry->pw_dir, ""};
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) < 0) return std::nullopt;
    groups.resize(static_cast<size_t>(count));
    user.groups = sorted_ids(groups);
    return user;
}

// Runs body in a child process; what it reports comes back, with "child" set to its
// exit status.
inline Report in_child(const std::function<void(Report&)>& body) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {{"child", "no pipe"}};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        Report report;
        body(report);
        std::string text;
        // One line a value: a line feed goes as "\n", a backslash as "\\".
        for (const auto& [key, value] : report) {
            text += key + "=";
            for (char c : value)
                text += c == '\n' ? "\\n" : c == '\\' ? "\\\\" : std::string(1, c);
            text += "\n";
        }
        const bool written = write(pipe_fds[1], text.data(), text.size()) ==
                             static_cast<ssize_t>(text.size());
        _exit(written ? 0 : 1);
    }
    close(pipe_fds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    Report report;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string value;
        for (size_t k = equals + 1; k < line.size(); ++k) {
            if (line[k] == '\\' && k + 1 < line.size()) {
                ++k;
                value += line[k] == 'n' ? '\n' : line[k];
            } else {
                value += line[k];
            }
        }
        report[line.substr(0, equals)] = value;
    }
    report["child"] = WIFEXITED(status) ? std::to_string(WEXITSTATUS(status)) : "signalled";
    return report;
}

// Becomes user for good (in a child process); false when that failed.
inline bool become(const PlainUser& user) {
    return setgroups(1, &user.gid) == 0 && setresgid(user.gid, user.gid, user.gid) == 0 &&
           setresuid(user.uid, user.uid, user.uid) == 0;
}

// Runs body as an ordinary user: as it is when the test is not root, else in a child
// process as the plain user. Empty when there is no such user (the caller skips).
inline std::optional<Report> as_ordinary_user(const std::function<void(Report&)>& body) {
    if (geteuid() != 0) {
        Report report;
        body(report);
        report["child"] = "0";
        return report;
    }
    const std::optional<PlainUser> user = plain_user();
    if (!user) return std::nullopt;
    return in_child([&](Report& report) {
        if (!become(*user)) {
            report["became"] = "no";
            return;
        }
        body(report);
    });
}

}  // namespace lw::test
