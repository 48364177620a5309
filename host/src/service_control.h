// The service control the program body needs: whether the service "Quorvane40" is installed,
// its state, starting and removing it. Backed by systemd (unit "quorvane40.service") where
// systemd runs, else by a backend that always reports "not installed", so a desktop start in a
// container or CI is never diverted.
#pragma once

#include <memory>
#include <string>

namespace host {

enum class ServiceState { kNotInstalled, kStopped, kRunning, kOther, kQueryFailed };

class ServiceControl {
 public:
  virtual ~ServiceControl() = default;
  virtual ServiceState Query() = 0;
  // Starts the installed service; false when it did not start.
  virtual bool Start() = 0;
  // Removes the service; false when it could not.
  virtual bool Remove() = 0;
  // Installs the service to run `program` with "/service", started at boot; false when it
  // could not (the backend without a service manager never can).
  virtual bool Install(const std::string& program) {
    (void)program;
    return false;
  }
};

constexpr const char* kServiceName = "Quorvane40";
constexpr const char* kServiceUnit = "quorvane40.service";

// The backend for this machine.
std::unique_ptr<ServiceControl> MakeServiceControl();
// Where the unit file goes: $QV_SYSTEMD_UNIT_DIR when set (tests), else /etc/systemd/system.
std::string ServiceUnitFolder();
// The unit file's text for the program path.
std::string ServiceUnitText(const std::string& program);
// A backend that never finds the service.
std::unique_ptr<ServiceControl> MakeNullServiceControl();
// Tests replace the backend MakeServiceControl returns (null restores the machine's).
void SetServiceControlFactory(std::unique_ptr<ServiceControl> (*factory)());

// Runs a program from an argument vector (never a shell); its exit status, or -1 when it did
// not start. Standard output is appended to *output when given.
int RunProgramArgs(const char* const* argv, std::string* output);

}  // namespace host
