/*
 * Keeps the state of each import item in memory and mirrors it in a text file. Load fills the map
 * and the order list from that file, Find answers from memory, and Set changes one item and
 * rewrites the whole file. Load has to come before Set, which writes to the path and under the old
 * folder that Load stored. The write counter is shared with the steps that write targets.
 */
#include "journal.h"

#include <csignal>
#include <fstream>

#include "qvwin/atomic_file.h"

namespace intake {
namespace {

int g_stopAfter = 0;
int g_writes = 0;
int g_actionAfter = 0;
std::function<void()> g_action;

// The backslash itself is escaped too, so that Unescape can tell a stored tab from a backslash
// followed by "t".
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash that ends the text has nothing to pair with and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

// Splits before unescaping, so a raw tab is always a separator and a tab inside a field survives.
// An empty line gives one empty part.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    parts.push_back(Unescape(line.substr(start, tab - start)));
  }
  parts.push_back(Unescape(line.substr(start)));
  return parts;
}

}  // namespace

void Journal::Load(const std::string& path, const std::string& oldFolder) {
  path_ = path;
  oldFolder_ = oldFolder;
  entries_.clear();
  order_.clear();
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!std::getline(in, line)) return;
  const std::vector<std::string> head = SplitTabs(line);
  if (head.size() != 2 || head[0] != "Old" || head[1] != oldFolder) return;
  while (std::getline(in, line)) {
    std::vector<std::string> parts = SplitTabs(line);
    if (parts.size() < 3 || (parts[2] != "done" && parts[2] != "pending")) continue;
    auto key = std::make_pair(parts[0], parts[1]);
    // A repeated item keeps its first place in the order, while the later line's state and fields
    // win.
    if (!entries_.count(key)) order_.push_back(key);
    Entry& e = entries_[key];
    e.done = parts[2] == "done";
    e.fields.assign(parts.begin() + 3, parts.end());
  }
}

const Journal::Entry* Journal::Find(const std::string& step, const std::string& item) const {
  auto it = entries_.find({step, item});
  return it == entries_.end() ? nullptr : &it->second;
}

bool Journal::Set(const std::string& step, const std::string& item, bool done, std::vector<std::string> fields) {
  auto key = std::make_pair(step, item);
  if (!entries_.count(key)) order_.push_back(key);
  entries_[key] = Entry{done, std::move(fields)};
  std::string text = "Old\t" + Escape(oldFolder_) + "\n";
  for (const auto& k : order_) {
    const Entry& e = entries_[k];
    text += Escape(k.first) + "\t" + Escape(k.second) + "\t" + (e.done ? "done" : "pending");
    for (const std::string& f : e.fields) text += "\t" + Escape(f);
    text += "\n";
  }
  const bool written = qvp::WriteFileAtomic(path_, text, 0600);
  // A failed write is counted as well.
  CountWrite();
  return written;
}

void CountWrite() {
  ++g_writes;
  if (g_action && g_writes == g_actionAfter) g_action();
  // The action runs before the stop, so both can be set for the same write; a limit of 0 means no
  // stop.
  if (g_stopAfter > 0 && g_writes >= g_stopAfter) std::raise(SIGKILL);
}

void StopAfterWrites(int count) { g_stopAfter = count; }

void AfterWrite(int count, std::function<void()> action) {
  g_actionAfter = count;
  g_action = std::move(action);
}

}  // namespace intake
