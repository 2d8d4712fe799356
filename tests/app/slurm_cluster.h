// A one-node Slurm cluster for tests: munged, slurmctld and slurmd started from Debian's
// slurm-wlm and munge packages in a temporary folder, with their own key, socket, state and
// ports on 127.0.0.1, and stopped (and the folder removed) when the cluster goes away.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace farmtest {

class SlurmCluster {
  public:
    // Starts the daemons and waits until the node takes jobs. When that fails (the packages are
    // missing, not root, a daemon refuses), ready() is false and whyNot() says why.
    SlurmCluster();
    ~SlurmCluster();
    SlurmCluster(const SlurmCluster&) = delete;
    SlurmCluster& operator=(const SlurmCluster&) = delete;

    bool ready() const { return ready_; }
    const std::string& whyNot() const { return whyNot_; }
    // The configuration file; SLURM_CONF points at it in this process while the cluster runs,
    // so sbatch, squeue and the programs the tests start use this cluster.
    std::filesystem::path config() const { return dir_ / "slurm.conf"; }
    const std::filesystem::path& folder() const { return dir_; }
    // The last lines of the daemons' logs, to explain a failure.
    std::string logs() const;

  private:
    bool start();
    pid_t launch(const std::vector<std::string>& argv, const std::string& log);

    std::filesystem::path dir_;
    std::vector<pid_t> daemons_;
    bool ready_ = false;
    std::string whyNot_;
};

// Runs a command line through /bin/sh and gives its standard output; `status` gets its exit code.
std::string capture(const std::string& command, int* status = nullptr);

}  // namespace farmtest
