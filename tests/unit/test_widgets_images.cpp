// The widget toolkit's images: BMP and ICO files of every depth read by our
// readers and compared with pixels a Python script wrote beside them (and
// checked with PIL), damaged files refused with their reason, greyed and
// blended pixels against NumPy, bitmaps from byte arrays, the bitmap search,
// bitmap buttons, icon lists and tree image galleries.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kwo/exec.h"
#include "kwo/files.h"
#include "kwo/msgcodes.h"
#include "kwo_test_env.h"
#include "wintoolkit/bitmaps.h"
#include "wintoolkit/icons.h"

namespace {

using namespace kwo_wtk;
namespace fs = std::filesystem;

// The script takes the output directory and the distribution directory. The fixed seed makes each
// run write the same bytes, and a mismatch with PIL exits non-zero, which fails the suite's
// set-up. Pixel arrays hold y = 0 as the bottom row, and .rgb files hold whole planes: red, green,
// blue, then alpha if present. Width 13 forces row padding: 13 pixels take 2 bytes at 1 bit and
// pad to 4, or 39 bytes at 24 bits and pad to 40. The reasons in bad.txt and badico.txt must stay
// substrings of the readers' messages.
const char *kFixtureScript = R"PY(
import os, struct, sys
import numpy as np
from PIL import Image

out = sys.argv[1]
rng = np.random.default_rng(36)


def save(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes(data))


def pack_rows(rows, bpp):
    """rows: list of file rows (arrays of indices or of BGR(A) bytes)."""
    blob = b""
    for r in rows:
        if bpp <= 8:
            bits = "".join(format(int(v), "0%db" % bpp) for v in r)
            bits += "0" * (-len(bits) % 8)
            raw = bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
        else:
            raw = bytes(np.asarray(r, dtype=np.uint8).ravel())
        raw += b"\0" * (-len(raw) % 4)
        blob += raw
    return blob


def info_header(w, h, bpp, comp=0, used=0, hs=40, masks=None):
    hdr = struct.pack("<IiiHHIIiiII", hs, w, h, 1, bpp, comp, 0, 2835, 2835, used, 0)
    if hs > 40:
        m = list(masks or [0, 0, 0, 0]) + [0] * 4
        hdr += struct.pack("<4I", *m[:4])
        hdr += b"\0" * (hs - len(hdr))
    return hdr


def bmp_file(w, h, bpp, img, palette=None, top_down=False, hs=40, comp=0, used=0, masks=None):
    """img[y][x] with y = 0 the bottom row: indices, or BGR(A) bytes."""
    rows = [img[y] for y in range(h)]
    if top_down:
        rows = rows[::-1]
    pal = b""
    if palette is not None:
        pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    hdr = info_header(w, -h if top_down else h, bpp, comp, used, hs, masks)
    pix = pack_rows(rows, bpp)
    off = 14 + len(hdr) + len(pal)
    return b"BM" + struct.pack("<IHHI", off + len(pix), 0, 0, off) + hdr + pal + pix


def planar(rgb):
    """rgb[y][x][c] -> planar bytes, planes red, green, blue (row 0 bottom)."""
    a = np.asarray(rgb, dtype=np.uint8)
    return np.ascontiguousarray(np.transpose(a, (2, 0, 1))).tobytes()


def pil_rgb(path):
    im = Image.open(path).convert("RGB")
    return np.asarray(im)[::-1]  # PIL rows run top down


manifest = []
W, H = 13, 5  # odd width: rows need padding at every depth
for bpp in (1, 4, 8):
    for top in (False, True):
        n = 1 << bpp
        pal = [tuple(int(v) for v in rng.integers(0, 256, 3)) for _ in range(n)]
        # no 3-D greys in the random colour tables; the loader maps those
        pal = [c if c not in [(128,) * 3, (192,) * 3, (223,) * 3] else (1, 2, 3) for c in pal]
        idx = rng.integers(0, n, (H, W))
        name = "p%d%s" % (bpp, "td" if top else "bu")
        save(name + ".bmp", bmp_file(W, H, bpp, idx, pal, top))
        rgb = np.array([[pal[i] for i in row] for row in idx], dtype=np.uint8)
        if not np.array_equal(pil_rgb(os.path.join(out, name + ".bmp")), rgb):
            sys.exit("PIL reads %s differently" % name)
        first = idx[H - 1][0] if top else idx[0][0]  # the first pixel of the file
        rgb[idx == first] = (255, 255, 255)  # shown in the window colour
        save(name + ".rgb", planar(rgb))
        manifest.append("%s %d %d 24" % (name, W, H))
for top in (False, True):
    rgb = rng.integers(0, 256, (H, W, 3), dtype=np.uint8)
    name = "c24%s" % ("td" if top else "bu")
    save(name + ".bmp", bmp_file(W, H, 24, rgb[:, :, ::-1], None, top))
    if not np.array_equal(pil_rgb(os.path.join(out, name + ".bmp")), rgb):
        sys.exit("PIL reads %s differently" % name)
    save(name + ".rgb", planar(rgb))
    manifest.append("%s %d %d 24" % (name, W, H))
    rgba = rng.integers(0, 256, (H, W, 4), dtype=np.uint8)
    bgra = rgba[:, :, [2, 1, 0, 3]]
    name = "c32%s" % ("td" if top else "bu")
    save(name + ".bmp", bmp_file(W, H, 32, bgra, None, top))
    save(name + ".rgb", planar(rgba))
    manifest.append("%s %d %d 32" % (name, W, H))
# 32 bits with colour masks in a version 4 header: red in the low byte
rgba = rng.integers(0, 256, (H, W, 4), dtype=np.uint8)
save("c32mask.bmp", bmp_file(W, H, 32, rgba, None, False, 108, 3, 0,
                             [0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000]))
save("c32mask.rgb", planar(rgba))
manifest.append("c32mask %d %d 32" % (W, H))
# the 3-D greys of a small-depth bitmap become the 3-D colours
pal = [(0, 0, 0), (128, 128, 128), (192, 192, 192), (223, 223, 223)] + [(9, 9, 9)] * 12
idx = np.array([[0, 1, 2, 3]])
save("grey3d.bmp", bmp_file(4, 1, 4, idx, pal))
save("grey3d.rgb", planar(np.array([[(255, 255, 255), (0xA0,) * 3, (0xF0,) * 3, (0xE3,) * 3]])))
manifest.append("grey3d 4 1 24")

# damaged and impossible files: name, the reason the reader must give
good = bmp_file(4, 4, 8, rng.integers(0, 256, (4, 4)), [(i, i, i) for i in range(256)])
bad = {}
b = bytearray(good); b[14:18] = struct.pack("<I", 41); bad["hdrsize"] = (b, "unknown size")
b = bytearray(good); b[26:28] = struct.pack("<H", 2); bad["planes"] = (b, "plane count")
b = bytearray(good); b[28:30] = struct.pack("<H", 16); bad["depth"] = (b, "bits per pixel")
b = bytearray(good); b[30:34] = struct.pack("<I", 1); bad["rle"] = (b, "compression")
b = bytearray(good); b[18:22] = struct.pack("<i", 0); bad["width0"] = (b, "impossible size")
b = bytearray(good); b[22:26] = struct.pack("<i", -2**31); bad["heightmin"] = (b, "impossible size")
b = bytearray(good); b[46:50] = struct.pack("<I", 257); bad["usedpastdepth"] = (b, "exceeds its depth")
b = bytearray(good[:14 + 40 + 16 * 4]); b[46:50] = struct.pack("<I", 256); bad["palettepast"] = (b, "colour table runs past")
b = bytearray(good[:-3]); bad["truncated"] = (b, "pixel data runs past")
b = bytearray(good); b[10:14] = struct.pack("<I", 10 ** 6); bad["offset"] = (b, "pixel offset")
b = bytearray(good); b[10:14] = struct.pack("<I", 3); bad["offsetlow"] = (b, "pixel offset")
b = bytearray(good[:20]); bad["shortheader"] = (b, "truncated")
# a size whose products overflow 32 bits and fill most of 64: no data behind it
hdr = info_header(2**31 - 1, -(2**31 - 1), 32)
b = bytearray(b"BM" + struct.pack("<IHHI", 70, 0, 0, 54) + hdr + b"\0" * 16); bad["huge"] = (b, "runs past")
# a colour index past a short colour table
small = bmp_file(2, 1, 8, np.array([[0, 5]]), [(1, 1, 1), (2, 2, 2)], used=2)
bad["indexpast"] = (bytearray(small), "past its colour table")
with open(os.path.join(out, "bad.txt"), "w") as f:
    for k, (data, why) in bad.items():
        save("bad_" + k + ".bmp", data)
        f.write("%s|%s\n" % (k, why))

# greyed copies of the 24-bit and 32-bit fixtures
def grey(bgr, dark):
    b, g, r = (bgr[..., i].astype(np.float64) for i in range(3))
    if dark:
        return (np.maximum(np.maximum(bgr[..., 0], bgr[..., 1]), bgr[..., 2]) // 2).astype(np.uint8)
    l = np.trunc(0.11 * b + 0.59 * g + 0.3 * r).astype(np.int64)
    return ((l + 255) >> 1).astype(np.uint8)

rgb = np.frombuffer(open(os.path.join(out, "c24bu.rgb"), "rb").read(), np.uint8).reshape(3, H, W)
bgr = np.stack([rgb[2], rgb[1], rgb[0]], -1)
for dark in (0, 1):
    save("grey24_%d.raw" % dark, grey(bgr, dark).tobytes())
rgba = np.frombuffer(open(os.path.join(out, "c32bu.rgb"), "rb").read(), np.uint8).reshape(4, H, W)
bgr = np.stack([rgba[2], rgba[1], rgba[0]], -1)
for dark in (0, 1):
    v = grey(bgr, dark).astype(np.int64)
    save("grey32_%d.raw" % dark, (rgba[3].astype(np.int64) * v // 255).astype(np.uint8).tobytes())

# blending [w, h, 4] over a colour, plain and grey
img = rng.integers(0, 256, (4, 7, 9), dtype=np.uint8)  # planes, h, w
img[3, 0, :3] = (0, 255, 128)
save("blend_in.raw", img.tobytes())
bg = np.array([10, 200, 30], dtype=np.int64)
R, G, B, A = (img[i].astype(np.int64) for i in range(4))
plain = np.stack([c * A // 255 + bg[i] * (255 - A) // 255 for i, c in enumerate((R, G, B))])
L = np.trunc(0.11 * B + 0.59 * G + 0.3 * R).astype(np.int64)
gv = (L + 255) >> 1
greyed = np.stack([gv * A // 255 + (255 - A) * bg[i] // 255 for i in range(3)])
save("blend_plain.raw", plain.astype(np.uint8).tobytes())
save("blend_grey.raw", greyed.astype(np.uint8).tobytes())

# icon files: a 16 x 16 image of 8 bits and a 32 x 32 one of 32 bits
def ico_dib(w, h, bpp, img, palette, andmask):
    hdr = info_header(w, 2 * h, bpp, 0, len(palette) if palette else 0)
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in (palette or []))
    return hdr + pal + pack_rows([img[y] for y in range(h)], bpp) + pack_rows([andmask[y] for y in range(h)], 1)

def ico_file(images):
    d = struct.pack("<HHH", 0, 1, len(images))
    off = 6 + 16 * len(images)
    blobs = b""
    for (w, h, bpp, blob) in images:
        d += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, bpp, len(blob), off + len(blobs))
        blobs += blob
    return d + blobs

pal = [tuple(int(v) for v in rng.integers(0, 256, 3)) for _ in range(256)]
idx16 = rng.integers(0, 256, (16, 16))
and16 = rng.integers(0, 2, (16, 16))
px32 = rng.integers(0, 256, (32, 32, 4), dtype=np.uint8)
and32 = rng.integers(0, 2, (32, 32))
small = ico_dib(16, 16, 8, idx16, pal, and16)
large = ico_dib(32, 32, 32, px32, None, and32)
save("two.ico", ico_file([(16, 16, 8, small), (32, 32, 32, large)]))
save("ico16.rgb", planar(np.array([[pal[i] for i in row] for row in idx16], dtype=np.uint8)))
save("ico16.mask", and16.astype(np.uint8).tobytes())
save("ico32.rgb", planar(px32[:, :, [2, 1, 0, 3]]))
save("ico32.mask", and32.astype(np.uint8).tobytes())
pi = Image.fromarray(rng.integers(0, 256, (48, 48, 4), dtype=np.uint8), "RGBA")
pi.save(os.path.join(out, "p48.png"))
save("pngico.ico", ico_file([(48, 48, 32, open(os.path.join(out, "p48.png"), "rb").read())]))
save("p48.rgba", planar(np.asarray(pi)[::-1]))
ok = ico_file([(16, 16, 8, small)])
b = bytearray(ok); b[18:22] = struct.pack("<I", len(ok) + 1); bad_ico = {"offset": (b, "outside the file")}
b = bytearray(ok); b[4:6] = struct.pack("<H", 500); bad_ico["count"] = (b, "directory runs past")
b = bytearray(ok[:-10]); b[14:18] = struct.pack("<I", len(small) - 10); bad_ico["mask"] = (b, "mask runs past")
b = bytearray(ok); b[22 + 8:22 + 12] = struct.pack("<i", 64); bad_ico["height"] = (b, "height does not match")
b = bytearray(ok); b[22 + 32:22 + 36] = struct.pack("<I", 4096); bad_ico["palette"] = (b, "exceeds its depth")
Image.new("RGBA", (300, 10)).save(os.path.join(out, "wide.png"))
bad_ico["pngbig"] = (bytearray(ico_file([(0, 10, 32, open(os.path.join(out, "wide.png"), "rb").read())])),
                     "larger than its place")
with open(os.path.join(out, "badico.txt"), "w") as f:
    for k, (data, why) in bad_ico.items():
        save("badico_" + k + ".ico", data)
        f.write("%s|%s\n" % (k, why))
with open(os.path.join(out, "manifest.txt"), "w") as f:
    f.write("\n".join(manifest) + "\n")

# the built-in tree icons composed over the window colour (white)
for k, name in enumerate(("new", "folder", "folder_open")):
    im = np.asarray(Image.open(os.path.join(sys.argv[2], "resource", "bitmaps", name + ".png")).convert("RGBA"))[::-1]
    a = im[..., 3].astype(np.int64)
    rgb = np.stack([im[..., c].astype(np.int64) * a // 255 + 255 * (255 - a) // 255 for c in range(3)], -1)
    save("default%d.rgb" % k, planar(rgb.astype(np.uint8)))
)PY";

// A file that can't be opened gives an empty vector, so a missing fixture shows up as a mismatch
// in the comparison that uses it.
std::vector<uint8_t> slurp(const fs::path &p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The fixtures, made once for the suite in a scratch directory.
class WidgetImages : public kwo_test::TempSession {
 protected:
  // Static because the set-up runs once for the suite while each test gets its own fixture object;
  // the tests also write their extra files here.
  static fs::path dir;
  static void SetUpTestSuite() {
    kwo_test::TempSession::SetUpTestSuite();
    const char *t = std::getenv("TMPDIR");
    // mkdtemp replaces the six X characters in place, so it needs the string's writable buffer,
    // and tmpl holds the real name afterwards. An unset or empty TMPDIR falls back to /tmp.
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/kwo_wimages_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before Python starts.
    std::ofstream(dir / "gen.py") << kFixtureScript;
    std::string cmd = "/usr/bin/python3 '" + (dir / "gen.py").string() + "' '" + dir.string() + "' '" +
                      KWO_FilePathDistDir() + "'";
    int rc = std::system(cmd.c_str());
    // The exit status has a meaning only if the shell ended normally, so WIFEXITED is tested
    // first.
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "fixture script failed: " << cmd;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    // dir stays empty if the directory was never made, and then nothing is removed. The error_code
    // overload keeps a failed removal from throwing.
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  static std::vector<uint8_t> fx(const std::string &name) { return slurp(dir / name); }
  static std::string path(const std::string &name) { return (dir / name).string(); }
  // name|reason lines
  static std::vector<std::pair<std::string, std::string>> cases(const std::string &list) {
    // Each line is split at its first bar, and a line without one is skipped. A missing list gives
    // an empty vector, so callers check the number of cases before they loop; otherwise the loop
    // would pass without testing anything.
    std::vector<std::pair<std::string, std::string>> out;
    std::ifstream f(dir / list);
    std::string line;
    while (std::getline(f, line)) {
      size_t bar = line.find('|');
      if (bar != std::string::npos) out.emplace_back(line.substr(0, bar), line.substr(bar + 1));
    }
    return out;
  }
};
fs::path WidgetImages::dir;

// EXPECT is needed here because ASSERT can't be used in a function that returns a value. If the
// conversion fails, the planes come back as they are and the caller's comparison fails as well.
Planes planes_of(const Bitmap &b) {
  Planes p;
  std::string why;
  EXPECT_TRUE(bitmap_to_array(b, &p, &why)) << why;
  return p;
}

TEST_F(WidgetImages, BmpFilesOfEveryDepthAndOrder) {
  std::ifstream m(dir / "manifest.txt");
  std::string name;
  int w, h, bpp, seen = 0;
  // Each manifest line gives a name, the size and the depth expected after loading. That depth is
  // 24 for the 1, 4 and 8 bit files too, since the loader turns colour indices into colours.
  while (m >> name >> w >> h >> bpp) {
    SCOPED_TRACE(name);
    Bitmap b;
    std::string why;
    ASSERT_TRUE(bitmap_load_file(path(name + ".bmp"), &b, &why)) << why;
    EXPECT_EQ(b.width, w);
    EXPECT_EQ(b.height, h);
    EXPECT_EQ(b.bpp, bpp);
    // This holds for the top-down files as well: the loader reorders their rows, so row 0 is the
    // bottom one in each loaded bitmap.
    EXPECT_FALSE(b.top_down);
    EXPECT_EQ(b.stride % 4, 0u);
    Planes p = planes_of(b);
    EXPECT_EQ(p.n, bpp == 32 ? 4u : 3u);
    // For the files with a colour table, the expected planes show white wherever a pixel has the
    // index of the file's first pixel, because the loader replaces that colour by the window
    // colour. The first pixel in the file is the top left one in a top-down file and the bottom
    // left one otherwise.
    EXPECT_EQ(p.data, fx(name + ".rgb"));
    ++seen;
  }
  // Three indexed depths in two row orders make 6, 24 and 32 bits in two orders make 4, and the
  // masked and 3-D grey files add 2. The count keeps an empty or cut manifest from passing.
  EXPECT_EQ(seen, 12);
}

TEST_F(WidgetImages, DamagedBmpFilesAreRefusedWithTheirReason) {
  auto list = cases("bad.txt");
  ASSERT_EQ(list.size(), 14u);
  for (const auto &[name, reason] : list) {
    SCOPED_TRACE(name);
    Bitmap b;
    std::string why;
    EXPECT_FALSE(bitmap_load_file(path("bad_" + name + ".bmp"), &b, &why));
    EXPECT_NE(why.find(reason), std::string::npos) << why;
    // A refused file must leave the bitmap without pixels, even where the fault is found late, as
    // with a colour index past the table.
    EXPECT_TRUE(b.bits.empty());
  }
  std::string why;
  Bitmap b;
  EXPECT_FALSE(bitmap_load_file(path("no_such.bmp"), &b, &why));
  EXPECT_FALSE(bitmap_load_file(dir.string(), &b, &why));  // a directory
}

// Every cut of a good file is refused, and changed header bytes never make
// the readers touch a byte outside the file (each copy is exactly its size,
// so the sanitizer build sees any stray read).
TEST_F(WidgetImages, CutAndAlteredFilesStayInsideTheirBytes) {
  // The names cover different paths: a 1-bit file, a top-down one with a colour table, a version 4
  // header with masks, icons stored as bitmaps, and an icon stored as PNG.
  for (const char *name : {"p1bu.bmp", "p4td.bmp", "c32mask.bmp", "two.ico", "pngico.ico"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> good = fx(name);
    const bool ico = std::string(name).find(".ico") != std::string::npos;
    auto read = [&](const std::vector<uint8_t> &d) {
      std::string why;
      if (ico) {
        std::vector<Icon> icons;
        return ico_read(d.data(), d.size(), &icons, &why);
      }
      Bitmap b;
      return bmp_read(d.data(), d.size(), &b, &why);
    };
    // The unchanged file has to be accepted first, or the refusals below would prove nothing.
    ASSERT_TRUE(read(good));
    for (size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(read(std::vector<uint8_t>(good.begin(), good.begin() + n))) << n;
    // A small generator with a fixed seed makes the same changes on each run, so a failure can be
    // repeated.
    uint32_t seed = 36;
    for (int k = 0; k < 3000; ++k) {
      std::vector<uint8_t> d = good;
      seed = seed * 1103515245u + 12345u;
      // The shift drops the lowest bits, which repeat after few steps in a generator of this kind.
      // Changes stay in the first 160 bytes, where the headers and the start of the colour table
      // lie; p1bu.bmp is only 82 bytes long, so there the whole file is open to change.
      size_t at = (seed >> 8) % std::min<size_t>(d.size(), 160);
      seed = seed * 1103515245u + 12345u;
      d[at] = static_cast<uint8_t>(seed >> 16);
      // The result is ignored because a changed byte, such as one in the colour table, can still
      // leave a valid file.
      read(d);
    }
  }
}

TEST_F(WidgetImages, GreyedCopiesMatchNumPy) {
  Bitmap b24, b32, g;
  ASSERT_TRUE(bitmap_load_file(path("c24bu.bmp"), &b24, nullptr));
  ASSERT_TRUE(bitmap_load_file(path("c32bu.bmp"), &b32, nullptr));
  for (int dark = 0; dark < 2; ++dark) {
    SCOPED_TRACE(dark);
    ASSERT_TRUE(bitmap_make_disabled(b24, dark, &g));
    EXPECT_EQ(g.bpp, 24);
    Planes p = planes_of(g);
    std::vector<uint8_t> want = fx("grey24_" + std::to_string(dark) + ".raw");
    // The fixture holds one grey plane of 13 x 5 = 65 bytes. The greyed 24-bit bitmap must repeat
    // it in red, green and blue, and the same plane size serves for the 32-bit copy below.
    size_t plane = want.size();
    ASSERT_EQ(p.data.size(), 3 * plane);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(std::vector<uint8_t>(p.data.begin() + c * plane, p.data.begin() + (c + 1) * plane), want);

    ASSERT_TRUE(bitmap_make_disabled(b32, dark, &g));
    EXPECT_EQ(g.bpp, 32);
    p = planes_of(g);
    Planes src = planes_of(b32);
    want = fx("grey32_" + std::to_string(dark) + ".raw");
    // With alpha, the grey value is also multiplied by alpha and divided by 255: grey 200 at alpha
    // 128 gives 25600 / 255 = 100.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(std::vector<uint8_t>(p.data.begin() + c * plane, p.data.begin() + (c + 1) * plane), want);
    EXPECT_TRUE(std::equal(p.data.begin() + 3 * plane, p.data.end(), src.data.begin() + 3 * plane));  // alpha kept
  }
  // the 32-bit routine takes 32-bit bitmaps only
  EXPECT_FALSE(bitmap_to_gray32(b24, false, &g));
}

TEST_F(WidgetImages, GreyLevelsOfWhiteAndBlack) {
  // Normal greying takes the mean of the brightness and 255, rounded down: white stays (255 + 255)
  // / 2 = 255 and black rises to 127. Dark greying halves the largest component, so white falls to
  // 127 and black stays 0.
  EXPECT_EQ(grey_level(255, 255, 255, false), 255);
  EXPECT_EQ(grey_level(255, 255, 255, true), 127);
  EXPECT_EQ(grey_level(0, 0, 0, false), 127);
  EXPECT_EQ(grey_level(0, 0, 0, true), 0);
}

TEST_F(WidgetImages, BlendingMatchesNumPy) {
  std::vector<uint8_t> in = fx("blend_in.raw");
  // Dimensions are given fastest first, so {9, 7, 4} is width, height, planes, the same memory
  // that NumPy describes as (4, 7, 9).
  ByteImage img{3, {9, 7, 4}, in.data()};
  for (int grey = 0; grey < 2; ++grey) {
    Planes out;
    ASSERT_TRUE(image_blend(img, 10, 200, 30, grey, &out));
    EXPECT_EQ(out.w, 9u);
    EXPECT_EQ(out.h, 7u);
    EXPECT_EQ(out.n, 3u);
    // The two products are divided and cut off one by one before they are added, so rounding can
    // lose a level: colour 10 over background 10 at alpha 128 gives 1280 / 255 = 5 plus 1270 / 255
    // = 4, which is 9. An implementation that divides the sum once would not match the fixture.
    EXPECT_EQ(out.data, fx(grey ? "blend_grey.raw" : "blend_plain.raw"));
  }
  Planes out;
  // An image without an alpha plane and one with only two dimensions are both refused.
  ByteImage three{3, {9, 7, 3}, in.data()}, flat{2, {9, 7, 0}, in.data()};
  EXPECT_FALSE(image_blend(three, 0, 0, 0, false, &out));
  EXPECT_FALSE(image_blend(flat, 0, 0, 0, false, &out));
}

TEST_F(WidgetImages, IconFilesGiveTheirImagesAndMasks) {
  std::vector<uint8_t> data = fx("two.ico");
  std::vector<Icon> icons;
  std::string why;
  ASSERT_TRUE(ico_read(data.data(), data.size(), &icons, &why)) << why;
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_EQ(icons[0].color.width, 16);
  EXPECT_EQ(icons[0].color.bpp, 24);
  // Unlike a bitmap file, an icon keeps the colour of its first pixel, since transparency comes
  // from its mask. The mask holds one byte per pixel, bottom row first like the planes.
  EXPECT_EQ(planes_of(icons[0].color).data, fx("ico16.rgb"));
  EXPECT_EQ(icons[0].mask, fx("ico16.mask"));
  EXPECT_EQ(icons[1].color.width, 32);
  EXPECT_EQ(icons[1].color.bpp, 32);
  EXPECT_EQ(planes_of(icons[1].color).data, fx("ico32.rgb"));
  EXPECT_EQ(icons[1].mask, fx("ico32.mask"));
  EXPECT_EQ(ico_nearest(icons, 32), 1);
  EXPECT_EQ(ico_nearest(icons, 16), 0);
  // Size 20 is 4 away from the 16 pixel image and 12 away from the 32 pixel one, so the first
  // wins.
  EXPECT_EQ(ico_nearest(icons, 20), 0);

  data = fx("pngico.ico");
  ASSERT_TRUE(ico_read(data.data(), data.size(), &icons, &why)) << why;
  // icons still held two entries before the call, so a size of 1 shows that the reader replaces
  // the list and doesn't append to it.
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(planes_of(icons[0].color).data, fx("p48.rgba"));

  auto list = cases("badico.txt");
  // The list also has a PNG 300 pixels wide behind a directory entry with width byte 0, which
  // stands for 256 in this format, so the picture is larger than its place.
  ASSERT_EQ(list.size(), 6u);
  for (const auto &[name, reason] : list) {
    SCOPED_TRACE(name);
    data = fx("badico_" + name + ".ico");
    EXPECT_FALSE(ico_read(data.data(), data.size(), &icons, &why));
    EXPECT_NE(why.find(reason), std::string::npos) << why;
  }
  // Three bytes are less than the 6-byte header that an icon file starts with.
  const uint8_t tiny[3] = {0, 0, 1};
  EXPECT_FALSE(ico_read(tiny, sizeof tiny, &icons, &why));
}

TEST_F(WidgetImages, IconListsFromFilesAndImages) {
  std::ofstream(dir / "notes.txt") << "not a picture";
  IconList list = icon_list_from_files({path("two.ico"), path("notes.txt"), path("c24bu.bmp")}, true);
  // the text file is reported as information and the list goes on
  EXPECT_EQ(KWO_MessageGlobalErrstate()->code, KWO_M_WIDGET_TLB_BADICONFILE);
  EXPECT_NE(std::string(KWO_MessageGlobalErrstate()->msg).find("notes.txt"), std::string::npos);
  // two.ico gives two icons and the bitmap one; the text file leaves no empty entry behind.
  ASSERT_EQ(list.icons.size(), 3u);
  EXPECT_EQ(list.icons[0].color.width, 32);  // large, then small
  EXPECT_EQ(list.icons[1].color.width, 16);
  EXPECT_EQ(list.icons[2].color.width, 13);
  EXPECT_EQ(icon_list_pick(&list, 16), 1);
  EXPECT_EQ(icon_list_pick(&list, 32), 0);
  // Size 14 is 1 away from the 13 pixel icon and 2 away from the 16 pixel one, so the last entry
  // wins although it comes later.
  EXPECT_EQ(icon_list_pick(&list, 14), 2);
  EXPECT_EQ(icon_list_pick(nullptr, 16), -1);
  // the bitmap's bottom-left colour is transparent and black in the icon
  const Icon &ic = list.icons[2];
  Bitmap src;
  ASSERT_TRUE(bitmap_load_file(path("c24bu.bmp"), &src, nullptr));
  uint32_t key = bitmap_get_pixel(src, 0, 0);
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x) {
      // The key is compared by colour, not by place, so each pixel equal to the bottom left one is
      // masked. Its colour is also set to 0, while the other pixels keep theirs.
      bool t = bitmap_get_pixel(src, x, y) == key;
      EXPECT_EQ(ic.mask[y * src.width + x], t);
      EXPECT_EQ(bitmap_get_pixel(ic.color, x, y), t ? 0u : bitmap_get_pixel(src, x, y));
    }
  // without the mask flag nothing is transparent
  Icon plain = icon_from_bitmap(src, false);
  EXPECT_EQ(std::count(plain.mask.begin(), plain.mask.end(), 1), 0);

  std::vector<uint8_t> px(2 * 2 * 3, 7);
  IconList fromimg;
  std::string why;
  ASSERT_TRUE(icon_list_from_image(ByteImage{3, {2, 2, 3}, px.data()}, false, &fromimg, &why)) << why;
  EXPECT_EQ(fromimg.icons.size(), 1u);
  // The 4 x 3 array has the same 12 bytes as the image above, so it is refused for its missing
  // third dimension, not for its size.
  EXPECT_FALSE(icon_list_from_image(ByteImage{2, {4, 3, 0}, px.data()}, false, &fromimg, &why));
}

TEST_F(WidgetImages, BitmapsFromByteImages) {
  // [3, 2, 3]: red, green and blue planes, row 0 at the bottom
  const uint8_t rgb[18] = {10, 11, 12, 13, 14, 15, 20, 21, 22, 23, 24, 25, 30, 31, 32, 33, 34, 35};
  Bitmap b;
  std::string why;
  ASSERT_TRUE(bitmap_from_rgb(ByteImage{3, {3, 2, 3}, rgb}, &b, &why)) << why;
  EXPECT_EQ(b.bpp, 24);
  EXPECT_EQ(b.stride, 12u);  // 9 bytes padded to 4
  // The planes are interleaved into blue, green, red, so the first pixel takes element 0 of each
  // plane: 30, 20, 10.
  EXPECT_EQ(b.bits[0], 30);  // blue, green, red
  EXPECT_EQ(b.bits[1], 20);
  EXPECT_EQ(b.bits[2], 10);
  // Row 1 starts at byte 12, after the padding, and its third pixel at byte 6 of the row, whose
  // first byte is blue.
  EXPECT_EQ(b.bits[12 + 6], 35);
  // A pixel value has red in the low byte, then green, then blue. A position outside the bitmap
  // gives 0xFFFFFFFF, which no 24-bit colour can equal.
  EXPECT_EQ(bitmap_get_pixel(b, 2, 1), 15u | 25u << 8 | 35u << 16);
  EXPECT_EQ(bitmap_get_pixel(b, 3, 0), 0xFFFFFFFFu);
  EXPECT_EQ(planes_of(b).data, std::vector<uint8_t>(rgb, rgb + 18));
  // a rectangle: y > 0 starts at row height - y
  std::vector<uint8_t> buf;
  // y = 1 in a bitmap of height 2 starts at row 2 - 1 = 1. Columns 1 and 2 of that row are read
  // plane by plane: 14, 15 from red, then 24, 25 and 34, 35. The return value counts the bytes.
  EXPECT_EQ(bitmap_read_rect(b, 1, 1, 2, 1, &buf), 6u);
  EXPECT_EQ(buf, (std::vector<uint8_t>{14, 15, 24, 25, 34, 35}));
  // A width and height of 0 ask for the whole bitmap: 3 x 2 pixels with 3 bytes each.
  EXPECT_EQ(bitmap_read_rect(b, 0, 0, 0, 0, &buf), 18u);
  EXPECT_EQ(bitmap_read_rect(b, 2, 0, 2, 1, &buf), 0u);  // leaves the bitmap

  // premultiplied colours with alpha
  const uint8_t rgba[4] = {200, 100, 50, 128};
  ASSERT_TRUE(bitmap_from_rgba(ByteImage{3, {1, 1, 4}, rgba}, &b, &why));
  EXPECT_EQ(b.bpp, 32);
  // Each colour is scaled by alpha with integer division: 50 gives 6400 / 255 = 25, 100 gives 50
  // and 200 gives 100. Alpha itself is stored unchanged.
  EXPECT_EQ(b.bits[0], 50 * 128 / 255);
  EXPECT_EQ(b.bits[1], 100 * 128 / 255);
  EXPECT_EQ(b.bits[2], 200 * 128 / 255);
  EXPECT_EQ(b.bits[3], 128);

  // keyed: every pixel of the first pixel's colour (white) transparent black
  const uint8_t keyed[12] = {255, 1, 255, 255, 255, 2, 255, 255, 255, 3, 255, 255};
  ASSERT_TRUE(bitmap_from_rgb_keyed(ByteImage{3, {2, 2, 3}, keyed}, &b, &why));
  // Only the second pixel differs from the first: its planes hold 1, 2 and 3, stored as 3, 2, 1
  // with alpha 255. Two 4-byte pixels fill a row of 8 bytes without padding.
  const uint8_t want[16] = {0, 0, 0, 0, 3, 2, 1, 255, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(b.bits.begin(), b.bits.begin() + 8), std::vector<uint8_t>(want, want + 8));
  EXPECT_EQ(std::vector<uint8_t>(b.bits.begin() + 8, b.bits.end()), std::vector<uint8_t>(want + 8, want + 16));

  // wrong shapes and sizes whose products overflow are refused unread
  const uint8_t one = 0;
  // Two sides of 2^33 multiply to 2^66, which wraps in 64 bits. Only one byte lies behind these
  // images, so the size check has to come before any read.
  size_t big = size_t{1} << 33;
  EXPECT_FALSE(bitmap_from_rgb(ByteImage{3, {big, big, 3}, &one}, &b, &why));
  EXPECT_FALSE(bitmap_from_rgba(ByteImage{3, {size_t{1} << 31, 1, 4}, &one}, &b, &why));
  EXPECT_FALSE(bitmap_from_rgb(ByteImage{3, {0, 3, 3}, &one}, &b, &why));
  EXPECT_FALSE(bitmap_from_rgb(ByteImage{3, {2, 2, 4}, &one}, &b, &why));
  EXPECT_FALSE(bitmap_from_mono(ByteImage{2, {SIZE_MAX / 4, 8, 0}, &one}, 0, 0, &b, &why));
  EXPECT_FALSE(button_bitmap(ByteImage{3, {1, 1, 2}, &one}, 0, 0, &b, &why));
}

TEST_F(WidgetImages, MonochromeBitmapsFromTwoDimensionalArrays) {
  std::vector<uint8_t> a(2 * 16);
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i * 37 + 1);
  Bitmap b;
  std::string why;
  // A width and height of 0 are taken from the array: 2 bytes of 8 pixels make 16 columns, and the
  // second dimension gives 16 rows.
  ASSERT_TRUE(button_bitmap(ByteImage{2, {2, 16, 0}, a.data()}, 0, 0, &b, &why)) << why;
  EXPECT_EQ(b.bpp, 1);
  EXPECT_EQ(b.width, 16);
  EXPECT_EQ(b.height, 16);
  EXPECT_EQ(b.stride, 2u);
  for (size_t i = 0; i < a.size(); ++i)
    for (int k = 0; k < 8; ++k) EXPECT_EQ((b.bits[i] >> (7 - k)) & 1, !((a[i] >> k) & 1)) << i;
  // odd byte counts pad rows to even bytes
  ASSERT_TRUE(bitmap_from_mono(ByteImage{2, {3, 2, 0}, a.data()}, 20, 2, &b, &why));
  // Width 20 needs 3 bytes a row, padded to 4, so the second row starts at byte 4 with array byte
  // 3. The padding byte stays 0 and is not inverted.
  EXPECT_EQ(b.stride, 4u);
  auto inverted_reverse = [](uint8_t v) {
    uint8_t r = 0;
    for (int k = 0; k < 8; ++k) r = static_cast<uint8_t>(r | ((v >> k & 1) << (7 - k)));
    return static_cast<uint8_t>(~r);
  };
  EXPECT_EQ(b.bits[2], inverted_reverse(a[2]));
  EXPECT_EQ(b.bits[3], 0);  // padding
  EXPECT_EQ(b.bits[4], inverted_reverse(a[3]));
  // a bitmap larger than its array would read past it
  EXPECT_FALSE(bitmap_from_mono(ByteImage{2, {2, 16, 0}, a.data()}, 17, 16, &b, &why));
  EXPECT_FALSE(bitmap_from_mono(ByteImage{2, {2, 16, 0}, a.data()}, 16, 17, &b, &why));
  // its greyed copy reads set bits as white, the top row first
  const uint8_t top_black[2] = {0xFF, 0x00};  // inverted: row 0 black, row 1 white
  ASSERT_TRUE(bitmap_from_mono(ByteImage{2, {1, 2, 0}, top_black}, 8, 2, &b, &why));
  Bitmap g;
  ASSERT_TRUE(bitmap_make_disabled(b, false, &g));
  // The array's first row is the top one, so it is found at y = 1, because bitmap_get_pixel counts
  // rows from the bottom.
  EXPECT_EQ(bitmap_get_pixel(g, 0, 1), 0x7F7F7Fu);  // top row: black greys to 127
  EXPECT_EQ(bitmap_get_pixel(g, 0, 0), 0xFFFFFFu);
}

TEST_F(WidgetImages, SearchOrderForABitmapName) {
  // Within each place the bare name comes first, then .bmp, then .BMP. The places are the name as
  // given, the path directories in order, and the distribution's bitmaps last; a slash at the end
  // of a path entry is not doubled.
  auto c = bitmap_candidates("open", "/p1:/p2/", "/dist");
  std::vector<std::string> want = {"open",         "open.bmp",         "open.BMP",
                                   "/p1/open",     "/p1/open.bmp",     "/p1/open.BMP",
                                   "/p2/open",     "/p2/open.bmp",     "/p2/open.BMP",
                                   "/dist/resource/bitmaps/open", "/dist/resource/bitmaps/open.bmp",
                                   "/dist/resource/bitmaps/open.BMP"};
  EXPECT_EQ(c, want);
  // A name that already ends in .bmp is tried only as it stands in each place.
  EXPECT_EQ(bitmap_candidates("a.bmp", "/p", "/d"),
            (std::vector<std::string>{"a.bmp", "/p/a.bmp", "/d/resource/bitmaps/a.bmp"}));
  // A name starting with a semicolon is not looked for along the path or in the distribution,
  // though the suffixes are still tried.
  EXPECT_EQ(bitmap_candidates(";x", "/p", "/d"), (std::vector<std::string>{";x", ";x.bmp", ";x.BMP"}));
  EXPECT_TRUE(bitmap_candidates("", "/p", "/d").empty());
  // The directory has 1021 characters, so joining "/open" makes 1026, past the limit of 1024
  // checked below.
  std::string longdir = "/" + std::string(1020, 'd');
  for (const std::string &s : bitmap_candidates("open", longdir, "/d")) EXPECT_LE(s.size(), 1024u);
}

TEST_F(WidgetImages, BitmapFoundAlongPathAndButtons) {
  fs::create_directories(dir / "pathdir");
  fs::copy_file(dir / "c24bu.bmp", dir / "pathdir" / "wimg_probe_open.bmp", fs::copy_options::overwrite_existing);
  KWO_STRING *p = KWO_SysvPathAddr();
  // The text is copied before !PATH is assigned, as the assignment may replace the storage behind
  // the pointer. The copy is put back once the path searches are done.
  std::string saved = p && p->s ? p->s : "";
  ASSERT_EQ(KWO_ExecuteStr(("!PATH = '" + (dir / "pathdir").string() + "'").c_str()), 1);
  std::string found;
  auto b = bitmap_find("wimg_probe_open", &found);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(found, (dir / "pathdir" / "wimg_probe_open.bmp").string());
  EXPECT_EQ(b->width, 13);
  EXPECT_FALSE(bitmap_find("").has_value());

  ButtonImage btn;
  button_load_bitmap(btn, std::string("wimg_probe_open"));
  ASSERT_TRUE(btn.bitmap && btn.greyed);
  EXPECT_EQ(btn.greyed->bpp, 24);
  EXPECT_TRUE(btn.owner_draw);
  EXPECT_EQ(btn.label_kind, 0);

  // The same button is used again on purpose: a failed load has to drop the earlier picture and
  // its greyed copy and turn the button back into a text button.
  button_load_bitmap(btn, std::string("wimg_no_such_picture"));
  EXPECT_EQ(KWO_MessageGlobalErrstate()->code, KWO_M_WIDGET_OPEN_BMP);
  EXPECT_STREQ(KWO_MessageGlobalErrstate()->msg, "Can't open bitmap file: wimg_no_such_picture");
  EXPECT_FALSE(btn.bitmap || btn.greyed);
  EXPECT_FALSE(btn.owner_draw);
  EXPECT_FALSE(btn.picture_opt);
  EXPECT_EQ(btn.label_kind, 1);
  KWO_ExecuteStr(("!PATH = '" + saved + "'").c_str());

  // a byte value, and an IMAGE of interleaved pixels
  const uint8_t px[2 * 1 * 4] = {1, 2, 3, 255, 4, 5, 6, 0};
  ButtonImage img;
  button_load_bitmap(img, ByteImage{3, {2, 1, 4}, px}, 0, 0);
  ASSERT_TRUE(img.bitmap && img.greyed);
  EXPECT_EQ(img.greyed->bpp, 32);
  button_set_image(img, ByteImage{3, {4, 2, 1}, px});
  ASSERT_TRUE(img.bitmap);
  EXPECT_EQ(img.bitmap->bpp, 32);
  EXPECT_EQ(bitmap_get_pixel(*img.bitmap, 0, 0), 1u | 2u << 8 | 3u << 16);
  EXPECT_EQ(bitmap_get_pixel(*img.bitmap, 1, 0), 0u);  // alpha 0 premultiplies to black
  // Three channels first and a width of 1 use only the first three bytes, so this picture has no
  // alpha.
  button_set_image(img, ByteImage{3, {3, 1, 1}, px});
  ASSERT_TRUE(img.bitmap);
  EXPECT_EQ(img.bitmap->width, 1);
  EXPECT_EQ(bitmap_get_pixel(*img.bitmap, 0, 0), 1u | 2u << 8 | 3u << 16);
  // No dimension here is 3 or 4, so nothing can be the colour channels. The call must also clear
  // the picture set before it.
  button_set_image(img, ByteImage{3, {2, 2, 2}, px});
  EXPECT_FALSE(img.bitmap || img.greyed);
}

TEST_F(WidgetImages, GalleryDefaultsSharingAndReuse) {
  Gallery g = gallery_create();
  ASSERT_EQ(g.collections.size(), 1u);
  const ImageCollection &c0 = g.collections[0];
  EXPECT_EQ(c0.width, 16);
  EXPECT_EQ(c0.default_count, 3);
  EXPECT_EQ(c0.used, 3);
  // Room is made for 16 slots at once although only the three built-in images fill them.
  EXPECT_EQ(c0.slots.size(), 16u);
  for (uint32_t k = 0; k < 3; ++k) {
    std::vector<uint8_t> buf;
    EXPECT_EQ(gallery_get_bits(&g, pack_pair(0, k), &buf), 16u * 16 * 3);
    EXPECT_EQ(buf, fx("default" + std::to_string(k) + ".rgb")) << k;
  }
  // The collection number lies in the low 32 bits and the slot number in the high 32 bits, which
  // is why the tests below shift right by 32 to get the slot.
  EXPECT_EQ(pack_pair(3, 2), (uint64_t{2} << 32) | 3);

  // two nodes with the same 32 x 32 image share one slot of one collection
  std::vector<uint8_t> img(32 * 32 * 4);
  for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i * 7);
  ByteImage v{3, {32, 32, 4}, img.data()};
  uint64_t a = gallery_add_image(&g, &v, false), b = gallery_add_image(&g, &v, false);
  // Images are grouped by size, so the first 32 pixel image opens collection 1 beside the built-in
  // 16 pixel one. Adding equal content again returns the same pair and only raises the use count.
  EXPECT_EQ(a, pack_pair(1, 0));
  EXPECT_EQ(b, a);
  ASSERT_EQ(g.collections.size(), 2u);
  EXPECT_EQ(g.collections[1].used, 1);
  EXPECT_EQ(g.collections[1].slots[0].use_count, 2u);
  // the same image masked is another entry
  EXPECT_EQ(gallery_add_image(&g, &v, true), pack_pair(1, 1));
  // The 0 returned for a missing gallery or image equals pack_pair(0, 0), the first built-in
  // picture, so a caller can't tell the two apart by the value.
  EXPECT_EQ(gallery_add_image(nullptr, &v, false), 0u);
  EXPECT_EQ(gallery_add_image(&g, nullptr, false), 0u);

  // release never goes below 0 and leaves the built-in images alone
  gallery_release(&g, a);
  // Two adds are matched by three releases; the third finds the count at 0 and has to leave it
  // there.
  gallery_release(&g, a);
  gallery_release(&g, a);
  EXPECT_EQ(g.collections[1].slots[0].use_count, 0u);
  gallery_release(&g, pack_pair(0, 1));
  EXPECT_EQ(g.collections[0].slots[1].use_count, 0u);

  // masked images read back in their mask colour (the first pixel's)
  std::vector<uint8_t> m(4 * 4 * 3, 9);
  m[5] = 40;  // red of one pixel
  ByteImage mv{3, {4, 4, 3}, m.data()};
  uint64_t mp = gallery_add_image(&g, &mv, true);
  std::vector<uint8_t> buf;
  ASSERT_EQ(gallery_get_bits(&g, mp, &buf), 48u);
  // The first pixel is (9, 9, 9), so all pixels but the one with red 40 are masked. They come back
  // as 9 again, which makes the result equal to the input.
  EXPECT_EQ(buf, m);
  EXPECT_EQ(gallery_get_bits(&g, pack_pair(7, 0), &buf), 0u);

  // free slots are taken again only once more than 32 are in use
  std::vector<uint8_t> px(2 * 2 * 3);
  std::vector<uint64_t> pairs;
  // Each image has its own grey, so none is shared and slot k holds image k. 34 images pass the
  // limit of 32 and make the slots grow in steps of 16 to 48.
  for (int k = 0; k < 34; ++k) {
    std::fill(px.begin(), px.end(), static_cast<uint8_t>(k));
    ByteImage pv{3, {2, 2, 3}, px.data()};
    pairs.push_back(gallery_add_image(&g, &pv, false));
    EXPECT_EQ(pairs.back() >> 32, static_cast<uint64_t>(k));
  }
  // The reference stays good because the image added below has the same 2 x 2 size and so opens no
  // new collection.
  ImageCollection &c = g.collections.back();
  EXPECT_EQ(c.used, 34);
  EXPECT_EQ(c.slots.size(), 48u);
  gallery_release(&g, pairs[5]);
  std::fill(px.begin(), px.end(), 200);
  ByteImage pv{3, {2, 2, 3}, px.data()};
  EXPECT_EQ(gallery_add_image(&g, &pv, false) >> 32, 5u);
  EXPECT_EQ(c.used, 34);
  // The old pair now reads the new picture. A pair must not be used after its last release,
  // because its slot may be given to another image.
  EXPECT_EQ(gallery_get_bits(&g, pairs[5], &buf), 12u);
  EXPECT_EQ(buf, px);
}

TEST_F(WidgetImages, MissingOrDamagedBuiltInImagesAreNamed) {
  fs::create_directories(dir / "nodefaults");
  ImageCollection c;
  std::string text = kwo_test::jump_text([&] { collection_load_defaults(c, (dir / "nodefaults").string()); });
  EXPECT_EQ(text, "Warning: could not create icon from file: null");
  EXPECT_EQ(KWO_MessageGlobalErrstate()->code, KWO_M_WIDGET_TLB_BADICONFILE);
  fs::create_directories(dir / "baddefaults");
  std::ofstream(dir / "baddefaults" / "new.png") << "not a png";
  // Start from an empty collection again, so that nothing left by the failed load above can affect
  // this one.
  c = ImageCollection{};
  text = kwo_test::jump_text([&] { collection_load_defaults(c, (dir / "baddefaults").string()); });
  EXPECT_NE(text.find("baddefaults/new.png"), std::string::npos) << text;
  // a PNG of another size is refused too
  fs::copy_file(dir / "p48.png", dir / "baddefaults" / "new.png", fs::copy_options::overwrite_existing);
  // The copied picture is a valid PNG of 48 x 48 pixels, while the built-in collection is 16 wide.
  text = kwo_test::jump_text([&] { collection_load_defaults(c, (dir / "baddefaults").string()); });
  EXPECT_NE(text.find("baddefaults/new.png"), std::string::npos) << text;
}

TEST_F(WidgetImages, DrawModes) {
  Bitmap b24, b32;
  ASSERT_TRUE(bitmap_load_file(path("c24bu.bmp"), &b24, nullptr));
  ASSERT_TRUE(bitmap_load_file(path("c32bu.bmp"), &b32, nullptr));
  uint32_t key = 0;
  EXPECT_EQ(bitmap_draw_mode(nullptr, true, &key), DrawMode::None);
  // A 32-bit bitmap is blended by its own alpha even though transparency is asked for; only for 24
  // bits does the flag choose between a plain copy and a colour key.
  EXPECT_EQ(bitmap_draw_mode(&b32, true, &key), DrawMode::AlphaBlend);
  EXPECT_EQ(bitmap_draw_mode(&b24, false, &key), DrawMode::Copy);
  EXPECT_EQ(bitmap_draw_mode(&b24, true, &key), DrawMode::Transparent);
  EXPECT_EQ(key, bitmap_get_pixel(b24, 0, 0));
  std::vector<uint8_t> rgb = fx("c24bu.rgb");
  // The key is the bottom left pixel. Each plane has 13 x 5 = 65 bytes, so its green lies at 65
  // and its blue at 130, and red goes into the low byte.
  EXPECT_EQ(key, rgb[0] | rgb[13 * 5] << 8 | rgb[2 * 13 * 5] << 16);
}

// Colours from a colour table in dark mode reach the loader, the greyed
// copies and the galleries.
uint32_t test_color(int index) { return index == kColorWindow ? 0x102030u : index == kColorBackground ? 0x405060u : 0x010101u; }
bool test_dark() { return true; }

TEST_F(WidgetImages, ColourTableAndDarkMode) {
  // The hooks apply to the whole process, so the last line of the test puts the defaults back for
  // whatever runs after it. The gallery is created after this call because its built-in images are
  // composed with the colours in force.
  set_color_hooks(ColorHooks{test_color, test_dark});
  Bitmap b;
  EXPECT_TRUE(bitmap_load_file(path("grey3d.bmp"), &b, nullptr));
  EXPECT_EQ(bitmap_get_pixel(b, 0, 0), 0x102030u);  // the first pixel shows the window colour
  EXPECT_EQ(bitmap_get_pixel(b, 1, 0), 0x010101u);  // a 3-D grey becomes the table's shadow colour
  ButtonImage btn;
  const uint8_t white[3] = {255, 255, 255};
  button_load_bitmap(btn, ByteImage{3, {1, 1, 3}, white}, 0, 0);
  ASSERT_TRUE(btn.greyed);
  // Dark greying halves the largest component: 255 / 2 = 127, or 0x7F.
  EXPECT_EQ(bitmap_get_pixel(*btn.greyed, 0, 0), 0x7F7F7Fu);  // dark grey of white
  Gallery g = gallery_create();
  std::vector<uint8_t> buf;
  ASSERT_EQ(gallery_get_bits(&g, pack_pair(0, 0), &buf), 768u);
  // a transparent corner of the built-in image shows the dark background
  std::vector<uint8_t> light = fx("default0.rgb");
  size_t corner = 0;
  ASSERT_EQ(light[corner], 255);
  // The background 0x405060 has red in its low byte, so the red plane shows 0x60. Green and blue
  // follow 256 bytes apart, one plane of 16 x 16 pixels each.
  EXPECT_EQ(buf[corner], 0x60);
  EXPECT_EQ(buf[256 + corner], 0x50);
  EXPECT_EQ(buf[512 + corner], 0x40);
  set_color_hooks(ColorHooks{});
}

}  // namespace
