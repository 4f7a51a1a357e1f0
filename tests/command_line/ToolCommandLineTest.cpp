// The card, the reader lister and the bench layout as a script starts them: their options, what
// they print on stdout and stderr, and their exit statuses. Each case runs the program as a child.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "QelVersion.h"

namespace {

// The child's end as Run saw it. The status stays -1 when the fork or the wait fails, or when the
// child ended by a signal.
struct Ended {
    int status = -1;  // the exit status; -1 when it did not end by itself
    std::string out;
    std::string err;
};

// A file that does not exist reads as an empty string.
std::string FileText(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs the program to its end with stdout and stderr apart.
Ended Run(const std::string& program, const std::vector<std::string>& arguments) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    // The process id keeps the file names apart from other test processes. Within one process, Run
    // waits for each child, so the files are never shared.
    const std::string stem = "qel-command-line-" + std::to_string(::getpid());
    const std::filesystem::path out = dir / (stem + ".out");
    const std::filesystem::path err = dir / (stem + ".err");
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The argv pointers point into words, which is not changed again before execv.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The child exits 126 when it cannot redirect stdout and stderr into the files, and 127
        // when execv returns because the program could not be started.
        if (outFd < 0 || errFd < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0) _exit(126);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    Ended ended;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        ended.status = WEXITSTATUS(status);
    }
    // The files are read only after the child has ended, so they hold all of its output.
    ended.out = FileText(out);
    ended.err = FileText(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return ended;
}

struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out;  // the whole of stdout, or with `outHas` a part of it
    std::string err;  // the whole of stderr, or with `errHas` its beginning
    // Cases are written positionally, so a fifth value sets outHas and a sixth sets errStarts.
    bool outHas = false;
    bool errStarts = false;
};

void Check(const std::string& program, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        std::string row = program;
        for (const std::string& argument : c.arguments) row += " " + argument;
        SCOPED_TRACE(row);
        const Ended ended = Run(program, c.arguments);
        // Stderr is shown with a wrong status, since it usually says why the program ended that
        // way.
        EXPECT_EQ(ended.status, c.status) << ended.err;
        if (c.outHas) {
            EXPECT_NE(ended.out.find(c.out), std::string::npos) << ended.out;
        } else {
            EXPECT_EQ(ended.out, c.out);
        }
        if (c.errStarts) {
            // Only the beginning is compared, so a case can check the refusal line and the start
            // of the usage without spelling out the whole help.
            EXPECT_EQ(ended.err.substr(0, c.err.size()), c.err);
        } else {
            EXPECT_EQ(ended.err, c.err);
        }
    }
}

}  // namespace

TEST(CardCommandLine, AnswersAndRefusalsWithTheirStatuses) {
    // Every refusal by the card ends with this hint and has status 2.
    const std::string hint = "\nTry: qel-virtual-card --help\n";
    const std::string card = "qel-virtual-card: ";
    Check(
        QEL_CARD_PATH,
        {
            {{"--version"}, 0, "qel-virtual-card " QEL_UTILITY_VERSION "\n", ""},
            {{"--help"}, 0, "  --version ", "", true},
            {{"--help"}, 0, "Usage: qel-virtual-card [options]\n", "", true},
            {{"--port=40001", "--check"}, 0, "", ""},
            {{"-vh"}, 0, "  -v, --verbose ", "", true},
            {{"--bogus"}, 2, "", card + "unknown option --bogus" + hint},
            {{"--check", "stray"}, 2, "", card + "unknown option stray" + hint},
            {{"--verbose=1"}, 2, "", card + "unknown option --verbose=1" + hint},
            {{"--port"}, 2, "", card + "--port needs a value" + hint},
            {{"--port", "0"}, 2, "", card + "--port wants a TCP port" + hint},
            {{"--port", "70000"},
             2,
             "",
             card + "--port wants a decimal number, not '70000'" + hint},
            {{"--pse-chain", "256"},
             2,
             "",
             card + "--pse-chain wants a count from 1 to 255" + hint},
            {{"--atr", "3B"}, 2, "", card + "--atr wants 2 to 33 bytes" + hint},
            {{"--leave-at", "xy"},
             2,
             "",
             card + "--leave-at wants hexadecimal bytes, not 'xy'" + hint},
            {{"--pin", "12345678"},
             2,
             "",
             card + "--pin is not accepted: give the PIN in QEL_TEST_CARD_PIN or --pin-file FILE" +
                 hint},
            // The first fault of the command line is the one named, --help or not.
            {{"--delay", "-1", "--bogus", "--help"},
             2,
             "",
             card + "--delay wants a decimal number, not '-1'" + hint},
        });
}

// For the lister, the order of arguments decides: "--help" before "--bogus" answers with the help
// and status 0, while "--bogus" first is refused with status 2. A bad time-out is refused without
// the usage line.
TEST(ListerCommandLine, AnswersAndRefusalsWithTheirStatuses) {
    const std::string usage =
        "Usage: qel-list-readers [--wait CONDITION]... [--timeout MS] [--quiet]\n";
    Check(QEL_LISTER_PATH,
          {
              {{"--version"}, 0, "qel-list-readers " QEL_UTILITY_VERSION "\n", ""},
              {{"--help"}, 0, usage, "", true},
              {{"-h"}, 0, "  --version ", "", true},
              {{"--help", "--bogus"}, 0, usage, "", true},
              {{"--bogus", "--help"},
               2,
               "",
               "qel-list-readers: bad argument --bogus\n" + usage,
               false,
               true},
              {{"stray"}, 2, "", "qel-list-readers: bad argument stray\n" + usage, false, true},
              {{"--wait"}, 2, "", "qel-list-readers: bad argument --wait\n" + usage, false, true},
              {{"--wait", "nonsense"},
               2,
               "",
               "qel-list-readers: bad argument --wait\n" + usage,
               false,
               true},
              {{"--timeout", "x"}, 2, "", "qel-list-readers: bad time-out x\n"},
              {{"--timeout=-1"}, 2, "", "qel-list-readers: bad time-out -1\n"},
          });
}

// The layout gives two readers to each name, with slots 00 and 01, and numbers their ports one by
// one from --port; without --readers it lays out 2. Port 65535 is refused because a block of 2
// ports would run past the last TCP port.
TEST(LayoutCommandLine, AnswersAndRefusalsWithTheirStatuses) {
    const std::string usage = "Usage: qel-bench-layout [--readers N] [--port PORT]";
    const std::string layout = "qel-bench-layout: ";
    Check(QEL_LAYOUT_PATH,
          {
              {{"--version"}, 0, "qel-bench-layout " QEL_UTILITY_VERSION "\n", ""},
              {{"--help"}, 0, usage, "", true},
              {{"--readers", "4", "--port", "31000"},
               0,
               "readers=4\n"
               "reader0=Acme KVR480 00 00\nport0=31000\n"
               "reader1=Acme KVR480 00 01\nport1=31001\n"
               "reader2=Acme2 KVR480 00 00\nport2=31002\n"
               "reader3=Acme2 KVR480 00 01\nport3=31003\n",
               ""},
              {{"--port=31000"}, 0, "readers=2\n", "", true},
              {{"--readers", "3"},
               2,
               "",
               layout + "--readers wants an even count from 2 to 16, not '3'\n"},
              {{"--readers", "18"},
               2,
               "",
               layout + "--readers wants an even count from 2 to 16, not '18'\n"},
              {{"--readers"}, 2, "", layout + "bad argument --readers\n" + usage, false, true},
              {{"--port", "65535"}, 2, "", layout + "no block of 2 TCP ports starts at 65535\n"},
              {{"--port", "x"}, 2, "", layout + "bad port 'x'\n"},
              {{"stray"}, 2, "", layout + "bad argument stray\n" + usage, false, true},
          });
}

// What the bench script has the program write: pcscd's reader.conf and one private copy of
// the driver for each pair of readers past the first, a file of its own and not a link to
// the shared one. A file where the folder should be is a failure, not a usage error.
TEST(LayoutCommandLine, WritesReaderConfAndDriverCopies) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qel-layout-" + std::to_string(::getpid()));
    // Any directory left by an earlier run with the same pid is removed first, so the checks see
    // only this run's files.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Like the installed driver: a link to a versioned file.
    std::ofstream(dir / "libdriver.so.1") << "driver bytes";
    std::filesystem::create_symlink("libdriver.so.1", dir / "libdriver.so");
    const std::string driver = (dir / "libdriver.so").string();
    const std::filesystem::path conf = dir / "conf";

    const Ended ended = ::Run(QEL_LAYOUT_PATH, {"--readers", "6", "--port", "24000", "--driver",
                                                driver, "--write", conf.string()});
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(ended.out.substr(0, 10), "readers=6\n");
    // There is one entry for each pair of readers, and each entry uses the first of its pair's
    // ports: 24000, 24002 and 24004. The first pair uses the driver path exactly as given, while
    // each later pair uses its own copy in the written folder.
    EXPECT_EQ(FileText(conf / "reader.conf"),
              "FRIENDLYNAME \"Acme KVR480\"\nDEVICENAME   /dev/null:24000\nLIBPATH      " + driver +
                  "\n\n" +
                  "FRIENDLYNAME \"Acme2 KVR480\"\nDEVICENAME   /dev/null:24002\nLIBPATH      " +
                  (conf / "libifdvpcd-1.so").string() + "\n\n" +
                  "FRIENDLYNAME \"Acme3 KVR480\"\nDEVICENAME   /dev/null:24004\nLIBPATH      " +
                  (conf / "libifdvpcd-2.so").string() + "\n\n");
    for (const char* copy : {"libifdvpcd-1.so", "libifdvpcd-2.so"}) {
        SCOPED_TRACE(copy);
        // A copy has to be a regular file with the bytes of the file the link points to, not the
        // link itself.
        EXPECT_FALSE(std::filesystem::is_symlink(conf / copy));
        EXPECT_EQ(FileText(conf / copy), "driver bytes");
    }
    // The first pair uses the shared driver, so no copy is made for it.
    EXPECT_FALSE(std::filesystem::exists(conf / "libifdvpcd-0.so"));

    std::ofstream(dir / "file") << "a file, not a folder";
    const Ended blocked = ::Run(QEL_LAYOUT_PATH, {"--write", (dir / "file").string()});
    // A folder that cannot be written is a failure with status 1, apart from the usage errors with
    // status 2.
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.out, "");
    EXPECT_EQ(blocked.err.substr(0, 18), "qel-bench-layout: ") << blocked.err;
    std::filesystem::remove_all(dir);
}

// The card holds the test PIN: however the shell around it allows core files, it writes none.
TEST(CardCommandLine, TheCardWritesNoCoreFile) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &limit), 0);
    if (limit.rlim_max == 0) GTEST_SKIP() << "core files are forbidden here already";
    // The soft limit is raised to the hard one. The card inherits it, so it would be allowed core
    // files unless it lowers the limit itself.
    limit.rlim_cur = limit.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &limit), 0);
    // A port where nobody listens: the card keeps trying to reach vpcd for a while.
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(socket, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binding to port 0 lets the kernel choose a free port, which getsockname then reports. The
    // socket is bound but never listens, so connections to that port are refused, and keeping it
    // open stops another process from taking the port.
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));

    const std::filesystem::path log =
        std::filesystem::temp_directory_path() / ("qel-card-core-" + std::to_string(::getpid()));
    qel::test::ChildProcess card({QEL_CARD_PATH, "--port", port}, qel::test::environmentWithout({}),
                                 log);
    // The card's limits file in /proc has a "Max core file size" line followed by the soft and
    // hard limits.
    const std::string limits = "/proc/" + std::to_string(card.pid()) + "/limits";
    std::string seen;
    bool forbidden = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The polling stops when both limits are 0, when the card has ended, or after 10 seconds.
    while (!forbidden && card.running() && std::chrono::steady_clock::now() < deadline) {
        std::ifstream file(limits);
        for (std::string line; std::getline(file, line);) {
            if (line.rfind("Max core file size", 0) == 0) seen = line;
        }
        std::istringstream words(
            seen.substr(std::min(seen.size(), std::string("Max core file size").size())));
        std::string soft;
        std::string hard;
        words >> soft >> hard;
        forbidden = soft == "0" && hard == "0";
        if (!forbidden) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(socket);
    std::filesystem::remove(log);
    EXPECT_TRUE(forbidden) << seen;
}
