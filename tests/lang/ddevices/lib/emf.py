"""The public EMF record layout read back: records, header, points, pens, texts
and device-independent bitmaps (shared by the EMF tests)."""
import struct
NAMES = {1: 'HEADER', 9: 'SETWINDOWEXTEX', 11: 'SETVIEWPORTEXTEX', 14: 'EOF', 15: 'SETPIXELV', 17: 'SETMAPMODE',
         18: 'SETBKMODE', 22: 'SETTEXTALIGN', 24: 'SETTEXTCOLOR', 25: 'SETBKCOLOR', 27: 'MOVETOEX',
         30: 'INTERSECTCLIPRECT', 33: 'SAVEDC', 34: 'RESTOREDC', 37: 'SELECTOBJECT', 38: 'CREATEPEN',
         39: 'CREATEBRUSHINDIRECT', 40: 'DELETEOBJECT', 42: 'ELLIPSE', 43: 'RECTANGLE', 54: 'LINETO',
         81: 'STRETCHDIBITS', 82: 'EXTCREATEFONTINDIRECTW', 84: 'EXTTEXTOUTW', 86: 'POLYGON16', 87: 'POLYLINE16',
         94: 'CREATEDIBPATTERNBRUSHPT', 95: 'EXTCREATEPEN'}

def records(d):
    out, i = [], 0
    while i < len(d):
        t, n = struct.unpack('<II', d[i:i + 8])
        assert n >= 8 and n % 4 == 0, 'bad record size %d at %d' % (n, i)
        out.append((NAMES.get(t, t), d[i + 8:i + n])); i += n
    assert i == len(d)
    return out

def header(d):
    f = struct.unpack('<4i4iIIIIHHIII2i2iIII2I', d[8:108])
    desc = d[f[15]:f[15] + 2 * f[14]].decode('utf-16-le')
    return {'bounds': f[0:4], 'frame': f[4:8], 'sig': hex(f[8]), 'bytes': f[10], 'records': f[11],
            'handles': f[12], 'desc': desc, 'device': f[17:19], 'mm': f[19:21]}

def points16(body):
    n, = struct.unpack('<I', body[16:20])
    return list(struct.unpack('<%dh' % (2 * n), body[20:20 + 4 * n]))

def pen(body):
    """EXTCREATEPEN: style, width, colour and the user style entries."""
    f = struct.unpack('<5I6I', body[0:44])
    n = f[10]
    return {'style': f[5], 'width': f[6], 'color': f[8], 'entries': list(struct.unpack('<%dI' % n, body[44:44 + 4 * n]))}

def text(body):
    """EXTTEXTOUTW: reference point and the UTF-16 string."""
    x, y, n, off = struct.unpack('<iiII', body[28:44])
    return x, y, body[off - 8:off - 8 + 2 * n].decode('utf-16-le')

def dib(body):
    """STRETCHDIBITS: destination, source size, bits per pixel, pixels per metre and the rows."""
    f = struct.unpack('<4i4i2i4I2I2i', body[0:72])
    ob, cb, obits, cbits = f[10:14]
    w, h, planes, bits = struct.unpack('<iiHH', body[ob - 8 + 4:ob - 8 + 16])
    ppm = struct.unpack('<ii', body[ob - 8 + 24:ob - 8 + 32])
    return {'dest': (f[4], f[5], f[16], f[17]), 'src': (w, h), 'bits': bits, 'ppm': ppm,
            'data': body[obits - 8:obits - 8 + cbits]}

def load(path):
    d = open(path, 'rb').read()
    h = header(d)
    assert h['sig'] == '0x464d4520' and h['bytes'] == len(d), 'header size %d of %d' % (h['bytes'], len(d))
    recs = records(d)
    assert h['records'] == len(recs), 'records %d, header says %d' % (len(recs), h['records'])
    return h, recs

def advances(body):
    """EXTTEXTOUTW: the spacing array (one advance per UTF-16 unit)."""
    n, off_string, options = struct.unpack('<III', body[36:48])
    off_dx = struct.unpack('<I', body[64:68])[0]
    return list(struct.unpack('<%dI' % n, body[off_dx - 8:off_dx - 8 + 4 * n]))
