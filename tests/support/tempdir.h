#pragma once

#include <string>

// A fresh directory under the system's temporary folder, removed with everything in it at the end
// of the test. Path() always ends in "/".
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &Path() const { return path_; }
  std::string File(const std::string &name) const { return path_ + name; }
  // Writes a file byte for byte and reads one back whole ("" when missing).
  void Write(const std::string &name, const std::string &bytes) const;
  std::string Read(const std::string &name) const;
  bool Exists(const std::string &name) const;

private:
  std::string path_;
};
