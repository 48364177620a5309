// Access logs named by the configuration of a Linux site's web servers (Apache, nginx).
#pragma once

#include <string>
#include <vector>

namespace site {

// One access log named by a server's configuration.
struct DetectedLog {
  std::string server;  // the virtual host's name, or empty
  std::string path;    // as the configuration names it (after variables and ServerRoot)
  bool operator==(const DetectedLog&) const = default;
};
// Access logs of Apache's configuration under `root` (etc/apache2/apache2.conf with its
// includes, ServerRoot and the variables of etc/apache2/envvars). Found = the file exists.
std::vector<DetectedLog> FindApacheLogs(const std::string& root, bool* found);
// Access logs of nginx's configuration under `root` (etc/nginx/nginx.conf with its includes).
std::vector<DetectedLog> FindNginxLogs(const std::string& root, bool* found);

}  // namespace site
