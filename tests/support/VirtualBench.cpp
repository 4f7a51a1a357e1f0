#include "VirtualBench.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace qel::test {
namespace {

constexpr const char* kSocketVariable = "PCSCLITE_CSOCK_NAME";

std::filesystem::path makeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qel-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a bench folder from " + pattern);
    }
    return pattern;
}

std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& arg : args) text += (text.empty() ? "" : " ") + arg;
    return text;
}

}  // namespace

VirtualBench::VirtualBench() : dir_(makeTempDir()), socketName_((dir_ / "run/pcscd.comm")) {
    if (const char* previous = std::getenv(kSocketVariable)) previousSocketName_ = previous;
    try {
        runOrThrow({"start", dir_.string()});
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        throw;
    }
    setenv(kSocketVariable, socketName_.c_str(), 1);
    // Names the process that owns the bench, so that "vbench.sh reap" can stop what a
    // crashed or killed test leaves behind.
    std::ofstream(dir_ / "owner.pid") << getpid() << '\n';
}

VirtualBench::~VirtualBench() {
    if (!stopped_ && runScript({"stop", dir_.string()}) != 0) {
        std::cerr << "VirtualBench: the bench in " << dir_ << " did not stop cleanly\n";
    }
    if (previousSocketName_) {
        setenv(kSocketVariable, previousSocketName_->c_str(), 1);
    } else {
        unsetenv(kSocketVariable);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void VirtualBench::insert(int slot, const std::vector<std::string>& cardOptions) {
    std::vector<std::string> args{"insert", dir_.string(), "--slot", std::to_string(slot), "--"};
    args.insert(args.end(), cardOptions.begin(), cardOptions.end());
    runOrThrow(args);
}

void VirtualBench::remove(int slot) {
    runOrThrow({"remove", dir_.string(), "--slot", std::to_string(slot)});
}

void VirtualBench::stop() {
    runOrThrow({"stop", dir_.string()});
    stopped_ = true;
}

void VirtualBench::restart() {
    runOrThrow({"start", dir_.string()});
    stopped_ = false;
}

std::string VirtualBench::readerName(int slot) {
    return "Acme KVR480 00 0" + std::to_string(slot);
}

void VirtualBench::runOrThrow(const std::vector<std::string>& args) const {
    if (const int status = runScript(args); status != 0) {
        throw std::runtime_error("vbench.sh " + joined(args) + " failed with status " +
                                 std::to_string(status));
    }
}

// The script finds the programs of this very build through the environment, not through
// PATH or a guess among build folders.
int VirtualBench::runScript(const std::vector<std::string>& args) const {
    std::vector<std::string> argStore{"/bin/bash", QEL_VBENCH_SCRIPT};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<std::string> envStore{"QEL_VIRTUAL_CARD=" QEL_VIRTUAL_CARD_PATH,
                                      "QEL_LIST_READERS=" QEL_LIST_READERS_PATH};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable = *entry;
        if (!variable.starts_with("QEL_VIRTUAL_CARD=") &&
            !variable.starts_with("QEL_LIST_READERS=")) {
            envStore.emplace_back(variable);
        }
    }

    const auto pointers = [](std::vector<std::string>& store) {
        std::vector<char*> out;
        for (auto& text : store) out.push_back(text.data());
        out.push_back(nullptr);
        return out;
    };
    auto argv = pointers(argStore);
    auto envp = pointers(envStore);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace qel::test
