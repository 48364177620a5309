// The driver manager bound by name at run time: a missing or incomplete library is a normal
// outcome (the ODBC features then report it), never a start-up failure of the engine.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>
#include <string>
#include <utility>

#include "engine_state.h"
#include "hitcore/engine.h"
#include "hitcore/settings.h"
#include "odbc_api.h"
#include "odbc_state.h"
#include "qvwin/stop_request.h"

namespace {

// unixODBC's driver manager stands for the classic ODBC library name.
constexpr const char* kDriverManager = "libodbc.so.2";
constexpr const char* kInstallerLibrary = "libodbcinst.so.2";

template <typename F>
bool Bind(void* library, const char* name, F* slot) {
  void* p = dlsym(library, name);
  *slot = reinterpret_cast<F>(p);
  return p != nullptr;
}

bool BindAll(OdbcApi& a) {
  void* l = a.library;
  bool ok = true;
  ok &= Bind(l, "SQLAllocEnv", &a.AllocEnv);
  ok &= Bind(l, "SQLAllocConnect", &a.AllocConnect);
  ok &= Bind(l, "SQLDriverConnect", &a.DriverConnect);
  ok &= Bind(l, "SQLDisconnect", &a.Disconnect);
  ok &= Bind(l, "SQLFreeConnect", &a.FreeConnect);
  ok &= Bind(l, "SQLFreeEnv", &a.FreeEnv);
  ok &= Bind(l, "SQLError", &a.Error);
  ok &= Bind(l, "SQLAllocStmt", &a.AllocStmt);
  ok &= Bind(l, "SQLFreeStmt", &a.FreeStmt);
  ok &= Bind(l, "SQLSetStmtOption", &a.SetStmtOption);
  ok &= Bind(l, "SQLSetCursorName", &a.SetCursorName);
  ok &= Bind(l, "SQLExecDirect", &a.ExecDirect);
  ok &= Bind(l, "SQLBindCol", &a.BindCol);
  ok &= Bind(l, "SQLExtendedFetch", &a.ExtendedFetch);
  ok &= Bind(l, "SQLTransact", &a.Transact);
  ok &= Bind(l, "SQLTables", &a.Tables);
  ok &= Bind(l, "SQLColumns", &a.Columns);
  ok &= Bind(l, "SQLGetTypeInfo", &a.GetTypeInfo);
  ok &= Bind(l, "SQLPrepare", &a.Prepare);
  ok &= Bind(l, "SQLExecute", &a.Execute);
  ok &= Bind(l, "SQLBindParameter", &a.BindParameter);
  ok &= Bind(l, "SQLParamData", &a.ParamData);
  ok &= Bind(l, "SQLPutData", &a.PutData);
  ok &= Bind(l, "SQLBindParameter", &a.BindParameter2);
  ok &= Bind(l, "SQLSetConnectOption", &a.SetConnectOption);
  ok &= Bind(l, "SQLFetch", &a.Fetch);
  ok &= Bind(l, "SQLGetInfo", &a.GetInfo);
  ok &= Bind(l, "SQLGetData", &a.GetData);
  ok &= Bind(l, "SQLDataSources", &a.DataSources);
  ok &= Bind(l, "SQLCancel", &a.Cancel);
  return ok;
}

}  // namespace

OdbcLibrary::~OdbcLibrary() {
  if (env != SQL_NULL_HENV && api.FreeEnv) api.FreeEnv(env);
  // The driver manager stays mapped (it keeps process-long data of its own).
  if (api.library) dlclose(api.library);
}

OdbcEngineState::~OdbcEngineState() = default;

TabulonState::~TabulonState() {
  for (auto& s : statement) s.reset();
  connection.reset();
  lib.reset();
}

OdbcEngineState& OdbcState() {
  auto& state = hitcore::Engine().Odbc;
  if (!state) state = std::make_shared<OdbcEngineState>();
  return *state;
}

void SetOdbcLibraryName(const std::string& name) {
  OdbcEngineState& s = OdbcState();
  s.libraryName = name;
  s.library.reset();
  s.loadFailed = false;
}

std::unique_ptr<OdbcLibrary> LoadOdbcLibrary() {
  const std::string& name = OdbcState().libraryName;
  auto lib = std::make_unique<OdbcLibrary>();
  // Drivers load the installer library on every connection to read their data source's
  // settings; kept mapped, its settings cache lives once instead of once per connection.
  if (name.empty()) (void)dlopen(kInstallerLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  lib->api.library = dlopen(name.empty() ? kDriverManager : name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!lib->api.library || !BindAll(lib->api)) return nullptr;
  if (!OdbcOk(lib->api.AllocEnv(&lib->env))) {
    lib->env = SQL_NULL_HENV;
    return nullptr;
  }
  return lib;
}

OdbcLibrary* EngineOdbc() {
  OdbcEngineState& s = OdbcState();
  if (!s.library && !s.loadFailed) {
    s.library = LoadOdbcLibrary();
    // A missing library stays missing for this run; tests reset the engine to load again.
    s.loadFailed = !s.library;
  }
  return s.library.get();
}

void UnloadODBCLibrary() {
  if (!hitcore::Engine().Odbc) return;
  OdbcEngineState& s = OdbcState();
  s.held.reset();
  s.library.reset();
  s.loadFailed = false;
}

OdbcDiagnostic OdbcLastError(const OdbcLibrary& lib, SQLHDBC dbc, SQLHSTMT stmt) {
  OdbcDiagnostic d;
  SQLCHAR state[6] = {};
  SQLCHAR message[512] = {};
  SQLSMALLINT length = 0;
  SQLRETURN r = lib.api.Error(lib.env, dbc, stmt, state, &d.native, message, sizeof message - 1, &length);
  if (OdbcOk(r)) {
    d.state.assign(reinterpret_cast<char*>(state), strnlen(reinterpret_cast<char*>(state), 5));
    d.message.assign(reinterpret_cast<char*>(message), strnlen(reinterpret_cast<char*>(message), 511));
  }
  return d;
}

void ShowOdbcMessage(const char* caption, const std::string& text) {
  if (glpfnDisplayReportError) {
    glpfnDisplayReportError(nullptr, caption, text.c_str(), 0, 0, 0);
    return;
  }
  MessageBoxA(nullptr, text.c_str(), caption, MB_OK);
}

namespace {
thread_local std::string t_lastReported;
thread_local bool t_cancelled = false;
thread_local uint64_t t_cancelsSeen = 0;

void NoteCancel() {
  t_cancelled = true;
  ++t_cancelsSeen;
}

// Set by the first cancel: a driver may deliver a cancel after the statement it was meant for
// has ended, to whatever the connection runs next, which then fails as cancelled.
std::atomic<bool> g_cancelRequested{false};

bool IsCancelState(const std::string& state) {
  return g_cancelRequested && (state == "HY008" || state == "57014");  // PostgreSQL's query_canceled
}

void ShowOdbcDiagnostic(const OdbcDiagnostic& d, const char* name) {
  t_lastReported = d.message.empty() ? d.state : d.message;
  // The box's text holds 400 characters with the name and state: the message is cut there.
  std::string text = name && *name ? std::string(name) + ": " + d.state + " - " + d.message : d.message;
  if (text.size() > 400) text.resize(400);
  ShowOdbcMessage("ODBC Error", text);
}
}  // namespace

std::string TakeReportedOdbcMessage() { return std::exchange(t_lastReported, std::string()); }

bool TakeOdbcCancel() { return std::exchange(t_cancelled, false); }

uint64_t OdbcCancelsSeen() { return t_cancelsSeen; }

SQLRETURN ReportODBCError(const OdbcLibrary& lib, SQLRETURN result, const char* name, SQLHDBC dbc, SQLHSTMT stmt) {
  if (result != SQL_ERROR) return result;
  ShowOdbcDiagnostic(OdbcLastError(lib, dbc, stmt), name);
  return result;
}

// ---- Connection ----

int OdbcLoginTimeoutSeconds() {
  const int seconds = GetModuleProfileInt("Defaults", "ODBCLoginTimeout", kDefaultOdbcLoginTimeout);
  return seconds > 0 ? seconds : kDefaultOdbcLoginTimeout;
}

bool OdbcConnection::Connect(const std::string& text, bool traceOff, const char* allocName, const char* connectName) {
  Close();
  const OdbcApi& a = lib_->api;
  SQLRETURN r = a.AllocConnect(lib_->env, &dbc_);
  if (!OdbcOk(r)) {
    dbc_ = SQL_NULL_HDBC;
    ShowOdbcMessage("ODBC Error", std::string(allocName));
    return false;
  }
  if (traceOff) (void)a.SetConnectOption(dbc_, SQL_OPT_TRACE, SQL_OPT_TRACE_OFF);
  // A server that takes the connection but never answers would otherwise hold the run (and
  // every stop request behind it) for as long as the network keeps the socket.
  (void)a.SetConnectOption(dbc_, SQL_LOGIN_TIMEOUT, static_cast<SQLULEN>(OdbcLoginTimeoutSeconds()));
  SQLCHAR out[300];
  SQLSMALLINT outLength = 0;
  // A data source named as in odbc.ini stands for its connection text.
  std::string in = text.find('=') == std::string::npos ? "DSN=" + text : text;
  r = a.DriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, out, sizeof out - 1, &outLength,
                      SQL_DRIVER_NOPROMPT);
  if (!OdbcOk(r)) {
    ReportODBCError(*lib_, SQL_ERROR, connectName, dbc_, SQL_NULL_HSTMT);
    a.FreeConnect(dbc_);
    dbc_ = SQL_NULL_HDBC;
    return false;
  }
  connected_ = true;
  char quote[8] = {};
  SQLSMALLINT quoteLength = 0;
  if (OdbcOk(a.GetInfo(dbc_, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &quoteLength))) {
    quote_.assign(quote, strnlen(quote, sizeof quote - 1));
  }
  char dbms[64] = {};
  SQLSMALLINT dbmsLength = 0;
  dbms_.clear();
  if (OdbcOk(a.GetInfo(dbc_, SQL_DBMS_NAME, dbms, sizeof dbms, &dbmsLength))) dbms_.assign(dbms, strnlen(dbms, sizeof dbms - 1));
  return true;
}

void OdbcConnection::Close() {
  if (dbc_ == SQL_NULL_HDBC) return;
  const OdbcApi& a = lib_->api;
  if (connected_) {
    // Whatever was left open is not kept: a day is stored whole or not at all.
    (void)a.Transact(SQL_NULL_HENV, dbc_, SQL_ROLLBACK);
    (void)a.Disconnect(dbc_);
  }
  a.FreeConnect(dbc_);
  dbc_ = SQL_NULL_HDBC;
  connected_ = false;
}

bool OdbcConnection::Quote(std::string_view name, std::string* out) const {
  if (name.empty()) return false;
  for (char c : name) {
    const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '.' || c == '$';
    if (!fits) return false;
  }
  const std::string q = quote_ == " " ? std::string() : quote_;
  *out = q + std::string(name) + q;
  return true;
}

bool OdbcConnection::SetAutocommit(bool on) {
  return OdbcOk(lib_->api.SetConnectOption(dbc_, SQL_AUTOCOMMIT, on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF));
}

bool OdbcConnection::Commit() {
  if (OdbcOk(lib_->api.Transact(SQL_NULL_HENV, dbc_, SQL_COMMIT))) return true;
  if (IsCancelState(OdbcLastError(*lib_, dbc_, SQL_NULL_HSTMT).state)) NoteCancel();
  return false;
}

void OdbcConnection::Rollback() { (void)lib_->api.Transact(SQL_NULL_HENV, dbc_, SQL_ROLLBACK); }

// ---- Statement ----

OdbcStatement::OdbcStatement(OdbcConnection& connection) : connection_(connection) {
  if (!OdbcOk(connection.lib()->api.AllocStmt(connection.handle(), &stmt_))) stmt_ = SQL_NULL_HSTMT;
}

OdbcStatement::~OdbcStatement() {
  if (stmt_ != SQL_NULL_HSTMT) connection_.lib()->api.FreeStmt(stmt_, SQL_DROP);
}

void OdbcStatement::AddInt(uint32_t value) {
  Param& p = params_.emplace_back();
  p.number = static_cast<int32_t>(value);
}

void OdbcStatement::AddText(std::string_view text) {
  Param& p = params_.emplace_back();
  p.text.assign(text);
  p.isText = true;
}

SQLRETURN OdbcStatement::BindParams() {
  const OdbcApi& a = connection_.lib()->api;
  if (params_.size() > 0xFFFF) return SQL_ERROR;
  // The last first: drivers grow their parameter list to the highest number bound, so a
  // statement of many rows has it made once rather than once per parameter.
  for (size_t i = params_.size(); i-- > 0;) {
    Param& p = params_[i];
    const auto n = static_cast<SQLUSMALLINT>(i + 1);
    SQLRETURN r;
    if (p.isText) {
      p.indicator = static_cast<SQLLEN>(p.text.size());
      const SQLULEN column = p.text.empty() ? 1 : p.text.size();
      r = a.BindParameter(stmt_, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, column, 0, p.text.data(),
                          static_cast<SQLLEN>(p.text.size() + 1), &p.indicator);
    } else {
      p.indicator = 0;
      r = a.BindParameter(stmt_, n, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &p.number, 0, &p.indicator);
    }
    if (!OdbcOk(r)) return r;
  }
  return SQL_SUCCESS;
}

SQLRETURN OdbcStatement::Prepare(const std::string& sql) {
  if (!valid()) return SQL_ERROR;
  cancelled_ = false;  // a failure of this statement is its own, whatever ended the last one
  std::string text = sql;
  return connection_.lib()->api.Prepare(stmt_, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
}

namespace {
std::atomic<uint64_t> g_statementRuns{0};

// The statements being executed, for a cancel from another thread. A statement leaves the list
// before it can be freed, and the cancel holds the lock while it calls the driver.
std::mutex g_runningLock;
struct RunningEntry {
  const OdbcApi* api;
  SQLHSTMT stmt;
  bool* cancelled;  // set under the lock; read by the statement's thread after it left the list
};
std::vector<RunningEntry> g_running;

class Running {
 public:
  Running(const OdbcApi* api, SQLHSTMT stmt, bool* cancelled) : stmt_(stmt) {
    *cancelled = false;
    std::lock_guard g(g_runningLock);
    g_running.push_back({api, stmt, cancelled});
  }
  ~Running() {
    std::lock_guard g(g_runningLock);
    auto at = std::find_if(g_running.begin(), g_running.end(), [this](const RunningEntry& e) { return e.stmt == stmt_; });
    if (at != g_running.end()) g_running.erase(at);
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  SQLHSTMT stmt_;
};

// A stop of the program cancels what the data sources are doing for this library's callers.
struct StopRegistration {
  StopRegistration() { qvp::AddStopHandler(&CancelRunningOdbcStatements); }
  ~StopRegistration() { qvp::RemoveStopHandler(&CancelRunningOdbcStatements); }
} g_stopRegistration;
}  // namespace

uint64_t OdbcStatementRuns() { return g_statementRuns.load(); }

void CancelRunningOdbcStatements() {
  g_cancelRequested = true;
  std::lock_guard g(g_runningLock);
  for (const RunningEntry& e : g_running) {
    if (OdbcOk(e.api->Cancel(e.stmt))) *e.cancelled = true;
  }
}

SQLRETURN OdbcStatement::Execute() {
  if (!valid()) return SQL_ERROR;
  CloseCursor();
  SQLRETURN r = BindParams();
  if (!OdbcOk(r)) return r;
  ++g_statementRuns;
  {
    Running running(&connection_.lib()->api, stmt_, &cancelled_);
    r = connection_.lib()->api.Execute(stmt_);
  }
  // A cancel that came as the statement ended may have closed its results: it is stopped all the
  // same, never read as a statement that ran.
  if (cancelled_) return SQL_ERROR;
  return r == SQL_NO_DATA ? SQL_SUCCESS : r;  // a change that touched no row
}

SQLRETURN OdbcStatement::ExecDirect(const std::string& sql) {
  if (!valid()) return SQL_ERROR;
  CloseCursor();
  SQLRETURN r = BindParams();
  if (!OdbcOk(r)) return r;
  std::string text = sql;
  ++g_statementRuns;
  {
    Running running(&connection_.lib()->api, stmt_, &cancelled_);
    r = connection_.lib()->api.ExecDirect(stmt_, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
  }
  if (cancelled_) return SQL_ERROR;  // as for Execute
  return r == SQL_NO_DATA ? SQL_SUCCESS : r;
}

SQLRETURN OdbcStatement::Fetch() { return connection_.lib()->api.Fetch(stmt_); }

void OdbcStatement::CloseCursor() {
  if (valid()) (void)connection_.lib()->api.FreeStmt(stmt_, SQL_CLOSE);
  if (valid()) (void)connection_.lib()->api.FreeStmt(stmt_, SQL_RESET_PARAMS);
}

bool OdbcStatement::GetInt(int n, uint32_t* value, bool* isNull) {
  SQLINTEGER v = 0;
  SQLLEN indicator = 0;
  if (!OdbcOk(connection_.lib()->api.GetData(stmt_, static_cast<SQLUSMALLINT>(n), SQL_C_SLONG, &v, 0, &indicator))) {
    return false;
  }
  const bool null = indicator == SQL_NULL_DATA;
  if (isNull) *isNull = null;
  *value = null ? 0 : static_cast<uint32_t>(v);
  return true;
}

bool OdbcStatement::GetText(int n, std::string* value, bool* isNull) {
  value->clear();
  char chunk[1024];
  for (;;) {
    SQLLEN indicator = 0;
    SQLRETURN r = connection_.lib()->api.GetData(stmt_, static_cast<SQLUSMALLINT>(n), SQL_C_CHAR, chunk, sizeof chunk,
                                                 &indicator);
    if (r == SQL_NO_DATA) return true;
    if (!OdbcOk(r)) return false;
    if (indicator == SQL_NULL_DATA) {
      if (isNull) *isNull = true;
      return true;
    }
    if (isNull) *isNull = false;
    const size_t got = (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof chunk))
                           ? sizeof chunk - 1
                           : static_cast<size_t>(indicator);
    value->append(chunk, got);
    if (r == SQL_SUCCESS) return true;
  }
}

SQLRETURN OdbcStatement::Report(SQLRETURN result, const char* name) const {
  // A statement a stop cancelled is no failure to show: the caller ends as stopped.
  if (result != SQL_ERROR) return result;
  const OdbcDiagnostic d = LastError();
  if (cancelled_ || IsCancelState(d.state)) {
    NoteCancel();
    return result;
  }
  ShowOdbcDiagnostic(d, name);
  return result;
}

OdbcDiagnostic OdbcStatement::LastError() const {
  return OdbcLastError(*connection_.lib(), connection_.handle(), stmt_);
}
