// The object-graphics device registry: the default table, built when graphics
// start, and the five devices, initialised at the first device lookup from the
// last entry to the first. Devices whose init has not been built yet are
// looked for as loadable drivers in the installation's drivers folder.
#include "devservices/ds_registry.h"

#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>

#include "kwo.h"
#include "kwo/dgraphics.h"
#include "kwo/ds_printer.h"
#include "kwo/ds_window.h"
#include "kwo/files.h"

namespace {

// Every device is built in: WINDOW needs the OpenGL plug-in (without it
// there is no WINDOW device, and nothing is said), MESA, BUFFER and PRINTER
// need OSMesa, VRML nothing.
const KWO_OBJGR_DEVICE_ENTRY g_registry[] = {
    {"PRINTER", KWO_DS_PrinterInit}, {"WINDOW", KWO_GrWindowDeviceInit}, {"MESA", KWO_GrMesaDeviceInit}, {"BUFFER", KWO_DS_BufferInit}, {"VRML", KWO_DS_VRMLInit}};

DIST *g_default = nullptr;
bool g_devices_done = false;
// The device tables live as long as the process: kept behind a pointer that
// no exit-time destructor frees, so they stay reachable to the leak checker.
std::vector<kwo_ds::RegisteredTable> &g_tables = *new std::vector<kwo_ds::RegisteredTable>;

const char *const kDefaultName = "DEVICE_SERVICES";
bool g_absent_quietly = false;

bool regular_file(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The driver's init, or NULL. The library stays loaded while its table lives.
KWO_OBJGR_DEVICE_INIT load_driver(const std::string &dir, const char *name, void **handle) {
  *handle = nullptr;
  if (dir.empty() || dir[0] != '/') return nullptr;
  std::string base(name);
  for (char &c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string path = dir + "/" + base + "_driver.so";
  if (!regular_file(path)) return nullptr;
  void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) return nullptr;
  void *sym = dlsym(h, "KWO_ObjGrDev_Init");
  if (!sym) {
    dlclose(h);
    return nullptr;
  }
  *handle = h;
  return reinterpret_cast<KWO_OBJGR_DEVICE_INIT>(sym);
}

}  // namespace

namespace kwo_ds {

std::string drivers_dir_of(const char *dist_dir) {
  if (!dist_dir || dist_dir[0] != '/') return "";
  return std::string(dist_dir) + "/bin/bin.x86_64/drivers";
}

void device_absent_quietly() { g_absent_quietly = true; }

std::vector<RegisteredTable> init_devices(const KWO_OBJGR_DEVICE_ENTRY *entries, int count, const DIST *def,
                                          const std::string &drivers_dir) {
  std::vector<RegisteredTable> made;
  for (int i = count - 1; i >= 0; --i) {
    const KWO_OBJGR_DEVICE_ENTRY &e = entries[i];
    void *lib = nullptr;
    KWO_OBJGR_DEVICE_INIT init = e.init ? e.init : load_driver(drivers_dir, e.name, &lib);
    DIST *table = nullptr;
    g_absent_quietly = false;
    if (init) {
      // The init owns the copy: it returns it, or frees it and returns its own.
      auto *copy = static_cast<DIST *>(KWO_MemAlloc(sizeof(DIST), "device table", MSG_RET));
      if (copy) {
        std::memcpy(copy, def, sizeof(DIST));
        table = init(copy);
      }
    }
    if (!table) {
      if (lib) dlclose(lib);
      if (!g_absent_quietly) KWO_Message(KWO_M_GRAPHICS_NOINIT, MSG_INFO, e.name);
      continue;
    }
    table->name = e.name;
    made.push_back({e.name, table});
  }
  return made;
}

}  // namespace kwo_ds

extern "C" {

void KWO_DS_RegistryBuild(void) {
  if (g_default) return;
  auto *t = static_cast<DIST *>(KWO_MemAlloc(sizeof(DIST), "default device table", MSG_SUPPRESS));
  if (!t) {
    KWO_Message(KWO_M_GR2_CNTLOADSOFTDEV, MSG_EXIT);
    return;
  }
  std::memset(t, 0, sizeof *t);
  KWO_DS_CopyDefaultTable(t);
  t->name = kDefaultName;
  g_default = t;
}

DIST *KWO_GraphDeviceLookup(const char *name) {
  KWO_GraphDeviceTableBuild();
  KWO_DS_RegistryBuild();
  if (!name || !g_default) return nullptr;
  if (!g_devices_done) {
    g_devices_done = true;
    g_tables = kwo_ds::init_devices(g_registry, static_cast<int>(sizeof g_registry / sizeof g_registry[0]), g_default,
                                    kwo_ds::drivers_dir_of(KWO_FilePathDistDir()));
  }
  if (strcasecmp(name, kDefaultName) == 0) return g_default;
  for (const kwo_ds::RegisteredTable &r : g_tables)
    if (strcasecmp(name, r.name) == 0) return r.table;
  return nullptr;
}

}  // extern "C"
