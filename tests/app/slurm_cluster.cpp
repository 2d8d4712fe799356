// A one-node Slurm cluster in a temporary folder.
#include "tests/app/slurm_cluster.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace farmtest {

namespace fs = std::filesystem;

namespace {

// A port on the loopback address that nothing listens on now.
int freePort() {
    // Binding to port 0 lets the kernel choose a free port, and getsockname then reads which one
    // it chose. The socket is closed before returning so that a daemon can bind the port itself.
    // The result is 0 when any step fails.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(s);
    return port;
}

// Returns the last count lines, each indented by two spaces. With 20 lines and a count of 8 it
// starts at index 12; with 5 lines the comparison picks 0, which keeps the unsigned subtraction
// from wrapping. A file that cannot be opened gives an empty string.
std::string tail(const fs::path& path, int count) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::string out;
    for (std::size_t i = lines.size() > static_cast<std::size_t>(count) ? lines.size() - count : 0;
         i < lines.size(); ++i)
        out += "  " + lines[i] + "\n";
    return out;
}

}  // namespace

// Runs the command through the shell and returns its standard output only. When status is not null
// it receives the exit code, or -1 if the pipe could not be opened or the shell did not exit
// normally.
std::string capture(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        if (status) *status = -1;
        return out;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    const int raw = ::pclose(pipe);
    if (status) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// Problems found by start() are not thrown: they end up in ready_ and whyNot_, and the fallback
// text makes sure that a failed start has some reason.
SlurmCluster::SlurmCluster() {
    ready_ = start();
    if (!ready_ && whyNot_.empty()) whyNot_ = "the cluster did not start";
}

pid_t SlurmCluster::launch(const std::vector<std::string>& argv, const std::string& log) {
    // execv wants a null-terminated array of non-const pointers but does not change the strings.
    // The pointers refer into argv, which outlives the call.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::string logPath = (dir_ / log).string();
    const pid_t pid = ::fork();
    // The child reads from /dev/null and sends both output streams to the log. Its own process
    // group keeps a Ctrl-C in the terminal from reaching it directly. _exit(127) is reached only
    // when execv fails, and skips the exit handlers inherited from the test program.
    if (pid == 0) {
        const int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::setpgid(0, 0);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    // The order of this list matters: the destructor walks it backwards to stop the daemons.
    if (pid > 0) daemons_.push_back(pid);
    return pid;
}

bool SlurmCluster::start() {
    // These checks come before anything is created, so a machine without Slurm is left untouched.
    for (const char* program : {"/usr/sbin/munged", "/usr/sbin/slurmctld", "/usr/sbin/slurmd",
                                "/usr/bin/sbatch", "/usr/bin/squeue", "/usr/bin/sinfo"}) {
        if (::access(program, X_OK) != 0) {
            whyNot_ = std::string(program) + " is missing: install slurm-wlm and munge";
            return false;
        }
    }
    if (::geteuid() != 0) {
        whyNot_ = "slurmd must run as root to start jobs";
        return false;
    }
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/orvane-slurm-XXXXXX";
    if (!::mkdtemp(pattern)) {
        whyNot_ = "cannot make a temporary folder";
        return false;
    }
    // Set only once the folder exists; the destructor removes nothing while dir_ is empty.
    dir_ = pattern;
    // munged wants its socket's folder open to everyone and its key readable by it alone.
    ::chmod(dir_.c_str(), 0755);
    for (const char* sub : {"state", "spool", "log"}) fs::create_directories(dir_ / sub);
    {
        std::ifstream random("/dev/urandom", std::ios::binary);
        std::string key(1024, '\0');
        random.read(key.data(), static_cast<std::streamsize>(key.size()));
        // The temporary stream closes at the end of this statement, so the whole key is on disk
        // before its mode becomes read-only.
        std::ofstream(dir_ / "munge.key", std::ios::binary) << key;
        ::chmod((dir_ / "munge.key").c_str(), 0400);
    }
    const std::string d = dir_.string();
    // -F keeps munged in the foreground. If it went into the background, the recorded pid would
    // not be the daemon's and the destructor could not stop it.
    launch({"/usr/sbin/munged", "-F", "-f", "--socket=" + d + "/munge.socket",
            "--key-file=" + d + "/munge.key", "--pid-file=" + d + "/munged.pid",
            "--seed-file=" + d + "/munge.random", "--log-file=" + d + "/log/munged.log"},
           "log/munged.out");
    const int controllerPort = freePort();
    // The controller and the node daemon run on the same host, so the loop asks again until their
    // ports differ.
    int nodePort = freePort();
    while (nodePort == controllerPort) nodePort = freePort();
    // Half the hardware threads, but at least two: 16 threads give 8. hardware_concurrency may
    // return 0 when the number is unknown, which also gives 2.
    const unsigned cpus = std::max(2u, std::thread::hardware_concurrency() / 2);
    // The file is complete when this statement ends, before any Slurm daemon is launched.
    // config_overrides makes Slurm accept the CPU count written here even if the hardware differs.
    // SLURM_CONF then points the client commands started from this process at this cluster.
    std::ofstream(dir_ / "slurm.conf")
        << "ClusterName=orvanetest\n"
        << "SlurmctldHost=localhost(127.0.0.1)\n"
        << "SlurmctldPort=" << controllerPort << "\n"
        << "SlurmdPort=" << nodePort << "\n"
        << "SlurmUser=root\nSlurmdUser=root\n"
        << "AuthType=auth/munge\nCredType=cred/munge\n"
        << "AuthInfo=socket=" << d << "/munge.socket\n"
        << "StateSaveLocation=" << d << "/state\n"
        << "SlurmdSpoolDir=" << d << "/spool\n"
        << "SlurmctldPidFile=" << d << "/slurmctld.pid\n"
        << "SlurmdPidFile=" << d << "/slurmd.pid\n"
        << "SlurmctldLogFile=" << d << "/log/slurmctld.log\n"
        << "SlurmdLogFile=" << d << "/log/slurmd.log\n"
        << "ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\n"
        << "JobAcctGatherType=jobacct_gather/none\nAccountingStorageType=accounting_storage/none\n"
        << "SchedulerType=sched/backfill\nSelectType=select/cons_tres\n"
        << "SelectTypeParameters=CR_Core\nMpiDefault=none\nReturnToService=2\n"
        // Ended jobs stay in squeue for the tests to read.
        << "MinJobAge=3600\n"
        << "SlurmdParameters=config_overrides\n"
        << "NodeName=orvanenode NodeAddr=127.0.0.1 NodeHostname=localhost CPUs=" << cpus
        << " State=UNKNOWN\n"
        << "PartitionName=shots Nodes=orvanenode Default=YES MaxTime=INFINITE State=UP\n";
    ::setenv("SLURM_CONF", config().c_str(), 1);

    // munged first: the Slurm daemons ask it for credentials as they start.
    for (int i = 0; i < 50 && !fs::exists(dir_ / "munge.socket"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The wait above lasts at most 50 times 100 ms, about five seconds.
    if (!fs::exists(dir_ / "munge.socket")) {
        whyNot_ = "munged did not start:\n" + logs();
        return false;
    }
    // -D keeps this daemon and the next in the foreground, for the same reason as munged's -F.
    launch({"/usr/sbin/slurmctld", "-D", "-i", "-f", config().string()}, "log/slurmctld.out");
    launch({"/usr/sbin/slurmd", "-D", "-N", "orvanenode", "-f", config().string()},
           "log/slurmd.out");
    // The steady clock keeps the limit right even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (std::chrono::steady_clock::now() < deadline) {
        // While the controller is not answering yet, the error text is dropped and the state is
        // empty or unmatched, so the loop simply tries again.
        const std::string state = capture("sinfo -h -N -o %T 2>/dev/null");
        // Only the start is compared, because the captured text still ends with a newline.
        if (state.rfind("idle", 0) == 0 || state.rfind("mixed", 0) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    whyNot_ = "the Slurm node did not become idle within 40 s:\n" + logs();
    return false;
}

std::string SlurmCluster::logs() const {
    std::string out;
    for (const char* log : {"log/munged.out", "log/slurmctld.out", "log/slurmctld.log",
                            "log/slurmd.out", "log/slurmd.log"}) {
        // A log that does not exist yet is skipped, so this can be called at any stage of the
        // start.
        if (fs::exists(dir_ / log)) out += std::string(log) + ":\n" + tail(dir_ / log, 8);
    }
    return out;
}

SlurmCluster::~SlurmCluster() {
    // The controller and node first, the credential daemon they use last.
    for (auto it = daemons_.rbegin(); it != daemons_.rend(); ++it) {
        ::kill(*it, SIGTERM);
        int status = 0;
        bool ended = false;
        // Each daemon gets up to 100 times 50 ms, about five seconds, to end by itself. waitpid
        // with WNOHANG returns 0 while it still runs and its pid once it has ended and been
        // collected.
        for (int i = 0; i < 100 && !ended; ++i) {
            ended = ::waitpid(*it, &status, WNOHANG) == *it;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // SIGKILL cannot be ignored, so the blocking wait after it ends and leaves no zombie
        // process.
        if (!ended) {
            ::kill(*it, SIGKILL);
            ::waitpid(*it, &status, 0);
        }
    }
    ::unsetenv("SLURM_CONF");
    // With an error code remove_all reports failure without throwing a filesystem error, which
    // would end the program if it left a destructor. It runs after the daemons have stopped, since
    // they write into this folder.
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
}

}  // namespace farmtest
