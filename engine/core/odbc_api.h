// The engine's binding to the ODBC driver manager (unixODBC's libodbc, loaded by name at the
// first use), the error report every ODBC user shares, and a small statement helper. Only the
// ODBC areas include this header: the driver manager's headers stay out of the rest.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "odbc_lifetime.h"
#include "qvwin.h"
#ifndef ALREADY_HAVE_WINDOWS_TYPE
#define ALREADY_HAVE_WINDOWS_TYPE 1
#endif
#ifndef SQL_API
#define SQL_API
#endif
// The driver manager's headers leave these to windows.h when told the platform types exist.
typedef signed char SCHAR;
typedef SCHAR SQLSCHAR;
typedef int SDWORD;
typedef unsigned int UDWORD;
typedef short SWORD;
typedef unsigned short UWORD;
typedef long SLONG;
typedef short SSHORT;
typedef double SDOUBLE;
typedef double LDOUBLE;
typedef float SFLOAT;
typedef void* PTR;
typedef signed short RETCODE;
typedef void* SQLHWND;
#include <sql.h>
#include <sqlext.h>

// The entry points the engine binds: every one must be there, or the library is refused.
struct OdbcApi {
  void* library = nullptr;
  decltype(&::SQLAllocEnv) AllocEnv = nullptr;
  decltype(&::SQLAllocConnect) AllocConnect = nullptr;
  decltype(&::SQLDriverConnect) DriverConnect = nullptr;
  decltype(&::SQLDisconnect) Disconnect = nullptr;
  decltype(&::SQLFreeConnect) FreeConnect = nullptr;
  decltype(&::SQLFreeEnv) FreeEnv = nullptr;
  decltype(&::SQLError) Error = nullptr;
  decltype(&::SQLAllocStmt) AllocStmt = nullptr;
  decltype(&::SQLFreeStmt) FreeStmt = nullptr;
  decltype(&::SQLSetStmtOption) SetStmtOption = nullptr;
  decltype(&::SQLSetCursorName) SetCursorName = nullptr;
  decltype(&::SQLExecDirect) ExecDirect = nullptr;
  decltype(&::SQLBindCol) BindCol = nullptr;
  decltype(&::SQLExtendedFetch) ExtendedFetch = nullptr;
  decltype(&::SQLTransact) Transact = nullptr;
  decltype(&::SQLTables) Tables = nullptr;
  decltype(&::SQLColumns) Columns = nullptr;
  decltype(&::SQLGetTypeInfo) GetTypeInfo = nullptr;
  decltype(&::SQLPrepare) Prepare = nullptr;
  decltype(&::SQLExecute) Execute = nullptr;
  decltype(&::SQLBindParameter) BindParameter = nullptr;
  decltype(&::SQLParamData) ParamData = nullptr;
  decltype(&::SQLPutData) PutData = nullptr;
  decltype(&::SQLBindParameter) BindParameter2 = nullptr;
  decltype(&::SQLSetConnectOption) SetConnectOption = nullptr;
  decltype(&::SQLFetch) Fetch = nullptr;
  // Beyond the classic set: the identifier quote and column values read one by one.
  decltype(&::SQLGetInfo) GetInfo = nullptr;
  decltype(&::SQLGetData) GetData = nullptr;
  // The data sources the driver manager knows (the web-log module's chooser lists them).
  decltype(&::SQLDataSources) DataSources = nullptr;
  // Ends a statement another thread is running (a stop of the program).
  decltype(&::SQLCancel) Cancel = nullptr;
};

// A loaded driver manager with an environment of its own. Freed with the environment first.
struct QV_EXPORT OdbcLibrary {
  OdbcApi api;
  SQLHENV env = SQL_NULL_HENV;
  ~OdbcLibrary();
};

// Loads the driver manager and allocates an environment; null (nothing left loaded) when the
// library is missing, lacks an entry point, or the environment cannot be made.
QV_EXPORT std::unique_ptr<OdbcLibrary> LoadOdbcLibrary();
// The engine's shared binding (log sources and the trend store), loaded at the first use;
// null when it cannot be loaded. UnloadODBCLibrary releases it.
OdbcLibrary* EngineOdbc();
// Tests: the file name the driver manager is loaded from (empty: the standard one).
void SetOdbcLibraryName(const std::string& name);

// Results 0 and 1 are success.
inline bool OdbcOk(SQLRETURN r) { return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO; }

// The SQL state and message of the last failure on the handles (state empty when none).
struct OdbcDiagnostic {
  std::string state;
  SQLINTEGER native = 0;
  std::string message;
};
QV_EXPORT OdbcDiagnostic OdbcLastError(const OdbcLibrary& lib, SQLHDBC dbc, SQLHSTMT stmt);
// Shows `text` under `caption` through the engine's error routine (never a box that waits).
void ShowOdbcMessage(const char* caption, const std::string& text);
// For a failure (-1) shows "ODBC Error": "name: state - message" (the message alone without a
// name); the result unchanged.
SQLRETURN ReportODBCError(const OdbcLibrary& lib, SQLRETURN result, const char* name, SQLHDBC dbc, SQLHSTMT stmt);
// Cancels every statement OdbcStatement is executing at the moment, from any thread: each
// then fails, and its Report shows nothing. For a stop of the program, which may come while the
// thread that would see it waits for the data source.
QV_EXPORT void CancelRunningOdbcStatements();
// Whether OdbcStatement::Report met a statement cancelled so on this thread since the last call.
bool TakeOdbcCancel();
// How many cancelled statements (and commits) this thread met so far: a caller compares it
// before and after a whole piece of work, whose failures then read as the stop.
uint64_t OdbcCancelsSeen();

// Statements executed through OdbcStatement in this process (for tests of batching).
uint64_t OdbcStatementRuns();
// The driver's message of the failure ReportODBCError showed last on this thread, forgotten by
// the call ("" when none was shown since the last call): for callers that name the reason again
// in a message of their own.
std::string TakeReportedOdbcMessage();

// Seconds a connection may take to be made: [Defaults] ODBCLoginTimeout of the module settings
// file, the default when missing or not above 0.
inline constexpr int kDefaultOdbcLoginTimeout = 15;
int OdbcLoginTimeoutSeconds();

// A connection made on the library's environment with a connection text, no window and no
// prompt, within the login time-out; disconnected and freed when it goes. Failures are reported
// under the function's name.
class OdbcConnection {
 public:
  explicit OdbcConnection(OdbcLibrary* lib) : lib_(lib) {}
  ~OdbcConnection() { Close(); }
  OdbcConnection(const OdbcConnection&) = delete;
  OdbcConnection& operator=(const OdbcConnection&) = delete;
  [[nodiscard]] bool Connect(const std::string& text, bool traceOff = false, const char* allocName = "SQLAllocConnect",
                             const char* connectName = "SQLDriverConnect");
  void Close();
  SQLHDBC handle() const { return dbc_; }
  OdbcLibrary* lib() const { return lib_; }
  // The driver's identifier quote (a blank when it has none: then names go unquoted).
  const std::string& quote() const { return quote_; }
  // The DBMS the data source reports (SQL_DBMS_NAME; empty when it gives none).
  const std::string& dbms() const { return dbms_; }
  // `name` quoted for SQL; false (and nothing) when it is not made of letters, digits, "_",
  // "." and "$" only, so no outside name can change a statement.
  [[nodiscard]] bool Quote(std::string_view name, std::string* out) const;
  // Autocommit on or off; commit or roll back the open transaction.
  [[nodiscard]] bool SetAutocommit(bool on);
  [[nodiscard]] bool Commit();
  void Rollback();

 private:
  OdbcLibrary* lib_;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
  std::string quote_ = "\"";
  std::string dbms_;
};

// One statement with bound parameter values and columns read by SQLGetData.
class OdbcStatement {
 public:
  explicit OdbcStatement(OdbcConnection& connection);
  ~OdbcStatement();
  OdbcStatement(const OdbcStatement&) = delete;
  OdbcStatement& operator=(const OdbcStatement&) = delete;
  bool valid() const { return stmt_ != SQL_NULL_HSTMT; }
  SQLHSTMT handle() const { return stmt_; }
  // Parameters for the next execution, in order: 32-bit values (bit pattern as a signed
  // integer, as the columns hold them) and texts.
  void ClearParams() { params_.clear(); }
  void AddInt(uint32_t value);
  void AddText(std::string_view text);
  [[nodiscard]] SQLRETURN Prepare(const std::string& sql);
  [[nodiscard]] SQLRETURN Execute();
  [[nodiscard]] SQLRETURN ExecDirect(const std::string& sql);
  // The next row: SQL_SUCCESS, SQL_NO_DATA or an error.
  [[nodiscard]] SQLRETURN Fetch();
  void CloseCursor();
  // Column `n` (from 1) of the current row; `*isNull` when given tells a NULL apart.
  [[nodiscard]] bool GetInt(int n, uint32_t* value, bool* isNull = nullptr);
  [[nodiscard]] bool GetText(int n, std::string* value, bool* isNull = nullptr);
  // Shows the statement's failure under `name`; `result` unchanged.
  SQLRETURN Report(SQLRETURN result, const char* name) const;
  OdbcDiagnostic LastError() const;

 private:
  struct Param {
    int32_t number = 0;
    std::string text;
    SQLLEN indicator = 0;
    bool isText = false;
  };
  [[nodiscard]] SQLRETURN BindParams();
  OdbcConnection& connection_;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  std::vector<Param> params_;
  bool cancelled_ = false;  // the last execution was cancelled by CancelRunningOdbcStatements
};
