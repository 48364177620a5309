// Access logs named by the configuration of the web servers a Linux site runs: Apache
// (apache2.conf, its Include and IncludeOptional globs, virtual hosts, ServerRoot and the
// variables of envvars) and nginx (nginx.conf, include globs, server blocks). Only regular
// files are read, each once, includes at most 16 deep.
#include "server_config.h"

#include <glob.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace site {

namespace {

constexpr int kMaxDepth = 16;          // include nesting
constexpr size_t kMaxConfigBytes = 4 << 20;

bool ReadFile(const std::string& path, std::string* text) {
  // A pipe or device named by a configuration would never end: only regular files are read.
  struct stat st{};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string all;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    all.append(buffer, static_cast<size_t>(in.gcount()));
    if (all.size() > kMaxConfigBytes) return false;  // no configuration is that large
  }
  *text = std::move(all);
  return true;
}

// Files matching a pattern (sorted, as both servers read them); the root applies to absolute
// patterns, others are taken in `base`.
std::vector<std::string> Expand(const std::string& root, const std::string& base, const std::string& pattern) {
  std::string full = pattern.empty() || pattern[0] != '/' ? base + "/" + pattern : pattern;
  std::string rooted = root.substr(0, root.size() - 1) + full;
  std::vector<std::string> files;
  glob_t g{};
  if (glob(rooted.c_str(), 0, nullptr, &g) == 0) {
    for (size_t i = 0; i < g.gl_pathc; ++i) files.emplace_back(g.gl_pathv[i]);
  }
  globfree(&g);
  return files;
}

// Words of a directive line: blanks separate, double quotes group (and are dropped), a
// backslash keeps the next character.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
      any = true;
    } else if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

// ---- Apache ----

struct ApacheScan {
  std::string root;        // the detection root, ending in "/"
  std::string serverRoot = "/etc/apache2";
  std::map<std::string, std::string> vars;
  std::vector<DetectedLog> logs;
  std::set<std::string> seenFiles;
  std::string host;        // ServerName of the open virtual host
  std::vector<size_t> hostLogs;  // logs of the open virtual host, named when it closes
  bool inHost = false;
};

std::string Substitute(const ApacheScan& s, std::string text) {
  for (size_t at = text.find("${"); at != std::string::npos; at = text.find("${", at)) {
    size_t end = text.find('}', at);
    if (end == std::string::npos) break;
    auto it = s.vars.find(text.substr(at + 2, end - at - 2));
    std::string value = it == s.vars.end() ? std::string() : it->second;
    text.replace(at, end - at + 1, value);
    at += value.size();
  }
  return text;
}

void ReadEnvvars(ApacheScan& s) {
  std::string text;
  if (!ReadFile(s.root + "etc/apache2/envvars", &text)) return;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> w = Words(line);
    if (w.size() < 2 || w[0] != "export") continue;
    size_t eq = w[1].find('=');
    if (eq == std::string::npos) continue;
    std::string value = w[1].substr(eq + 1);
    // Debian's envvars add "$SUFFIX" for extra instances; the main instance has none.
    for (size_t at; (at = value.find("$SUFFIX")) != std::string::npos;) value.erase(at, 7);
    s.vars[w[1].substr(0, eq)] = value;
  }
}

void ScanApache(ApacheScan& s, const std::string& file, int depth) {
  std::string text;
  if (depth > kMaxDepth || !s.seenFiles.insert(file).second || !ReadFile(file, &text)) return;
  std::istringstream in(text);
  std::string line, pending;
  while (std::getline(in, pending)) {
    if (!pending.empty() && pending.back() == '\r') pending.pop_back();
    if (!pending.empty() && pending.back() == '\\') {  // continued on the next line
      line += pending.substr(0, pending.size() - 1);
      continue;
    }
    line += pending;
    std::vector<std::string> w = Words(Substitute(s, line));
    line.clear();
    if (w.empty() || w[0][0] == '#') continue;
    const std::string& d = w[0];
    if (strncasecmp(d.c_str(), "<VirtualHost", 12) == 0) {
      s.inHost = true;
      s.host.clear();
      s.hostLogs.clear();
    } else if (strcasecmp(d.c_str(), "</VirtualHost>") == 0) {
      for (size_t i : s.hostLogs) s.logs[i].server = s.host;
      s.inHost = false;
    } else if (w.size() < 2) {
      continue;
    } else if (strcasecmp(d.c_str(), "ServerRoot") == 0) {
      s.serverRoot = w[1];
    } else if (strcasecmp(d.c_str(), "Define") == 0) {
      s.vars[w[1]] = w.size() > 2 ? w[2] : "";
    } else if (strcasecmp(d.c_str(), "ServerName") == 0) {
      if (s.inHost) s.host = w[1];
    } else if (strcasecmp(d.c_str(), "Include") == 0 || strcasecmp(d.c_str(), "IncludeOptional") == 0) {
      for (const std::string& f : Expand(s.root, s.serverRoot, w[1])) ScanApache(s, f, depth + 1);
    } else if (strcasecmp(d.c_str(), "CustomLog") == 0 || strcasecmp(d.c_str(), "TransferLog") == 0) {
      const std::string& target = w[1];
      if (target[0] == '|' || strncasecmp(target.c_str(), "syslog", 6) == 0) continue;  // not a file
      std::string path = target[0] == '/' ? target : s.serverRoot + "/" + target;
      if (s.inHost) s.hostLogs.push_back(s.logs.size());
      s.logs.push_back({"", path});
    }
  }
}

// ---- nginx ----

struct NginxScan {
  std::string root;
  std::vector<DetectedLog> logs;
  std::set<std::string> seenFiles;
};

// Tokens of an nginx file: words, ";", "{" and "}"; comments dropped, quotes grouped.
std::vector<std::string> NginxTokens(const std::string& text) {
  std::vector<std::string> tokens;
  std::string word;
  bool any = false;
  auto flush = [&] {
    if (any) tokens.push_back(word);
    word.clear();
    any = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '#') {
      flush();
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '"' || c == '\'') {
      size_t end = text.find(c, i + 1);
      if (end == std::string::npos) end = text.size();
      word += text.substr(i + 1, end - i - 1);
      any = true;
      i = end;
    } else if (c == ';' || c == '{' || c == '}') {
      flush();
      tokens.emplace_back(1, c);
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      flush();
    } else {
      word += c;
      any = true;
    }
  }
  flush();
  return tokens;
}

void ExpandNginx(NginxScan& s, const std::string& file, int depth, std::vector<std::string>* out) {
  std::string text;
  if (depth > kMaxDepth || !s.seenFiles.insert(file).second || !ReadFile(file, &text)) return;
  std::vector<std::string> tokens = NginxTokens(text);
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i] == "include" && i + 2 < tokens.size() && tokens[i + 2] == ";") {
      for (const std::string& f : Expand(s.root, "/etc/nginx", tokens[i + 1])) ExpandNginx(s, f, depth + 1, out);
      i += 2;
      continue;
    }
    out->push_back(tokens[i]);
  }
}

// Walks a block from `at` to its closing brace; server blocks name their logs.
void WalkNginx(NginxScan& s, const std::vector<std::string>& t, size_t* at, bool server) {
  std::string name;
  std::vector<size_t> mine;
  while (*at < t.size()) {
    if (t[*at] == "}") {
      ++*at;
      break;
    }
    std::vector<std::string> words;
    while (*at < t.size() && t[*at] != ";" && t[*at] != "{" && t[*at] != "}") words.push_back(t[(*at)++]);
    if (*at < t.size() && t[*at] == "{") {
      ++*at;
      const bool isServer = !words.empty() && words[0] == "server";
      size_t before = s.logs.size();
      WalkNginx(s, t, at, isServer);
      if (server)
        for (size_t i = before; i < s.logs.size(); ++i)
          if (s.logs[i].server.empty()) mine.push_back(i);
      continue;
    }
    if (*at < t.size() && t[*at] == ";") ++*at;
    if (words.size() >= 2 && words[0] == "server_name" && server && name.empty()) name = words[1];
    if (words.size() >= 2 && words[0] == "access_log" && words[1] != "off" && words[1].rfind("syslog:", 0) != 0) {
      std::string path = words[1][0] == '/' ? words[1] : "/etc/nginx/" + words[1];
      if (server) mine.push_back(s.logs.size());
      s.logs.push_back({"", path});
    }
  }
  for (size_t i : mine) s.logs[i].server = name;
}

}  // namespace

std::vector<DetectedLog> FindApacheLogs(const std::string& root, bool* found) {
  ApacheScan s;
  s.root = root;
  const std::string main = root + "etc/apache2/apache2.conf";
  std::string probe;
  *found = ReadFile(main, &probe);
  if (!*found) return {};
  ReadEnvvars(s);
  ScanApache(s, main, 0);
  return s.logs;
}

std::vector<DetectedLog> FindNginxLogs(const std::string& root, bool* found) {
  NginxScan s;
  s.root = root;
  const std::string main = root + "etc/nginx/nginx.conf";
  std::string probe;
  *found = ReadFile(main, &probe);
  if (!*found) return {};
  std::vector<std::string> tokens;
  ExpandNginx(s, main, 0, &tokens);
  size_t at = 0;
  while (at < tokens.size()) WalkNginx(s, tokens, &at, false);
  return s.logs;
}

}  // namespace site
