"""VTK's side of the object-graphics benchmarks: the same scenes rendered by
VTK into an off-screen render window of the same size, pixels read back.

Usage: /usr/bin/python3 bench/vtk_render.py NAME REPS TRIES
Prints the best of TRIES of the mean time of one of REPS repetitions, in
seconds, or "none: REASON" when VTK cannot render here. The names:
  surface_first   500x500 lit Gouraud surface, first render (new window)
  surface_redraw  the same surface rendered again
  surface_window  the same surface rendered again into an on-screen 800x600
                  window (swapped, not read back)
  plot            a 10^6-point polyline of a noisy sine rendered again
  plotnew         the same polyline with its points replaced, rendered
  volume          256^3 BYTE, trilinear, composite with an opacity ramp,
                  turned view, 512x512, vtkFixedPointVolumeRayCastMapper
                  (threaded), sample distance one voxel
  mip             256^3 BYTE maximum intensity along z, trilinear, into
                  512x512 (the volume filling the window)
Needs an X display (the bench scripts start Xvfb): VTK 9.1 from Debian
renders through GLX.
"""
import sys
import time

import numpy as np


def fail(reason):
    print("none:", reason)
    sys.exit(0)


try:
    import vtk
    from vtk.util import numpy_support
except Exception as e:  # noqa: BLE001 - any import failure means no peer
    fail("no VTK (%s)" % e)


def window(w, h, background, offscreen=True):
    rw = vtk.vtkRenderWindow()
    rw.SetOffScreenRendering(1 if offscreen else 0)
    rw.SetSize(w, h)
    r = vtk.vtkRenderer()
    r.SetBackground(*background)
    rw.AddRenderer(r)
    return rw, r


def read_back(rw):
    w, h = rw.GetSize()
    a = vtk.vtkUnsignedCharArray()
    rw.GetPixelData(0, 0, w - 1, h - 1, 1, a, 0)
    return a


def surface_polydata():
    n = 500
    x = np.linspace(-1, 1, n)
    X, Y = np.meshgrid(x, x)
    Z = np.exp(-4 * (X**2 + Y**2))
    pts = np.stack([X.ravel(), Y.ravel(), Z.ravel()], 1)
    grid = vtk.vtkStructuredGrid()
    grid.SetDimensions(n, n, 1)
    p = vtk.vtkPoints()
    p.SetData(numpy_support.numpy_to_vtk(pts, deep=1))
    grid.SetPoints(p)
    geo = vtk.vtkStructuredGridGeometryFilter()
    geo.SetInputData(grid)
    tri = vtk.vtkTriangleFilter()
    tri.SetInputConnection(geo.GetOutputPort())
    normals = vtk.vtkPolyDataNormals()
    normals.SetInputConnection(tri.GetOutputPort())
    normals.SplittingOff()
    normals.Update()
    return normals.GetOutput()


def surface_scene(poly, size=(1024, 768), offscreen=True):
    rw, r = window(size[0], size[1], (1, 1, 1), offscreen)
    m = vtk.vtkPolyDataMapper()
    m.SetInputData(poly)
    m.ScalarVisibilityOff()
    a = vtk.vtkActor()
    a.SetMapper(m)
    a.GetProperty().SetColor(200 / 255, 120 / 255, 40 / 255)
    a.GetProperty().SetInterpolationToGouraud()
    a.RotateX(-60)
    r.AddActor(a)
    r.RemoveAllLights()
    light = vtk.vtkLight()
    light.SetLightTypeToSceneLight()
    light.SetPosition(1, 1, 1)
    light.SetFocalPoint(0, 0, 0)
    light.PositionalOff()
    r.AddLight(light)
    look_down_z(r, 0)
    return rw


def look_down_z(r, x):
    # A parallel view down -z onto x, the height the buffer's view shows.
    cam = r.GetActiveCamera()
    cam.ParallelProjectionOn()
    cam.SetPosition(x, 0, 4)
    cam.SetFocalPoint(x, 0, 0)
    cam.SetParallelScale(1.5)
    r.ResetCameraClippingRange()


def polyline_scene():
    rng = np.random.default_rng(7)
    x = np.arange(1000000, dtype=np.float32) / 1e6
    y = np.sin(x * 20 * np.pi) + rng.normal(0, 0.1, 1000000)
    pts = np.stack([x, y, np.zeros_like(x)], 1).astype(np.float32)
    p = vtk.vtkPoints()
    p.SetData(numpy_support.numpy_to_vtk(pts, deep=1))
    ids = np.arange(1000000, dtype=np.int64)
    cells = vtk.vtkCellArray()
    cells.SetData(numpy_support.numpy_to_vtkIdTypeArray(np.array([0, 1000000], np.int64), deep=1),
                  numpy_support.numpy_to_vtkIdTypeArray(ids, deep=1))
    poly = vtk.vtkPolyData()
    poly.SetPoints(p)
    poly.SetLines(cells)
    rw, r = window(1024, 768, (1, 1, 1))
    m = vtk.vtkPolyDataMapper()
    m.SetInputData(poly)
    m.ScalarVisibilityOff()
    a = vtk.vtkActor()
    a.SetMapper(m)
    a.GetProperty().SetColor(0, 0, 1)
    a.GetProperty().LightingOff()
    a.SetScale(4, 1, 1)  # x 0..1 across the window, as the buffer's viewplane
    r.AddActor(a)
    look_down_z(r, 2)
    return rw, p, pts


def volume_scene(n, size, mip):
    rng = np.random.default_rng(4)
    data = (rng.random((n, n, n)) * 255).astype(np.uint8)
    img = vtk.vtkImageData()
    img.SetDimensions(n, n, n)
    img.GetPointData().SetScalars(numpy_support.numpy_to_vtk(data.ravel(), deep=1, array_type=vtk.VTK_UNSIGNED_CHAR))
    mapper = vtk.vtkFixedPointVolumeRayCastMapper()
    mapper.SetInputData(img)
    mapper.AutoAdjustSampleDistancesOff()
    mapper.SetSampleDistance(1.0)
    mapper.SetImageSampleDistance(1.0)
    mapper.LockSampleDistanceToInputSpacingOff()
    prop = vtk.vtkVolumeProperty()
    color = vtk.vtkColorTransferFunction()
    color.AddRGBPoint(0, 0, 0, 0)
    color.AddRGBPoint(255, 1, 1, 1)
    opacity = vtk.vtkPiecewiseFunction()
    if mip:
        mapper.SetBlendModeToMaximumIntensity()
        prop.SetInterpolationTypeToLinear()
        opacity.AddPoint(0, 0)
        opacity.AddPoint(255, 1)
    else:
        mapper.SetBlendModeToComposite()
        prop.SetInterpolationTypeToLinear()
        opacity.AddPoint(0, 0)
        opacity.AddPoint(255, 31 / 255)  # the ramp bindgen(256)/8
    prop.SetColor(color)
    prop.SetScalarOpacity(opacity)
    prop.ShadeOff()
    v = vtk.vtkVolume()
    v.SetMapper(mapper)
    v.SetProperty(prop)
    v.SetOrigin(n / 2, n / 2, n / 2)
    if not mip:
        v.RotateX(30)
        v.RotateY(40)
    rw, r = window(size, size, (0, 0, 0))
    r.AddVolume(v)
    cam = r.GetActiveCamera()
    cam.ParallelProjectionOn()
    c = (n - 1) / 2
    cam.SetFocalPoint(c, c, c)
    cam.SetPosition(c, c, c + 3 * n)
    cam.SetParallelScale(n / 2 if mip else 0.9 * n)
    r.ResetCameraClippingRange()
    return rw


def best_of(tries, reps, once):
    best = float("inf")
    for _ in range(tries):
        t0 = time.perf_counter()
        for _ in range(reps):
            once()
        best = min(best, (time.perf_counter() - t0) / reps)
    return best


def main():
    name, reps, tries = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])

    def render_read(rw):
        def once():
            rw.Render()
            read_back(rw)
        return once

    try:
        if name in ("surface_first", "surface_redraw"):
            poly = surface_polydata()
            if name == "surface_first":
                def first():
                    rw = surface_scene(poly)
                    rw.Render()
                    read_back(rw)
                    rw.Finalize()
                t = best_of(tries, reps, first)
            else:
                rw = surface_scene(poly)
                rw.Render()
                t = best_of(tries, reps, render_read(rw))
        elif name == "surface_window":
            rw = surface_scene(surface_polydata(), (800, 600), False)
            rw.Render()
            t = best_of(tries, reps, rw.Render)
        elif name in ("plot", "plotnew"):
            rw, points, pts = polyline_scene()
            rw.Render()
            if name == "plot":
                t = best_of(tries, reps, render_read(rw))
            else:
                def new_data():
                    points.SetData(numpy_support.numpy_to_vtk(pts, deep=1))
                    points.Modified()
                    rw.Render()
                    read_back(rw)
                t = best_of(tries, reps, new_data)
        elif name in ("volume", "mip"):
            rw = volume_scene(256, 512, name == "mip")
            rw.Render()
            t = best_of(tries, reps, render_read(rw))
        else:
            fail("unknown benchmark " + name)
    except Exception as e:  # noqa: BLE001 - a render failure means no peer
        fail("VTK failed (%s)" % e)
    print(t)


main()
