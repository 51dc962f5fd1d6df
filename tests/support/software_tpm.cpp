#include "tests/support/software_tpm.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <link.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/locations.h"
#include "tests/support/waiting.h"

namespace test {
namespace {

/// How both daemons and the provider reach each other: a root without /etc/hosts knows no name localhost.
constexpr auto kLoopback = "127.0.0.1";

/// A port of the loopback that nobody listens on now.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}};
    socklen_t size = sizeof address;
    const bool named = bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    close(fd);
    if (!named) throw std::runtime_error("the loopback has no free port");
    return ntohs(address.sin_port);
}

bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {htonl(INADDR_LOOPBACK)}};
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

/// The daemon offers no signal that it is ready: its port is.
bool WaitForPort(int port, const SoftwareTpm::Process& process) {
    bool ended = false;
    const auto endedOrListens = [&] {
        ended = process.guardian < 0 || waitpid(process.guardian, nullptr, WNOHANG) == process.guardian;
        return ended || Accepts(port);
    };
    return Eventually(endedOrListens) && !ended;
}

/// Runs the program beside a guardian that ends it when the test process goes, however it goes: the daemon changes
/// its user, after which the system would not end it for us. Closing the lifeline ends the program and its guardian.
SoftwareTpm::Process Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                           const std::string& log) {
    int lifeline[2];
    if (pipe2(lifeline, O_CLOEXEC) != 0) return {};
    const pid_t guardian = fork();
    if (guardian != 0) {
        close(lifeline[0]);
        return {guardian, lifeline[1]};  // the write end is closed at the latest when this process ends
    }
    close(lifeline[1]);
    const pid_t child = fork();
    if (child == 0) {
        for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<char*> argv;
        argv.reserve(arguments.size() + 1);
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    char ignored;
    while (read(lifeline[0], &ignored, 1) < 0 && errno == EINTR) {
    }
    kill(child, SIGKILL);  // the daemon waits for its clients on a gentler signal; the test keeps none of its state
    waitpid(child, nullptr, 0);
    _exit(0);
}

std::string ProgramPath(const char* name) {
    const CommandResult found = RunCommand(std::string("PATH=$PATH:/usr/sbin command -v ") + name);
    std::string path = found.status == 0 ? found.output : "";
    while (!path.empty() && path.back() == '\n') path.pop_back();
    return path;
}

/// Where the dynamic loader finds the provider, as an absolute path. The provider stays loaded until the process ends,
/// so that its own leaks are found in it.
std::string ProviderPath() {
    static void* const handle = dlopen("libtspi.so.1", RTLD_LAZY | RTLD_LOCAL);
    link_map* map = nullptr;
    if (!handle || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return {};
    return map->l_name;
}

/// Held while a software TPM chooses its ports and until its daemons listen on them. A port that `FreePort` found free
/// stays free only until somebody binds it: without the lock, two tests that start at once may both be given it, and
/// the second daemon fails to bind while its test talks to the first test's daemon, until that one goes.
class StartLock {
public:
    StartLock()
        : fd_(open((std::filesystem::temp_directory_path() / "kelvarin-software-tpm.lock").c_str(),
                   O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        if (fd_ >= 0) {
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~StartLock() {
        if (fd_ >= 0) close(fd_);
    }
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;

private:
    int fd_;
};

void Stop(SoftwareTpm::Process& process) {
    if (process.lifeline >= 0) close(process.lifeline);
    if (process.guardian > 0) waitpid(process.guardian, nullptr, 0);
    process = {};
}

}  // namespace

SoftwareTpm::SoftwareTpm() {
    Start();
    if (!Running()) {
        Stop(daemon_);
        Stop(tpm_);
    }
}

SoftwareTpm::~SoftwareTpm() {
    Stop(daemon_);
    Stop(tpm_);
}

void SoftwareTpm::Start() {
    // A plain user runs the daemon as root of a user namespace in which its subordinate IDs stand for tss.
    const bool isRoot = geteuid() == 0;
    const std::string asRoot = SourcePath("scripts/as-root");
    const std::string swtpm = ProgramPath("swtpm");
    const std::string setup = ProgramPath("swtpm_setup");
    const std::string tcsd = ProgramPath("tcsd");
    library_ = ProviderPath();
    const passwd* tss = getpwnam("tss");
    const group* tssGroup = getgrnam("tss");
    if (swtpm.empty() || setup.empty() || tcsd.empty() || library_.empty() || !tss || !tssGroup) {
        reason_ = "swtpm, swtpm_setup, tcsd, libtspi or the account tss is missing";
        return;
    }

    const std::string root = folder_.Path();
    chmod(root.c_str(), 0755);
    const std::string state = root + "/tpm";
    const std::string daemonState = root + "/tcsd";
    std::filesystem::create_directories(state);
    std::filesystem::create_directories(daemonState);
    // What the daemon writes belongs to tss; for a plain user that is an ID which only the namespace could remove.
    if (isRoot ? chown(daemonState.c_str(), tss->pw_uid, tss->pw_gid) != 0 : chmod(daemonState.c_str(), 0777) != 0) {
        reason_ = "cannot give the daemon its folder";
        return;
    }

    const CommandResult made = RunCommand(setup + " --tpmstate " + state + " --createek");
    if (made.status != 0) {
        reason_ = "swtpm_setup failed: " + made.output;
        return;
    }
    const StartLock lock;
    const int tpmPort = FreePort();
    tpm_ = Spawn({swtpm, "socket", "--tpmstate", "dir=" + state, "--server",
                  "type=tcp,port=" + std::to_string(tpmPort) + ",bindaddr=" + kLoopback + ",disconnect", "--flags",
                  "not-need-init,startup-clear"},
                 {}, root + "/swtpm.log");
    if (!WaitForPort(tpmPort, tpm_)) {
        reason_ = "swtpm did not start";
        return;
    }

    const int daemonPort = FreePort();
    const std::string configuration = root + "/tcsd.conf";
    folder_.Write("tcsd.conf",
                  "port = " + std::to_string(daemonPort) + "\nsystem_ps_file = " + daemonState + "/system.data\n");
    const bool given = isRoot ? chown(configuration.c_str(), 0, tssGroup->gr_gid) == 0
                              : RunCommand("'" + asRoot + "' chgrp tss " + configuration).status == 0;
    if (!given || chmod(configuration.c_str(), 0640) != 0) {
        reason_ =
            "cannot give the daemon its configuration: a plain user needs subordinate IDs in /etc/subuid and "
            "/etc/subgid, and uidmap";
        return;
    }
    std::vector<std::string> daemon = {tcsd, "-e", "-f", "-c", configuration};
    if (!isRoot) daemon.insert(daemon.begin(), asRoot);
    daemon_ = Spawn(daemon,
                    {"TCSD_USE_TCP_DEVICE=1", std::string("TCSD_TCP_DEVICE_HOSTNAME=") + kLoopback,
                     "TCSD_TCP_DEVICE_PORT=" + std::to_string(tpmPort)},
                    root + "/tcsd.log");
    if (!WaitForPort(daemonPort, daemon_)) {
        reason_ = "tcsd did not start: " + folder_.Read("tcsd.log");
        return;
    }
    host_ = std::make_unique<ScopedEnvironment>("TSS_TCSD_HOSTNAME", kLoopback);
    port_ = std::make_unique<ScopedEnvironment>("TSS_TCSD_PORT", std::to_string(daemonPort));
    userStore_ = std::make_unique<ScopedEnvironment>("TSS_USER_PS_FILE", root + "/user.data");
}

}  // namespace test
