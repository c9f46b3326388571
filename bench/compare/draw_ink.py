"""The picture check of the view-drawing benchmark's peers: the pixels of an image that are not
the white background, and the box around them. Needs python3-numpy."""
import numpy


# The colour of each kind's features (the lime squares, the blue lines, the pink fills).
MAIN_COLOUR = {"points": (0, 255, 0), "lines": (0, 0, 255), "polygons": (240, 160, 160),
               "countries": (240, 160, 160)}


def ink_of_bytes(data, width, height, name, bgr):
    """Raw 4-byte pixels holding the colour in their first three bytes, red first (bgr False)
    or blue first (bgr True). Returns (pixels, main, left, top, right, bottom): the pixels that
    are not background, those of the kind's own colour, and the box around the first (-1 when
    nothing was drawn)."""
    rgb = numpy.frombuffer(data, dtype=numpy.uint8, count=width * height * 4).reshape(height, width, 4)[:, :, :3]
    if bgr:
        rgb = rgb[:, :, ::-1]
    drawn = (rgb != 255).any(axis=2)
    pixels = int(drawn.sum())
    main = int((rgb == numpy.array(MAIN_COLOUR[name], dtype=numpy.uint8)).all(axis=2).sum())
    if pixels == 0:
        return 0, main, -1, -1, -1, -1
    ys = numpy.nonzero(drawn.any(axis=1))[0]
    xs = numpy.nonzero(drawn.any(axis=0))[0]
    return pixels, main, int(xs[0]), int(ys[0]), int(xs[-1]), int(ys[-1])


def peak_megabytes():
    """The process's peak resident memory (Linux reports kilobytes)."""
    import resource
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
