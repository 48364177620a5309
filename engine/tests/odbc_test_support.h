// ODBC data sources for tests: an odbcinst.ini and odbc.ini of the test's own (ODBCSYSINI and
// ODBCINI point at them) naming the SQLite driver, and a PostgreSQL server started on loopback
// in a temporary folder where the machine has one.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <glob.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "loopback_server.h"

extern char** environ;

namespace odbctest {

inline std::string FirstMatch(const char* pattern) {
  glob_t g{};
  std::string found;
  if (glob(pattern, 0, nullptr, &g) == 0 && g.gl_pathc > 0) found = g.gl_pathv[g.gl_pathc - 1];
  globfree(&g);
  return found;
}

// The SQLite ODBC driver's shared object, or "" when none is installed.
inline std::string SqliteDriver() { return FirstMatch("/usr/lib/*/odbc/libsqlite3odbc.so"); }

// The folder of the process's ini files. The driver manager keeps the files' paths for the
// life of the process, so every test of a process uses the same ones.
inline const std::string& IniFolder() {
  static const std::string folder = [] {
    char name[] = "/tmp/qvodbcXXXXXX";
    std::string made = mkdtemp(name) ? name : "/tmp";
    static struct Remove {
      std::string path;
      ~Remove() {
        std::error_code ignored;
        if (path != "/tmp") std::filesystem::remove_all(path, ignored);
      }
    } remove{made};
    return made;
  }();
  return folder;
}

using qvtest::FreePort;

// The port of the process's PostgreSQL data source "QvShared" (chosen once).
inline int SharedPort() {
  static const int port = FreePort();
  return port;
}

// A SQLite database of the process's ini folder, deleted so that the caller starts it afresh.
inline std::string FreshDatabase(const std::string& source) {
  const std::string path = IniFolder() + "/" + source + ".db";
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return path;
}

// Points the driver manager at the process's ini files, written once: the driver manager keeps
// what it read of them for the life of the process. SQLite sources "QvTrend", "QvLog",
// "QvOwners" and "QvWebLog" (their databases FreshDatabase(name)) and PostgreSQL source
// "QvShared" on 127.0.0.1 at SharedPort().
inline void WriteIni() {
  static const bool written = [] {
    const std::string& folder = IniFolder();
    // Drivers stay loaded, so that the leak checker can tell their own process-long data apart.
    std::ofstream(folder + "/odbcinst.ini") << "[SQLite3]\nDriver=" << SqliteDriver()
                                            << "\nDontDLClose=1\n\n[PostgreSQL]\nDriver="
                                            << FirstMatch("/usr/lib/*/odbc/psqlodbcw.so") << "\nDontDLClose=1\n";
    std::ofstream ini(folder + "/odbc.ini");
    for (const char* name : {"QvTrend", "QvLog", "QvOwners", "QvWebLog"}) {
      ini << "[" << name << "]\nDriver=SQLite3\nDatabase=" << folder << "/" << name << ".db\n\n";
    }
    ini << "[QvShared]\nDriver=PostgreSQL\nServername=127.0.0.1\nPort=" << SharedPort()
        << "\nDatabase=postgres\nUsername=qv\n";
    setenv("ODBCSYSINI", folder.c_str(), 1);
    setenv("ODBCINI", (folder + "/odbc.ini").c_str(), 1);
    return true;
  }();
  (void)written;
}

// Runs a program with its arguments (no shell); its exit status, -1 when it cannot start.
inline int RunProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The servers' chatter stays out of the test's output.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A PostgreSQL server of the test's own on 127.0.0.1 at SharedPort(), in a folder of its own (owned by
// "nobody" when the test runs as root, since the server refuses to run as root).
class PostgresServer {
 public:
  PostgresServer() {
    bin_ = FirstMatch("/usr/lib/postgresql/*/bin");
    if (bin_.empty() || FirstMatch("/usr/lib/*/odbc/psqlodbcw.so").empty()) {
      why_ = "PostgreSQL or its ODBC driver is not installed";
      return;
    }
    char folder[] = "/tmp/qvpgXXXXXX";
    if (!mkdtemp(folder)) {
      why_ = "no temporary folder";
      return;
    }
    folder_ = folder;
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (!nobody || chown(folder, nobody->pw_uid, nobody->pw_gid) != 0) {
        why_ = "cannot hand the folder to nobody";
        return;
      }
      prefix_ = {"/usr/sbin/runuser", "-u", "nobody", "--"};
    }
    port_ = SharedPort();
    if (as({bin_ + "/initdb", "-D", folder_ + "/data", "-A", "trust", "-U", "qv", "--no-sync"}) != 0) {
      why_ = "initdb failed";
      return;
    }
    const std::string options = "-p " + std::to_string(port_) + " -k " + folder_ + " -c listen_addresses=127.0.0.1 -c fsync=off";
    if (as({bin_ + "/pg_ctl", "-D", folder_ + "/data", "-o", options, "-l", folder_ + "/log", "-w", "-t", "60", "start"}) != 0) {
      why_ = "the server did not start";
      return;
    }
    started_ = true;
  }
  ~PostgresServer() {
    if (started_) as({bin_ + "/pg_ctl", "-D", folder_ + "/data", "-m", "immediate", "-w", "stop"});
    if (!folder_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
    }
  }
  // Empty when the server runs.
  const std::string& why() const { return why_; }
 private:
  // Runs the server's programs as the user that owns its folder.
  int as(std::vector<std::string> args) const {
    std::vector<std::string> all = prefix_;
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(all);
  }
  std::vector<std::string> prefix_;
  std::string bin_, folder_, why_;
  int port_ = 0;
  bool started_ = false;
};

}  // namespace odbctest

namespace odbctest {

// Runs statements on a data source straight through the driver manager (for test programs
// that do not link the engine); false when one fails.
inline bool RunSqlDirect(const std::string& dsn, const std::vector<std::string>& statements) {
  using H = void*;
  // Both stay mapped, as in the engine: the driver's process-long data stays theirs.
  (void)dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  void* lib = dlopen("libodbc.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!lib) return false;
  auto alloc = reinterpret_cast<short (*)(short, H, H*)>(dlsym(lib, "SQLAllocHandle"));
  auto attr = reinterpret_cast<short (*)(H, int, H, int)>(dlsym(lib, "SQLSetEnvAttr"));
  auto connect = reinterpret_cast<short (*)(H, H, unsigned char*, short, unsigned char*, short, short*,
                                            unsigned short)>(dlsym(lib, "SQLDriverConnect"));
  auto exec = reinterpret_cast<short (*)(H, unsigned char*, int)>(dlsym(lib, "SQLExecDirect"));
  auto disconnect = reinterpret_cast<short (*)(H)>(dlsym(lib, "SQLDisconnect"));
  auto release = reinterpret_cast<short (*)(short, H)>(dlsym(lib, "SQLFreeHandle"));
  bool ok = alloc && attr && connect && exec && disconnect && release;
  H env = nullptr, dbc = nullptr;
  ok = ok && (alloc(1, nullptr, &env) & ~1) == 0 && (attr(env, 200, reinterpret_cast<H>(3), 0) & ~1) == 0 &&
       (alloc(2, env, &dbc) & ~1) == 0;
  std::string text = "DSN=" + dsn;
  const bool connected =
      ok && (connect(dbc, nullptr, reinterpret_cast<unsigned char*>(text.data()), -3, nullptr, 0, nullptr, 0) & ~1) == 0;
  ok = connected;
  for (size_t i = 0; ok && i < statements.size(); ++i) {
    H stmt = nullptr;
    std::string sql = statements[i];
    ok = (alloc(3, dbc, &stmt) & ~1) == 0 && (exec(stmt, reinterpret_cast<unsigned char*>(sql.data()), -3) & ~1) == 0;
    if (stmt) release(3, stmt);
  }
  if (connected) disconnect(dbc);
  if (dbc) release(2, dbc);
  if (env) release(1, env);
  dlclose(lib);
  return ok;
}

}  // namespace odbctest
