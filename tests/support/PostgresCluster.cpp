/*
 * Runs a throwaway PostgreSQL server for tests. The constructor makes a temporary folder, writes
 * the admin password file and a libpq password file for a port it picks, runs initdb, then
 * start(). start() launches postgres as a ChildProcess (through setpriv as the user "postgres"
 * when root) and polls PQping until the server answers. requireTls() stops the server, adds a
 * certificate and a pg_hba.conf that turns away plain TCP, and restarts it. freeze() and thaw()
 * send SIGSTOP and SIGCONT to the server and its children, remembering their pids in frozen_;
 * stop() thaws before it signals. Each query() opens and closes a libpq connection of its own.
 */
#include "PostgresCluster.h"

#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "ChildProcess.h"

namespace qel::test {

namespace {

constexpr const char* kServerUser = "postgres";

// Uses the copy under QEL_POSTGRES_BINDIR when that folder is set and holds the program; otherwise
// the bare name is passed on, e.g. "initdb".
std::string ServerProgram(const char* name) {
    const std::filesystem::path folder = QEL_POSTGRES_BINDIR;
    return !folder.empty() && std::filesystem::exists(folder / name) ? (folder / name).string()
                                                                     : std::string(name);
}

// The processes whose parent is `parent`, from /proc.
std::vector<int> ChildrenOf(int parent) {
    std::vector<int> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only all-digit entries are processes; names such as "self" or "sys" are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        const std::string line((std::istreambuf_iterator<char>(stat)), {});
        // "pid (name) state ppid ...": the name may hold anything but ends at the last ')'.
        const std::size_t end = line.rfind(')');
        // A process that ended between listing and reading yields an empty line with no ')', so it
        // is skipped.
        if (end == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        // For "812 (postgres: walwriter) S 800 ..." the text after ')' gives state 'S' and ppid
        // 800.
        if (std::sscanf(line.c_str() + end + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            children.push_back(std::stoi(name));
    }
    return children;
}

// Binding to port 0 on loopback lets the kernel choose a free port, which getsockname then reads
// back.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("no free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// A program run to its end; throws when it fails, with its log.
void RunToEnd(const std::vector<std::string>& argv, const std::filesystem::path& log) {
    ChildProcess child(argv, environmentWithout({}), log);
    // Exit status 0 counts as success; anything else throws with the whole log in the message.
    if (child.wait() == 0) return;
    std::ifstream text(log);
    throw std::runtime_error(argv.front() +
                             " failed: " + std::string((std::istreambuf_iterator<char>(text)), {}));
}

// Deleters so that unique_ptr frees the connection and the result on every path, throws included.
struct ConnectionFree {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
struct ResultFree {
    void operator()(PGresult* result) const { PQclear(result); }
};

}  // namespace

PostgresCluster::PostgresCluster(std::vector<std::string> serverOptions)
    : serverOptions_(std::move(serverOptions)) {
    // mkdtemp replaces the trailing XXXXXX in place, so the string must be writable.
    std::string pattern = (std::filesystem::temp_directory_path() / "qel-pg-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    dir_ = pattern;
    data_ = dir_ / "data";
    const passwd* server = ::getpwnam(kServerUser);
    // Only root has to hand the folder over; otherwise the current user runs the server and
    // already owns it.
    if (::geteuid() == 0) {
        if (!server) throw std::runtime_error("no user 'postgres' to run the server as");
        if (::chown(dir_.c_str(), server->pw_uid, server->pw_gid) != 0) {
            throw std::runtime_error("cannot give the folder to 'postgres'");
        }
    }
    {
        // The inner block closes the file so its content is flushed before initdb reads it through
        // --pwfile.
        std::ofstream password(dir_ / "admin-password");
        password << kAdminPassword << "\n";
    }
    // The port must be known before the password file is written, since each of its lines names
    // it.
    port_ = FreePort();
    {
        // Each line follows libpq's "host:port:database:user:password" form, with "*" matching any
        // database.
        std::ofstream pass(passFile());
        pass << "127.0.0.1:" << port_ << ":*:" << kAdmin << ":" << kAdminPassword << "\n"
             << "127.0.0.1:" << port_ << ":*:" << kStation << ":" << kStationPassword << "\n";
    }
    // libpq ignores a password file that group or others can read.
    std::filesystem::permissions(
        passFile(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    if (::geteuid() == 0 &&
        ::chown((dir_ / "admin-password").c_str(), server->pw_uid, server->pw_gid) != 0) {
        throw std::runtime_error("cannot give the password file to 'postgres'");
    }
    // Socket logins are trusted and TCP logins need a SCRAM password; --no-sync skips flushing the
    // new cluster to disk.
    RunToEnd(
        asServerUser({ServerProgram("initdb"), "-D", data_.string(), "-U", kAdmin, "-E", "UTF8",
                      "--locale=C", "--no-sync", "--auth-local=trust", "--auth-host=scram-sha-256",
                      "--pwfile=" + (dir_ / "admin-password").string()}),
        dir_ / "initdb.log");
    start();
}

PostgresCluster::~PostgresCluster() {
    try {
        // stop() may throw; the destructor swallows that so the folder is still removed.
        stop();
    } catch (...) {
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::vector<std::string> PostgresCluster::asServerUser(std::vector<std::string> argv) const {
    // Without root the command runs unchanged as the current user.
    if (::geteuid() != 0) return argv;
    // The server must still die with the test: a change of user clears the death signal,
    // which setpriv sets again.
    std::vector<std::string> wrapped{
        "setpriv", "--reuid=postgres", "--regid=postgres", "--init-groups", "--pdeathsig", "KILL",
        "--"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

std::string PostgresCluster::address(const std::string& user, const std::string& database) const {
    return "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=" + database + " user=" + user;
}

void PostgresCluster::start() {
    // Calling start() while the server runs does nothing.
    if (running()) return;
    // -k puts the Unix socket in the test's folder, and the server listens on loopback only.
    std::vector<std::string> argv{ServerProgram("postgres"),   "-D", data_.string(), "-p",
                                  std::to_string(port_),       "-k", dir_.string(),  "-c",
                                  "listen_addresses=127.0.0.1"};
    // Each option becomes its own pair, e.g. "fsync=off" gives "-c fsync=off".
    for (const std::string& option : serverOptions_) {
        argv.push_back("-c");
        argv.push_back(option);
    }
    server_ = std::make_unique<ChildProcess>(asServerUser(argv), environmentWithout({}),
                                             dir_ / "server.log");
    // PQping needs no password: it only reports whether the server accepts connections, and
    // connect_timeout bounds each try to 2 s.
    const std::string ping =
        "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=postgres connect_timeout=2";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (PQping(ping.c_str()) != PQPING_OK) {
        // A server that died ends the wait at once, with its log, instead of waiting out the 60 s.
        if (!server_->running() || std::chrono::steady_clock::now() > deadline) {
            std::ifstream log(dir_ / "server.log");
            throw std::runtime_error("the PostgreSQL server did not start: " +
                                     std::string((std::istreambuf_iterator<char>(log)), {}));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void PostgresCluster::requireTls() {
    // The key, certificate and pg_hba.conf only take effect on a fresh start.
    stop();
    const std::filesystem::path key = data_ / "server.key";
    const std::filesystem::path certificate = data_ / "server.crt";
    RunToEnd(asServerUser({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                           "-subj", "/CN=127.0.0.1", "-keyout", key.string(), "-out",
                           certificate.string()}),
             dir_ / "openssl.log");
    // The server refuses a private key that group or others can read.
    std::filesystem::permissions(
        key, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    {
        // Local logins stay as initdb made them; TCP without TLS is turned away.
        std::ofstream hba(data_ / "pg_hba.conf");
        hba << "local all all trust\n"
            << "hostssl all all 127.0.0.1/32 scram-sha-256\n"
            << "hostnossl all all 0.0.0.0/0 reject\n";
    }
    if (::geteuid() == 0) {
        const passwd* server = ::getpwnam(kServerUser);
        // The server runs as 'postgres' and must be able to read the rewritten file.
        if (!server ||
            ::chown((data_ / "pg_hba.conf").c_str(), server->pw_uid, server->pw_gid) != 0) {
            throw std::runtime_error("cannot give pg_hba.conf to 'postgres'");
        }
    }
    // Kept in serverOptions_, so every later start() also serves TLS.
    serverOptions_.insert(serverOptions_.end(), {"ssl=on", "ssl_cert_file=" + certificate.string(),
                                                 "ssl_key_file=" + key.string()});
    start();
}

void PostgresCluster::freeze() {
    // A second freeze() while frozen does nothing, so no pid is recorded twice.
    if (!running() || !frozen_.empty()) return;
    // The server first, so that it starts no process meanwhile.
    frozen_.push_back(server_->pid());
    ::kill(server_->pid(), SIGSTOP);
    // Only direct children of the postmaster are found, from a single read of /proc.
    for (const int child : ChildrenOf(server_->pid())) {
        frozen_.push_back(child);
        ::kill(child, SIGSTOP);
    }
}

void PostgresCluster::thaw() {
    for (const int pid : frozen_) ::kill(pid, SIGCONT);
    frozen_.clear();
}

void PostgresCluster::stop() {
    // A stopped process cannot act on SIGINT, so it is thawed before the signal.
    thaw();
    if (!server_) return;
    // SIGINT is the server's fast shutdown.
    if (server_->running()) ::kill(server_->pid(), SIGINT);
    // After at most 30 s the handle is dropped whether or not the server has ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server_->running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    server_.reset();
}

bool PostgresCluster::running() const {
    return server_ && server_->running();
}

std::vector<std::vector<std::string>> PostgresCluster::query(const std::string& sql,
                                                             const std::string& database) const {
    // Uses the administrator's login from the header.
    return query(sql, database, {kAdmin, kAdminPassword});
}

std::vector<std::vector<std::string>> PostgresCluster::query(const std::string& sql,
                                                             const std::string& database,
                                                             const Login& login) const {
    const std::string conninfo = address(login.user, database) + " password=" + login.password;
    const std::unique_ptr<PGconn, ConnectionFree> connection(PQconnectdb(conninfo.c_str()));
    // A failed PQconnectdb still returns a connection object, which carries the error message and
    // is freed by the deleter when this throws.
    if (PQstatus(connection.get()) != CONNECTION_OK) {
        throw std::runtime_error(std::string("no connection: ") + PQerrorMessage(connection.get()));
    }
    const std::unique_ptr<PGresult, ResultFree> result(PQexec(connection.get(), sql.c_str()));
    const ExecStatusType status = PQresultStatus(result.get());
    // Statements without rows, such as CREATE ROLE, end in COMMAND_OK and give an empty vector.
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        throw std::runtime_error(sql + ": " + PQresultErrorMessage(result.get()));
    }
    std::vector<std::vector<std::string>> rows;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        std::vector<std::string> fields;
        for (int column = 0; column < PQnfields(result.get()); ++column) {
            // PQgetvalue returns "" for NULL, so NULL and an empty text look the same here.
            fields.emplace_back(PQgetvalue(result.get(), row, column));
        }
        rows.push_back(std::move(fields));
    }
    return rows;
}

}  // namespace qel::test
