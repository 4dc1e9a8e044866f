// A real SMTP server for a test (tests/e2e/smtp_server.py on 127.0.0.1), started in a scratch directory of its
// own and stopped when the object dies; with a throwaway certificate for TLS. Header only: the end-to-end tests
// and the tests that drive the mail code directly both use it.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef BRIMOX_SOURCE_DIR
#error "BRIMOX_SOURCE_DIR must be defined by the build"
#endif

namespace e2e {

namespace smtp_detail {

inline std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs argv with standard output and error on the null device; true when it ends with status 0.
inline bool run_quietly(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A scratch directory of its own, removed with its contents when the object dies.
class temporary_dir {
public:
    temporary_dir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "brimox-smtp-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~temporary_dir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    temporary_dir(const temporary_dir&) = delete;
    temporary_dir& operator=(const temporary_dir&) = delete;
    const std::string& path() const { return path_; }
private:
    std::string path_;
};

}  // namespace smtp_detail

// A throwaway certificate for 127.0.0.1 and localhost with its key, made once for the test process.
struct test_certificate {
    std::string cert;  // PEM: also the CA file that verifies it
    std::string key;
    bool ok = false;
};
inline const test_certificate& throwaway_certificate() {
    static smtp_detail::temporary_dir dir;
    static const test_certificate made = [] {
        test_certificate c{dir.path() + "/cert.pem", dir.path() + "/key.pem", false};
        c.ok = !dir.path().empty() &&
               smtp_detail::run_quietly({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                         "-subj", "/CN=localhost", "-addext",
                                         "subjectAltName=IP:127.0.0.1,DNS:localhost", "-days", "1", "-keyout",
                                         c.key, "-out", c.cert});
        return c;
    }();
    return made;
}

// The server, started by the constructor with smtp_server.py's options (beyond --port-file and --spool); with
// tls, the throwaway certificate is given to it (--cert, --key). ok() tells whether it listens; error() why not.
class smtp_server {
public:
    explicit smtp_server(const std::vector<std::string>& options = {}, bool tls = false) {
        if (dir_.path().empty()) {
            error_ = "no scratch directory";
            return;
        }
        const std::string port_file = dir_.path() + "/port";
        std::vector<std::string> args = {"/usr/bin/python3", BRIMOX_SOURCE_DIR "/tests/e2e/smtp_server.py",
                                          "--port-file", port_file, "--spool", spool()};
        if (tls) {
            const test_certificate& c = throwaway_certificate();
            if (!c.ok) {
                error_ = "openssl could not make the test certificate";
                return;
            }
            args.insert(args.end(), {"--cert", c.cert, "--key", c.key});
        }
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ < 0) {
            error_ = "fork failed";
            return;
        }
        if (pid_ == 0) {
            std::freopen("/dev/null", "r", stdin);
            std::freopen("/dev/null", "w", stdout);
            // No descriptor of the test's (a pipe to a program under test) is held open by the server.
            ::close_range(3, ~0U, 0);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                error_ = "the SMTP server ended at its start (is python3-aiosmtpd installed?), status " +
                         std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
                return;
            }
            const std::string text = smtp_detail::read_whole(port_file);
            if (!text.empty()) {
                port_ = std::atoi(text.c_str());
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        error_ = "the SMTP server did not listen within 20 seconds";
    }
    ~smtp_server() { stop(); }
    smtp_server(const smtp_server&) = delete;
    smtp_server& operator=(const smtp_server&) = delete;

    bool ok() const { return port_ > 0; }
    const std::string& error() const { return error_; }
    int port() const { return port_; }
    // The CA file that verifies the server's certificate.
    static std::string cafile() { return throwaway_certificate().cert; }
    // A directory the test may use, removed with the server.
    const std::string& dir() const { return dir_.path(); }
    std::string spool() const { return dir_.path() + "/spool"; }

    // The nth message received (from 1), as the server got it; its envelope as JSON; "" when there is none.
    std::string message(int n) const { return smtp_detail::read_whole(spool_name(n, ".eml")); }
    std::string envelope(int n) const { return smtp_detail::read_whole(spool_name(n, ".json")); }
    // The count stats.json holds under name: "connections", "logins", "messages" or "refused_commands".
    long stat(const std::string& name) const {
        const std::string text = smtp_detail::read_whole(spool() + "/stats.json");
        const size_t at = text.find("\"" + name + "\": ");
        return at == std::string::npos ? -1 : std::atol(text.c_str() + at + name.size() + 4);
    }
    long messages() const { return stat("messages"); }
    // Waits (at most the given time) until at least n messages have been recorded.
    bool wait_for_messages(long n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (messages() < n) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // An msmtp configuration that sends to this server (plain SMTP, no login unless user is given); msmtp wants
    // the file readable by its owner alone.
    std::string msmtp_config(const std::string& user = "", const std::string& password = "") const {
        std::ostringstream rc;
        rc << "defaults\nlogfile /dev/null\n\naccount test\nhost 127.0.0.1\nport " << port_
           << "\ntls off\nfrom sender@example.org\n";
        if (!user.empty()) rc << "auth plain\nuser " << user << "\npassword " << password << "\n";
        rc << "\naccount default : test\n";
        return rc.str();
    }

    // Ends the server (SIGTERM) and waits for it.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

private:
    std::string spool_name(int n, const char* extension) const {
        char name[32];
        std::snprintf(name, sizeof name, "/%04d%s", n, extension);
        return spool() + name;
    }

    smtp_detail::temporary_dir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string error_;
};

}  // namespace e2e
