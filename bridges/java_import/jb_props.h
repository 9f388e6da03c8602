// The bridge's small file and property-store classes, and its settings.
//
// The configuration file "kwojavabrc" holds lines "Key value" or
// "Key = value"; a line that does not begin with a letter is a comment. The
// first line that begins with the key (any case) and is longer than it
// answers the key; otherwise a built-in default does.
#ifndef KWO_JB_PROPS_H
#define KWO_JB_PROPS_H

#include <string>
#include <vector>

class DataSource {
 public:
  virtual ~DataSource() {}
  virtual int read(void *buf, int size, int count) = 0;
  virtual bool atEnd() = 0;
};

class DataSink {
 public:
  virtual ~DataSink() {}
  virtual int write(const void *buf, int size, int count) = 0;
};

// Finds name in a ":"-separated folder list (an element may itself name the
// file); answers the length of the path found (written to buf when it fits)
// or 0.
int findFileInPath(const char *list, const char *name, char *buf, int size);

class File : public DataSource, public DataSink {
 public:
  File() {}
  ~File() override {}
  virtual bool isOpen() = 0;
  virtual bool exists() = 0;
  virtual bool open() = 0;
  virtual int close() = 0;
  virtual int remove() = 0;
  const char *getFileName() const { return fileName_.empty() ? nullptr : fileName_.c_str(); }
  void setFileName(const char *s) { fileName_ = s ? s : ""; }
  const char *getSearchPath() const { return searchPath_.empty() ? nullptr : searchPath_.c_str(); }
  void setSearchPath(const char *s) { searchPath_ = s ? s : ""; }
  const char *getFullPath() const { return fullPath_.empty() ? nullptr : fullPath_.c_str(); }
  // Keeps the path and the text after its last "/" as the file name.
  void setFullPath(const char *path);
  void setReadable(bool v) { readable_ = v; }
  void setWritable(bool v) { writable_ = v; }
  void setCreateIfMissing(bool v) { createIfMissing_ = v; }
  int getSize() const { return size_; }
  void setSize(int s) { size_ = s; }

 protected:
  std::string fileName_, searchPath_, fullPath_;
  int size_ = -1;
  bool readable_ = true, writable_ = true, createIfMissing_ = true;
};

// The bridge's file: a path, or a name searched along a folder list.
class FileWin : public File {
 public:
  ~FileWin() override;
  int read(void *buf, int size, int count) override;
  bool atEnd() override { return atEnd_; }
  int write(const void *buf, int size, int count) override;
  bool isOpen() override { return fd_ >= 0; }
  bool exists() override;
  bool open() override;
  int close() override;
  int remove() override;
  // The path to open: fullPath when set, else the search result ("" none).
  virtual std::string resolvePath();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool atEnd_ = false;
};

// The registry has no counterpart here: a key never opens, reads answer
// nothing and writes do nothing.
class WinRegistry {
 public:
  WinRegistry(const char *keyPath, bool readOnly) : readOnly_(readOnly), keyPath_(keyPath ? keyPath : "") {}
  virtual ~WinRegistry() {}
  virtual bool open() { return isOpen_; }
  virtual void close() { isOpen_ = false; }
  virtual void setValue(const char *, const char *) {}
  virtual char *getValue(const char *) { return nullptr; }
  bool isOpen() const { return isOpen_; }

 private:
  bool isOpen_ = false;
  bool readOnly_;
  std::string keyPath_;
};

class PropertySource {
 public:
  virtual ~PropertySource() {}
  virtual void reload() = 0;
  virtual void markUnloaded() = 0;
  // A new copy of the value (free()), or null.
  virtual char *getProperty(const char *key) = 0;
};

class PropertySink {
 public:
  virtual ~PropertySink() {}
  virtual void setProperty(const char *, const char *) {}
};

class AppProps : public PropertySource, public PropertySink {
 public:
  const char *getLabel() const { return label_.c_str(); }
  void setLabel(const char *s) { label_ = s ? s : ""; }
  const char *getFileName() const { return fileName_.c_str(); }
  void setFileName(const char *s) { fileName_ = s ? s : ""; }
  const char *getSearchPath() const { return searchPath_.c_str(); }
  void setSearchPath(const char *s) { searchPath_ = s ? s : ""; }
  const char *getFullPath() const { return fullPath_.c_str(); }
  void setFullPath(const char *s) { fullPath_ = s ? s : ""; }

 protected:
  std::string label_, fileName_, searchPath_, fullPath_;
  bool loaded_ = false;
};

// The bridge configuration: the kept lines of "kwojavabrc" and the built-in
// defaults. The file is looked for in $KWOJAVAB_CONFIG, else in $HOME and the
// installation's Java folder (never the current directory); a file that
// others may write or that belongs to another user is refused (it could add
// options that load code into the process).
class cJBProperties : public AppProps {
 public:
  explicit cJBProperties(const char *kwoFolder);
  ~cJBProperties() override {}
  void reload() override { load(nullptr); }
  void markUnloaded() override { loaded_ = false; }
  char *getProperty(const char *key) override;
  void load(const char *kwoFolder);
  const char *getConfigFilePath() const { return configFilePath_.empty() ? nullptr : configFilePath_.c_str(); }
  void setConfigFilePath(const char *p) { configFilePath_ = p ? p : ""; }
  bool isLoaded() const { return loaded_; }
  // Keeps the lines of a configuration text as the file syntax says.
  void parse(const std::string &text);
  // The value of a key from the kept lines alone ("" with found false).
  std::string lookup(const char *key, bool *found) const;
  // The built-in default of a key (exact case), or null.
  static const char *defaultFor(const char *key);

 private:
  std::vector<std::string> lines_;
  std::string configFilePath_;
};

// The Java folder of an installation: <kwo folder>/resource/bridges/import/java.
std::string jbJavaFolder(const char *kwoFolder);
// $HOME/.kwo/logs ("" without a home).
std::string jbDefaultLogFolder();

#endif
