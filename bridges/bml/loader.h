// Library loader and bin-directory locator of the bridge layer: back ends
// load the core, the pipe library and the shared-memory library by file name
// from the bin directory (the folder that holds libkwo.so) and start the
// out-of-process server from there. Nothing here changes the current
// directory: libraries find their own dependencies through RPATH $ORIGIN.
#ifndef KWO_BML_LOADER_H
#define KWO_BML_LOADER_H
#include <string>

namespace kwo_bml {

class DynamicLoadLibrary {
 public:
  virtual ~DynamicLoadLibrary() = default;
  virtual std::string GetLastErrorText() const { return error_; }
  virtual bool IsLoaded() const { return handle_ != nullptr; }
  // "lib<base>.so": the base name kwo gives libkwo.so.
  virtual std::string MakeLibraryFileName(const std::string &base) const { return "lib" + base + ".so"; }
  virtual bool Load(const std::string &file, const std::string &folder);
  virtual void Attach(void *handle);
  virtual void *GetHandle() const { return handle_; }
  virtual void Unload();
  virtual void Release(bool unload);
  virtual void *GetRoutineAddress(const std::string &name);
  virtual std::string GetLibraryPath() const { return path_; }
  virtual std::string GetLibraryDirectory() const { return folder_; }

 private:
  void *handle_ = nullptr;
  std::string error_, folder_, path_;
};

// The folder (with a trailing "/") of the module that holds `address` (null:
// the program) when it contains `file` (empty: libkwo.so).
bool FindModuleFolder(std::string &out, size_t size, const std::string &file, const void *address);
// Beside the program, beside the loaded libkwo.so, beside the bridge layer,
// else KWO_BIN_DIR (where the file need not exist).
bool LocateBinDirectory(std::string &out, size_t size, const std::string &file);
// Architecture 1 (32-bit) fails with `error` set: there is no 32-bit build.
bool LocateBinDirectoryForArchitecture(int architecture, std::string &out, size_t size, std::string *error);
// KWO_BRIDGE_DEBUG as an integer; unset, too long or not a number: 0.
int GetBridgeDebugLevel();

}  // namespace kwo_bml
#endif
