// The module's ODBC binding over the engine's loader of the driver manager. Catalog listings
// read the data source's own names; they never put a name into a statement.
#include "odbc_layer.h"

#include <strings.h>

#include <cstring>
#include <memory>

#include "module_resources.h"
#include "odbc_api.h"
#include "qvwin.h"
#include "site_module.h"

namespace site {

namespace {

constexpr int kChooserDialog = 31012, kChooserList = 1132;
constexpr UINT kTextOdbcError = 5730;
constexpr const char* kCaption = "Zovevevuv";
// Catalog names longer than the profile's fields hold are left out rather than cut.
constexpr size_t kNameBuffer = 300;

// lib carries the function table and the environment, so it must outlive dbc. dbc can be allocated
// while connected is still false, during a connection attempt or after a failed one.
struct Binding {
  std::unique_ptr<OdbcLibrary> lib;
  SQLHDBC dbc = SQL_NULL_HDBC;
  bool connected = false;
};

// One binding serves the whole module, created at first use, so there is one connection at a time.
Binding& Odbc() {
  static Binding binding;
  return binding;
}

// Loads the library once and keeps it until CloseODBCConnection drops it. Failure is shown to the
// user here, so callers just return.
bool Load() {
  Binding& b = Odbc();
  if (!b.lib) b.lib = LoadOdbcLibrary();
  if (!b.lib) MessageBoxA(nullptr, "Error loading ODBC library", kCaption, MB_OK | MB_ICONSTOP);
  return b.lib != nullptr;
}

// Shows the driver's message of a failure (-1) under "ODBC Error"; the result unchanged.
SQLRETURN CheckODBCResult(SQLRETURN result, SQLHSTMT stmt) {
  Binding& b = Odbc();
  if (result != SQL_ERROR || !b.lib) return result;
  // A null stmt asks for the connection's error. The state code stands in when the driver gives no
  // message, so the box is not empty.
  OdbcDiagnostic d = OdbcLastError(*b.lib, b.dbc, stmt);
  const std::string text = d.message.empty() ? d.state : d.message;
  MessageBoxA(nullptr, text.c_str(), LangText(kTextOdbcError).c_str(), MB_OK | MB_ICONEXCLAMATION);
  return result;
}

// Connects to `in`; the driver's completed connection text into `completed` when given (the
// text as given when the completed one does not fit).
bool ConnectText(const std::string& in, std::string* completed) {
  // An open connection is closed first, even if the new one then fails. This also unloads the
  // library, which is why Load follows.
  CloseODBCConnection();
  if (!Load()) return false;
  Binding& b = Odbc();
  const OdbcApi& a = b.lib->api;
  if (!OdbcOk(CheckODBCResult(a.AllocConnect(b.lib->env, &b.dbc), SQL_NULL_HSTMT))) {
    // The handle is cleared so that CloseODBCConnection does not free one that was never
    // allocated.
    b.dbc = SQL_NULL_HDBC;
    CloseODBCConnection();
    return false;
  }
  // Text without an equals sign is taken as a data source name: Sales becomes DSN=Sales. The copy
  // is needed because the ODBC call takes a writable buffer.
  std::string text = in.find('=') == std::string::npos ? "DSN=" + in : in;
  SQLCHAR out[kNameBuffer] = {};
  SQLSMALLINT outLength = 0;
  // SQL_DRIVER_NOPROMPT keeps the driver from showing a dialog, so incomplete text fails instead
  // of asking.
  SQLRETURN r = a.DriverConnect(b.dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, out, sizeof out - 1,
                                &outLength, SQL_DRIVER_NOPROMPT);
  if (!OdbcOk(CheckODBCResult(r, SQL_NULL_HSTMT))) {
    CloseODBCConnection();
    return false;
  }
  b.connected = true;
  if (completed) {
    // The driver reports the full length even when it had to cut the text. The 299 bytes offered
    // hold 298 characters and the terminator, so a length of 299 or more means a cut.
    const bool fits = outLength > 0 && static_cast<size_t>(outLength) < sizeof out - 1;
    *completed = fits ? std::string(reinterpret_cast<char*>(out), static_cast<size_t>(outLength)) : text;
  }
  return true;
}

// A statement on the open connection, dropped when it goes.
class Statement {
 public:
  // Without a connection, or when allocation fails, the handle stays null; users test get() before
  // going on.
  Statement() {
    Binding& b = Odbc();
    if (!b.connected) return;
    if (!OdbcOk(CheckODBCResult(b.lib->api.AllocStmt(b.dbc, &stmt_), SQL_NULL_HSTMT))) stmt_ = SQL_NULL_HSTMT;
  }
  ~Statement() {
    // The handle is freed through the loaded library, so the connection must not be closed while a
    // Statement is alive.
    if (stmt_ != SQL_NULL_HSTMT) Odbc().lib->api.FreeStmt(stmt_, SQL_DROP);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  SQLHSTMT get() const { return stmt_; }

 private:
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

// A bound character column's value, or false for NULL and names that did not fit.
bool BoundName(const SQLCHAR* buffer, SQLLEN indicator, std::string* out) {
  // The indicator is negative for NULL, and otherwise the full length before any cut. A 300-byte
  // buffer holds 299 characters, so 299 is accepted and 300 is refused.
  if (indicator < 0 || static_cast<size_t>(indicator) >= kNameBuffer) return false;
  out->assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(indicator));
  return !out->empty();
}

struct ChooserState {
  std::string chosen;
};

INT_PTR CALLBACK ChooseDataSourceDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      // The state belongs to BrowseODBCDataSource and outlives the modal dialog, so keeping its
      // address is enough.
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      for (const std::string& name : ListODBCDataSources())
        SendDlgItemMessageA(dialog, kChooserList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
      SendDlgItemMessageA(dialog, kChooserList, LB_SETCURSEL, 0, 0);
      return TRUE;
    }
    case WM_COMMAND: {
      auto* state = reinterpret_cast<ChooserState*>(GetWindowLongPtrA(dialog, DWLP_USER));
      const int id = LOWORD(wParam);
      const bool chosen = id == IDOK || (id == kChooserList && HIWORD(wParam) == LBN_DBLCLK);
      if (chosen) {
        const LRESULT at = SendDlgItemMessageA(dialog, kChooserList, LB_GETCURSEL, 0, 0);
        char name[kNameBuffer] = "";
        const LRESULT length = at == LB_ERR ? LB_ERR : SendDlgItemMessageA(dialog, kChooserList, LB_GETTEXTLEN, at, 0);
        // With nothing selected, or a name too long for the buffer, the dialog stays open and the
        // click has no effect.
        if (length == LB_ERR || length >= static_cast<LRESULT>(sizeof name)) return TRUE;
        SendDlgItemMessageA(dialog, kChooserList, LB_GETTEXT, at, reinterpret_cast<LPARAM>(name));
        state->chosen = name;
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    }
    case WM_CLOSE:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

// Null or empty text fails without touching a connection that is already open.
int ConnectODBCDataSource(HWND, const char* text) { return text && *text && ConnectText(text, nullptr) ? 1 : 0; }

int BrowseODBCDataSource(HWND owner, char* text, size_t size, bool keepOpen) {
  // The caller's buffer is emptied first, so it holds no old text after a cancel or a failed
  // connection.
  if (size) text[0] = '\0';
  LPVOID tmpl = ModuleDialogTemplate(kChooserDialog);
  ChooserState state;
  if (!tmpl || DialogBoxIndirectParamA(Module().language, static_cast<LPCDLGTEMPLATEA>(tmpl), owner,
                                       &ChooseDataSourceDlg, reinterpret_cast<LPARAM>(&state)) != IDOK) {
    return 0;
  }
  std::string completed;
  if (!ConnectText("DSN=" + state.chosen + ";", &completed)) return 0;
  // A completed text that does not fit with its terminator is replaced by the short form instead
  // of being cut. With a size of 100, 99 characters are kept and 100 are replaced.
  if (completed.size() >= size) completed = "DSN=" + state.chosen + ";";
  CopyText(text, size, completed.c_str());
  if (!keepOpen) CloseODBCConnection();
  return 1;
}

void CloseODBCConnection() {
  Binding& b = Odbc();
  // ODBC requires disconnecting before the handle is freed, and both calls go through the library,
  // so it is released last. A handle that never connected is only freed. Calling this with nothing
  // open does no harm.
  if (b.lib && b.dbc != SQL_NULL_HDBC) {
    if (b.connected) (void)b.lib->api.Disconnect(b.dbc);
    (void)b.lib->api.FreeConnect(b.dbc);
  }
  b.dbc = SQL_NULL_HDBC;
  b.connected = false;
  b.lib.reset();
}

bool ODBCConnected() { return Odbc().connected; }

std::vector<std::string> ListODBCDataSources() {
  std::vector<std::string> names;
  // Remembered so that a listing unloads the library only if it loaded it, and leaves an open
  // connection alone.
  const bool loaded = Odbc().lib != nullptr;
  if (!Load()) return names;
  Binding& b = Odbc();
  SQLCHAR name[SQL_MAX_DSN_LENGTH + 1];
  SQLCHAR description[256];
  SQLSMALLINT nameLength = 0, descriptionLength = 0;
  for (SQLUSMALLINT direction = SQL_FETCH_FIRST;; direction = SQL_FETCH_NEXT) {
    SQLRETURN r = b.lib->api.DataSources(b.lib->env, direction, name, sizeof name, &nameLength, description,
                                         sizeof description, &descriptionLength);
    // The end of the list also arrives as a result that is not OK, so it is not passed to
    // CheckODBCResult, which could show a message.
    if (!OdbcOk(r)) break;
    // A name that would not survive "DSN=name;" is left out.
    std::string n(reinterpret_cast<char*>(name), strnlen(reinterpret_cast<char*>(name), sizeof name - 1));
    if (!n.empty() && n.find_first_of(";{}") == std::string::npos) names.push_back(n);
  }
  if (!loaded && !b.connected) CloseODBCConnection();
  return names;
}

std::vector<std::string> ListODBCTables() {
  std::vector<std::string> names;
  Statement st;
  if (st.get() == SQL_NULL_HSTMT) return names;
  const OdbcApi& a = Odbc().lib->api;
  SQLCHAR type[] = "TABLE";
  // The 5 is the length of TABLE. Only that type is asked for, so views and system tables are not
  // listed.
  if (!OdbcOk(CheckODBCResult(a.Tables(st.get(), nullptr, 0, nullptr, 0, nullptr, 0, type, 5), st.get()))) return names;
  SQLCHAR name[kNameBuffer];
  SQLLEN indicator = 0;
  // Column 3 of the SQLTables result is the table's name. Each Fetch overwrites name and
  // indicator, so both must live as long as the loop.
  if (!OdbcOk(a.BindCol(st.get(), 3, SQL_C_CHAR, name, sizeof name, &indicator))) return names;
  std::string n;
  while (OdbcOk(a.Fetch(st.get()))) {
    if (BoundName(name, indicator, &n)) names.push_back(n);
  }
  return names;
}

std::vector<OdbcColumnInfo> ListODBCColumns(const std::string& table) {
  std::vector<OdbcColumnInfo> columns;
  Statement st;
  if (st.get() == SQL_NULL_HSTMT || table.empty()) return columns;
  const OdbcApi& a = Odbc().lib->api;
  // SQLColumns takes the table name as a search pattern in which an underscore matches one
  // character: A_B also brings the columns of AXB. The loop below therefore compares each row's
  // table name.
  std::string pattern = table;
  SQLRETURN r = a.Columns(st.get(), nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(pattern.data()), SQL_NTS,
                          nullptr, 0);
  if (!OdbcOk(CheckODBCResult(r, st.get()))) return columns;
  SQLCHAR owner[kNameBuffer], name[kNameBuffer];
  SQLLEN ownerIndicator = 0, nameIndicator = 0, typeIndicator = 0;
  SQLINTEGER type = 0;
  // By the ODBC standard, columns 3, 4 and 5 are the table's name, the column's name and its data
  // type, so owner receives a table name here.
  if (!OdbcOk(a.BindCol(st.get(), 3, SQL_C_CHAR, owner, sizeof owner, &ownerIndicator)) ||
      !OdbcOk(a.BindCol(st.get(), 4, SQL_C_CHAR, name, sizeof name, &nameIndicator)) ||
      !OdbcOk(a.BindCol(st.get(), 5, SQL_C_SLONG, &type, 0, &typeIndicator))) {
    return columns;
  }
  std::string ownerName, columnName;
  int32_t number = 0;
  while (OdbcOk(a.Fetch(st.get()))) {
    if (!BoundName(owner, ownerIndicator, &ownerName) || strcasecmp(ownerName.c_str(), table.c_str()) != 0) continue;
    // Counted before the name is checked, so a skipped column still takes its number: if the
    // second of three names is too long, the others are listed as 1 and 3.
    ++number;
    if (!BoundName(name, nameIndicator, &columnName)) continue;
    // A NULL type is stored as 0, because the driver leaves the bound value of an earlier row in
    // place.
    columns.push_back({columnName, number, typeIndicator == SQL_NULL_DATA ? 0 : static_cast<int32_t>(type)});
  }
  return columns;
}

}  // namespace site
