// The remote web server's records that cross into the analysis modules: the request of one
// connection with its five operations, a logged-on user's session and the server's settings.
// A module receives a RemoteRequest* through its function 25 and reads these fields directly,
// so host and modules are built from this one header. Native layouts: pointers are 8 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// One script variable: a form pair or a value a command set.
struct ScriptVariable {
  char Name[100];
  char Value[200];
};

// One logged-on user.
struct RemoteSession {
  char Name[100];       // the user name as typed at log-on (without domain)
  uint32_t Id;          // unique among the open sessions, never 0
  uint32_t LastAccess;  // tick count of the log-on or of the last "%checkuser%"
  int32_t Admin;        // 1: the server's administrator
};

// The server's settings ([Defaults] of quorvane.ini) and folders; one process-wide record.
struct RemoteServerSettings {
  char ProgramFolder[200];  // ends with '/'
  char WebEnable[10];
  char WebAddress[100];
  char WebAdmin[100];
  uint32_t WebUserTimeout;  // minutes
  int32_t WebNoDays;
  int32_t WebNoReports;
  int32_t WebLogging;
  int32_t WebAllowReport;
  char Unused[2];
  char SettingsFile[260];
  char WebRootFolder[260];  // ProgramFolder + "wwwroot"
  char UsersFolder[260];    // ProgramFolder + "Reports/Remote Reports/users"
};

// Status values of a request.
namespace RemoteStatus {
constexpr uint16_t kNotParsed = 0;
constexpr uint16_t kPage = 200;
constexpr uint16_t kRedirect = 301;
constexpr uint16_t kReportRedirect = 11301;
constexpr uint16_t kNotFound = 404;
}  // namespace RemoteStatus

// Sizes of the texts that GetFormField and GetVariable copy out (with the terminating zero).
constexpr size_t kRemoteValueSize = 200;

// One request. The host builds it; modules use the five operations and the fields below.
class RemoteRequest {
 public:
  // The value of form pair `name` (at most 199 characters, '+' read as a blank); "" when absent.
  virtual void GetFormField(const char* name, char* out) = 0;
  // The decimal value of the first variable `name`; 0 when there is none.
  virtual void GetVariableInt(const char* name, int32_t* out) = 0;
  // The value of the first variable `name` (at most 199 characters); "" when there is none.
  virtual void GetVariable(const char* name, char* out) = 0;
  virtual void SetVariableInt(const char* name, uint32_t value) = 0;
  // Replaces the first variable `name` or appends one.
  virtual void SetVariable(const char* name, const char* value) = 0;

  int Socket = -1;
  char RequestText[2048] = {};
  uint32_t Reserved1 = 0;
  uint16_t Status = 0;
  const char* FormData = "";  // the query text, then a posted form's body
  char Host[100] = {};
  char LocalPath[200] = {};
  char Item[100] = {};
  char UserName[100] = {};
  uint32_t SessionId = 0;
  uint32_t ModuleId = 0;
  int32_t Results = 0;
  uint32_t Reserved2 = 0;
  int32_t LoopStart = 0;
  int32_t LoopCount = 0;
  char ErrorMessage[300] = {};
  void* Variables = nullptr;            // the host's list; modules use the operations
  RemoteSession* Session = nullptr;     // the session the query's "User=" names, or null
  RemoteServerSettings* Settings = nullptr;

 protected:
  RemoteRequest() = default;
  ~RemoteRequest() = default;
};
