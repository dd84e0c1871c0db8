// Starts qm7rt-bench as a child process on a pseudo-terminal, for benchmarks
// that measure the real serial path.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace qm7rt::benchmarks {

// Forks the program with "--stay" plus the extra arguments, with pipes on its standard input and
// output. The constructor blocks until the child's first words are "PORT <path>". The destructor
// sends SIGTERM, reaps the child and closes both streams.
class BenchProcess {
public:
    // extra: more arguments, such as {"--latency", "20"}.
    explicit BenchProcess(const std::string& program, std::vector<std::string> extra = {}) {
        // These pointers into program and extra only need to live until execv, which runs while
        // the constructor still holds them.
        std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("--stay")};
        for (auto& a : extra) argv.push_back(a.data());
        argv.push_back(nullptr);
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            // In the child, the pipe ends replace standard input and output before exec.
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execv(program.c_str(), argv.data());
            // Reached only when execv fails. The parent then sees no PORT line and throws.
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        toBench_ = fdopen(in[1], "w");
        fromBench_ = fdopen(out[0], "r");
        char word[16] = {}, path[256] = {};
        // The widths 15 and 255 leave room for each buffer's terminating zero.
        if (std::fscanf(fromBench_, "%15s %255s", word, path) != 2 || std::string(word) != "PORT")
            throw std::runtime_error("qm7rt-bench did not report its port");
        port_ = path;
    }
    ~BenchProcess() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        if (toBench_) std::fclose(toBench_);
        if (fromBench_) std::fclose(fromBench_);
    }
    const std::string& port() const { return port_; }
    void command(const std::string& line) {
        std::fprintf(toBench_, "%s\n", line.c_str());
        std::fflush(toBench_);
    }

private:
    pid_t pid_ = -1;
    FILE* toBench_ = nullptr;
    FILE* fromBench_ = nullptr;
    std::string port_;
};

}  // namespace qm7rt::benchmarks
