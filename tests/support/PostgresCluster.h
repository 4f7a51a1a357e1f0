// A private PostgreSQL server for one test: a cluster made with initdb in a temporary
// folder, its own port on 127.0.0.1, password logins over TCP. The server is a child of the
// thread that made it and dies with it (as the bench's pcscd does); destruction stops it and
// removes the folder.
//
// As root, the server runs as the user "postgres" (PostgreSQL refuses root), which the
// Debian package creates; as anybody else, as that user.
#ifndef QEL_TEST_POSTGRES_CLUSTER_H
#define QEL_TEST_POSTGRES_CLUSTER_H

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qel::test {

class ChildProcess;

class PostgresCluster {
  public:
    // The administrator's and a station's login, both with passwords; the station's role
    // is made by the test that wants it.
    static constexpr const char* kAdmin = "postgres";
    static constexpr const char* kAdminPassword = "admin-secret-4711";
    static constexpr const char* kStation = "station";
    static constexpr const char* kStationPassword = "station-secret-0815";

    // initdb, then start(); throws std::runtime_error. `serverOptions` go to the server as
    // "-c NAME=VALUE" each; by default the test server gives up durability for speed.
    explicit PostgresCluster(std::vector<std::string> serverOptions = {
                                 "fsync=off", "synchronous_commit=off", "full_page_writes=off"});
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // Starts the server and waits until it takes connections.
    void start();
    // From now on the server takes TCP logins over TLS only, with a certificate of its own
    // that no client has the authority of (made with openssl); restarts it.
    void requireTls();
    // A fast shutdown: sessions are ended, the server gone when this returns.
    void stop();
    // Every process of the server stopped (SIGSTOP), as on a host that hangs: the kernel
    // still takes connections and acknowledges what is sent, and nothing answers. thaw()
    // lets them go on (stop() and destruction thaw first).
    void freeze();
    void thaw();
    bool running() const;

    int port() const { return port_; }
    const std::filesystem::path& dir() const { return dir_; }
    // A libpq connection string without password: "host=127.0.0.1 port=N dbname=D user=U".
    std::string address(const std::string& user = kAdmin,
                        const std::string& database = "postgres") const;
    // A password file (PGPASSFILE) that holds both logins' passwords.
    std::filesystem::path passFile() const { return dir_ / "pgpass"; }

    // Runs SQL, as the administrator unless told; the rows of its last statement, each a
    // list of fields (NULL as ""). Throws with the server's message when it fails.
    struct Login {
        std::string user;
        std::string password;
    };
    std::vector<std::vector<std::string>> query(const std::string& sql,
                                                const std::string& database = "postgres") const;
    std::vector<std::vector<std::string>> query(const std::string& sql, const std::string& database,
                                                const Login& login) const;

  private:
    std::vector<std::string> asServerUser(std::vector<std::string> argv) const;

    std::filesystem::path dir_;
    std::filesystem::path data_;
    int port_ = 0;
    std::vector<std::string> serverOptions_;
    std::unique_ptr<ChildProcess> server_;
    std::vector<int> frozen_;
};

}  // namespace qel::test

#endif
