// The import's own record of what it has done, so that an import stopped anywhere (power cut,
// kill) can be run again without adding anything twice or losing anything. Before a target is
// written its item is marked pending with the target's name; after the target is in place the
// item is marked done with what later steps need of it. A pending item is finished from the
// target's state: a target that exists was written whole (targets are replaced atomically).
// The file "ImportJournal.txt" of the data folder holds one line per item:
//   <step> TAB <old item> TAB pending|done TAB <field> ...   (TAB, LF and "\" escaped)
// and a first line "Old" TAB <old folder>: a journal of another old folder is started afresh.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace intake {

class Journal {
 public:
  struct Entry {
    bool done = false;
    std::vector<std::string> fields;
  };

  // Reads the journal at `path` for the old folder (a missing or foreign one starts empty).
  void Load(const std::string& path, const std::string& oldFolder);
  // The entry of an item, or null.
  const Entry* Find(const std::string& step, const std::string& item) const;
  // Records an item's state and rewrites the journal atomically; false when it cannot be written.
  [[nodiscard]] bool Set(const std::string& step, const std::string& item, bool done, std::vector<std::string> fields);

 private:
  std::string path_;
  std::string oldFolder_;
  std::map<std::pair<std::string, std::string>, Entry> entries_;
  std::vector<std::pair<std::string, std::string>> order_;
};

// Counts one write of the import (a target or the journal). A test driver sets a limit: the
// process then stops dead (SIGKILL) right after that many writes, as a crash there would. It
// may also have something happen right after a given write, as another program would do it.
void CountWrite();
void StopAfterWrites(int count);
void AfterWrite(int count, std::function<void()> action);

}  // namespace intake
